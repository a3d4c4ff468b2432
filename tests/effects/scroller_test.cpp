#include "effects/scroller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "fixtures.h"

namespace {

using effects::Font;
using effects::Scroller;
using effects::ScrollText;
using Frame = std::array<std::uint8_t, platform::kFrameBytes>;

constexpr int kWidth = platform::kScreenWidth;
constexpr int kBandTop = 185;
constexpr int kRows = 9;

// Every glyph column distinct from its neighbours and none of it background,
// so a column shows where it came from.
Font fixture_font() {
  Font f{};
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(1 + i % 223);
  return f;
}

// Codes 33..90 in a scrambled order, so neighbouring characters differ and the
// first and last are not alike.
ScrollText fixture_text() {
  ScrollText t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(33 + (i * 7) % 58);
  return t;
}

const Font kFont = fixture_font();
const ScrollText kText = fixture_text();

Scroller fixture_scroller() {
  Scroller s;
  s.font = &kFont;
  s.scroll_text = &kText;
  effects::scroll_reset(s);
  return s;
}

std::uint8_t glyph_pixel(int glyph, int column, int row) {
  return kFont[glyph * 72 + column * 9 + row];
}
std::uint8_t band_pixel(const Frame& f, int x, int row) {
  return f[(kBandTop + row) * kWidth + x];
}
std::uint8_t strip_pixel(const Scroller& s, int x, int row) {
  return s.scroll_strip[row * kWidth + x];
}

// Column k of the stream of drawn columns: eight per character, in message
// order, the message repeating.
std::uint8_t stream_pixel(long k, int row) {
  const int code = kText[(k / 8) % kText.size()];
  return glyph_pixel(code - 32, static_cast<int>(k % 8), row);
}

// Drawing frames among the first t frames: every ninth frame is a halt.
long draws_in(long t) {
  return 8 * (t / 9) + std::min<long>(t % 9, 8);
}

void step(Scroller& s, Frame& f) {
  effects::scroll_step(s, platform::FrameBuffer(f));
}

TEST(Scroller, ResetFetchesTheFirstCharacterAndLeavesTheStrip) {
  Scroller s;
  s.font = &kFont;
  s.scroll_text = &kText;
  s.scroll_index = 500;
  s.glyph_column = 5;
  s.scroll_strip.fill(7);
  effects::scroll_reset(s);
  EXPECT_EQ(s.scroll_index, 0);
  EXPECT_EQ(s.glyph_column, 0);
  EXPECT_EQ(s.scroll_glyph, kText[0] - 32);
  EXPECT_TRUE(std::ranges::all_of(s.scroll_strip, [](std::uint8_t b) { return b == 7; }));
}

TEST(Scroller, FirstFramesAfterReset) {
  Scroller s = fixture_scroller();
  Frame f{};
  effects_test::fill_pattern(f);
  const int first = kText[0] - 32;

  // Frame 1: the empty strip clears the band; column 0 goes into the strip only.
  step(s, f);
  for (int x = 0; x < kWidth; ++x) {
    for (int r = 0; r < kRows; ++r) ASSERT_EQ(band_pixel(f, x, r), 0) << x << "," << r;
  }
  for (int r = 0; r < kRows; ++r) {
    EXPECT_EQ(strip_pixel(s, 319, r), glyph_pixel(first, 0, r));
    EXPECT_EQ(strip_pixel(s, 318, r), 0);
  }
  EXPECT_EQ(s.glyph_column, 1);

  // Frame 2: that column shows at x = 319.
  step(s, f);
  for (int r = 0; r < kRows; ++r) {
    EXPECT_EQ(band_pixel(f, 319, r), glyph_pixel(first, 0, r));
    EXPECT_EQ(band_pixel(f, 318, r), 0);
  }

  for (int n = 3; n <= 8; ++n) step(s, f);
  EXPECT_EQ(s.glyph_column, 8);
  EXPECT_EQ(s.scroll_index, 0) << "the next character is fetched only in the halt frame";

  // Frame 9: the first halt. Nothing moves; the next character is fetched.
  const Frame before = f;
  const auto strip_before = s.scroll_strip;
  step(s, f);
  EXPECT_EQ(f, before);
  EXPECT_EQ(s.scroll_strip, strip_before);
  EXPECT_EQ(s.scroll_index, 1);
  EXPECT_EQ(s.glyph_column, 0);
  EXPECT_EQ(s.scroll_glyph, kText[1] - 32);
  for (int c = 0; c < 7; ++c) {
    EXPECT_EQ(band_pixel(f, 313 + c, 0), glyph_pixel(first, c, 0)) << "column " << c;
  }

  // Frame 10: all eight columns of the first character on screen.
  step(s, f);
  for (int c = 0; c < 8; ++c) {
    for (int r = 0; r < kRows; ++r) EXPECT_EQ(band_pixel(f, 312 + c, r), glyph_pixel(first, c, r));
  }
}

// The band, frame by frame, over a whole pass of the message, its wrap and
// the first characters again, against the stream of columns it should show.
TEST(Scroller, BandFollowsTheColumnStreamThroughTheWrap) {
  Scroller s = fixture_scroller();
  Frame f{};
  effects_test::fill_pattern(f);
  const Frame pattern = f;
  const long frames = static_cast<long>(kText.size()) * 9 + 400;

  for (long n = 1; n <= frames; ++n) {
    step(s, f);
    const long last_blit = n % 9 == 0 ? n - 1 : n;
    const long shown = draws_in(last_blit - 1);  // draws before that copy
    for (int x = 0; x < kWidth; ++x) {
      const long j = 319 - x;
      for (int r = 0; r < kRows; ++r) {
        const std::uint8_t want = j < shown ? stream_pixel(shown - 1 - j, r) : 0;
        ASSERT_EQ(band_pixel(f, x, r), want) << "frame " << n << " x " << x << " row " << r;
      }
    }
    const long chars_done = n / 9;
    ASSERT_EQ(s.scroll_index, chars_done % kText.size()) << "frame " << n;
    ASSERT_EQ(s.glyph_column, n % 9) << "frame " << n;
  }
  // Nothing outside rows 185 to 193 is touched.
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (i >= 185 * 320 && i < 194 * 320) continue;
    ASSERT_EQ(f[i], pattern[i]) << "byte " << i;
  }
}

TEST(Scroller, HaltFrameAdvancesAndWraps) {
  struct Case {
    std::uint16_t index_before;
    std::uint16_t index_after;
  };
  const Case cases[] = {{0, 1}, {1146, 1147}, {1147, 0}};
  for (const Case& c : cases) {
    Scroller s = fixture_scroller();
    Frame f{};
    s.scroll_index = c.index_before;
    s.glyph_column = 8;
    step(s, f);
    EXPECT_EQ(s.scroll_index, c.index_after) << c.index_before;
    EXPECT_EQ(s.scroll_glyph, kText[c.index_after] - 32) << c.index_before;
    EXPECT_EQ(s.glyph_column, 0);
  }
}

TEST(Scroller, CodesOutsideTheFontShowAsSpace) {
  struct Case {
    std::uint8_t code;
    std::uint8_t glyph;
  };
  const Case cases[] = {{32, 0}, {33, 1}, {65, 33}, {90, 58}, {91, 0},
                        {31, 0}, {0, 0},  {10, 0},  {255, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(effects::glyph_for_code(c.code), c.glyph) << int{c.code};

    // The same through the scroller: the message's first character.
    ScrollText text = kText;
    text[0] = c.code;
    Scroller s;
    s.font = &kFont;
    s.scroll_text = &text;
    effects::scroll_reset(s);
    EXPECT_EQ(s.scroll_glyph, c.glyph) << int{c.code};
    Frame f{};
    for (int col = 0; col < 8; ++col) {
      step(s, f);
      for (int r = 0; r < kRows; ++r) {
        ASSERT_EQ(strip_pixel(s, 319, r), glyph_pixel(c.glyph, col, r)) << int{c.code};
      }
    }
  }
}

TEST(Scroller, ShiftMovesEveryRowOneToTheLeft) {
  Scroller s = fixture_scroller();
  for (std::size_t i = 0; i < s.scroll_strip.size(); ++i) {
    s.scroll_strip[i] = static_cast<std::uint8_t>(i * 31 + 5);
  }
  const auto before = s.scroll_strip;
  effects::shift_strip(s);
  for (int r = 0; r < kRows; ++r) {
    for (int x = 0; x < 319; ++x) {
      ASSERT_EQ(s.scroll_strip[r * kWidth + x], before[r * kWidth + x + 1]) << x << "," << r;
    }
  }
}

}  // namespace
