#pragma once

// The VGA's 8x16 text font in code page 437 order: 16 rows of one byte per
// glyph, the leftmost pixel in the top bit. Converted at build time from a
// PSF console font (fontconv.py).

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::web {

inline constexpr int kGlyphWidth = 8;
inline constexpr int kGlyphHeight = 16;
inline constexpr std::size_t kFontBytes = 256 * kGlyphHeight;

extern const std::array<std::uint8_t, kFontBytes> kFont;

}  // namespace platform::web
