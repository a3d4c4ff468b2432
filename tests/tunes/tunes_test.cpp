// The disk's five tunes as built: each loads in the kit and sounds as it
// does in libxmp, and the set keeps its length, loudness and size rules.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/module.h"
#include "kit/player_view.h"
#include "tests/support/files.h"
#include "tests/support/measure.h"

namespace {

using test_support::correlation;

constexpr int kRate = 24350;
constexpr int kTunes = 5;

std::string tune_path(int i) {
  return std::string(TUNES_DIR) + "/tezo0" + std::to_string(i + 1) + ".dat";
}

std::vector<std::uint8_t> read_tune(int i) {
  return test_support::read_file(tune_path(i));
}

// The kit's Sound Blaster (mono) output, centred on 0.
std::vector<double> kit_render(const kit::Song& song, std::size_t frames) {
  auto player = std::make_unique<kit::Player>();
  player->start(const_cast<kit::Song*>(&song));
  std::vector<std::uint8_t> out(frames);
  player->render(out.data(), frames);
  std::vector<double> v(frames);
  for (std::size_t i = 0; i < frames; ++i) v[i] = out[i] - 128.0;
  return v;
}

std::vector<double> xmp_render(std::vector<std::uint8_t> mod, std::size_t frames) {
  std::vector<double> v;
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, mod.data(), static_cast<long>(mod.size())) != 0) {
    xmp_free_context(ctx);
    return v;
  }
  xmp_start_player(ctx, kRate, XMP_FORMAT_MONO);
  xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
  std::vector<std::int16_t> buf(frames);
  xmp_play_buffer(ctx, buf.data(), static_cast<int>(frames * 2), 0);
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  v.assign(buf.begin(), buf.end());
  return v;
}

// RMS of each 100 ms, the first window starting `from` samples in.
std::vector<double> envelope(const std::vector<double>& s, std::size_t from, std::size_t windows) {
  const std::size_t w = kRate / 10;
  std::vector<double> e;
  for (std::size_t at = from; e.size() < windows && at + w <= s.size(); at += w) {
    double sum = 0;
    for (std::size_t i = at; i < at + w; ++i) sum += s[i] * s[i];
    e.push_back(std::sqrt(sum / w));
  }
  return e;
}

// Output frames until the song first comes back to position 0, counted tick
// by tick as the kit plays it.
std::size_t loop_frames(const kit::Song& song) {
  auto player = std::make_unique<kit::Player>();
  player->start(const_cast<kit::Song*>(&song));
  std::size_t frames = 0;
  int last = 0;
  for (long tick = 0; tick < 20L * 60 * 50; ++tick) {  // 20 minutes at most
    kit::TickView v = kit::step_tick(*player);
    if (v.position < last) return frames;
    last = v.position;
    frames += v.samples;
  }
  return 0;
}

// The song's length read from its patterns, row by row: every Fxx in the
// rows it plays, ticks of rate * 2.5 / BPM samples (truncated), as the
// converter counts it.
double tune_seconds(const std::vector<std::uint8_t>& b) {
  int speed = 6, bpm = 125, patterns = 0;
  for (int i = 0; i < 128; ++i) patterns = std::max(patterns, b[952 + i] + 1);
  if (b.size() < 1084u + 1024u * patterns) return 0;
  double frames = 0;
  for (int o = 0; o < b[950]; ++o) {
    for (int r = 0; r < 64; ++r) {
      for (int c = 0; c < 4; ++c) {
        const std::uint8_t* cell = &b[1084 + b[952 + o] * 1024 + r * 16 + c * 4];
        if ((cell[2] & 15) == 0xF && cell[3]) (cell[3] < 0x20 ? speed : bpm) = cell[3];
      }
      frames += static_cast<double>(speed) * static_cast<long>(kRate * 2.5 / bpm);
    }
  }
  return frames / kRate;
}

TEST(Tunes, PlayInTheKitAsInLibxmp) {
  for (int i = 0; i < kTunes; ++i) {
    SCOPED_TRACE(tune_path(i));
    auto bytes = read_tune(i);
    ASSERT_FALSE(bytes.empty());
    auto song = kit::parse_song(bytes.data(), bytes.size());
    ASSERT_TRUE(song);
    EXPECT_EQ(song->layout, kit::Layout::kProTracker);
    auto ours = kit_render(*song, 60 * kRate);
    auto theirs = xmp_render(bytes, 60 * kRate);
    ASSERT_EQ(theirs.size(), ours.size()) << "libxmp refused the file";
    // libxmp changes the tempo on the first tick of a row, ProTracker and the
    // kit from the second; the tempo set on the first row leaves libxmp ahead
    // by the difference of one tick for the whole song. Compare the envelopes
    // at the best lag within one tick at 125 BPM.
    const std::size_t margin = 487, windows = 590;
    auto a = envelope(ours, margin, windows);
    ASSERT_EQ(a.size(), windows);
    EXPECT_GT(*std::max_element(a.begin(), a.end()), 10.0) << "silent in the kit";
    double best = -1;
    long best_lag = 0;
    for (long lag = -static_cast<long>(margin); lag <= static_cast<long>(margin); lag += 4) {
      double r = correlation(a, envelope(theirs, margin + lag, windows));
      if (r > best) best = r, best_lag = lag;
    }
    EXPECT_GE(best, 0.99);
    std::printf("tune %d: 100 ms envelope correlation with libxmp %.4f (libxmp %ld samples off)\n",
                i + 1, best, best_lag);
  }
}

TEST(Tunes, SetRules) {
  std::vector<double> levels;
  for (int i = 0; i < kTunes; ++i) {
    SCOPED_TRACE(tune_path(i));
    auto bytes = read_tune(i);
    ASSERT_FALSE(bytes.empty());
    EXPECT_LE(bytes.size(), 250u * 1024);
    auto song = kit::parse_song(bytes.data(), bytes.size());
    ASSERT_TRUE(song);
    std::size_t frames = loop_frames(*song);
    double seconds = static_cast<double>(frames) / kRate;
    // 2:30 to 4:00, counted tick by tick as the kit plays it (every speed change).
    EXPECT_GE(seconds, 150.0);
    EXPECT_LE(seconds, 240.0);
    EXPECT_NEAR(seconds, tune_seconds(bytes), 0.05) << "the converter's count of the length";
    auto s = kit_render(*song, frames);
    double sum = 0;
    for (double x : s) sum += x * x;
    double db = 20 * std::log10(std::sqrt(sum / s.size()) / 128.0);
    levels.push_back(db);
    std::printf("tune %d: %.1f s, %zu bytes, %.2f dBFS\n", i + 1, seconds, bytes.size(), db);
  }
  ASSERT_EQ(levels.size(), static_cast<std::size_t>(kTunes));
  auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
  EXPECT_LE(*hi - *lo, 1.5) << "loudness spread across the set";
}

}  // namespace
