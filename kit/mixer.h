#pragma once

// Four Amiga-style audio voices and the mixer that plays them.
//
// Each voice has latched registers (data, length) and live counters, as the
// Amiga's Paula chip does. Starting a voice copies the latched registers into
// the live ones; when the live pass ends the voice reloads them from the
// latched ones. The replayer writes the loop into the latched registers right
// after each start, so whatever it wrote last is what plays next: loops,
// one-shot tails and sample swaps all follow from that.

#include <cstddef>
#include <cstdint>

namespace kit {

inline constexpr std::uint32_t kPaulaClock = 3546895;  // PAL, Hz
inline constexpr std::uint32_t kMinPeriod = 113;       // the fastest Paula fetches

struct Voice {
  // Latched registers.
  const std::int8_t* latch_data = nullptr;
  std::uint32_t latch_bytes = 0;
  int latch_sample = -1;  // sample slot of latch_data, for inspection
  // A pass queued behind the latched one: once the voice has taken the
  // latched registers, they become these. A one-shot swapped in behind a loop
  // plays whole this way, then rests on its one-word loop.
  const std::int8_t* queue_data = nullptr;
  std::uint32_t queue_bytes = 0;
  int queue_sample = -1;
  bool queued = false;
  // Live counters.
  const std::int8_t* data = nullptr;
  std::uint32_t bytes = 0;  // length of the current pass
  std::uint64_t pos = 0;    // 32.32 fixed point, bytes into the current pass
  int sample = -1;
  bool on = false;        // DMA enabled
  bool reloaded = false;  // the live pass came from a reload, not a start
  std::uint16_t period = 0;
  std::uint8_t volume = 0;  // 0..64

  void latch(const std::int8_t* d, std::uint32_t n, int smp) {
    latch_data = d;
    latch_bytes = n;
    latch_sample = smp;
    queued = false;
  }
  void queue(const std::int8_t* d, std::uint32_t n, int smp) {
    queue_data = d;
    queue_bytes = n;
    queue_sample = smp;
    queued = true;
  }
  // DMA start: the latched registers become the live pass, from its start.
  void start() {
    data = latch_data;
    bytes = latch_bytes;
    sample = latch_sample;
    pos = 0;
    on = true;
    reloaded = false;
  }
  void stop() { on = false; }
  // True when the voice only repeats one word: a one-shot sample that ended.
  bool ended() const { return !on || data == nullptr || (reloaded && bytes <= 2); }
};

// Position step per output sample, 32.32 fixed point. Period 0 acts as 65536
// and periods under 113 as 113, as on the hardware.
std::uint64_t voice_step(std::uint16_t period, std::uint32_t rate);

// Adds `frames` output samples of the voice (sample value times volume, within
// -128 * 64..127 * 64, so four voices sum within 16 bits) to acc[0..frames)
// and advances it by `step` (voice_step) per sample. Nearest neighbour: each
// output sample takes the byte under the position.
void mix_voice(Voice& v, std::uint64_t step, std::int16_t* acc, std::size_t frames);

}  // namespace kit
