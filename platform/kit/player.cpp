/*
 * Renders a song tick by tick: the replayer updates the voices at the start of a tick, and the
 * mixer then plays them unchanged in pitch and volume until the tick's samples are used up.
 * tick_left_ carries the rest of a tick from one call to the next, so the size of the requested
 * blocks does not shift the ticks. step_tick advances the same state as render, but throws the
 * sound away and reports the tick.
 */
#include "platform/kit/player.h"

#include <algorithm>
#include <cstring>

namespace kit {

// A tick lasts 2.5 / bpm seconds: rate 24350 at 125 bpm gives 24350 * 5 / 250 = 487 samples. The
// minimum of 1 keeps the loop in render moving.
std::uint32_t samples_per_tick(std::uint32_t rate, int bpm) {
  if (bpm <= 0) bpm = 125;
  std::uint64_t n = static_cast<std::uint64_t>(rate) * 5 / (2u * static_cast<std::uint32_t>(bpm));
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(n, 1));
}

// Rounds to the nearest of evenly spaced levels and spreads them over 0..255 again. With two
// levels 127 becomes 0 and 128 becomes 255.
std::uint8_t quantise_speaker(std::uint8_t value, int levels) {
  if (levels < 2) levels = 2;
  const int top = levels - 1;
  int level = (value * top + 127) / 255;
  return static_cast<std::uint8_t>((level * 255 + top / 2) / top);
}

void Player::start(Song* song) {
  replayer_.reset(song);
  voices_ = {};
  // Zero makes the next render or step_tick run the first tick at once.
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
    // Stopping at the tick's end lets the next tick change the voices on the exact sample.
    std::size_t n = std::min<std::size_t>({frames, tick_left_, kChunk});
    mix(out, n);
    tick_left_ -= static_cast<std::uint32_t>(n);
    out += n * stride;
    frames -= n;
  }
}

void Player::mix(std::uint8_t* out, std::size_t frames) {
  const bool stereo = format_.kind == OutputKind::kStereo;
  const std::size_t stride = stereo ? 2 : 1;
  std::fill_n(acc_.begin(), frames * stride, 0);
  for (int c = 0; c < kChannels; ++c) {
    // Amiga placement: 1 and 4 left, 2 and 3 right.
    std::size_t side = stereo && (c == 1 || c == 2) ? 1 : 0;
    mix_voice(voices_[c], format_.rate, acc_.data() + side, frames, stride);
  }
  // Four channels of sample x volume span +-32768: >> 8 fits mono exactly, and
  // >> 7 fits the two channels of each stereo side. The clamp only catches
  // the very top value.
  const int shift = stereo ? 7 : 8;
  for (std::size_t i = 0; i < frames * stride; ++i) {
    int v = std::clamp(acc_[i] >> shift, -128, 127) + 128;
    out[i] = static_cast<std::uint8_t>(v);
  }
  if (format_.kind == OutputKind::kSpeaker) {
    for (std::size_t i = 0; i < frames; ++i)
      out[i] = quantise_speaker(out[i], format_.speaker_levels);
  }
}

TickView Player::step_tick() {
  begin_tick_if_due();
  // Taken before mixing, which moves the voices on and could change what is reported.
  TickView v = view();
  std::uint8_t scratch[2 * kChunk];
  while (tick_left_ > 0) {
    std::size_t n = std::min<std::size_t>(tick_left_, kChunk);
    mix(scratch, n);
    tick_left_ -= static_cast<std::uint32_t>(n);
  }
  return v;
}

TickView Player::view() const {
  TickView t;
  t.position = replayer_.played_position();
  t.pattern = replayer_.played_pattern();
  t.row = replayer_.played_row();
  t.tick = replayer_.played_tick();
  t.speed = replayer_.speed();
  t.bpm = replayer_.bpm();
  t.stopped = replayer_.stopped();
  t.samples = tick_length_;
  for (int c = 0; c < kChannels; ++c) {
    const Voice& v = voices_[c];
    ChannelView& cv = t.ch[c];
    cv.period = v.period;
    cv.ended = v.ended();
    cv.volume = cv.ended ? 0 : v.volume;
    cv.sample = v.on && v.data ? v.sample : -1;
    cv.instrument = replayer_.channel(c).smp;
  }
  return t;
}

}  // namespace kit
