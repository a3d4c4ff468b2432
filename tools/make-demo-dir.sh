#!/usr/bin/env bash
# Fills DIR (default: demo) with five tunes named tezo01.dat to tezo05.dat.
set -euo pipefail
dir=${1:-demo}
src=build/tecnoballz
tools/fetch-tunes.sh "$src"
mkdir -p "$dir"
i=1
for f in fridge-in-space_from_reg-zbb mon-lapin_reg-zbb in-game-music-1_reg tecnoballz termigator_reg-zbb; do
  cp "$src/$f.mod" "$dir/tezo0$i.dat"
  i=$((i + 1))
done
