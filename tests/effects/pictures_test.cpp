/*
 * Checks how the two full-screen pictures appear, using the loads a RecordingVga logs. The title
 * is faded in, held and faded out, which leaves its pixels in the frame under a black palette; the
 * menu picture comes up with one load and no waiting. Both tests begin with a patterned frame, and
 * the hash stored with each load reveals whether clearing and drawing came before or after that
 * palette change.
 */
#include "effects/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "assets/art.h"
#include "fixtures.h"
#include "recording_vga.h"

namespace {

using effects::PaletteState;
using effects_test::hash_bytes;
using effects_test::RecordingVga;
using platform::Palette;

const Palette kTarget = effects_test::fixture_target();

TEST(TitleSequence, TakesItsRetracesAndEndsBlackWithTheTitleInTheFrame) {
  RecordingVga m;
  effects_test::fill_pattern(m.frame);
  PaletteState s;
  s.target_palette = &kTarget;
  effects::show_title(m, s);

  // 126 retraces of fade-in, 150 of hold and 63 of fade-out.
  EXPECT_EQ(m.retraces, 339);
  EXPECT_TRUE(std::ranges::equal(m.frame, assets::title_picture));
  EXPECT_EQ(s.work_palette, Palette{});
  // clear_and_set_palette, black_palette, 63 fade-in steps, 63 fade-out steps.
  ASSERT_EQ(m.loads.size(), 128u);
  EXPECT_EQ(m.dac(), Palette{});

  const std::array<std::uint8_t, platform::kFrameBytes> black_frame{};
  // Loads 2 to 64 are the fade-in and 65 to 127 the fade-out, so index 64 is the last step up and
  // 65 the first step down.
  const auto& set = m.loads[0];
  const auto& black = m.loads[1];
  const auto& first_in = m.loads[2];
  const auto& full = m.loads[64];
  const auto& first_out = m.loads[65];
  EXPECT_EQ(set.palette, kTarget);
  EXPECT_EQ(set.frame_hash, hash_bytes(black_frame)) << "the screen is cleared before the DAC";
  EXPECT_EQ(set.after_retraces, 0);
  EXPECT_EQ(black.palette, Palette{});
  EXPECT_EQ(black.after_retraces, 0);
  EXPECT_EQ(first_in.frame_hash, hash_bytes(assets::title_picture))
      << "the title is in place before the fade starts";
  EXPECT_EQ(first_in.after_retraces, 2);
  EXPECT_EQ(full.palette, kTarget);
  EXPECT_EQ(full.after_retraces, 126);
  Palette one_down = kTarget;
  // Zero is kept as it is, because an unsigned level would wrap to 255.
  for (auto& level : one_down) level = level ? level - 1 : 0;
  EXPECT_EQ(first_out.palette, one_down);
  // 126 + 150 + 1: the first step down waits for its own retrace before loading.
  EXPECT_EQ(first_out.after_retraces, 277) << "150 retraces of hold after full colour";
  EXPECT_EQ(m.loads.back().after_retraces, 339);
}

TEST(MenuPicture, ComesUpAtOnceInFullColour) {
  RecordingVga m;
  effects_test::fill_pattern(m.frame);
  PaletteState s;  // the built-in palette
  effects::show_menu_picture(m, s);

  EXPECT_EQ(m.retraces, 0);
  EXPECT_TRUE(std::ranges::equal(m.frame, assets::menu_picture));
  ASSERT_EQ(m.loads.size(), 1u);
  EXPECT_EQ(m.dac(), assets::target_palette);
  EXPECT_EQ(s.work_palette, assets::target_palette);
  // The only load saw an all-zero frame, yet the frame ends up holding the picture, so the pixels
  // are copied in after the palette is set.
  const std::array<std::uint8_t, platform::kFrameBytes> black_frame{};
  EXPECT_EQ(m.loads[0].frame_hash, hash_bytes(black_frame))
      << "the old picture is wiped before the colours come on";
}

}  // namespace
