#include "kit/player.h"

#include <algorithm>
#include <cstring>

namespace kit {

std::uint32_t samples_per_tick(std::uint32_t rate, int bpm) {
  if (bpm <= 0) bpm = 125;
  std::uint64_t n = static_cast<std::uint64_t>(rate) * 5 / (2u * static_cast<std::uint32_t>(bpm));
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(n, 1));
}

std::uint8_t quantise_speaker(std::uint8_t value, int levels) {
  if (levels < 2) levels = 2;
  const int top = levels - 1;
  int level = (value * top + 127) / 255;
  return static_cast<std::uint8_t>((level * 255 + top / 2) / top);
}

void Player::configure(const OutputFormat& format) {
  format_ = format;
  for (int i = 0; i < 256; ++i)
    speaker_[i] = quantise_speaker(static_cast<std::uint8_t>(i), format_.speaker_levels);
}

void Player::start(Song* song) {
  replayer_.reset(song);
  voices_ = {};
  tick_left_ = 0;
  tick_length_ = 0;
}

void Player::begin_tick_if_due() {
  if (tick_left_ != 0) return;
  replayer_.tick(voices_);
  // The tick that sets a new tempo still runs at the old one (the replayer
  // applies it from the next tick on).
  tick_length_ = samples_per_tick(format_.rate, replayer_.bpm());
  tick_left_ = tick_length_;
}

void Player::render(std::uint8_t* out, std::size_t frames) {
  const std::size_t stride = static_cast<std::size_t>(format_.channels());
  while (frames > 0) {
    begin_tick_if_due();
    std::size_t n = std::min<std::size_t>({frames, tick_left_, kChunk});
    mix(out, n);
    tick_left_ -= static_cast<std::uint32_t>(n);
    out += n * stride;
    frames -= n;
  }
}

namespace {

// Unsigned 8-bit output of a sum of voices: sum >> shift, which stays within
// -128..127 as each voice adds -128 * 64..127 * 64 (mixer.h).
std::uint8_t to_u8(std::int16_t sum, int shift) {
  return static_cast<std::uint8_t>((sum >> shift) + 128);
}

// The conversions run in groups of 16 with a fixed count so that the compiler
// turns them into vector code, even at -O2.
void to_mono(const std::int16_t* __restrict acc, std::uint8_t* __restrict out, std::size_t frames) {
  std::size_t i = 0;
  for (; i + 16 <= frames; i += 16) {
    for (std::size_t j = i; j < i + 16; ++j) out[j] = to_u8(acc[j], 8);
  }
  for (; i < frames; ++i) out[i] = to_u8(acc[i], 8);
}

void to_stereo(const std::int16_t* __restrict left, const std::int16_t* __restrict right,
               std::uint8_t* __restrict out, std::size_t frames) {
  std::size_t i = 0;
  for (; i + 16 <= frames; i += 16) {
    for (std::size_t j = i; j < i + 16; ++j) {
      out[2 * j] = to_u8(left[j], 7);
      out[2 * j + 1] = to_u8(right[j], 7);
    }
  }
  for (; i < frames; ++i) {
    out[2 * i] = to_u8(left[i], 7);
    out[2 * i + 1] = to_u8(right[i], 7);
  }
}

}  // namespace

void Player::mix(std::uint8_t* out, std::size_t frames) {
  const bool stereo = format_.kind == OutputKind::kStereo;
  std::int16_t* left = acc_[0].data();
  std::int16_t* right = acc_[1].data();
  std::fill_n(left, frames, 0);
  if (stereo) std::fill_n(right, frames, 0);
  for (int c = 0; c < kChannels; ++c) {
    // Amiga placement: 1 and 4 left, 2 and 3 right.
    std::int16_t* acc = stereo && (c == 1 || c == 2) ? right : left;
    mix_voice(voices_[c], voice_step(voices_[c].period, format_.rate), acc, frames);
  }
  // Four voices span +-32768: >> 8 fits mono exactly, and >> 7 fits the two
  // voices of each stereo side.
  switch (format_.kind) {
    case OutputKind::kMono:
      to_mono(left, out, frames);
      break;
    case OutputKind::kSpeaker:
      to_mono(left, out, frames);
      for (std::size_t i = 0; i < frames; ++i) out[i] = speaker_[out[i]];
      break;
    case OutputKind::kStereo:
      to_stereo(left, right, out, frames);
      break;
  }
}

}  // namespace kit
