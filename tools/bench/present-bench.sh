#!/bin/sh
# What the show costs to run: the program in its menu on a private Xvfb for
# ten seconds, then SIGTERM. Prints the CPU share of the program and of the X
# server over those ten seconds, the program's resident size at their end,
# the OpenGL libraries it has mapped, and the program's own MUSICDISK_TIMING
# report (present time and frame interval percentiles of the last ten
# seconds, and which path draws the window).
#
#   tools/bench/present-bench.sh BINARY TUNE_DIR [WxH] [fullscreen] [VAR=VALUE...]
#
# TUNE_DIR holds MOD files; the first five are linked as tezo01.dat..tezo05.dat.
# WxH resizes the window (default 960x720); "fullscreen" presses Alt+Enter
# instead. VAR=VALUE pairs go to the program's environment, e.g.
# SDL_FRAMEBUFFER_ACCELERATION=0. Needs Xvfb and xdotool; SDL audio is the
# dummy driver so that the figures do not depend on a sound server.
set -eu

binary=$(realpath "$1")
tunes=$(realpath "$2")
shift 2
size=960x720
fullscreen=no
if [ $# -gt 0 ] && [ "${1#*x}" != "$1" ] && [ "${1%%=*}" = "$1" ]; then size=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" = fullscreen ]; then fullscreen=yes; shift; fi

width=${size%x*}
height=${size#*x}
screen="$((width > 1280 ? width : 1280))x$((height > 1024 ? height : 1024))x24"

work=$(mktemp -d)
cleanup() {
  [ -n "${prog:-}" ] && kill "$prog" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

n=1
for f in "$tunes"/*.mod; do
  [ $n -le 5 ] || break
  ln -s "$f" "$work/tezo0$n.dat"
  n=$((n + 1))
done

exec 3>"$work/displayfd"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/displayfd" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/displayfd")"

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

(
  cd "$work"
  printf 2 | env DISPLAY="$display" SDL_AUDIODRIVER=dummy MUSICDISK_TIMING=1 "$@" \
    "$binary" >"$work/out" 2>"$work/err"
) &
sub=$!
# The program is the child of the subshell.
for _ in $(seq 100); do
  prog=$(pgrep -P "$sub" -f "$binary" || true)
  [ -n "$prog" ] && break
  sleep 0.1
done

DISPLAY=$display timeout 20 xdotool search --sync --name 'Stardust Memories' >"$work/wid"
wid=$(head -n1 "$work/wid")
sleep 1
if [ "$fullscreen" = yes ]; then
  DISPLAY=$display xdotool windowfocus --sync "$wid" key alt+Return
elif [ "$size" != 960x720 ]; then
  DISPLAY=$display xdotool windowsize --sync "$wid" "$width" "$height"
fi
# The title takes about five seconds; the menu follows.
sleep 7

p0=$(ticks "$prog")
x0=$(ticks "$xvfb")
t0=$(date +%s.%N)
sleep 10
p1=$(ticks "$prog")
x1=$(ticks "$xvfb")
t1=$(date +%s.%N)
rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$prog/status")
gl=$(grep -o '[^/]*\(libLLVM\|_dri\.so\|libGLX\|libEGL\)[^/ ]*$' "/proc/$prog/maps" | sort -u | tr '\n' ' ')
geometry=$(DISPLAY=$display xdotool getwindowgeometry "$wid" | awk '/Geometry/ { print $2 }')
# SIGTERM, not SIGINT: a background job of a script starts with SIGINT
# ignored, and the program keeps a signal that was ignored when it started.
kill -TERM "$prog"
wait "$sub" || true
prog=

awk -v p="$((p1 - p0))" -v x="$((x1 - x0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" \
  -v rss="$rss" -v g="$geometry" -v fs="$fullscreen" 'BEGIN {
  s = t1 - t0
  printf "window %s%s: program %.1f%% of a core, X server %.1f%%, over %.1f s; resident %.1f MB\n",
    g, fs == "yes" ? " (fullscreen)" : "", 100 * p / hz / s, 100 * x / hz / s, s, rss / 1024
}'
echo "OpenGL libraries mapped: ${gl:-none}"
grep 'musicdisk timing: \(video\|last 10\|present\|wait_retrace\)' "$work/err" || cat "$work/err"
