#pragma once

// The two text-mode screens and the program's fixed strings.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/machine.h"

namespace assets {

template <std::size_t Rows>
using TextScreen = std::array<std::uint8_t, Rows * platform::kTextRowBytes>;

extern const TextScreen<25> setup_screen;
extern const TextScreen<14> end_screen;

inline constexpr std::size_t kTuneCount = 5;
inline constexpr std::size_t kTuneSlot = 11;  // 10 characters and a NUL
extern const std::array<char, kTuneCount * kTuneSlot> tune_files;
extern const std::array<char, 29> load_error_message;  // "$"-terminated
extern const std::array<char, 29> exit_line_feed;      // "$"-terminated

}  // namespace assets
