#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "assets/art.h"
#include "platform/machine.h"

namespace effects {

inline constexpr int kScrollTop = 185;  // first row of the band
inline constexpr int kScrollRows = 9;
inline constexpr std::size_t kScrollStripBytes = kScrollRows * platform::kScreenWidth;

using Font = std::array<std::uint8_t, assets::kGlyphCount * assets::kGlyphBytes>;
using ScrollText = std::array<std::uint8_t, assets::kScrollTextLength>;

struct Scroller {
  std::uint16_t scroll_index = 0;
  std::uint8_t glyph_column = 0;
  std::uint8_t scroll_glyph = 0;
  std::uint16_t glyph_offset = 0;
  std::array<std::uint8_t, kScrollStripBytes> scroll_strip{};
  // Where the glyphs and the message come from: the built-in ones unless a
  // test puts its own here.
  const Font* font = &assets::font;
  const ScrollText* scroll_text = &assets::scroll_text;
};

// Glyph number of a character code: code - 32 in 8 bits; a code outside 32..90
// gets glyph 0, the space, so every column read stays inside the font.
std::uint8_t glyph_for_code(std::uint8_t code);

void scroll_reset(Scroller& s);
void scroll_step(Scroller& s, platform::FrameBuffer frame);
void blit_strip(const Scroller& s, platform::FrameBuffer frame);
void shift_strip(Scroller& s);
void draw_glyph_column(Scroller& s);

}  // namespace effects
