#!/usr/bin/env bash
# Builds the Debian package (musicdisk_VERSION_ARCH.deb), checks it with
# lintian (an error fails), installs it with apt-get as a user would, runs what
# it installed (--version, --help, the program finding the installed tunes by
# itself, a headless run of the whole program on them) and removes it again.
# Needs root, as apt-get does.
#
#   tools/package-test.sh [BUILD_DIR]   (default: build-package)
#
# When the build made no tunes of its own yet, the package is given the demo's
# five MOD files from $MUSICDISK_TUNES (tools/fetch-tunes.sh) for this test only.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4

echo "== package: build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DMUSICDISK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
if ! compgen -G "$build/tunes/tezo0*.dat" >/dev/null; then
  if [ -n "${MUSICDISK_TUNES:-}" ] && [ -d "$MUSICDISK_TUNES" ]; then
    echo "the build made no tunes: packaging five from $MUSICDISK_TUNES for this test"
    mkdir -p "$build/tunes"
    i=1
    for f in fridge-in-space_from_reg-zbb mon-lapin_reg-zbb in-game-music-1_reg tecnoballz \
      termigator_reg-zbb; do
      cp "$MUSICDISK_TUNES/$f.mod" "$build/tunes/tezo0$i.dat"
      i=$((i + 1))
    done
  fi
fi
rm -f "$build"/musicdisk_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$PWD/$build"/musicdisk_*.deb)
echo "built $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Section)" = sound ] || { echo "the package's section is not sound" >&2; exit 1; }
contents=$(dpkg-deb -c "$deb")
grep -q ' \./usr/bin/musicdisk$' <<<"$contents" ||
  { echo "the package does not install under /usr" >&2; exit 1; }

echo "== package: lintian"
# Every tag is shown; an error fails the test.
lintian --fail-on error --display-info "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
case "$depends" in *libsdl2*) ;; *) echo "the package does not depend on SDL 2" >&2; exit 1 ;; esac

echo "== package: install"
apt-get install -y "$deb" >/dev/null
trap 'apt-get remove -y musicdisk >/dev/null 2>&1 || true' EXIT
work=$(mktemp -d)
trap 'apt-get remove -y musicdisk >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

/usr/bin/musicdisk --version
/usr/bin/musicdisk --help | head -1
for f in /usr/bin/musicdisk-capture /usr/share/man/man6/musicdisk.6.gz \
  /usr/share/man/man1/musicdisk-capture.1.gz /usr/share/applications/musicdisk.desktop \
  /usr/share/icons/hicolor/128x128/apps/musicdisk.png /usr/share/doc/musicdisk/copyright \
  /usr/share/doc/musicdisk/changelog.gz; do
  [ -e "$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
# The installed program finds its tunes by itself; F12 then saves where the user can write.
grep -qx 'Exec=/usr/bin/musicdisk' /usr/share/applications/musicdisk.desktop
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate /usr/share/applications/musicdisk.desktop
fi
if command -v man >/dev/null; then
  for page in /usr/share/man/man6/musicdisk.6.gz /usr/share/man/man1/musicdisk-capture.1.gz; do
    man --warnings -l "$page" 2>&1 >/dev/null | { ! grep .; } ||
      { echo "the manual page $page has faults" >&2; exit 1; }
  done
fi

echo "== package: the installed program finds the installed tunes by itself"
# From a folder without tunes: past the title the first tune loads (36 when it
# cannot), and SIGTERM ends the tune that plays (143).
status=0
(cd "$work" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout --preserve-status -s TERM 9 musicdisk --card 2 </dev/null >/dev/null) || status=$?
[ "$status" -eq 143 ] || { echo "musicdisk without --dir ended with $status, not 143" >&2; exit 1; }
echo "played until SIGTERM"

echo "== package: the whole program, headless, on the installed tunes"
ls /usr/share/musicdisk
(cd "$work" && musicdisk-capture run --dir /usr/share/musicdisk --keys "2 @300:esc")
echo "capture exit 0"

echo "== package: remove"
apt-get remove -y musicdisk >/dev/null
[ ! -e /usr/bin/musicdisk ] || { echo "/usr/bin/musicdisk is still there" >&2; exit 1; }
echo "package test passed"
