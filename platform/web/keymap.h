#pragma once

// The browser's keys as the PC keyboard sends them: KeyboardEvent.code (the
// key's position, whatever the layout) to set-1 make codes, made from the
// PC's key table.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/pc/key_positions.h"

namespace platform::web {

struct PcKey {
  std::uint8_t make;  // set-1 make code; the break code is make + 128
  bool extended;      // sent after an E0h prefix byte (grey keys, right Ctrl/Alt)
};

inline constexpr std::uint8_t kExtendedPrefix = pc::kExtendedPrefix;

std::optional<PcKey> pc_key(std::string_view code);

// The key a key event brings to the PC, or nothing when the browser keeps the
// event: a key the PC has no place for, or a shortcut held with Ctrl or Meta.
std::optional<PcKey> pc_key_for_event(std::string_view code, bool ctrl_or_meta);

}  // namespace platform::web
