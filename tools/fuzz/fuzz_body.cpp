#include "tools/fuzz/fuzz_body.h"

#include <cstdio>
#include <cstdlib>
#include <span>

#include "kit/kit.h"
#include "kit/player.h"
#include "kit/settings.h"

namespace fuzz {
namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_kit: %s\n", what);
    std::abort();
  }
}

constexpr std::uint16_t kDevices[] = {kit::kDeviceSpeaker, kit::kDeviceSoundBlaster,
                                      kit::kDeviceSoundBlasterPro};

// Plays `frames` frames at 1,193,180 / divisor Hz in blocks of uneven size.
// The rendered length is bounded per input to keep the fuzzer fast.
void play(kit::Kit& kit, std::uint16_t divisor, std::size_t frames) {
  static std::uint8_t buffer[2 * 1500];
  kit.settings.gp_timer_divisor = divisor;
  kit.gp_select_device();
  kit.gp_start();
  const bool speaker = kit.settings.gp_device == kit::kDeviceSpeaker;
  const int levels = divisor;  // one speaker level per timer count
  for (std::size_t done = 0, n = 1; done < frames; done += n, n = n * 7 % 1499 + 1) {
    if (n > frames - done) n = frames - done;
    kit.render(buffer, n);
    if (speaker) {
      for (std::size_t i = 0; i < n; ++i) {
        check(kit::quantise_speaker(buffer[i], levels) == buffer[i],
              "the speaker played a level it cannot make");
      }
    }
  }
  kit.gp_stop();
  kit.render(buffer, 64);
  for (std::size_t i = 0; i < 64 * static_cast<std::size_t>(kit.channels()); ++i)
    check(buffer[i] == 0x80, "sound after gp_stop");
}

}  // namespace

void run_one(const std::uint8_t* data, std::size_t size) {
  kit::Kit kit;
  // The device follows from the input's size, so mutations reach all three.
  kit.settings = kit::program_settings(kDevices[size % 3]);
  if (!kit.gp_load_module_bytes(std::span<const std::uint8_t>(data, size))) {
    // A refusal says why and leaves nothing to play.
    check(!kit.last_load().reason().empty(), "a refused load gave no reason");
    check(kit.last_load().status != kit::LoadStatus::kLoaded, "a refused load said it loaded");
    check(size < 600 || kit.last_load().status != kit::LoadStatus::kTooShort,
          "a whole header was refused as too short");
    kit.gp_start();
    check(!kit.playing(), "a refused load left something to play");
    return;
  }
  check(kit.last_load().ok() && !kit.last_load().found().empty(), "a load said nothing it found");
  // A few ticks at the program's rate, where a voice moves less than a byte
  // a sample (the vector mixer's case)...
  play(kit, kit::kProgramTimerDivisor, 800);
  // ...and many rows at 60 Hz, where a tick lasts one sample from 75 BPM up:
  // 80 rows at speed 6, more at higher speeds.
  play(kit, 20000, 480);
  kit.gp_free_module();
}

}  // namespace fuzz
