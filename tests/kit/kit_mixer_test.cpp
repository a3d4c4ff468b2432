// The mixer's fast paths (run lengths, skipped silent loops, 16-sample groups)
// against the plainest reading of the voice model: one output sample at a
// time, reloading from the latched registers whenever the position passes the
// end of the pass.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kit/mixer.h"

namespace {

using kit::Voice;

void mix_one_at_a_time(Voice& v, std::uint64_t step, std::int16_t* acc, std::size_t frames) {
  if (!v.on || step == 0) return;
  const int vol = v.volume;
  for (std::size_t i = 0; i < frames; ++i) {
    std::uint64_t end = static_cast<std::uint64_t>(v.bytes) << 32;
    if (v.data == nullptr || v.pos >= end) {
      std::uint64_t over = v.data == nullptr ? 0 : v.pos - end;
      v.data = v.latch_data;
      v.bytes = v.latch_bytes;
      v.sample = v.latch_sample;
      v.reloaded = true;
      end = static_cast<std::uint64_t>(v.bytes) << 32;
      if (v.data == nullptr || v.bytes == 0) {
        v.pos = 0;
        return;
      }
      v.pos = over % end;
    }
    acc[i] = static_cast<std::int16_t>(acc[i] + v.data[v.pos >> 32] * vol);
    v.pos += step;
  }
}

struct Case {
  const char* name;
  std::uint32_t bytes;       // first pass
  std::uint32_t loop_bytes;  // latched pass (0: nothing latched)
  bool silent_loop;          // the latched pass holds only zeros
  std::uint16_t period;      // 0: a random step, up to four bytes a sample
  std::uint8_t volume;
};

class MixerAgainstModel : public ::testing::TestWithParam<Case> {};

TEST_P(MixerAgainstModel, SameSamplesAndSameVoiceStateAfterEveryCall) {
  const Case& c = GetParam();
  std::mt19937 rng(c.bytes * 7919u + c.loop_bytes * 31u + c.period + c.volume);
  // Exactly the pass's bytes, each on its own heap block: a read past the end
  // (a vector load running over) trips AddressSanitizer.
  std::vector<std::int8_t> pass(c.bytes), loop(c.loop_bytes);
  for (auto& s : pass) s = static_cast<std::int8_t>(rng());
  for (auto& s : loop) s = c.silent_loop ? 0 : static_cast<std::int8_t>(rng());

  for (int trial = 0; trial < 40; ++trial) {
    Voice a;
    a.latch(pass.data(), c.bytes, 1);
    a.start();
    a.latch(c.loop_bytes ? loop.data() : nullptr, c.loop_bytes, 2);
    a.volume = c.volume;
    a.pos = (static_cast<std::uint64_t>(rng()) << 32 | rng()) % (std::uint64_t{c.bytes} << 32);
    Voice b = a;
    std::uint64_t step =
        c.period ? kit::voice_step(c.period, 24350) : (static_cast<std::uint64_t>(rng()) << 2) + 1;
    for (int call = 0; call < 6; ++call) {
      std::size_t frames = 1 + rng() % 1100;
      std::vector<std::int16_t> got(frames, 3), want(frames, 3);
      kit::mix_voice(a, step, got.data(), frames);
      mix_one_at_a_time(b, step, want.data(), frames);
      ASSERT_EQ(got, want) << "trial " << trial << " call " << call;
      ASSERT_EQ(a.pos, b.pos);
      ASSERT_EQ(a.data, b.data);
      ASSERT_EQ(a.bytes, b.bytes);
      ASSERT_EQ(a.sample, b.sample);
      ASSERT_EQ(a.reloaded, b.reloaded);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Passes, MixerAgainstModel,
    ::testing::Values(Case{"OneShotHighNote", 4000, 2, true, 113, 64},
                      Case{"OneShotLowNote", 4000, 2, true, 856, 40},
                      Case{"LoopedMiddleNote", 3000, 1200, false, 428, 64},
                      Case{"ShortLoopShorterThanAGroup", 600, 6, false, 254, 33},
                      Case{"LoopOfExactlyAGroup", 500, 16, false, 907, 64},
                      Case{"LoopOneByteOverAGroup", 500, 17, false, 1712, 12},
                      Case{"SwapToLongerSample", 40, 3000, false, 339, 64},
                      Case{"NothingLatched", 900, 0, false, 214, 64},
                      Case{"SilentVolume", 2000, 800, false, 428, 0},
                      Case{"LongSilentLoop", 1000, 200, true, 160, 64},
                      Case{"SlowestPeriod", 300, 300, false, 65535, 64},
                      Case{"RandomFastSteps", 5000, 700, false, 0, 64}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
