// Tick-exact behaviour that libxmp cannot check: ProTracker's sample swap and
// F00, the tick lengths, the output formats and render()'s independence from
// the buffer sizes asked for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

#include "kit/kit.h"
#include "kit/module.h"
#include "kit/player_view.h"
#include "tests/support/files.h"
#include "tests/support/mod_file.h"

namespace kit_test {

using namespace mod_file;  // ModBuilder, SampleSpec, the note periods
namespace {

struct Played {
  std::unique_ptr<kit::Song> song;
  kit::Player player;
  explicit Played(const ModBuilder& b, kit::OutputKind kind = kit::OutputKind::kMono) {
    std::vector<std::uint8_t> bytes = b.build();
    song = kit::parse_song(bytes.data(), bytes.size());
    kit::OutputFormat f;
    f.kind = kind;
    player.configure(f);
    player.start(song.get());
  }
  std::vector<kit::TickView> ticks(int n) {
    std::vector<kit::TickView> v;
    for (int i = 0; i < n; ++i) v.push_back(kit::step_tick(player));
    return v;
  }
  std::vector<std::uint8_t> render(std::size_t frames) {
    std::vector<std::uint8_t> out(frames * player.format().channels());
    player.render(out.data(), frames);
    return out;
  }
};

// A sample whose every byte is `value`, looped over its whole length.
std::vector<std::int8_t> flat(std::size_t bytes, std::int8_t value) {
  return std::vector<std::int8_t>(bytes, value);
}

TEST(KitPlayer, TickLengthFollowsTheTempoFromTheNextTick) {
  EXPECT_EQ(kit::samples_per_tick(24350, 125), 487u);
  EXPECT_EQ(kit::samples_per_tick(24350, 32), 1902u);
  EXPECT_EQ(kit::samples_per_tick(24350, 255), 238u);
  EXPECT_EQ(kit::samples_per_tick(24350, 100), 608u);  // 608.75 truncated

  ModBuilder b;
  b.fx(0, 0, 0, 0xF, 2).fx(0, 1, 0, 0xF, 0x20).fx(0, 2, 0, 0xF, 0xFF);
  Played p(b);
  std::vector<std::uint32_t> lengths;
  for (const kit::TickView& t : p.ticks(7)) lengths.push_back(t.samples);
  // Row 0 at 125 BPM; F20 on row 1 is heard from its second tick, FFF likewise.
  EXPECT_EQ(lengths, (std::vector<std::uint32_t>{487, 487, 487, 1902, 1902, 238, 238}));
}

TEST(KitPlayer, SongLoopsToTheFirstPositionIgnoringTheRestartByte) {
  ModBuilder b;
  b.orders({0, 1, 2}).restart(1);
  b.fx(0, 0, 0, 0xF, 1).fx(0, 0, 1, 0xD, 0).fx(1, 0, 1, 0xD, 0).fx(2, 0, 1, 0xD, 0);
  Played p(b);
  std::vector<int> positions;
  for (const kit::TickView& t : p.ticks(7)) positions.push_back(t.position);
  EXPECT_EQ(positions, (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
}

// Speed 1, so a row is a tick: a pattern ends after row 63, a break's row
// holds for the one pattern it enters, Bxx enters its pattern at row 0.
TEST(KitPlayer, PositionsAndRowsFollowBreaksJumpsAndPatternEnds) {
  ModBuilder b;
  b.orders({0, 1, 2, 3});
  b.fx(0, 0, 0, 0xF, 1).fx(0, 1, 0, 0xD, 0x05);  // to row 5 of position 1
  b.fx(2, 3, 0, 0xB, 3);                         // to position 3, row 0
  Played p(b);
  std::vector<std::pair<int, int>> seen;
  for (const kit::TickView& t : p.ticks(131)) {
    seen.emplace_back(t.position, t.row);
    EXPECT_EQ(t.pattern, t.position);  // the orders are 0, 1, 2, 3
    EXPECT_EQ(t.tick, 0);              // speed 1
  }
  EXPECT_EQ(seen[1], std::pair(0, 1));
  EXPECT_EQ(seen[2], std::pair(1, 5));
  EXPECT_EQ(seen[60], std::pair(1, 63));
  EXPECT_EQ(seen[61], std::pair(2, 0));
  EXPECT_EQ(seen[64], std::pair(2, 3));
  EXPECT_EQ(seen[65], std::pair(3, 0));
  EXPECT_EQ(seen[128], std::pair(3, 63));
  EXPECT_EQ(seen[129], std::pair(0, 0));
}

// start() rewinds everything: a second run plays tick for tick as the first,
// whether the first ended on F00 or was cut short inside a pattern delay.
TEST(KitPlayer, RestartPlaysAsTheFirstTime) {
  ModBuilder b;
  b.orders({0, 1});
  b.sample(1, {.length = 2000, .volume = 50, .loop_start = 0, .loop_length = 2000});
  b.sample_data(2, flat(300, 40));
  b.cell(0, 0, 0, kC2, 1).cell(0, 0, 1, kE2, 2, 0xE, 0x60);
  b.cell(0, 1, 0, 0, 0, 0xA, 0x03).cell(0, 1, 1, kG2, 2, 0xE, 0x62).fx(0, 1, 2, 0xF, 3);
  b.cell(0, 2, 0, 0, 0, 4, 0x37).fx(0, 2, 1, 0xF, 0x90).fx(0, 2, 2, 0xE, 0xE1);
  b.cell(0, 3, 0, kA2, 0, 3, 0x05).fx(0, 3, 1, 0xD, 0x10).cell(1, 20, 2, kC3, 1, 7, 0x44);
  b.fx(1, 22, 1, 0xF, 0);
  Played p(b);
  auto run = [&](int ticks) {
    std::vector<std::vector<int>> out;
    for (const kit::TickView& t : p.ticks(ticks)) {
      std::vector<int> v = {t.position, t.pattern, t.row, t.tick, t.speed, t.bpm, t.stopped};
      for (const kit::ChannelView& c : t.ch)
        v.insert(v.end(), {c.period, c.volume, c.sample, c.instrument, c.ended});
      out.push_back(v);
    }
    return out;
  };
  std::vector<std::vector<int>> first = run(120);
  ASSERT_TRUE(first.back()[6]) << "the song should have reached F00";
  p.player.start(p.song.get());
  EXPECT_EQ(run(120), first);
  // Row 2 (tick 21) is delayed by a row: 23 ticks leave the delay running.
  p.player.start(p.song.get());
  run(23);
  p.player.start(p.song.get());
  EXPECT_EQ(run(120), first);
}

TEST(KitPlayer, LoneSampleNumberSwapsAtTheEndOfThePass) {
  ModBuilder b;
  b.sample_data(1, flat(1000, 50));  // one-shot, 1000 bytes
  b.sample(2, {.length = 400, .loop_start = 100, .loop_length = 200});
  b.cell(0, 0, 0, kC2, 1).cell(0, 1, 0, 0, 2);
  Played p(b);
  // At C-2 (0.3403 bytes a sample) the 1000 bytes last 2938 samples: ticks
  // 0..6. The number on row 1 (tick 6) changes the volume at once but the old
  // sample plays on until its end, then the new one's loop follows.
  std::vector<kit::TickView> t = p.ticks(9);
  for (int i = 0; i <= 6; ++i) EXPECT_EQ(t[i].ch[0].sample, 0) << i;
  EXPECT_EQ(t[6].ch[0].instrument, 1);
  EXPECT_EQ(t[7].ch[0].sample, 1);
  EXPECT_FALSE(t[7].ch[0].ended);
  const kit::Voice& v = p.player.voices()[0];
  EXPECT_EQ(v.data, p.song->samples[1].data.get() + 200);  // entered at the loop start
  EXPECT_EQ(v.bytes, 400u);
}

TEST(KitPlayer, StoppedOneShotVoiceSoundsAgainOnALoopedSampleNumber) {
  ModBuilder b;
  b.sample_data(1, flat(200, 50));
  b.sample(2, {.length = 400, .loop_start = 0, .loop_length = 400});
  b.cell(0, 0, 0, kC2, 1).cell(0, 4, 0, 0, 2);
  Played p(b);
  std::vector<kit::TickView> t = p.ticks(26);
  EXPECT_TRUE(t[23].ch[0].ended);  // sample 1 ended long ago
  // Row 4's number latches sample 2's loop; the silent tail word ends within
  // a sample, so the loop plays from the next tick on.
  EXPECT_FALSE(t[25].ch[0].ended);
  EXPECT_EQ(t[25].ch[0].sample, 1);
}

// A one-shot sample that has played out leaves the voice looping its first
// word. A lone number of a looped sample then latches that sample's loop,
// which the voice takes up at the end of the word it is on: the loop sounds
// from the row's first tick on, without a note, from its loop start.
TEST(KitPlayer, LoopOfALoneNumberSoundsOnAVoiceWhoseOneShotEnded) {
  ModBuilder b;
  b.sample_data(1, flat(200, 50));  // one-shot: over within tick 1
  std::vector<std::int8_t> two(800, 10);
  std::fill(two.begin() + 200, two.begin() + 300, 90);  // the loop: words 100..149
  b.sample_data(2, two);
  b.sample(2, {.length = 400, .volume = 32, .loop_start = 100, .loop_length = 50});
  b.sample_data(2, two);
  b.cell(0, 0, 0, kC2, 1).cell(0, 4, 0, 0, 2);
  Played p(b);
  constexpr std::size_t kTick = 487;
  std::vector<std::uint8_t> before = p.render(24 * kTick);
  EXPECT_TRUE(std::all_of(before.begin() + 2 * kTick, before.end(),
                          [](std::uint8_t s) { return s == 0x80; }));
  // Row 4 (tick 24): the tail word lasts under 6 samples at C-2 (0.34 bytes a
  // sample), then 90 * 32 >> 8 = 11 and nothing else.
  std::vector<std::uint8_t> row4 = p.render(kTick);
  auto first = std::find(row4.begin(), row4.end(), 0x80 + 11);
  EXPECT_LT(first - row4.begin(), 6);
  EXPECT_TRUE(std::all_of(row4.begin(), first, [](std::uint8_t s) { return s == 0x80; }));
  EXPECT_TRUE(std::all_of(first, row4.end(), [](std::uint8_t s) { return s == 0x80 + 11; }));
  const kit::Voice& v = p.player.voices()[0];
  EXPECT_EQ(v.data, p.song->samples[1].data.get() + 200);
  EXPECT_EQ(v.bytes, 100u);
  EXPECT_EQ(v.period, kC2);
}

// Lone numbers on one voice (all at volume 64), sample for sample. The
// voice's position runs on
// across its passes from the note on row 0, so each change falls where a pass
// ends: at a multiple of the bytes played since then.
//   row 1: one-shot B behind looped A: A ends its pass, B plays whole;
//   row 2: A while B plays: B ends, then A's loop;
//   row 3: B again: once more whole after A's pass, then its silent word;
//   row 5: one-shot C on the played-out B: silence;
//   row 6: A on the resting voice: its loop within the word.
TEST(KitPlayer, OneShotSwappedBehindALoopPlaysWholeOnce) {
  ModBuilder b;
  b.sample(1, {.length = 100, .loop_length = 100}).sample_data(1, flat(200, 40));  // A, looped
  b.sample(2, {.length = 600}).sample_data(2, flat(1200, 80));  // B, one-shot; first word cleared
  b.sample(3, {.length = 300}).sample_data(3, flat(600, 100));  // C, one-shot
  b.cell(0, 0, 0, kC2, 1).cell(0, 1, 0, 0, 2).cell(0, 2, 0, 0, 1).cell(0, 3, 0, 0, 2);
  b.cell(0, 5, 0, 0, 3).cell(0, 6, 0, 0, 1);
  Played p(b);
  constexpr std::size_t kRow = 6 * 487;
  std::vector<std::uint8_t> out = p.render(7 * kRow);

  const std::uint64_t step = kit::voice_step(kC2, 24350);
  // The first output sample that reads at or past `bytes` since the note.
  auto at = [&](std::uint64_t bytes) {
    return static_cast<std::size_t>(((bytes << 32) + step - 1) / step);
  };
  // Bytes played when each row begins, to place the rows among the passes.
  for (auto [row, lo, hi] : {std::tuple{1, 800, 1000},
                             {2, 1800, 2200},
                             {3, 2800, 3000},
                             {5, 4200, 5000},
                             {6, 5800, 5968}}) {
    const double bytes = static_cast<double>(row * kRow * step) / 4294967296.0;
    ASSERT_GT(bytes, lo) << row;
    ASSERT_LT(bytes, hi) << row;
  }
  struct Run {
    std::uint64_t from, to;  // bytes since the note
    int level;               // above 0x80: sample value * 64 >> 8
  };
  const Run runs[] = {
      {0, 1000, 10},                      // A's passes, the fifth one ending after row 1 began
      {1000, 1002, 0},                    // B whole: its cleared first word,
      {1002, 2200, 20},                   // then the rest, past row 2
      {2200, 3000, 10},                   // A's loop, row 3 falling in its fourth pass
      {3000, 3002, 0},                    // B whole again
      {3002, 4200, 20}, {4200, 5968, 0},  // B's silent word, through C's number on row 5
  };
  for (const Run& r : runs) {
    for (std::size_t i = at(r.from); i < at(r.to); ++i)
      ASSERT_EQ(out[i], 0x80 + r.level) << "sample " << i << ", bytes " << r.from << ".." << r.to;
  }
  for (std::size_t i = at(5968); i < out.size(); ++i)
    ASSERT_EQ(out[i], 0x80 + 10) << "sample " << i << ": A's loop after row 6";
}

TEST(KitPlayer, F00StopsTheSong) {
  ModBuilder b;
  b.sample(1, {.length = 400, .loop_start = 0, .loop_length = 400});
  b.cell(0, 0, 0, kC2, 1).fx(0, 1, 1, 0xF, 0);
  Played p(b);
  std::vector<kit::TickView> t = p.ticks(12);
  EXPECT_FALSE(t[5].stopped);
  EXPECT_TRUE(t[6].stopped);
  EXPECT_EQ(t[11].row, 1);  // no further rows
  std::vector<std::uint8_t> out = p.render(2000);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t s) { return s == 0x80; }));

  // Old Soundtracker files have no stop: F00 is no speed change either.
  ModBuilder st(true);
  st.fx(0, 0, 0, 0xF, 0);
  Played q(st);
  std::vector<kit::TickView> u = q.ticks(8);
  EXPECT_FALSE(u[7].stopped);
  EXPECT_EQ(u[6].row, 1);
}

TEST(KitPlayer, SampleOffsetWithANoteMovesTheStartTwice) {
  ModBuilder b;
  b.sample(1, {.length = 2000, .loop_start = 0, .loop_length = 2000});
  b.cell(0, 0, 0, kC2, 1, 9, 2).cell(0, 1, 0, kC2, 0).cell(0, 2, 0, kC2, 1);
  Played p(b);
  kit::step_tick(p.player);
  // The voice starts one offset in (512 bytes); the channel keeps two.
  EXPECT_EQ(p.player.voices()[0].data, p.song->samples[0].data.get() + 512);
  EXPECT_EQ(p.player.replayer().channel(0).start, 1024u);
  EXPECT_EQ(p.player.replayer().channel(0).length, 2000 - 512);
  for (int i = 0; i < 6; ++i) kit::step_tick(p.player);
  EXPECT_EQ(p.player.voices()[0].data, p.song->samples[0].data.get() + 1024);
  // A sample number starts from the sample's beginning again.
  for (int i = 0; i < 6; ++i) kit::step_tick(p.player);
  EXPECT_EQ(p.player.voices()[0].data, p.song->samples[0].data.get());
}

TEST(KitPlayer, PatternDelayRepeatsSlidesOnTick0) {
  ModBuilder b;
  b.sample(1, {.length = 2000, .volume = 64, .loop_start = 0, .loop_length = 2000});
  b.cell(0, 0, 0, kC2, 1, 0xA, 0x01).fx(0, 0, 1, 0xE, 0xE2);
  Played p(b);
  std::vector<kit::TickView> t = p.ticks(19);
  std::vector<int> counts;
  for (int i = 0; i < 8; ++i) counts.push_back(t[i].tick);
  EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 1}));
  // 5 steps on the row, then 6 on each of the two repetitions.
  EXPECT_EQ(t[17].ch[0].volume, 64 - 17);
  EXPECT_EQ(t[18].row, 1);
}

TEST(KitPlayer, ArpeggioReadsPastTheEndOfTheTable) {
  ModBuilder b;
  b.sample(1, {.length = 2000, .loop_start = 0, .loop_length = 2000});
  b.cell(0, 0, 0, kB3, 1, 0, 0x12);  // B-3 is entry 35: +1 is the row's 0, +2 the next row
  Played p(b);
  std::vector<kit::TickView> t = p.ticks(3);
  EXPECT_EQ(t[1].ch[0].period, 0);
  EXPECT_EQ(t[2].ch[0].period, 850);  // C-1 at finetune +1
}

TEST(KitPlayer, OneShotWithLaterLoopStartEndsAtTheLoopStart) {
  // Loop length 1 with loop start 50: ProTracker plays 51 words and then
  // stays on word 50; the rest of the sample is never heard.
  ModBuilder b;
  std::vector<std::int8_t> d(400, 60);
  std::fill(d.begin(), d.begin() + 102, 30);
  b.sample_data(1, d);
  b.sample(1, {.length = 200, .volume = 64, .loop_start = 50, .loop_length = 1});
  b.sample_data(1, d);
  b.cell(0, 0, 0, kC2, 1);
  Played p(b);
  std::vector<std::uint8_t> out = p.render(2000);
  // 30 * 64 >> 8 = 7 throughout; 60 would give 15.
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t s) { return s == 0x80 + 7; }));
  EXPECT_EQ(p.player.voices()[0].data, p.song->samples[0].data.get() + 100);
  EXPECT_EQ(p.player.voices()[0].bytes, 2u);
}

// ProTracker behaviour where libxmp 4.5.0 plays differently (the oracle test
// lists these as known differences): the exact voice period or volume on a
// given tick.
struct ProTrackerCase {
  const char* name;
  void (*build)(ModBuilder&);
  std::vector<int> ticks;
  std::vector<int> expected;
  bool volume = false;  // expected values are volumes, not periods
};

void looped(ModBuilder& b) {
  b.sample(1, {.length = 2000, .volume = 64, .loop_start = 0, .loop_length = 2000});
  b.sample(2, {.length = 2000, .volume = 48, .loop_start = 0, .loop_length = 2000});
  b.sample(3, {.length = 2000, .finetune = 3, .volume = 40, .loop_start = 0, .loop_length = 2000});
  b.sample(4, {.length = 2000, .finetune = 12, .volume = 56, .loop_start = 0, .loop_length = 2000});
}

const ProTrackerCase kProTrackerCases[] = {
    {"ramp_vibrato",
     [](ModBuilder& b) { b.cell(0, 0, 0, kC2, 1, 0xE, 0x41).fx(0, 1, 0, 4, 0x4F); },
     {7, 8, 9, 10, 11},
     {428, 431, 435, 439, 443}},
    {"square_waveform_3",
     [](ModBuilder& b) { b.cell(0, 0, 0, kC2, 1, 0xE, 0x43).fx(0, 1, 0, 4, 0x4F); },
     {7, 8},
     {457, 457}},
    {"vibrato_position_kept_with_e44",
     [](ModBuilder& b) {
       b.cell(0, 0, 0, kC2, 1, 0xE, 0x44).fx(0, 1, 0, 4, 0x48).cell(0, 2, 0, kE2, 0, 4, 0);
     },
     {13},
     {353}},
    {"e10_does_nothing",
     [](ModBuilder& b) { b.cell(0, 0, 0, kC2, 1, 0xE, 0x12).fx(0, 1, 0, 0xE, 0x10); },
     {0, 6, 11},
     {426, 426, 426}},
    {"glissando_rounds_up_in_pitch",
     [](ModBuilder& b) {
       b.cell(0, 0, 0, kC2, 1, 0xE, 0x31).cell(0, 1, 0, kC3, 0, 3, 0x07).fx(0, 2, 0, 3, 0);
     },
     {7, 10, 12},
     {404, 381, 393}},
    {"slide_up_past_zero_wraps",
     [](ModBuilder& b) { b.cell(0, 0, 0, kB3, 1, 1, 0xF0); },
     {1},
     {(113 - 240) & 0x0FFF}},
    {"slide_limits_ignore_finetune",
     [](ModBuilder& b) { b.cell(0, 0, 0, kC1, 3, 2, 0x08); },
     {1, 3, 5},
     {846, 856, 856}},
    {"slide_limit_113_with_negative_finetune",
     [](ModBuilder& b) { b.cell(0, 0, 0, kB3, 4, 1, 1); },
     {0, 1, 4, 5},
     {117, 116, 113, 113}},
    {"porta_target_kept_after_slide",
     [](ModBuilder& b) {
       b.cell(0, 0, 0, kC2, 1).cell(0, 1, 0, kC3, 0, 3, 0x04).fx(0, 2, 0, 1, 0x02);
       b.fx(0, 3, 0, 3, 0);
     },
     {11, 17, 23},
     {408, 398, 378}},
    {"porta_aims_with_new_finetune",
     [](ModBuilder& b) {
       b.cell(0, 0, 0, kG2, 1).cell(0, 1, 0, kC2, 3, 3, 0x10).fx(0, 2, 0, 3, 0);
     },
     {11, 17},
     {365, 419}},
    {"period_between_notes_rounds_up_in_pitch",
     [](ModBuilder& b) { b.cell(0, 0, 0, 850, 1).cell(0, 1, 0, 436, 1); },
     {0, 6},
     {808, 428}},
    {"vibrato_period_kept_through_e_row",
     [](ModBuilder& b) {
       b.cell(0, 0, 0, kC2, 1, 4, 0x6F).fx(0, 1, 0, 0xE, 0xA1).fx(0, 2, 0, 0, 0);
     },
     {5, 6, 11, 12},
     {449, 449, 449, 428}},
    {"cxx_keeps_the_vibrato_period_on_tick_0",
     [](ModBuilder& b) { b.cell(0, 0, 0, kC2, 1, 4, 0x6F).fx(0, 1, 0, 0xC, 0x30); },
     {5, 6, 7},
     {449, 449, 428}},
    {"pattern_break_is_no_extended_command",
     [](ModBuilder& b) {
       b.orders({0, 1});
       b.cell(0, 0, 0, kC2, 1).fx(0, 1, 0, 0xD, 0x13);  // not E13, a fine slide
     },
     {6, 12},
     {428, 428}},
    {"vibrato_volume_slide_is_no_extended_command",
     [](ModBuilder& b) { b.cell(0, 0, 0, kC2, 1, 4, 0x4F).fx(0, 1, 0, 6, 0xC1); },  // not EC1
     {7, 8},
     {64, 64},
     true},
    {"tremolo_restarts_with_each_note",
     [](ModBuilder& b) { b.cell(0, 0, 0, kC2, 2, 7, 0x4F).cell(0, 1, 0, kC2, 0, 7, 0); },
     {1, 2, 7, 8},
     {48, 64, 48, 64},
     true},
    {"e5x_without_a_note_tunes_the_next_note",
     [](ModBuilder& b) { b.cell(0, 0, 0, kC2, 1).fx(0, 1, 0, 0xE, 0x53).cell(0, 2, 0, kC2, 0); },
     {6, 12},
     {428, 419}},
    {"e7x_sets_the_tremolo_waveform",
     [](ModBuilder& b) { b.cell(0, 0, 0, kC2, 2, 0xE, 0x72).fx(0, 1, 0, 7, 0x44); },
     {6, 7, 8},
     {48, 63, 63},
     true},
    {"porta_row_writes_the_period_on_tick_0",
     [](ModBuilder& b) { b.cell(0, 0, 0, kC2, 1, 4, 0x6F).cell(0, 1, 0, kC3, 0, 3, 0x01); },
     {5, 6, 7},
     {449, 428, 427}},
    {"porta_target_with_negative_finetune_is_a_note_lower",
     [](ModBuilder& b) { b.cell(0, 0, 0, kG2, 4).cell(0, 1, 0, kC2, 0, 3, 0xFF); },
     {0, 7},
     {294, 441}},
    {"porta_target_gone_once_reached_upwards",
     [](ModBuilder& b) {
       b.cell(0, 0, 0, kC2, 1).cell(0, 1, 0, kC3, 0, 3, 0xFF).fx(0, 2, 0, 2, 0x10);
       b.fx(0, 3, 0, 3, 0);
     },
     {7, 17, 23},
     {214, 294, 294}},
    {"porta_target_gone_once_reached_downwards",
     [](ModBuilder& b) {
       b.cell(0, 0, 0, kC2, 1).cell(0, 1, 0, kC1, 0, 3, 0xFF).fx(0, 2, 0, 1, 0x10);
       b.fx(0, 3, 0, 3, 0);
     },
     {7, 8, 17, 23},
     {683, 856, 776, 776}},
    {"filter_e0x_changes_nothing",
     [](ModBuilder& b) { b.cell(0, 0, 0, kC2, 1, 0xE, 0x01); },
     {0, 1},
     {428, 428}},
    {"fine_volume_down_is_no_note_cut",
     [](ModBuilder& b) { b.cell(0, 0, 0, kC2, 1, 0xE, 0xB1); },
     {0, 1, 5},
     {63, 63, 63},
     true},
    {"slide_down_leaves_a_pending_porta_alone",
     [](ModBuilder& b) {
       b.cell(0, 0, 0, kC2, 1).cell(0, 1, 0, kC3, 0, 3, 0x04).fx(0, 2, 0, 2, 0x01);
     },
     {11, 13, 17},
     {408, 409, 413}},
    {"note_delay_takes_the_volume_on_tick_0",
     [](ModBuilder& b) { b.cell(0, 0, 0, kC2, 1).cell(0, 1, 0, kE2, 2, 0xE, 0xD3); },
     {6, 8, 9},
     {48, 48, 48},
     true},
};

void PrintTo(const ProTrackerCase& c, std::ostream* os) {
  *os << c.name;
}

class ProTrackerRules : public testing::TestWithParam<ProTrackerCase> {};

TEST_P(ProTrackerRules, VoiceOnTheGivenTicks) {
  const ProTrackerCase& c = GetParam();
  ModBuilder b;
  looped(b);
  c.build(b);
  Played p(b);
  std::vector<kit::TickView> t = p.ticks(c.ticks.back() + 1);
  for (std::size_t i = 0; i < c.ticks.size(); ++i) {
    const kit::ChannelView& v = t[c.ticks[i]].ch[0];
    EXPECT_EQ(c.volume ? v.volume : v.period, c.expected[i]) << "tick " << c.ticks[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProTrackerRules, testing::ValuesIn(kProTrackerCases),
                         [](const testing::TestParamInfo<ProTrackerCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(KitPlayer, RetriggerOnTick0OfARowWithoutNote) {
  ModBuilder b;
  b.sample_data(1, flat(600, 40));
  b.cell(0, 0, 0, kC3, 1).fx(0, 1, 0, 0xE, 0x94);
  Played p(b);
  std::vector<kit::TickView> t = p.ticks(11);
  EXPECT_TRUE(t[5].ch[0].ended);   // 600 bytes at C-3 are over within 2 ticks
  EXPECT_FALSE(t[6].ch[0].ended);  // E94 restarts it on tick 0 ...
  EXPECT_TRUE(t[9].ch[0].ended);
  EXPECT_FALSE(t[10].ch[0].ended);  // ... and on tick 4
}

TEST(KitPlayer, PatternLoopAndBreakOnOneRowGoToRow0OfTheNextPattern) {
  ModBuilder b;
  b.orders({0, 1});
  b.fx(0, 2, 1, 0xE, 0x61).fx(0, 2, 2, 0xD, 0x03);
  Played p(b);
  std::vector<kit::TickView> t = p.ticks(19);
  EXPECT_EQ(t[18].position, 1);
  EXPECT_EQ(t[18].row, 0);
}

TEST(KitPlayer, InvertLoopFlipsTheLoopBytesOfTheSample) {
  ModBuilder b;
  std::vector<std::int8_t> d(100, 10);
  b.sample_data(1, d);
  b.sample(1, {.length = 50, .loop_start = 10, .loop_length = 20});
  b.sample_data(1, d);
  b.cell(0, 0, 0, kC2, 1, 0xE, 0xFF);  // speed 15: one byte every tick
  Played p(b);
  p.ticks(6);  // tick 0 and ticks 1..5: bytes 21..26 of the loop
  const std::int8_t* data = p.song->samples[0].data.get();
  EXPECT_EQ(data[20], 10);
  for (int i = 21; i <= 26; ++i) EXPECT_EQ(data[i], ~10) << i;
  EXPECT_EQ(data[27], 10);
}

// One channel at a time, full volume, a constant sample: the level and the
// side it comes out on.
TEST(KitPlayer, OutputLevelsAndStereoPlacement) {
  for (int channel = 0; channel < 4; ++channel) {
    ModBuilder b;
    b.sample_data(1, flat(2000, 100));
    b.sample(1, {.length = 1000, .volume = 64, .loop_start = 0, .loop_length = 1000});
    b.sample_data(1, flat(2000, 100));
    b.cell(0, 0, channel, kC2, 1);
    Played mono(b), stereo(b, kit::OutputKind::kStereo);
    std::vector<std::uint8_t> m = mono.render(400), s = stereo.render(400);
    // 100 * 64 >> 8 = 25 in mono; 100 * 64 >> 7 = 50 on one stereo side.
    EXPECT_EQ(m[10], 0x80 + 25) << channel;
    bool left = channel == 0 || channel == 3;
    EXPECT_EQ(s[20], left ? 0x80 + 50 : 0x80) << channel;
    EXPECT_EQ(s[21], left ? 0x80 : 0x80 + 50) << channel;
  }
}

// The mix is scaled, not clipped: mono is the four voices' sum >> 8, each
// stereo side its two voices' sum >> 7, so four voices at full scale and full
// volume end exactly on 0xFF and 0x00 and nothing is ever cut off or wraps.
TEST(KitPlayer, FullScaleVoicesReachTheEdgesWithoutClipping) {
  ModBuilder b;
  b.sample_data(1, flat(2000, 127));
  b.sample(1, {.length = 1000, .volume = 64, .loop_start = 0, .loop_length = 1000});
  b.sample_data(1, flat(2000, 127));
  b.sample_data(2, flat(2000, -128));
  b.sample(2, {.length = 1000, .volume = 64, .loop_start = 0, .loop_length = 1000});
  b.sample_data(2, flat(2000, -128));
  for (int c = 0; c < 4; ++c) b.cell(0, 0, c, kC2, 1).cell(0, 1, c, kC2, 2);
  b.cell(0, 2, 3, kC2, 1);  // three low voices, one high
  for (auto kind : {kit::OutputKind::kMono, kit::OutputKind::kStereo}) {
    Played p(b, kind);
    std::vector<std::uint8_t> out = p.render(487 * 6 * 3);
    const std::size_t ch = p.player.format().channels(), row = 487 * 6 * ch;
    EXPECT_EQ(out[10], 0xFF);
    EXPECT_EQ(out[row + 10], 0x00);
    if (ch == 1) {
      EXPECT_EQ(out[2 * row + 10], 0x80 + ((127 * 64 - 3 * 128 * 64) >> 8));  // 0x3F
    } else {
      EXPECT_EQ(out[2 * row + 10], 0x80 + ((127 * 64 - 128 * 64) >> 7));  // left: -1
      EXPECT_EQ(out[2 * row + 11], 0x00);                                 // right
    }
  }
}

TEST(KitPlayer, SpeakerMakesOneLevelPerTimerCount) {
  std::set<int> levels;
  for (int v = 0; v < 256; ++v)
    levels.insert(kit::quantise_speaker(static_cast<std::uint8_t>(v), 49));
  EXPECT_EQ(levels.size(), 49u);
  EXPECT_EQ(kit::quantise_speaker(0x80, 49), 0x80);
  EXPECT_EQ(*levels.begin(), 0);
  EXPECT_EQ(*levels.rbegin(), 255);
  // A saw through every level comes out on the speaker's grid only.
  ModBuilder b;
  std::vector<std::int8_t> saw(2000);
  for (std::size_t i = 0; i < saw.size(); ++i) saw[i] = static_cast<std::int8_t>(i * 13);
  b.sample_data(1, saw);
  b.sample(1, {.length = 1000, .volume = 64, .loop_start = 0, .loop_length = 1000});
  b.sample_data(1, saw);
  for (int c = 0; c < 4; ++c) b.cell(0, 0, c, kC2, 1);
  Played sp(b, kit::OutputKind::kSpeaker);
  std::vector<std::uint8_t> out = sp.render(5000);
  std::set<int> heard(out.begin(), out.end());
  EXPECT_GT(heard.size(), 20u);
  for (int h : heard) EXPECT_TRUE(levels.count(h)) << h;
}

TEST(KitPlayer, RenderIsIndependentOfChunkSize) {
  // A real tune when the build has them, else a made-up one.
  const std::string dir = test_support::tecnoballz_dir();
  std::vector<std::uint8_t> bytes;
  if (!dir.empty()) {
    bytes = test_support::read_file(dir + "/tecnoballz.mod");
  } else {
    ModBuilder b;
    b.sample(1, {.length = 3000, .loop_start = 100, .loop_length = 500});
    b.sample(2, {.length = 700, .square = 0});
    for (int r = 0; r < 64; r += 2) {
      b.cell(0, r, r % 4, static_cast<std::uint16_t>(kC1 - r * 9), 1 + r % 2, 4, 0x46);
    }
    b.fx(0, 8, 3, 0xF, 0x91).fx(0, 20, 2, 0xF, 3);
    bytes = b.build();
  }
  auto render_in = [&](kit::OutputKind kind, std::size_t chunk) {
    auto song = kit::parse_song(bytes.data(), bytes.size());
    kit::Player p;
    kit::OutputFormat f;
    f.kind = kind;
    p.configure(f);
    p.start(song.get());
    const std::size_t frames = 24350 * 4;
    std::vector<std::uint8_t> out(frames * f.channels());
    for (std::size_t done = 0; done < frames; done += chunk) {
      std::size_t n = std::min(chunk, frames - done);
      p.render(out.data() + done * f.channels(), n);
    }
    return out;
  };
  for (auto kind : {kit::OutputKind::kMono, kit::OutputKind::kStereo}) {
    std::vector<std::uint8_t> whole = render_in(kind, 24350 * 4);
    EXPECT_NE(std::count(whole.begin(), whole.end(), 0x80), static_cast<long>(whole.size()));
    for (std::size_t chunk : {1, 7, 487, 4096}) {
      EXPECT_EQ(render_in(kind, chunk), whole) << "chunk " << chunk;
    }
  }
}

TEST(KitPlayer, KitSelectsRateAndFormatFromTheSettings) {
  struct Case {
    std::uint16_t device, divisor;
    std::uint32_t rate;
    int channels;
  } cases[] = {{3, 49, 24350, 1}, {6, 49, 24350, 2}, {4, 49, 24350, 1}, {1, 49, 24350, 1},
               {2, 60, 19886, 1}, {5, 49, 24350, 2}, {7, 49, 24350, 2}, {8, 49, 24350, 2}};
  for (const Case& c : cases) {
    kit::Kit k;
    k.settings.gp_device = c.device;
    k.settings.gp_timer_divisor = c.divisor;
    k.gp_select_device();
    EXPECT_EQ(k.sample_rate(), c.rate) << c.device;
    EXPECT_EQ(k.channels(), c.channels) << c.device;
    std::vector<std::uint8_t> out(100 * c.channels, 0);
    k.render(out.data(), 100);  // nothing loaded: silence
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t s) { return s == 0x80; }));
    EXPECT_FALSE(k.playing());
  }
}

}  // namespace
}  // namespace kit_test
