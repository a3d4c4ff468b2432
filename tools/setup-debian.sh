#!/usr/bin/env bash
# Installs the Debian 12 packages that the named groups need (default: build),
# with sudo when not root; installs nothing when they are all there.
#
#   tools/setup-debian.sh [GROUP...]     e.g. tools/setup-debian.sh build test
#   tools/setup-debian.sh --list         the groups and their packages
#
# tools/demo.sh asks for "build"; CI (.ci/run) for "build test web". A new need is
# a word in a group below, or a new group of its own.
set -euo pipefail

declare -A groups=(
  # Building and running the program (a window needs a desktop, not a package);
  # FluidSynth and a General MIDI SoundFont render some of the tunes' samples.
  [build]="build-essential cmake ninja-build pkg-config git libsdl2-dev libpng-dev
           libfluidsynth-dev musescore-general-soundfont-small"
  # The tests: GoogleTest, libxmp as the replayer's oracle, clang for
  # formatting and libFuzzer, Xvfb + xdotool for the window tests, PulseAudio
  # for the audio test, and apt's download for the tecnoballz tunes (apt is there);
  # FFmpeg's libraries for musicdisk-capture --video and its test.
  [test]="libgtest-dev libgmock-dev libxmp-dev clang clang-format libclang-rt-14-dev
          xvfb xauth xdotool pulseaudio pulseaudio-utils
          libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libswresample-dev"
  # The browser build and its tests (tools/web.sh): Emscripten, the console
  # font its text mode draws with, Node for the test runner, Chromium.
  [web]="emscripten console-data nodejs npm chromium"
  # Redrawing the pictures with the scripts in tools/art.
  [art]="python3 python3-pil python3-numpy"
)

if [ "${1:-}" = "--list" ]; then
  for g in $(printf '%s\n' "${!groups[@]}" | sort); do echo "$g:" ${groups[$g]}; done
  exit 0
fi

wanted=()
for g in "${@:-build}"; do
  if [ -z "${groups[$g]+set}" ]; then
    echo "setup-debian.sh: no package group '$g' (groups: $(printf '%s ' "${!groups[@]}"))" >&2
    exit 2
  fi
  # shellcheck disable=SC2206  # a group is a list of words
  wanted+=(${groups[$g]})
done

missing=()
for p in "${wanted[@]}"; do
  # A Node from elsewhere (NodeSource's, with its own npm) conflicts with
  # Debian's npm: take the commands where they are already there.
  case "$p" in nodejs | npm) command -v "${p%js}" >/dev/null && continue ;; esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
