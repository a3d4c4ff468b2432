#pragma once

// The browser's keys as the PC keyboard sends them: KeyboardEvent.code (the
// key's position, whatever the layout) to set-1 make codes.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::web {

struct PcKey {
  std::uint8_t make;  // set-1 make code; the break code is make + 128
  bool extended;      // sent after an E0h prefix byte (grey keys, right Ctrl/Alt)
};

inline constexpr std::uint8_t kExtendedPrefix = 0xE0;

std::optional<PcKey> pc_key(std::string_view code);

}  // namespace platform::web
