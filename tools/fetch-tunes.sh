#!/usr/bin/env bash
# Puts the fifteen MOD files of Debian's tecnoballz-data package into DIR
# (default: build/tecnoballz). They are other people's music, used here only
# as stand-ins and test material: never commit them.
set -euo pipefail
dest=${1:-build/tecnoballz}
if [ -f "$dest/tecnoballz.mod" ]; then exit 0; fi
mkdir -p "$dest"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download tecnoballz-data >/dev/null 2>&1) || {
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  (cd "$work" && apt-get download tecnoballz-data >/dev/null)
}
dpkg -x "$work"/tecnoballz-data_*.deb "$work/x"
cp "$work"/x/usr/share/games/tecnoballz/musics/*.mod "$dest/"
