#pragma once

#include <cstdint>

namespace kit {

// The player's four configuration words. The driver writes them once, before
// gp_select_device, and never again.
struct KitSettings {
  std::uint16_t gp_device = 0;         // 1..8; the program uses 3 (SB), 4 (speaker), 6 (SB Pro)
  std::uint16_t gp_timer_divisor = 0;  // mixing rate = 1,193,180 / divisor
  std::uint16_t gp_irq = 0;            // not modelled: kept and traced, never used
  std::uint16_t gp_port = 0;           // not modelled: kept and traced, never used
};

inline constexpr std::uint16_t kDeviceSoundBlaster = 3;
inline constexpr std::uint16_t kDeviceSpeaker = 4;
inline constexpr std::uint16_t kDeviceSoundBlasterPro = 6;
// Devices 1, 2, 5, 7 and 8 (DACs on the printer ports) play, but the sound card
// screen offers none of them, so the program can never choose them.

// The card settings the program fixes on its sound card screen; everything that
// plays a tune as the program does takes them from here. The DMA channel is the
// player's own default, 1.
inline constexpr std::uint16_t kProgramTimerDivisor = 49;  // about 24,350 samples a second
inline constexpr std::uint16_t kProgramIrq = 7;
inline constexpr std::uint16_t kProgramPort = 0x220;

constexpr KitSettings program_settings(std::uint16_t device) {
  return {device, kProgramTimerDivisor, kProgramIrq, kProgramPort};
}

inline constexpr std::uint32_t kPitClock = 1193180;

}  // namespace kit
