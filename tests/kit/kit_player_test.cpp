// Tick-exact behaviour that libxmp cannot check: ProTracker's sample swap and
// F00, the tick lengths, the output formats and render()'s independence from
// the buffer sizes asked for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "platform/kit/kit.h"
#include "platform/kit/module.h"
#include "platform/kit/player.h"
#include "tests/kit/mod_builder.h"

namespace kit_test {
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
    for (int i = 0; i < n; ++i) v.push_back(player.step_tick());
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
  b.cell(0, 0, 0, kC2, 1, 9, 2).cell(0, 1, 0, kC2, 0);
  Played p(b);
  p.player.step_tick();
  // The voice starts one offset in (512 bytes); the channel keeps two.
  EXPECT_EQ(p.player.voices()[0].data, p.song->samples[0].data.get() + 512);
  EXPECT_EQ(p.player.replayer().channel(0).start, 1024u);
  EXPECT_EQ(p.player.replayer().channel(0).length, 2000 - 512);
  for (int i = 0; i < 6; ++i) p.player.step_tick();
  EXPECT_EQ(p.player.voices()[0].data, p.song->samples[0].data.get() + 1024);
}

TEST(KitPlayer, PatternDelayRepeatsSlidesOnTick0) {
  ModBuilder b;
  b.sample(1, {.length = 2000, .volume = 64, .loop_start = 0, .loop_length = 2000});
  b.cell(0, 0, 0, kC2, 1, 0xA, 0x01).fx(0, 0, 1, 0xE, 0xE2);
  Played p(b);
  std::vector<kit::TickView> t = p.ticks(19);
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

TEST(KitPlayer, FourLoudChannelsClipInsteadOfWrapping) {
  ModBuilder b;
  b.sample_data(1, flat(2000, 127));
  b.sample(1, {.length = 1000, .volume = 64, .loop_start = 0, .loop_length = 1000});
  b.sample_data(1, flat(2000, 127));
  b.sample_data(2, flat(2000, -128));
  b.sample(2, {.length = 1000, .volume = 64, .loop_start = 0, .loop_length = 1000});
  b.sample_data(2, flat(2000, -128));
  for (int c = 0; c < 4; ++c) b.cell(0, 0, c, kC2, 1).cell(0, 1, c, kC2, 2);
  for (auto kind : {kit::OutputKind::kMono, kit::OutputKind::kStereo}) {
    Played p(b, kind);
    std::vector<std::uint8_t> out = p.render(487 * 6 * 2);
    std::size_t row1 = 487 * 6 * p.player.format().channels();
    EXPECT_EQ(out[10], 0xFF);
    EXPECT_EQ(out[row1 + 10], 0x00);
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
  const char* dir = std::getenv("MUSICDISK_TUNES");
  std::vector<std::uint8_t> bytes;
  if (dir && std::filesystem::exists(std::string(dir) + "/tecnoballz.mod")) {
    std::ifstream in(std::string(dir) + "/tecnoballz.mod", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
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
