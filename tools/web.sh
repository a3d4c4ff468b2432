#!/usr/bin/env bash
# Builds the program for the browser into build-web/site/ (index.html, the
# page's scripts, musicdisk.js + musicdisk.wasm and the five tunes).
#
#   tools/web.sh            build the site
#   tools/web.sh --serve    build, then serve it on http://localhost:8000/
#   tools/web.sh --test     build, then run the browser tests in headless Chromium
#   tools/web.sh --measure  build, then print page weight, start-up time, CPU
#                           and frame pacing (headless Chromium and the native build)
#
# The site is static: any web server can host build-web/site/.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
case "$mode" in
  "" | --serve | --test | --measure) ;;
  *) echo "usage: tools/web.sh [--serve | --test | --measure]" >&2; exit 2 ;;
esac

# Debian's Emscripten (3.1.6, no SDL port: the web machine needs none), the
# console font for text mode, and for the tests Chromium.
packages=(emscripten console-data cmake ninja-build python3)
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
case "$mode" in --test | --measure) packages+=(chromium) ;; esac
[ "$mode" = --measure ] && packages+=(xvfb xauth)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# Emscripten 3.1.6 finds its JavaScript modules only through NODE_PATH with a
# Node that is not Debian's own.
export NODE_PATH=/usr/share/nodejs
jobs=4

# The native build converts the art and, for the tests, captures the
# reference run.
cmake -S . -B build -G Ninja >/dev/null
targets=(artconv)
[ "$mode" = --test ] && targets+=(musicdisk-capture)
[ "$mode" = --measure ] && targets+=(musicdisk)
cmake --build build -j "$jobs" --target "${targets[@]}"

site=$PWD/build-web/site
emcmake cmake -S programs/web -B build-web/cmake -G Ninja \
  -DMUSICDISK_ARTCONV="$PWD/build/tools/art/artconv" -DSITE_DIR="$site" >/dev/null
cmake --build build-web/cmake -j "$jobs"

# The production's own tunes when the native build has them, else stand-ins
# from Debian's tecnoballz-data (never committed).
tunes=build/tunes
if [ ! -f "$tunes/tezo01.dat" ] && cmake --build build --target help 2>/dev/null | grep -q '^tunes:'; then
  cmake --build build -j "$jobs" --target tunes
fi
if [ ! -f "$tunes/tezo01.dat" ]; then
  tunes=build-web/tunes
  tools/make-demo-dir.sh "$tunes" >/dev/null
fi
cp "$tunes"/tezo0[1-5].dat "$site/"
echo "site: $site ($(du -sh "$site" | cut -f1))"

case "$mode" in
  --serve)
    echo "serving on http://localhost:8000/ (Ctrl+C stops)"
    exec python3 -m http.server 8000 --bind 127.0.0.1 --directory "$site"
    ;;
  --test | --measure)
    root=$PWD
    cd tests/web
    if [ ! -d node_modules/puppeteer-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
      npm ci --no-audit --no-fund
    fi
    export MUSICDISK_SITE="$site"
    export MUSICDISK_CAPTURE="$root/build/programs/capture/musicdisk-capture"
    if [ "$mode" = --measure ]; then
      MUSICDISK_NATIVE="$root/build/programs/musicdisk/musicdisk" exec node measure.mjs
    fi
    exec node --test --test-concurrency=1 browser.test.mjs
    ;;
esac
