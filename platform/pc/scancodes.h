#pragma once

// PC keyboard set-1 make codes (break code = make + 128) and the characters the
// BIOS stores for them without shift. Shared by the real machine's key mapping
// and by the headless machine's key scripts.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::pc {

// Make code for a key name: "esc", "1".."0", "a".."z", "f1".."f12", "kp0".."kp9",
// "space", "enter", "backspace", "tab", "minus", "equals", "lshift", "rshift",
// "ctrl", "alt", "up", "down", "left", "right".
std::optional<std::uint8_t> scancode_for_name(std::string_view name);

// The character the BIOS puts in its buffer for a make code without shift
// (0 for keys without a character). Keypad digits give digits, as with Num Lock on.
std::uint8_t bios_character(std::uint8_t make_code);

}  // namespace platform::pc
