// The built-in art against the rules the effects rely on: the fixed palette
// entries, where each picture may draw and in which colours, the font's cell
// layout and shading, and the message's characters and closing gap.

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

std::set<int> colours_of(const Picture& p) {
  std::set<int> s(p.begin(), p.end());
  s.erase(0);
  return s;
}

double black_share(const Picture& p) {
  return static_cast<double>(std::count(p.begin(), p.end(), 0)) / p.size();
}

std::set<int> range_set(int first, int last) {
  std::set<int> s;
  for (int i = first; i <= last; ++i) s.insert(i);
  return s;
}

// --- palette ---------------------------------------------------------------

TEST(Palette, FixedEntriesAreExact) {
  const std::vector<std::pair<int, Rgb>> fixed = {
      {0, {0, 0, 0}},      {1, {0, 0, 42}},     {2, {0, 42, 0}},     {3, {0, 42, 42}},
      {4, {42, 0, 0}},     {5, {42, 0, 42}},    {6, {42, 21, 0}},    {7, {42, 42, 42}},
      {8, {21, 21, 21}},   {9, {21, 21, 63}},   {10, {21, 63, 21}},  {11, {21, 63, 63}},
      {12, {63, 21, 21}},  {13, {63, 21, 63}},  {14, {63, 63, 21}},  {15, {63, 63, 63}},
      {224, {60, 52, 20}}, {225, {52, 36, 8}},  {226, {32, 20, 0}},  {227, {52, 32, 0}},
      {228, {0, 0, 0}},    {229, {0, 0, 0}},    {230, {0, 0, 0}},    {231, {0, 0, 0}},
      {232, {49, 10, 10}}, {233, {49, 19, 10}}, {234, {49, 29, 10}}, {235, {49, 39, 10}},
      {236, {49, 49, 10}}, {237, {39, 49, 10}}, {238, {29, 49, 10}}, {239, {19, 49, 10}},
      {240, {10, 49, 12}}, {241, {10, 49, 23}}, {242, {10, 49, 34}}, {243, {10, 49, 45}},
      {244, {10, 42, 49}}, {245, {10, 31, 49}}, {246, {10, 20, 49}}, {247, {11, 10, 49}},
      {248, {22, 10, 49}}, {249, {33, 10, 49}}, {250, {44, 10, 49}}, {251, {49, 10, 43}},
      {252, {49, 10, 32}}, {253, {63, 63, 63}}, {254, {39, 39, 39}}, {255, {3, 15, 63}},
  };
  for (const auto& [i, rgb] : fixed) {
    EXPECT_EQ(entry(i), rgb) << "entry " << i;
  }
  const int greys[16] = {59, 55, 52, 48, 45, 42, 38, 35, 31, 28, 25, 21, 18, 14, 11, 8};
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(entry(16 + k), (Rgb{greys[k], greys[k], greys[k]})) << "entry " << 16 + k;
  }
}

TEST(Palette, NoLevelAbove63) {
  for (std::size_t i = 0; i < target_palette.size(); ++i) {
    EXPECT_LE(target_palette[i], 63) << "byte " << i;
  }
}

TEST(Palette, FullHueRunsFallFrom63To16) {
  const std::pair<int, int> runs[] = {{32, 0}, {96, 1}, {144, 2}};  // first entry, channel
  for (const auto& [first, channel] : runs) {
    for (int k = 0; k < 16; ++k) {
      const Rgb c = entry(first + k);
      const int levels[3] = {c.r, c.g, c.b};
      for (int ch = 0; ch < 3; ++ch) {
        if (ch != channel) {
          EXPECT_EQ(levels[ch], 0) << "entry " << first + k;
        }
      }
      if (k == 0) {
        EXPECT_EQ(levels[channel], 63) << "entry " << first;
      }
      if (k == 15) {
        EXPECT_EQ(levels[channel], 16) << "entry " << first + k;
      }
      if (k > 0) {
        const Rgb p = entry(first + k - 1);
        const int before[3] = {p.r, p.g, p.b};
        EXPECT_LT(levels[channel], before[channel]) << "entry " << first + k;
      }
    }
  }
}

// Each run of 8 in 32..191 gets darker or more saturated with each entry.
TEST(Palette, ArtRunsDarkenOrSaturate) {
  for (int first = 32; first < 192; first += 8) {
    for (int i = first + 1; i < first + 8; ++i) {
      const Rgb a = entry(i - 1);
      const Rgb b = entry(i);
      const int sum_a = a.r + a.g + a.b, sum_b = b.r + b.g + b.b;
      const int sat_a = std::max({a.r, a.g, a.b}) - std::min({a.r, a.g, a.b});
      const int sat_b = std::max({b.r, b.g, b.b}) - std::min({b.r, b.g, b.b});
      EXPECT_TRUE(sum_b < sum_a || sat_b > sat_a) << "entries " << i - 1 << " and " << i;
    }
  }
}

TEST(Palette, WarmRampRunsFromPeachToDarkBrown) {
  EXPECT_EQ(entry(192), (Rgb{63, 58, 55}));
  EXPECT_EQ(entry(223), (Rgb{10, 8, 3}));
  for (int i = 193; i <= 223; ++i) {
    const Rgb a = entry(i - 1), b = entry(i);
    EXPECT_TRUE(b.r <= a.r && b.g <= a.g && b.b <= a.b) << "entry " << i;
    EXPECT_TRUE(b.r >= b.g && b.g >= b.b) << "entry " << i << " is not a warm tone";
  }
}

TEST(Palette, ListColoursAreSkyBlues) {
  for (int i = 129; i <= 133; ++i) {
    const Rgb c = entry(i);
    EXPECT_TRUE(c.b > c.g && c.g > c.r) << "entry " << i;
    if (i > 129) {
      EXPECT_LT(c.r + c.g + c.b, entry(i - 1).r + entry(i - 1).g + entry(i - 1).b);
    }
  }
}

// --- title picture ---------------------------------------------------------

TEST(TitlePicture, StaysInsideItsBox) {
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const bool inside = x >= 20 && x <= 279 && y >= 5 && y <= 186;
      if (!inside) {
        ASSERT_EQ(at(title_picture, x, y), 0) << "(" << x << ", " << y << ")";
      }
    }
  }
}

TEST(TitlePicture, ColourBudget) {
  const std::set<int> used = colours_of(title_picture);
  EXPECT_EQ(used.size(), 68u);
  std::set<int> cool = range_set(16, 31);  // greys, then blues, violets, magentas
  for (int i : range_set(136, 191)) cool.insert(i);
  std::set<int> others = range_set(1, 15);
  for (int i : range_set(48, 55)) others.insert(i);    // pinks
  for (int i : range_set(192, 223)) others.insert(i);  // warm ramp
  for (int i : range_set(232, 252)) others.insert(i);  // hue ring
  int n_cool = 0, n_cyan = 0;
  for (int c : used) {
    if (cool.count(c)) {
      ++n_cool;
    } else if (c >= 112 && c <= 119) {
      ++n_cyan;
    } else {
      EXPECT_TRUE(others.count(c)) << "colour " << c << " is not one the logo may use";
    }
  }
  EXPECT_EQ(n_cool, 50);
  EXPECT_EQ(n_cyan, 1) << "one pale cyan";
}

TEST(TitlePicture, AboutSixtyTwoPercentBlack) {
  EXPECT_NEAR(black_share(title_picture), 0.62, 0.01);
}

// --- menu picture ----------------------------------------------------------

const std::array<std::pair<int, int>, 6> kStarGreyPixels = {
    {{216, 28}, {123, 44}, {178, 44}, {234, 44}, {261, 44}, {147, 47}}};
constexpr int kListTop[5] = {77, 93, 109, 125, 141};

bool in_list_rows(int y) {
  for (int top : kListTop) {
    if (y >= top && y < top + 6) return true;
  }
  return false;
}

TEST(MenuPicture, TitleLetteringFillsItsBoxInItsColours) {
  const std::set<int> allowed = {7,   8,   22,  23,  24,  25,  26,  50,  51, 53,
                                 139, 140, 147, 192, 206, 208, 210, 249, 254};
  int x0 = kW, x1 = -1, y0 = kH, y1 = -1;
  for (int y = 0; y < kListTop[0]; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int c = at(menu_picture, x, y);
      if (c == 0) continue;
      EXPECT_TRUE(allowed.count(c)) << "colour " << c << " at (" << x << ", " << y << ")";
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  EXPECT_EQ(std::make_pair(x0, x1), std::make_pair(59, 265));
  EXPECT_EQ(std::make_pair(y0, y1), std::make_pair(8, 49));
}

TEST(MenuPicture, StarColoursOnlyAtTheSixGreyPixels) {
  std::set<std::pair<int, int>> found;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int c = at(menu_picture, x, y);
      EXPECT_FALSE(c >= 224 && c <= 231)
          << "font or spare colour " << c << " at (" << x << ", " << y << ")";
      if (c == 253 || c == 255) {
        ADD_FAILURE() << "star colour " << c << " at " << x << ", " << y;
      }
      if (c == 254) found.insert({x, y});
    }
  }
  const std::set<std::pair<int, int>> want(kStarGreyPixels.begin(), kStarGreyPixels.end());
  EXPECT_EQ(found, want);
}

// The starfield wipes star colours at the stars' last positions; the six
// grey pixels survive only because no star of the table ever lands on one.
TEST(MenuPicture, NoStarEverLandsOnTheGreyPixels) {
  for (std::size_t i = 0; i < assets::kStarCount; ++i) {
    for (int z = 256; z >= -2; z -= 3) {
      const int sx = assets::star_start_x[i] * 256 / z + 150;
      const int sy = assets::star_start_y[i] * 256 / z + 100;
      if (sx < 1 || sx > 319 || sy < 1 || sy > 199) break;
      for (const auto& p : kStarGreyPixels) {
        EXPECT_NE(std::make_pair(sx, sy), p) << "star " << i << " at depth " << z;
      }
    }
  }
}

TEST(MenuPicture, BelowTheTitleOnlyTheListInSkyBlue) {
  for (int y = 50; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int c = at(menu_picture, x, y);
      if (c == 0) continue;
      EXPECT_TRUE(in_list_rows(y)) << "ink outside the list lines at (" << x << ", " << y << ")";
      EXPECT_TRUE(c >= 129 && c <= 133) << "colour " << c << " at (" << x << ", " << y << ")";
    }
  }
  for (int y = 147; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      ASSERT_EQ(at(menu_picture, x, y), 0) << x << ", " << y;
    }
  }
}

// Line n: digit n in the cell at x 78, a blank cell, the title from x 94;
// every cell keeps its last column clear; the longest line ends at x 252.
TEST(MenuPicture, ListLinesStandOnTheirCells) {
  auto column_has_ink = [](int top, int x) {
    for (int r = 0; r < 6; ++r) {
      if (at(menu_picture, x, top + r) != 0) return true;
    }
    return false;
  };
  std::set<std::vector<int>> digits;
  int right_end = -1;
  for (int top : kListTop) {
    bool first_row = false, last_row = false;
    for (int x = 0; x < kW; ++x) {
      first_row = first_row || at(menu_picture, x, top) != 0;
      last_row = last_row || at(menu_picture, x, top + 5) != 0;
    }
    EXPECT_TRUE(first_row && last_row) << "line at row " << top << " is not 6 rows high";
    for (int x = 0; x < 78; ++x) {
      EXPECT_FALSE(column_has_ink(top, x)) << top << ", x " << x;
    }
    for (int x = 85; x < 94; ++x) {
      EXPECT_FALSE(column_has_ink(top, x)) << top << ", x " << x;
    }
    for (int x = 78 + 7; x < kW; x += 8) {
      EXPECT_FALSE(column_has_ink(top, x)) << top << ", " << x;
    }
    bool title_starts = false;
    for (int x = 94; x < 101; ++x) title_starts = title_starts || column_has_ink(top, x);
    EXPECT_TRUE(title_starts) << "line at row " << top;
    std::vector<int> digit;
    for (int r = 0; r < 6; ++r) {
      for (int x = 78; x < 85; ++x) digit.push_back(at(menu_picture, x, top + r) != 0);
    }
    EXPECT_NE(std::count(digit.begin(), digit.end(), 1), 0) << "no digit at row " << top;
    digits.insert(digit);
    for (int x = 0; x < kW; ++x) {
      if (column_has_ink(top, x)) right_end = std::max(right_end, x);
    }
  }
  EXPECT_EQ(digits.size(), 5u) << "the five digits are not all different";
  EXPECT_EQ(right_end, 252);
}

TEST(MenuPicture, NinetyTwoPercentBlack) {
  EXPECT_NEAR(black_share(menu_picture), 0.92, 0.005);
}

// --- font ------------------------------------------------------------------

int glyph_pixel(int g, int c, int r) {
  if (c < 0 || c > 7 || r < 0 || r > 8) return 0;
  return font[g * assets::kGlyphBytes + c * 9 + r];
}

TEST(Font, InkColoursAndAccents) {
  for (int g = 0; g < static_cast<int>(assets::kGlyphCount); ++g) {
    bool accent = false;
    for (int c = 0; c < 8; ++c) {
      for (int r = 0; r < 9; ++r) {
        const int v = glyph_pixel(g, c, r);
        EXPECT_TRUE(v == 0 || (v >= 224 && v <= 227)) << "code " << g + 32 << ": " << v;
        accent = accent || v == 227;
      }
    }
    const int code = g + 32;
    EXPECT_EQ(accent, code == '#' || code == '$') << "accent colour in code " << code;
  }
}

TEST(Font, CellsEmptyAndDrawnAsDue) {
  const std::string empty = " <=>@";
  bool rows_reached[9] = {};
  for (int g = 0; g < static_cast<int>(assets::kGlyphCount); ++g) {
    const char code = static_cast<char>(g + 32);
    int ink = 0;
    for (int c = 0; c < 8; ++c) {
      for (int r = 0; r < 9; ++r) {
        if (glyph_pixel(g, c, r) == 0) continue;
        ++ink;
        rows_reached[r] = true;
        EXPECT_LT(c, 7) << "code " << g + 32 << " has ink in column 7";
      }
    }
    EXPECT_EQ(ink == 0, empty.find(code) != std::string::npos) << "code " << g + 32;
  }
  for (int r = 0; r < 9; ++r) {
    EXPECT_TRUE(rows_reached[r]) << "no glyph reaches row " << r;
  }
}

// Light gold only where a stroke is open to the top or left, brown only where
// it is open to the bottom or right; the bottom row is mostly brown.
TEST(Font, ShadingFollowsTheStrokes) {
  int bottom_ink = 0, bottom_brown = 0;
  for (int g = 0; g < static_cast<int>(assets::kGlyphCount); ++g) {
    for (int c = 0; c < 8; ++c) {
      for (int r = 0; r < 9; ++r) {
        const int v = glyph_pixel(g, c, r);
        const bool open_tl =
            glyph_pixel(g, c, r - 1) == 0 || glyph_pixel(g, c - 1, r) == 0 || r == 0 || c == 0;
        const bool open_br = glyph_pixel(g, c, r + 1) == 0 || glyph_pixel(g, c + 1, r) == 0;
        if (v == 224) {
          EXPECT_TRUE(open_tl) << "code " << g + 32 << " col " << c << " row " << r;
        }
        if (v == 226) {
          EXPECT_TRUE(open_br) << "code " << g + 32 << " col " << c << " row " << r;
        }
        if (r == 8 && v != 0) {
          ++bottom_ink;
          bottom_brown += v == 226;
        }
      }
    }
  }
  EXPECT_GT(bottom_brown * 2, bottom_ink) << bottom_brown << " of " << bottom_ink;
}

// --- message ---------------------------------------------------------------

TEST(ScrollText, CharactersAndClosingGap) {
  const std::string allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !'(),-.?";
  const std::size_t body = assets::kScrollTextLength - 40;
  for (std::size_t i = 0; i < body; ++i) {
    EXPECT_NE(allowed.find(static_cast<char>(scroll_text[i])), std::string::npos)
        << "code " << int{scroll_text[i]} << " at " << i;
    if (i > 0) {
      EXPECT_FALSE(scroll_text[i] == ' ' && scroll_text[i - 1] == ' ') << "at " << i;
    }
  }
  EXPECT_NE(scroll_text[0], ' ');
  EXPECT_NE(scroll_text[body - 1], ' ') << "the message proper has 1,108 characters";
  for (std::size_t i = body; i < assets::kScrollTextLength; ++i) {
    EXPECT_EQ(scroll_text[i], ' ') << "at " << i;
  }
}

}  // namespace
