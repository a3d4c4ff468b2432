#!/usr/bin/env bash
# Fuzzes the kit's loader and replayer for SECONDS (default 30): builds the
# target with clang++ and libFuzzer into build-fuzz/, seeds the corpus with a
# few generated modules (and the tunes in $MUSICDISK_TUNES when set), runs it,
# and exits non-zero when it finds a crash, leak, hang or undefined behaviour
# (the input is kept in build-fuzz/crashes/).
set -euo pipefail
seconds=${1:-30}
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build-fuzz"
cxx=${FUZZ_CXX:-}
if [ -z "$cxx" ]; then
  for c in clang++ clang++-14 clang++-15 clang++-16; do
    if command -v "$c" >/dev/null; then cxx=$c; break; fi
  done
fi
[ -n "$cxx" ] || { echo "run-fuzz.sh: clang++ is needed (libFuzzer)" >&2; exit 1; }
mkdir -p "$out/corpus" "$out/crashes"

echo "== building the fuzz target with $cxx"
common=(-std=c++20 -g -O1 -I"$root" -pthread)
san=(-fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
"$cxx" "${common[@]}" "${san[@]}" "$root/tools/fuzz/fuzz_kit.cpp" "$root"/kit/*.cpp \
  -o "$out/fuzz_kit"
"$cxx" "${common[@]}" "$root/tools/fuzz/make_seeds.cpp" -o "$out/make_seeds"
"$out/make_seeds" "$out/corpus"
if [ -n "${MUSICDISK_TUNES:-}" ] && [ -d "$MUSICDISK_TUNES" ]; then
  for f in "$MUSICDISK_TUNES"/tecnoballz*.mod; do
    [ -f "$f" ] && cp -n "$f" "$out/corpus/"
  done
fi

echo "== fuzzing for $seconds s"
# A single input gets 30 s (three devices, two seconds each, under the
# sanitizers, takes well under one); longer means the kit is stuck.
status=0
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
  "$out/fuzz_kit" -max_total_time="$seconds" -max_len=65536 -timeout=30 -rss_limit_mb=4096 \
  -artifact_prefix="$out/crashes/" -print_final_stats=1 "$out/corpus" || status=$?
if [ "$status" -ne 0 ]; then
  echo "run-fuzz.sh: the fuzzer stopped with status $status; reproducer(s):" >&2
  ls -t "$out/crashes" | head -5 | sed "s|^|  $out/crashes/|" >&2
  echo "  replay with: $out/fuzz_kit FILE" >&2
  exit 1
fi
echo "run-fuzz.sh: no faults found in $seconds s"
