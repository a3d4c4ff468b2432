#include "platform/native/sdl/keymap.h"

#include <array>

#include "platform/pc/key_positions.h"

namespace platform::native::sdl {

namespace {

// SDL's scancodes are the USB usages the key table is keyed by.
const std::array<std::optional<PcKey>, SDL_NUM_SCANCODES> kTable = [] {
  std::array<std::optional<PcKey>, SDL_NUM_SCANCODES> table{};
  for (const pc::KeyPosition& k : pc::key_positions())
    if (k.usage < SDL_NUM_SCANCODES)
      table[k.usage] = PcKey{k.make, k.extended, pc::key_character(k.make, k.extended)};
  return table;
}();

}  // namespace

std::optional<PcKey> pc_key(SDL_Scancode scancode) {
  if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return std::nullopt;
  return kTable[scancode];
}

}  // namespace platform::native::sdl
