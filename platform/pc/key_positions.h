#pragma once

// The keys of a PC keyboard, one row each: where the key is as USB names it
// (the HID usage on the keyboard page, which is also SDL's scancode), as the
// browser names it (KeyboardEvent.code) and what the PC keyboard sends for it
// (a set-1 make code, after an E0h prefix for the keys the 101-key keyboard
// added). The window's and the browser's key maps are both made from this.

#include <cstdint>
#include <span>
#include <string_view>

namespace platform::pc {

inline constexpr std::uint8_t kExtendedPrefix = 0xE0;

struct KeyPosition {
  std::uint16_t usage;        // USB HID usage, keyboard page
  std::string_view dom_code;  // KeyboardEvent.code; "" when browsers report it as another key
  std::uint8_t make;          // set-1 make code; the break code is make + 128
  bool extended;              // sent after kExtendedPrefix
};

std::span<const KeyPosition> key_positions();

// What the BIOS stores for a key pressed without shift, 0 for none: the
// main block's and the keypad's characters (keypad digits as with Num Lock
// on), Enter and / for the keypad's grey keys.
std::uint8_t key_character(std::uint8_t make, bool extended);

}  // namespace platform::pc
