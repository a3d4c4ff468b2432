#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: a plain build, then the
# tests again under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded
# ones under ThreadSanitizer, and a short fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh
tools/fetch-tunes.sh build/tecnoballz
jobs=$(nproc)
export SDL_AUDIODRIVER=dummy
export MUSICDISK_TUNES="$PWD/build/tecnoballz"

echo "== formatting"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

echo "== plain build"
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DMUSICDISK_SANITIZE=address >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE slow

echo "== ThreadSanitizer (threaded tests)"
cmake -S . -B build-tsan -G Ninja -DMUSICDISK_SANITIZE=thread >/dev/null
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threaded

echo "== fuzzing the kit's loader and replayer for a minute"
tools/fuzz/run-fuzz.sh 60

# Installs and removes a package: only where that is ours to do.
if [ "${CI:-}" = true ] || [ "$(id -u)" = 0 ]; then
  echo "== Debian package"
  tools/package-test.sh build-package
fi
