#include "platform/kit/mixer.h"

#include <algorithm>

namespace kit {

std::uint64_t voice_step(std::uint16_t period, std::uint32_t rate) {
  std::uint64_t p = period == 0 ? 65536u : std::max<std::uint32_t>(period, kMinPeriod);
  if (rate == 0) return 0;
  return (static_cast<std::uint64_t>(kPaulaClock) << 32) / (p * rate);
}

void mix_voice(Voice& v, std::uint32_t rate, std::int32_t* acc, std::size_t frames,
               std::size_t stride) {
  if (!v.on) return;
  const std::uint64_t step = voice_step(v.period, rate);
  if (step == 0) return;
  const std::int32_t vol = v.volume;
  std::size_t done = 0;
  while (done < frames) {
    std::uint64_t end = static_cast<std::uint64_t>(v.bytes) << 32;
    if (v.data == nullptr || v.pos >= end) {
      // End of the pass: carry on with the latched registers.
      std::uint64_t over = v.data == nullptr ? 0 : v.pos - end;
      v.data = v.latch_data;
      v.bytes = v.latch_bytes;
      v.sample = v.latch_sample;
      v.reloaded = true;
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
    // How many output samples fit before the position crosses the end.
    std::uint64_t fit = (end - v.pos + step - 1) / step;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(fit, frames - done));
    if (vol == 0) {
      v.pos += step * n;
    } else {
      const std::int8_t* d = v.data;
      std::uint64_t pos = v.pos;
      std::int32_t* out = acc + done * stride;
      for (std::size_t i = 0; i < n; ++i) {
        *out += d[pos >> 32] * vol;
        out += stride;
        pos += step;
      }
      v.pos = pos;
    }
    done += n;
  }
}

}  // namespace kit
