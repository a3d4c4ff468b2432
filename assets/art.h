#pragma once

// The built-in art: palette, pictures, font and message. Generated at build
// time from the sources in assets/ (PNG pictures, text-art font, text message).

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/machine.h"

namespace assets {

using Picture = std::array<std::uint8_t, platform::kFrameBytes>;

inline constexpr std::size_t kGlyphCount = 59;  // codes 32 (space) to 90 (Z)
inline constexpr std::size_t kGlyphBytes = 72;  // 8 columns of 9 rows, column by column
inline constexpr std::size_t kScrollTextLength = 1148;

extern const platform::Palette target_palette;
extern const Picture title_picture;
extern const Picture menu_picture;
extern const std::array<std::uint8_t, kGlyphCount * kGlyphBytes> font;
extern const std::array<std::uint8_t, kScrollTextLength> scroll_text;

}  // namespace assets
