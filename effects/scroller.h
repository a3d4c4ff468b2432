#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/machine.h"

namespace effects {

inline constexpr int kScrollTop = 185;  // first row of the band
inline constexpr int kScrollRows = 9;
inline constexpr std::size_t kScrollStripBytes = kScrollRows * platform::kScreenWidth;

struct Scroller {
  std::uint16_t scroll_index = 0;
  std::uint8_t glyph_column = 0;
  std::uint8_t scroll_glyph = 0;
  std::uint16_t glyph_offset = 0;
  std::array<std::uint8_t, kScrollStripBytes> scroll_strip{};
};

void scroll_reset(Scroller& s);
void scroll_step(Scroller& s, platform::FrameBuffer frame);
void blit_strip(const Scroller& s, platform::FrameBuffer frame);
void shift_strip(Scroller& s);
void draw_glyph_column(Scroller& s);

}  // namespace effects
