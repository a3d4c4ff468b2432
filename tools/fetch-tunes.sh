#!/usr/bin/env bash
# Puts the fifteen MOD files of Debian's tecnoballz-data package into DIR
# (default: build/tecnoballz), unless they are there already. They are other
# people's music, used here only as stand-ins and test material: never commit
# them. Exits 77 when the package cannot be downloaded (no network, no apt).
set -euo pipefail
dest=${1:-build/tecnoballz}
if [ -f "$dest/tecnoballz.mod" ]; then exit 0; fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
download() { (cd "$work" && apt-get download tecnoballz-data >/dev/null 2>&1); }
if ! download; then
  # The package lists may be missing or stale: refresh them once, without
  # asking for a password.
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo -n"
  if ! { $sudo apt-get update -qq >/dev/null 2>&1 && download; }; then
    echo "fetch-tunes.sh: cannot download tecnoballz-data (no network or no apt)" >&2
    exit 77
  fi
fi
dpkg -x "$work"/tecnoballz-data_*.deb "$work/x"
# Into place in one step, so a half-copied folder never looks complete.
mkdir -p "$(dirname "$dest")"
mkdir "$work/tunes"
cp "$work"/x/usr/share/games/tecnoballz/musics/*.mod "$work/tunes/"
if [ -d "$dest" ]; then
  cp "$work"/tunes/*.mod "$dest/"
else
  mv "$work/tunes" "$dest"
fi
echo "fetch-tunes.sh: $(ls "$dest"/*.mod | wc -l) tunes in $dest"
