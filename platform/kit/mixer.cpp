#include "platform/kit/mixer.h"

#include <algorithm>

namespace kit {

std::uint64_t voice_step(std::uint16_t period, std::uint32_t rate) {
  std::uint64_t p = period == 0 ? 65536u : std::max<std::uint32_t>(period, kMinPeriod);
  if (rate == 0) return 0;
  return (static_cast<std::uint64_t>(kPaulaClock) << 32) / (p * rate);
}

namespace {

// The live pass becomes the latched one, as at the end of each pass.
void reload(Voice& v) {
  v.data = v.latch_data;
  v.bytes = v.latch_bytes;
  v.sample = v.latch_sample;
  v.reloaded = true;
}

// True when the pass adds nothing to the mix and the next pass is the same
// one again: a voice that keeps looping silence (a one-shot sample that ended
// on a zero word, or a loop at volume 0).
bool loops_silence(const Voice& v) {
  if (v.latch_data != v.data || v.latch_bytes != v.bytes) return false;
  if (v.volume == 0) return true;
  constexpr std::uint32_t kLongestChecked = 64;  // longer passes are mixed as usual
  return v.bytes <= kLongestChecked &&
         std::all_of(v.data, v.data + v.bytes, [](std::int8_t s) { return s == 0; });
}

// `n` samples of one pass from `pos` on: the inner loop, kept free of branches.
std::uint64_t add_run(const std::int8_t* d, std::uint64_t pos, std::uint64_t step, int vol,
                      std::int16_t* out, std::size_t n) {
#pragma GCC unroll 4
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<std::int16_t>(out[i] + d[pos >> 32] * vol);
    pos += step;
  }
  return pos;
}

}  // namespace

void mix_voice(Voice& v, std::uint64_t step, std::int16_t* acc, std::size_t frames) {
  if (!v.on || step == 0 || frames == 0) return;
  // The replayer keeps volumes within 0..64; capping here keeps every sum of
  // up to four voices inside 16 bits whatever the caller did.
  const int vol = std::min<int>(v.volume, 64);
  std::size_t done = 0;
  while (done < frames) {
    std::uint64_t end = static_cast<std::uint64_t>(v.bytes) << 32;
    if (v.data == nullptr || v.pos >= end) {
      // End of the pass: carry on with the latched registers.
      std::uint64_t over = v.data == nullptr ? 0 : v.pos - end;
      reload(v);
      end = static_cast<std::uint64_t>(v.bytes) << 32;
      if (v.data == nullptr || v.bytes == 0) {
        // Nothing to play: stay silent; the latch is looked at again on the
        // next call (after the next tick).
        v.pos = 0;
        return;
      }
      v.pos = over < end ? over : over % end;
      continue;
    }
    if (loops_silence(v)) {
      // Each sample would wrap the position back into the pass; do the same
      // in one go. The last sample's step is not wrapped, as in the loop below.
      std::uint64_t last = v.pos + (frames - done - 1) * step;
      if (last >= end) reload(v);
      v.pos = last % end + step;
      return;
    }
    // How many output samples fit before the position crosses the end.
    std::uint64_t fit = (end - v.pos + step - 1) / step;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(fit, frames - done));
    if (vol == 0) {
      v.pos += step * n;
    } else {
      v.pos = add_run(v.data, v.pos, step, vol, acc + done, n);
    }
    done += n;
  }
}

}  // namespace kit
