#!/usr/bin/env bash
# Builds and runs every test through the CMake presets: the formatting and
# include checks, the plain build (warnings as errors), the tests again under
# AddressSanitizer + UndefinedBehaviorSanitizer, the threaded ones under
# ThreadSanitizer, SECONDS (default 60) of fuzzing the kit, the browser build in
# headless Chromium, and (as root or in CI) the Debian package.
#
#   tools/test.sh [FUZZ_SECONDS]
#
# What it needs is installed by tools/setup-debian.sh, which it asks once at
# the start (that does nothing when all is there).
# MUSICDISK_JOBS sets the parallel jobs (default: all cores). Each step's whole
# output goes to build/test-logs/STEP.log; the terminal gets a line a step and,
# last, one summary line. Exits non-zero when anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${1:-60}
jobs=${MUSICDISK_JOBS:-$(nproc)}
logs=$PWD/build/test-logs
mkdir -p "$logs"
rm -f "$logs"/*.log "$logs"/*.xml
tools/setup-debian.sh build test web
started=$SECONDS
passed=0 failed=0 skipped=0

took() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

# run NAME COMMAND...: one check that passes or fails as a whole.
run() {
  local name=$1 t0=$SECONDS
  shift
  if "$@" >"$logs/$name.log" 2>&1; then
    passed=$((passed + 1))
    echo "== $name: ok ($(took $((SECONDS - t0))))"
  else
    failed=$((failed + 1))
    echo "== $name: FAILED ($(took $((SECONDS - t0)))); the end of $logs/$name.log:"
    tail -n 25 "$logs/$name.log" | sed 's/^/   /'
    return 1
  fi
}

# suite PRESET: configure, build and test one preset; counts every ctest test.
suite() {
  local preset=$1 t0=$SECONDS log="$logs/$1.log" xml="$logs/$1.xml"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } >"$log" 2>&1; then
    failed=$((failed + 1))
    echo "== $preset: the build FAILED ($(took $((SECONDS - t0)))); the end of $log:"
    grep -E 'error|FAILED' "$log" | head -n 20 | sed 's/^/   /'
    return
  fi
  ctest --preset "$preset" -j "$jobs" --output-junit "$xml" >>"$log" 2>&1
  local field tests=0 fails=0 skips=0
  if [ -f "$xml" ]; then
    field() { sed -n "s/^[[:space:]]*$1=\"\([0-9]*\)\".*/\1/p" "$xml" | head -n 1; }
    tests=$(field tests) fails=$(field failures) skips=$(($(field skipped) + $(field disabled)))
  else
    fails=1  # ctest itself went wrong
  fi
  passed=$((passed + tests - fails - skips)) failed=$((failed + fails)) skipped=$((skipped + skips))
  echo "== $preset: $tests tests, $fails failed, $skips skipped ($(took $((SECONDS - t0))))"
  if [ "$fails" -ne 0 ]; then
    sed -n '/The following tests FAILED/,$p' "$log" | head -n 30 | sed 's/^/   /'
  fi
  if [ "$skips" -ne 0 ]; then
    sed -n '/The following tests did not run/,/^$/p' "$log" | tail -n +2 | sed 's/^\s*/   skipped: /'
  fi
}

run formatting bash -c "git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror"
run includes tools/check-includes.sh
suite default
suite asan
suite tsan
# libFuzzer's own chatter (its dictionary above all) stays in the log.
MUSICDISK_TUNES=$PWD/build/tecnoballz run fuzz tools/fuzz/run-fuzz.sh "$fuzz_seconds"

# The same program built for the browser, against the headless capture.
run web tools/web.sh --test

# Installs and removes a package: only where that is ours to do.
if [ "${CI:-}" = true ] || [ "$(id -u)" = 0 ]; then
  MUSICDISK_TUNES=$PWD/build/tecnoballz run package tools/package-test.sh build-package
fi

echo "tools/test.sh: $passed passed, $failed failed, $skipped skipped in $(took $((SECONDS - started))) (logs: build/test-logs/)"
[ "$failed" -eq 0 ]
