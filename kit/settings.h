#pragma once

#include <cstdint>

namespace kit {

// The player's four configuration words. The driver writes them once, before
// gp_select_device, and never again.
struct KitSettings {
  std::uint16_t gp_device = 0;         // 1..8; the program uses 3 (SB), 4 (speaker), 6 (SB Pro)
  std::uint16_t gp_timer_divisor = 0;  // mixing rate = 1,193,180 / divisor
  std::uint16_t gp_irq = 0;
  std::uint16_t gp_port = 0;
};

inline constexpr std::uint16_t kDeviceSoundBlaster = 3;
inline constexpr std::uint16_t kDeviceSpeaker = 4;
inline constexpr std::uint16_t kDeviceSoundBlasterPro = 6;

inline constexpr std::uint32_t kPitClock = 1193180;

}  // namespace kit
