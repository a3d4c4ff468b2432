#!/usr/bin/env bash
# Fills DIR (default: demo) with the disk's five tunes, tezo01.dat to
# tezo05.dat, converted from music/ into BUILD/tunes by the build (which this
# runs for them; BUILD defaults to build). Nothing is fetched.
set -euo pipefail
dir=${1:-demo}
build=${2:-build}
cmake --build "$build" --target tunes >/dev/null
mkdir -p "$dir"
for i in 1 2 3 4 5; do
  cp "$build/tunes/tezo0$i.dat" "$dir/tezo0$i.dat"
done
