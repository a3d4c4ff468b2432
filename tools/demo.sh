#!/usr/bin/env bash
# Installs what building and running need, builds the program (the release
# preset, into build-release/), prepares the demo directory and runs the
# program in it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup-debian.sh build
cmake --preset release >/dev/null
cmake --build --preset release
tools/make-demo-dir.sh demo build-release
cd demo
exec ../build-release/programs/musicdisk/musicdisk "$@"
