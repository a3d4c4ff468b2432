#include "effects/scroller.h"

#include <algorithm>
#include <cstring>

namespace effects {
namespace {

constexpr int kGlyphColumns = 8;
constexpr std::size_t kStripOffset = kScrollTop * platform::kScreenWidth;
constexpr int kLastColumn = platform::kScreenWidth - 1;

}  // namespace

std::uint8_t glyph_for_code(std::uint8_t code) {
  const auto glyph = static_cast<std::uint8_t>(code - 32);
  return glyph < assets::kGlyphCount ? glyph : 0;
}

void scroll_reset(Scroller& s) {
  s.scroll_index = 0;
  s.glyph_column = 0;
  s.scroll_glyph = glyph_for_code((*s.scroll_text)[0]);
}

void scroll_step(Scroller& s, platform::FrameBuffer frame) {
  if (s.glyph_column == kGlyphColumns) {
    // The halt frame: fetch the next character; the band stands still.
    s.glyph_column = 0;
    if (++s.scroll_index == s.scroll_text->size()) s.scroll_index = 0;
    s.scroll_glyph = glyph_for_code((*s.scroll_text)[s.scroll_index]);
    return;
  }
  // The copy comes first, so the screen shows the strip as the previous frame
  // left it and the new column appears one frame later.
  blit_strip(s, frame);
  shift_strip(s);
  draw_glyph_column(s);
  ++s.glyph_column;
}

void blit_strip(const Scroller& s, platform::FrameBuffer frame) {
  std::copy(s.scroll_strip.begin(), s.scroll_strip.end(), frame.begin() + kStripOffset);
}

void shift_strip(Scroller& s) {
  // One block move for all nine rows: what it carries into column 319 from the
  // next row is overwritten by draw_glyph_column right after.
  std::memmove(s.scroll_strip.data(), s.scroll_strip.data() + 1, s.scroll_strip.size() - 1);
}

void draw_glyph_column(Scroller& s) {
  // Guarded like the glyph lookup, so a stray state never reads past the font.
  const std::uint8_t glyph = s.scroll_glyph < assets::kGlyphCount ? s.scroll_glyph : 0;
  const std::uint8_t column = s.glyph_column % kGlyphColumns;
  s.glyph_offset = static_cast<std::uint16_t>(glyph * assets::kGlyphBytes + column * kScrollRows);
  for (int r = 0; r < kScrollRows; ++r) {
    s.scroll_strip[r * platform::kScreenWidth + kLastColumn] = (*s.font)[s.glyph_offset + r];
  }
}

}  // namespace effects
