#!/usr/bin/env bash
# Installs what is needed, builds, prepares the demo directory and runs the
# program in it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target musicdisk tunes
tools/make-demo-dir.sh demo
cd demo
exec ../build/driver/musicdisk
