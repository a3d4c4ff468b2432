#include "kit/mixer.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
  if (v.queued) {
    v.latch_data = v.queue_data;
    v.latch_bytes = v.queue_bytes;
    v.latch_sample = v.queue_sample;
    v.queued = false;
  }
}

// True when the pass adds nothing to the mix and the next pass is the same
// one again: a voice that keeps looping silence (a one-shot sample that ended
// on a zero word, or a loop at volume 0).
bool loops_silence(const Voice& v) {
  if (v.queued || v.latch_data != v.data || v.latch_bytes != v.bytes) return false;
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

#if defined(__x86_64__)
// The same in groups of 16 samples, for steps under one byte: the 16
// positions of a group then lie within 16 bytes of the first, so one load
// and one byte shuffle fetch them all. Sample k of a group reads byte
// q_k + carry_k past the first one, where k * step = q_k * 2^32 + lo_k and
// carry_k tells whether adding lo_k to the group's fraction wrapped: exactly
// what the scalar loop computes. Stops before a group would read past `bytes`
// and returns how many samples it mixed; `pos` follows them.
[[gnu::target("ssse3")]] std::size_t add_groups(const std::int8_t* d, std::uint32_t bytes,
                                                std::uint64_t& pos, std::uint64_t step, int vol,
                                                std::int16_t* out, std::size_t n) {
  std::uint32_t lo[16];
  std::int8_t q[16];
  for (int k = 0; k < 16; ++k) {
    lo[k] = static_cast<std::uint32_t>(k * step);
    q[k] = static_cast<std::int8_t>(k * step >> 32);
  }
  auto lanes = [&](int k) {
    return _mm_setr_epi32(static_cast<int>(lo[k]), static_cast<int>(lo[k + 1]),
                          static_cast<int>(lo[k + 2]), static_cast<int>(lo[k + 3]));
  };
  const __m128i lo0 = lanes(0), lo1 = lanes(4), lo2 = lanes(8), lo3 = lanes(12);
  const __m128i base = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  const __m128i volume = _mm_set1_epi16(static_cast<std::int16_t>(vol));
  std::size_t i = 0;
  for (; i + 16 <= n && (pos >> 32) + 16 <= bytes; i += 16, pos += 16 * step) {
    // Unsigned compares, as signed ones on values offset by 2^31.
    const __m128i f =
        _mm_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(pos) ^ 0x80000000u));
    const __m128i c0 = _mm_cmpgt_epi32(f, _mm_add_epi32(f, lo0));
    const __m128i c1 = _mm_cmpgt_epi32(f, _mm_add_epi32(f, lo1));
    const __m128i c2 = _mm_cmpgt_epi32(f, _mm_add_epi32(f, lo2));
    const __m128i c3 = _mm_cmpgt_epi32(f, _mm_add_epi32(f, lo3));
    // Carries are -1: subtracting them adds one.
    const __m128i carry = _mm_packs_epi16(_mm_packs_epi32(c0, c1), _mm_packs_epi32(c2, c3));
    const __m128i index = _mm_sub_epi8(base, carry);
    const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + (pos >> 32)));
    const __m128i s = _mm_shuffle_epi8(window, index);
    const __m128i s_lo = _mm_srai_epi16(_mm_unpacklo_epi8(s, s), 8);  // sign-extended
    const __m128i s_hi = _mm_srai_epi16(_mm_unpackhi_epi8(s, s), 8);
    __m128i* o = reinterpret_cast<__m128i*>(out + i);
    _mm_storeu_si128(o, _mm_add_epi16(_mm_loadu_si128(o), _mm_mullo_epi16(s_lo, volume)));
    _mm_storeu_si128(o + 1, _mm_add_epi16(_mm_loadu_si128(o + 1), _mm_mullo_epi16(s_hi, volume)));
  }
  return i;
}

bool has_ssse3() {
  static const bool yes = __builtin_cpu_supports("ssse3");
  return yes;
}
#endif

// Mixes `n` samples of the live pass from `pos` on and returns the position after them.
std::uint64_t mix_run(const Voice& v, std::uint64_t pos, std::uint64_t step, int vol,
                      std::int16_t* out, std::size_t n) {
#if defined(__x86_64__)
  if (step < (std::uint64_t{1} << 32) && n >= 16 && has_ssse3()) {
    std::size_t done = add_groups(v.data, v.bytes, pos, step, vol, out, n);
    out += done;
    n -= done;
  }
#endif
  return add_run(v.data, pos, step, vol, out, n);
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
      v.pos = mix_run(v, v.pos, step, vol, acc + done, n);
    }
    done += n;
  }
}

}  // namespace kit
