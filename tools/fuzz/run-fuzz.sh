#!/usr/bin/env bash
# Fuzzes the kit's loader and player from memory for SECONDS (default 30) on
# FUZZ_JOBS cores (default: up to 6). Builds the libFuzzer target into
# build-fuzz/ (the fuzz preset: clang, MUSICDISK_FUZZ=ON), starts from the
# committed seeds in tools/fuzz/corpus, the tunes in $MUSICDISK_TUNES when set
# and what earlier runs found (build-fuzz/fuzz-corpus), and
# prints one line with the executions, the rate and the coverage. Logs, the
# final statistics and libFuzzer's recommended dictionaries stay in
# build-fuzz/fuzz-logs/. Exits non-zero when an input crashes, leaks, hangs or
# trips a sanitizer; the input is kept in build-fuzz/fuzz-crashes/ and belongs,
# once fixed, in tools/fuzz/regressions/ (replayed by ctest).
set -euo pipefail
seconds=${1:-30}
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build-fuzz"
cores=$(nproc)
jobs=${FUZZ_JOBS:-$((cores < 6 ? cores : 6))}

command -v clang++ >/dev/null || { echo "run-fuzz.sh: clang++ is needed (libFuzzer)" >&2; exit 1; }
echo "== building the fuzz target"
mkdir -p "$out"
(cd "$root" && cmake --preset fuzz) >"$out/configure.log" 2>&1 || { cat "$out/configure.log" >&2; exit 1; }
cmake --build "$out" -j4 --target fuzz_kit
fuzzer="$out/tools/fuzz/fuzz_kit"

corpus="$out/fuzz-corpus"
logs="$out/fuzz-logs"
crashes="$out/fuzz-crashes"
mkdir -p "$corpus" "$crashes"
rm -rf "$logs" && mkdir -p "$logs"
touch "$logs/started"
for f in "$root"/tools/fuzz/corpus/* "$root"/tools/fuzz/regressions/* \
  ${MUSICDISK_TUNES:+"$MUSICDISK_TUNES"/*.mod}; do
  case "$f" in *.md) ;; *) [ -f "$f" ] && { cp -n "$f" "$corpus/" || true; } ;; esac
done

echo "== fuzzing for $seconds s on $jobs cores"
# One input renders about 1,300 frames (fuzz_body.cpp), well under a
# millisecond; 10 s means the kit is stuck.
status=0
(
  cd "$logs"
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
    "$fuzzer" -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" -max_len=65536 \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$crashes/" -print_final_stats=1 \
    "$corpus" >"$logs/fuzz.log" 2>&1
) || status=$?

# One line for the whole run, from each job's final statistics.
awk '
  /^stat::number_of_executed_units:/ { execs += $2 }
  /^#[0-9]+[ \t]+DONE/ {
    for (i = 1; i <= NF; i++) {
      if ($i == "cov:" && $(i + 1) > cov) cov = $(i + 1)
      if ($i == "ft:" && $(i + 1) > ft) ft = $(i + 1)
    }
  }
  END {
    rate = execs / secs
    printf "run-fuzz.sh: %d executions in %d s on %d cores: %.0f exec/s (%.0f per core), cov %d ft %d\n",
           execs, secs, jobs, rate, rate / jobs, cov, ft
  }' secs="$seconds" jobs="$jobs" "$logs"/fuzz-*.log | tee "$logs/summary.txt"

found=$(find "$crashes" -type f -newer "$logs/started" | wc -l)
if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
  echo "run-fuzz.sh: the fuzzer stopped with status $status; reproducer(s):" >&2
  ls -t "$crashes" | head -5 | sed "s|^|  $crashes/|" >&2
  echo "  replay with: $fuzzer FILE" >&2
  exit 1
fi
echo "run-fuzz.sh: no faults found in $seconds s"
