/*
 * Drives the palette operations against a RecordingVga, which logs every DAC load with the retrace
 * count and frame hash of that moment. Each test prepares a PaletteState, runs one or more
 * operations and then reads the log, the final DAC contents or the working palette. Fade step k is
 * found at loads[k - 1], so the tests can follow a fade level by level, while the immediate
 * operations must produce a single load and wait for no retrace.
 */
#include "effects/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "assets/art.h"
#include "fixtures.h"
#include "recording_vga.h"

namespace {

using effects::PaletteState;
using effects_test::hash_bytes;
using effects_test::RecordingVga;
using platform::Palette;

using Rgb = std::array<int, 3>;

// A palette is a flat run of three bytes per entry, so entry 12 starts at byte 36. The levels are
// widened to int to match the tables below.
Rgb entry(const Palette& p, int i) {
  return {p[i * 3], p[i * 3 + 1], p[i * 3 + 2]};
}

// Lives at namespace scope because the states built below keep a pointer to it.
const Palette kTarget = effects_test::fixture_target();

// Copies the starting palette but only points at the target.
PaletteState state_with(const Palette& work) {
  PaletteState s;
  s.work_palette = work;
  s.target_palette = &kTarget;
  return s;
}

void fill_frame(RecordingVga& m) {
  effects_test::fill_pattern(m.frame);
}

// Each step costs two retraces, so 63 steps take 126. Every level climbs by one per step and stops
// at its own target: a target of 21 shows 20 at step 20, 21 at step 21 and still 21 at step 63.
TEST(Fades, FadeInFromBlackShowsMinOfStepAndTargetAfterEveryStep) {
  RecordingVga m;
  fill_frame(m);
  const auto frame_before = hash_bytes(m.frame);
  PaletteState s = state_with(Palette{});
  effects::fade_in(m, s);

  EXPECT_EQ(m.retraces, 126);
  // Guards the indexing in the loop below.
  ASSERT_EQ(m.loads.size(), 63u);
  for (int k = 1; k <= 63; ++k) {
    const auto& load = m.loads[k - 1];
    EXPECT_EQ(load.after_retraces, 2 * k) << "step " << k;
    for (std::size_t i = 0; i < kTarget.size(); ++i) {
      ASSERT_EQ(load.palette[i], std::min<int>(k, kTarget[i])) << "step " << k << " byte " << i;
    }
    // An equal hash at every load shows that the frame stays untouched during the fade, not just
    // at its end.
    EXPECT_EQ(load.frame_hash, frame_before);
  }
  EXPECT_EQ(s.work_palette, kTarget);
  EXPECT_EQ(m.dac(), kTarget);
  EXPECT_EQ(hash_bytes(m.frame), frame_before);
}

// Fading out takes one retrace per step, half the cost of fading in. All levels drop together and
// stay at zero once there: a level of 21 is gone at step 21, while one of 63 lasts until step 63.
TEST(Fades, FadeOutLowersEveryLevelOncePerRetraceToBlack) {
  RecordingVga m;
  fill_frame(m);
  const auto frame_before = hash_bytes(m.frame);
  PaletteState s = state_with(kTarget);
  effects::fade_out(m, s);

  EXPECT_EQ(m.retraces, 63);
  ASSERT_EQ(m.loads.size(), 63u);
  for (int k = 1; k <= 63; ++k) {
    const auto& load = m.loads[k - 1];
    EXPECT_EQ(load.after_retraces, k) << "step " << k;
    for (std::size_t i = 0; i < kTarget.size(); ++i) {
      ASSERT_EQ(load.palette[i], std::max(0, kTarget[i] - k)) << "step " << k << " byte " << i;
    }
    EXPECT_EQ(load.frame_hash, frame_before);
  }
  EXPECT_EQ(s.work_palette, Palette{});
  EXPECT_EQ(hash_bytes(m.frame), frame_before);
}

// The length of the fade does not depend on the palette, so callers can count on 63 retraces even
// when the screen is already black.
TEST(Fades, FadeOutFromBlackStillTakesAllItsSteps) {
  RecordingVga m;
  PaletteState s = state_with(Palette{});
  effects::fade_out(m, s);
  EXPECT_EQ(m.retraces, 63);
  ASSERT_EQ(m.loads.size(), 63u);
  for (const auto& load : m.loads) EXPECT_EQ(load.palette, Palette{});
}

TEST(Fades, NamedEntriesAtNamedSteps) {
  enum class Fade { kIn, kOut };
  struct Case {
    Fade fade;
    int step;
    int entry;
    Rgb shown;
  };
  // Entry 12 is (63, 21, 21): fading in, step 42 gives min(42, 63) = 42 and leaves the others at
  // 21; fading out, step 21 gives 63 - 21 = 42 and 0 for the others.
  const Case cases[] = {
      {Fade::kIn, 21, 12, {21, 21, 21}}, {Fade::kIn, 21, 15, {21, 21, 21}},
      {Fade::kIn, 42, 12, {42, 21, 21}}, {Fade::kIn, 63, 12, {63, 21, 21}},
      {Fade::kIn, 63, 15, {63, 63, 63}}, {Fade::kOut, 21, 12, {42, 0, 0}},
      {Fade::kOut, 62, 15, {1, 1, 1}},   {Fade::kOut, 63, 12, {0, 0, 0}},
      {Fade::kOut, 63, 15, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    RecordingVga m;
    if (c.fade == Fade::kIn) {
      PaletteState s = state_with(Palette{});
      effects::fade_in(m, s);
    } else {
      PaletteState s = state_with(kTarget);
      effects::fade_out(m, s);
    }
    // With at(), a fade that made too few loads throws instead of reading past the end.
    EXPECT_EQ(entry(m.loads.at(c.step - 1).palette, c.entry), c.shown)
        << (c.fade == Fade::kIn ? "fade_in" : "fade_out") << " step " << c.step << " entry "
        << c.entry;
  }
}

TEST(PaletteLoads, EachOperationLeavesFrameWorkAndDacAsDocumented) {
  struct Case {
    const char* name;
    void (*op)(platform::Vga&, PaletteState&);
    bool clears_frame;
    bool to_target;  // else to black
  };
  const Case cases[] = {
      {"clear_and_set_palette", effects::clear_and_set_palette, true, true},
      {"set_palette", effects::set_palette, false, true},
      {"black_palette", effects::black_palette, false, false},
  };
  // A flat 30 is neither the target nor black, so an operation that leaves the working palette
  // alone cannot pass.
  Palette grey{};
  grey.fill(30);
  for (const Case& c : cases) {
    RecordingVga m;
    fill_frame(m);
    const auto frame_before = hash_bytes(m.frame);
    PaletteState s = state_with(grey);
    c.op(m, s);

    // Must hold before dac() is called, since that reads the last load.
    ASSERT_EQ(m.loads.size(), 1u) << c.name;
    EXPECT_EQ(m.retraces, 0) << c.name;
    const Palette expected = c.to_target ? kTarget : Palette{};
    EXPECT_EQ(m.dac(), expected) << c.name;
    EXPECT_EQ(s.work_palette, expected) << c.name;
    if (c.clears_frame) {
      EXPECT_TRUE(std::ranges::all_of(m.frame, [](std::uint8_t b) { return b == 0; })) << c.name;
      // The fill is done before the DAC changes.
      EXPECT_EQ(m.loads[0].frame_hash, hash_bytes(m.frame)) << c.name;
    } else {
      EXPECT_EQ(hash_bytes(m.frame), frame_before) << c.name;
    }
  }
}

// No target is set here, so the state's own default is what gets loaded. Going to black first
// gives the fade a known start, from which 63 steps reach every level.
TEST(PaletteLoads, BuiltInPaletteIsTheDefaultTarget) {
  RecordingVga m;
  PaletteState s;
  effects::black_palette(m, s);
  effects::fade_in(m, s);
  EXPECT_EQ(m.dac(), assets::target_palette);
  EXPECT_EQ(s.work_palette, assets::target_palette);
  effects::set_palette(m, s);
  EXPECT_EQ(m.dac(), assets::target_palette);
}

}  // namespace
