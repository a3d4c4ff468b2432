#pragma once

// The desktop's keys as the PC keyboard sends them: SDL's physical key
// positions (USB usages) to set-1 make codes, made from the PC's key table.

#include <SDL_scancode.h>

#include <cstdint>
#include <optional>

#include "platform/pc/key_positions.h"

namespace platform::native::sdl {

struct PcKey {
  std::uint8_t make;       // set-1 make code; the break code is make + 128
  bool extended;           // sent after an E0h prefix byte (grey keys, right Ctrl/Alt)
  std::uint8_t character;  // what the BIOS stores for it unshifted, 0 for none
};

inline constexpr std::uint8_t kExtendedPrefix = pc::kExtendedPrefix;

std::optional<PcKey> pc_key(SDL_Scancode scancode);

}  // namespace platform::native::sdl
