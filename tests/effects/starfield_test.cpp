#include "effects/starfield.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "fixtures.h"

namespace {

using effects::Starfield;
using Frame = std::array<std::uint8_t, platform::kFrameBytes>;

constexpr int kStars = 90;

std::uint8_t& pixel(Frame& f, int x, int y) {
  return f[y * 320 + x];
}
void step(Starfield& s, Frame& f) {
  effects::stars_step(s, platform::FrameBuffer(f));
}

// Every star at (28, -100): on row 0 at depth 256 and above the screen at any
// smaller depth, so none of them ever draws or erases. Tests then place the
// few stars they are about.
Starfield quiet_field() {
  Starfield s;
  s.star_x.fill(28);
  s.star_y.fill(-100);
  s.star_colour.fill(253);
  return s;
}

void place(Starfield& s, int i, std::int16_t x, std::int16_t y, std::int16_t colour) {
  s.star_x[i] = x;
  s.star_y[i] = y;
  s.star_colour[i] = colour;
}

// The projection the plain way, for the oracle below: C++ division truncates
// toward zero like the machine's.
struct Screen {
  int x, y;
};
Screen project(int x, int y, int z) {
  return {x * 256 / z + 150, y * 256 / z + 100};
}
bool visible(Screen p) {
  return p.y >= 1 && p.y <= 199 && p.x >= 1 && p.x <= 319;
}

// Frames from one new flight to the next: the depths at which the star is on
// the screen, plus the frame in which it is retired (none if it is still on
// the screen at its last depth).
int expected_cycle(int x, int y) {
  int frames = 0;
  for (int z = 256;; z -= 3) {
    if (!visible(project(x, y, z))) return frames + 1;
    ++frames;
    if (z < 1) return frames;
  }
}

TEST(Starfield, ProjectionScalesAboutTheVanishingPointAndTruncatesTowardZero) {
  struct Case {
    std::int16_t x, y, z;
    std::int16_t screen_x, screen_y;
  };
  const Case cases[] = {
      {-31, 98, 253, 119, 199},                          // -31.37 -> -31, not -32
      {-31, 98, 250, 119, 200},                          // 100.35 -> 100: just off the bottom
      {-1, 0, 253, 149, 100},                            // -1.01 -> -1
      {1, -1, 253, 151, 99},                             // 1.01 -> 1, -1.01 -> -1
      {28, -100, 256, 178, 0},                           // row 0
      {-114, -99, 256, 36, 1},                           // the top-left corner of what shows
      {-114, -99, 253, 35, 0},                           // -100.17 -> -100
      {-146, 30, 256, 4, 130},                           // at 256 a star stands at its home
      {149, -100, 256, 299, 0}, {5, -4, 1, 1430, -924},  // depth 1: the full 256 times
      {5, -4, -2, -490, 612},                            // below 0 the sign flips
      {0, 0, -2, 150, 100},
  };
  for (const Case& c : cases) {
    Starfield s = quiet_field();
    s.star_x[5] = c.x;
    s.star_y[5] = c.y;
    s.star_z[5] = c.z;
    effects::project_star(s, 5);
    EXPECT_EQ(s.star_screen_x[5], c.screen_x) << c.x << "," << c.y << " at " << c.z;
    EXPECT_EQ(s.star_screen_y[5], c.screen_y) << c.x << "," << c.y << " at " << c.z;
  }
}

TEST(Starfield, OnScreenTestIsInclusiveFromOneToTheLastRowAndColumn) {
  struct Case {
    std::int16_t x, y;
    bool on;
  };
  const Case cases[] = {{1, 1, true},      {319, 199, true},  {0, 1, false},   {1, 0, false},
                        {320, 100, false}, {100, 200, false}, {-5, 50, false}, {50, -1, false}};
  for (const Case& c : cases)
    EXPECT_EQ(effects::star_on_screen(c.x, c.y), c.on) << c.x << "," << c.y;
}

TEST(Starfield, InitSetsHomesAndProjectsWithoutDrawing) {
  Starfield s;
  Frame f{};
  effects_test::fill_pattern(f);
  const Frame before = f;
  effects::stars_init(s);
  EXPECT_EQ(f, before);
  EXPECT_EQ(s.star_home_x, assets::star_start_x);
  EXPECT_EQ(s.star_home_y, assets::star_start_y);
  for (int i = 0; i < kStars; ++i) {
    EXPECT_EQ(s.star_z[i], 256);
    EXPECT_EQ(s.star_screen_x[i], assets::star_start_x[i] + 150) << i;
    EXPECT_EQ(s.star_screen_y[i], assets::star_start_y[i] + 100) << i;
  }
}

TEST(Starfield, FirstFrameErasesNothingAndDrawsEveryVisibleStarOnBackground) {
  Starfield s;
  effects::stars_init(s);
  Frame f{};
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<std::uint8_t>(i % 253);
  const Frame picture = f;
  effects::stars_erase(s, platform::FrameBuffer(f));
  EXPECT_EQ(f, picture) << "no star colour at the positions stars_init left";

  Frame black{};
  step(s, black);
  Frame want{};
  for (int i = 0; i < kStars; ++i) {
    EXPECT_EQ(s.star_z[i] == 0, !visible(project(s.star_x[i], s.star_y[i], 253))) << i;
    const Screen p = project(s.star_x[i], s.star_y[i], 253);
    if (visible(p) && pixel(want, p.x, p.y) == 0) pixel(want, p.x, p.y) = s.star_colour[i];
  }
  EXPECT_EQ(black, want);
}

TEST(Starfield, BottomEdgeStarIsRetiredAtDepth250AndStartsOver) {
  Starfield s;  // star 10 is (-31, 98)
  Frame f{};
  effects::stars_init(s);
  step(s, f);
  EXPECT_EQ(s.star_z[10], 253);
  EXPECT_EQ(s.star_screen_x[10], 119);
  EXPECT_EQ(s.star_screen_y[10], 199);
  EXPECT_EQ(pixel(f, 119, 199), 253);
  step(s, f);
  EXPECT_EQ(s.star_screen_y[10], 200);
  EXPECT_EQ(s.star_z[10], 0) << "retired";
  EXPECT_EQ(pixel(f, 119, 199), 0) << "erased";
  step(s, f);
  EXPECT_EQ(s.star_z[10], 256);
  EXPECT_EQ(s.star_screen_x[10], 119);
  EXPECT_EQ(s.star_screen_y[10], 198);
  EXPECT_EQ(pixel(f, 119, 198), 253);
}

// Runs the built-in table and measures every star's cycle from the new
// flights it starts; prints the spread.
TEST(Starfield, BuiltInCyclesMatchTheirOnScreenDepths) {
  Starfield s;
  Frame f{};
  effects::stars_init(s);
  std::array<std::vector<int>, kStars> starts;
  int star40_shown = 0;
  for (int n = 1; n <= 1000; ++n) {
    // A star retired (or past depth 1) before the step starts a new flight in it.
    for (int i = 0; i < kStars; ++i) {
      if (s.star_z[i] < 1) starts[i].push_back(n);
    }
    step(s, f);
    // Star 40 shows at (36, 1) in every other frame and is retired between.
    const bool even = n % 2 == 0;
    ASSERT_EQ(s.star_z[40], even ? 256 : 0) << "frame " << n;
    if (even) {
      ASSERT_EQ(s.star_screen_x[40], 36);
      ASSERT_EQ(s.star_screen_y[40], 1);
      ASSERT_EQ(pixel(f, 36, 1), 254) << "frame " << n;
      ++star40_shown;
    }
    // Star 69 never reaches the screen.
    ASSERT_FALSE(effects::star_on_screen(s.star_screen_x[69], s.star_screen_y[69])) << n;
  }
  EXPECT_EQ(star40_shown, 500);

  std::array<int, kStars> cycle{};
  for (int i = 0; i < kStars; ++i) {
    ASSERT_GE(starts[i].size(), 3u) << i;
    cycle[i] = starts[i][1] - starts[i][0];
    for (std::size_t k = 2; k < starts[i].size(); ++k) {
      ASSERT_EQ(starts[i][k] - starts[i][k - 1], cycle[i]) << "star " << i << " changes its cycle";
    }
    EXPECT_EQ(cycle[i], expected_cycle(assets::star_start_x[i], assets::star_start_y[i])) << i;
  }
  EXPECT_EQ(cycle[69], 1);
  EXPECT_EQ(cycle[40], 2);
  EXPECT_EQ(cycle[47], 83);

  const auto [lo, hi] = std::ranges::minmax(cycle);
  std::printf("star cycles: min %d frames (stars", lo);
  for (int i = 0; i < kStars; ++i) {
    if (cycle[i] == lo) std::printf(" %d", i);
  }
  std::printf("), max %d frames (stars", hi);
  for (int i = 0; i < kStars; ++i) {
    if (cycle[i] == hi) std::printf(" %d", i);
  }
  std::printf(")\n");
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 83);
}

TEST(Starfield, StarAtTheOriginFliesDownToDepthMinusTwo) {
  Starfield s = quiet_field();
  place(s, 0, 0, 0, 255);
  Frame f{};
  effects::stars_init(s);
  for (int z = 253; z >= -2; z -= 3) {
    step(s, f);
    ASSERT_EQ(s.star_z[0], z);
    ASSERT_EQ(s.star_screen_x[0], 150);
    ASSERT_EQ(s.star_screen_y[0], 100);
    ASSERT_EQ(pixel(f, 150, 100), 255);
  }
  step(s, f);
  EXPECT_EQ(s.star_z[0], 256);
  EXPECT_EQ(expected_cycle(0, 0), 87);
}

TEST(Starfield, HiddenStarIsNotDrawnAndStaysInFlight) {
  Starfield s = quiet_field();
  place(s, 0, 5, -4, 254);  // stands on (155, 96) at depths 253 to 247
  Frame f{};
  pixel(f, 155, 96) = 9;
  effects::stars_init(s);
  for (int z : {253, 250, 247}) {
    step(s, f);
    EXPECT_EQ(s.star_z[0], z);
    EXPECT_EQ(s.star_screen_x[0], 155);
    EXPECT_EQ(s.star_screen_y[0], 96);
    EXPECT_EQ(pixel(f, 155, 96), 9);
  }
  pixel(f, 155, 96) = 0;  // the obstacle goes: the star shows where it is
  step(s, f);
  EXPECT_EQ(s.star_z[0], 244);
  EXPECT_EQ(pixel(f, 155, 96), 254);
}

TEST(Starfield, OfTwoStarsOnOnePixelTheLowerIndexIsDrawn) {
  Starfield s = quiet_field();
  place(s, 3, 100, 50, 253);  // (251, 150) at depth 253, (252, 151) at 250
  place(s, 4, 100, 50, 255);
  Frame f{};
  effects::stars_init(s);
  step(s, f);
  EXPECT_EQ(pixel(f, 251, 150), 253);
  EXPECT_EQ(s.star_z[4], 253) << "the covered star stays in flight";
  step(s, f);
  EXPECT_EQ(pixel(f, 251, 150), 0);
  EXPECT_EQ(pixel(f, 252, 151), 253);
  EXPECT_EQ(std::ranges::count_if(f, [](std::uint8_t b) { return b != 0; }), 1);
}

// The eraser clears star colours at the last on-screen positions, whoever put
// them there, and nothing else.
TEST(Starfield, EraserClearsStarColoursAtLastPositionsOnly) {
  struct Case {
    std::uint8_t left_there;  // put on the star's pixel after it was drawn
    bool hidden;              // the star's pixel was not background when it came
    std::uint8_t after;
  };
  const Case cases[] = {
      {253, false, 0},   {254, false, 0},   {255, false, 0}, {254, true, 0}, {255, true, 0},
      {252, false, 252}, {224, false, 224}, {7, true, 7},    {0, false, 0},
  };
  for (const Case& c : cases) {
    Starfield s = quiet_field();
    place(s, 0, 100, 50, 253);
    Frame f{};
    pixel(f, 178, 0) = 255;  // where the quiet stars project, off the screen
    if (c.hidden) pixel(f, 251, 150) = 9;
    effects::stars_init(s);
    step(s, f);
    ASSERT_EQ(pixel(f, 251, 150), c.hidden ? 9 : 253);
    pixel(f, 251, 150) = c.left_there;
    step(s, f);
    EXPECT_EQ(pixel(f, 251, 150), c.after) << int{c.left_there} << (c.hidden ? " hidden" : "");
    EXPECT_EQ(pixel(f, 178, 0), 255) << "row 0 is never erased";
  }
}

TEST(Starfield, SixTitlePixelsOfColour254SurviveTwentyThousandFrames) {
  const Screen six[] = {{216, 28}, {123, 44}, {178, 44}, {234, 44}, {261, 44}, {147, 47}};
  Frame f{};
  for (Screen p : six) pixel(f, p.x, p.y) = 254;
  // A control: star 40 starts on (36, 1), so the first erase takes a grey
  // pixel left there.
  pixel(f, 36, 1) = 254;
  Starfield s;
  effects::stars_init(s);
  step(s, f);
  EXPECT_EQ(pixel(f, 36, 1), 0);
  EXPECT_GT(std::ranges::count_if(f, [](std::uint8_t b) { return b == 253 || b == 255; }), 0);
  for (int n = 1; n < 20000; ++n) step(s, f);
  for (Screen p : six) EXPECT_EQ(pixel(f, p.x, p.y), 254) << p.x << "," << p.y;
}

}  // namespace
