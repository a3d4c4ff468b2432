// The built-in art against the rules the code relies on, and nothing more:
// the art may change freely within them. The black background, the DAC's
// 6-bit levels, the star colours the starfield erases, the font's own
// colours, and a message the scroller can draw.

#include "assets/art.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "assets/stars.h"

namespace {

using assets::font;
using assets::menu_picture;
using assets::Picture;
using assets::scroll_text;
using assets::target_palette;
using assets::title_picture;

constexpr int kW = 320;
constexpr int kH = 200;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb entry(int i) {
  return {target_palette[i * 3], target_palette[i * 3 + 1], target_palette[i * 3 + 2]};
}

int at(const Picture& p, int x, int y) {
  return p[y * kW + x];
}

bool is_black(const Rgb& c) {
  return c.r == 0 && c.g == 0 && c.b == 0;
}

// The starfield erases colours 253-255 at every star's last position, and
// draws stars only on colour 0.
constexpr int kFirstStarColour = 253;
// The font's ink: gold shades the scroller copies as they are.
constexpr int kFirstFontColour = 224, kLastFontColour = 227;

// --- palette ---------------------------------------------------------------

// Colour 0 is what the screen is cleared to and what stars fly over.
TEST(Palette, BackgroundIsBlack) {
  EXPECT_TRUE(is_black(entry(0)));
}

// The VGA DAC takes 6 bits a channel; the fades count down from these levels.
TEST(Palette, NoLevelAbove63) {
  for (std::size_t i = 0; i < target_palette.size(); ++i) {
    EXPECT_LE(target_palette[i], 63) << "byte " << i;
  }
}

TEST(Palette, StarAndFontColoursShowOnBlack) {
  for (int i = kFirstStarColour; i <= 255; ++i) EXPECT_FALSE(is_black(entry(i))) << "entry " << i;
  for (int i = kFirstFontColour; i <= kLastFontColour; ++i) {
    EXPECT_FALSE(is_black(entry(i))) << "entry " << i;
  }
}

// --- stars and pictures ----------------------------------------------------

// The eraser clears only colours 253-255, so every star must be drawn in one.
TEST(Stars, DrawnInColoursTheEraserClears) {
  for (std::size_t i = 0; i < assets::kStarCount; ++i) {
    const int colour = assets::star_start_colour[i] & 0xFF;
    EXPECT_GE(colour, kFirstStarColour) << "star " << i;
  }
}

// A star colour in a picture survives only where no star ever passes.
TEST(MenuPicture, StarColoursOnlyWhereNoStarEverLands) {
  std::set<std::pair<int, int>> path;
  for (std::size_t i = 0; i < assets::kStarCount; ++i) {
    for (int z = 256; z >= -2; z -= 3) {
      const int sx = assets::star_start_x[i] * 256 / z + 150;
      const int sy = assets::star_start_y[i] * 256 / z + 100;
      if (sx < 1 || sx > 319 || sy < 1 || sy > 199) break;
      path.insert({sx, sy});
    }
  }
  ASSERT_GT(path.size(), 1000u);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (at(menu_picture, x, y) >= kFirstStarColour) {
        EXPECT_FALSE(path.count({x, y})) << "colour " << at(menu_picture, x, y) << " at (" << x
                                         << ", " << y << ") lies on a star's path";
      }
    }
  }
}

// The title shows before the stars fly; it may use any colour but must show.
TEST(TitlePicture, HasInkInColoursThatAreNotBlack) {
  int ink = 0;
  for (std::uint8_t c : title_picture) {
    if (c == 0) continue;
    ++ink;
    ASSERT_FALSE(is_black(entry(c))) << "colour " << int{c};
  }
  EXPECT_GT(ink, 0);
}

// --- font and message ------------------------------------------------------

int glyph_pixel(int g, int c, int r) {
  return font[g * assets::kGlyphBytes + c * 9 + r];
}

// Font ink must not be a star colour (the eraser would eat the letters) nor
// anything but its own shades; the space must be blank, as the message's
// gaps and unknown codes draw it.
TEST(Font, InkInTheFontColoursAndABlankSpace) {
  for (int g = 0; g < static_cast<int>(assets::kGlyphCount); ++g) {
    for (int c = 0; c < 8; ++c) {
      for (int r = 0; r < 9; ++r) {
        const int v = glyph_pixel(g, c, r);
        EXPECT_TRUE(v == 0 || (v >= kFirstFontColour && v <= kLastFontColour))
            << "code " << g + 32 << ": " << v;
        if (g == 0) {
          EXPECT_EQ(v, 0) << "the space has ink";
        }
      }
    }
  }
}

// Every character has a glyph (codes 32..90; others would silently show as
// spaces), and the message ends with a screen's width of spaces, so its end
// scrolls off before it starts over.
TEST(ScrollText, EveryCharacterHasAGlyphAndTheEndAScreenOfSpace) {
  for (std::size_t i = 0; i < assets::kScrollTextLength; ++i) {
    EXPECT_GE(scroll_text[i], 32) << "at " << i;
    EXPECT_LT(scroll_text[i], 32 + assets::kGlyphCount) << "at " << i;
  }
  const std::size_t gap = kW / 8;
  for (std::size_t i = assets::kScrollTextLength - gap; i < assets::kScrollTextLength; ++i) {
    EXPECT_EQ(scroll_text[i], ' ') << "at " << i;
  }
  EXPECT_NE(scroll_text[assets::kScrollTextLength - gap - 1], ' ') << "no message before the gap";
}

}  // namespace
