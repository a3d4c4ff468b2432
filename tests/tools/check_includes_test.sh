#!/usr/bin/env bash
# tools/check-includes.sh on a copy of the tree: it passes the tree as it is,
# and catches each kind of include the layering forbids, in every folder,
# planted one at a time.
set -euo pipefail
src=${1:?usage: check_includes_test.sh SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sources alone (no build folders, no node_modules).
(cd "$src" && find kit assets effects driver platform programs tools tests \( -name 'build*' -o \
  -name node_modules \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 cp --parents -t "$work")
check="$src/tools/check-includes.sh"
"$check" "$work" >/dev/null || { echo "FAIL: the unchanged tree does not pass"; exit 1; }

failures=0
# file | line planted at its end
while IFS='|' read -r file line; do
  [ -n "$file" ] || continue
  target="$work/$file"
  [ -f "$target" ] && cp "$target" "$work/saved" || rm -f "$work/saved"
  printf '%s\n' "$line" >>"$target"
  if out=$("$check" "$work" 2>&1); then
    echo "FAIL: not caught: $line in $file"
    failures=$((failures + 1))
  elif ! grep -qF "$file:" <<<"$out"; then
    echo "FAIL: caught, but not named: $line in $file: $out"
    failures=$((failures + 1))
  fi
  if [ -f "$work/saved" ]; then mv "$work/saved" "$target"; else rm -f "$target"; fi
done <<'CASES'
effects/scroller.cpp|#include <SDL.h>
effects/palette.h|#include "platform/native/sdl/vga_window.h"
driver/setup.cpp|  #  include "platform/headless/headless_machine.h"
driver/program.cpp|#include <cstdio>
driver/program.cpp|#include <stdint.h>
driver/program.cpp|#include "../platform/native/terminal.h"
assets/stars.cpp|#include "effects/palette.h"
assets/screens.cpp|#include <fstream>
kit/kit.cpp|#include <unistd.h>
kit/kit.cpp|#include "platform/machine.h"
kit/kit.cpp|#include "kit/../platform/pc/keyboard.h"
kit/mixer.cpp|#include <emscripten.h>
kit/new_reader.cpp|#include <fcntl.h>
platform/machine.h|#include "platform/pc/keyboard.h"
platform/pc/keyboard.cpp|#include <SDL.h>
platform/pc/text_mode.cpp|#include <fstream>
platform/native/native_machine.cpp|#include "assets/screens.h"
platform/native/sdl/vga_window.cpp|#include "driver/driver.h"
platform/native/terminal.cpp|#include "platform/headless/headless_machine.h"
platform/headless/headless_machine.cpp|#include <unistd.h>
platform/headless/key_script.cpp|#include "effects/palette.h"
platform/web/web_machine.cpp|#include "driver/driver.h"
platform/web/render.cpp|#include <SDL.h>
platform/web/keymap.cpp|#include "platform/native/sdl/keymap.h"
programs/musicdisk/main.cpp|#include "effects/palette.h"
programs/musicdisk/main.cpp|#include <SDL.h>
programs/web/main.cpp|#include "effects/palette.h"
programs/web/hit_boxes.cpp|#include "assets/stars.h"
tools/capture/wav.cpp|#include "programs/capture/main.h"
tools/capture/tune.cpp|#include "tests/support/files.h"
tests/support/files.cpp|#include "programs/musicdisk/main.h"
CASES
[ "$failures" -eq 0 ] && echo "check-includes: every planted include caught"
exit "$failures"
