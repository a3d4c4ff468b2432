/*
 * Steps a player tick by tick and snapshots replayer and voices after the tick's effects but
 * before its mixing.
 */
#include "kit/player_view.h"

#include <algorithm>

namespace kit {

TickView step_tick(Player& player) {
  // Midway through a tick, after a partial render(), this does nothing and the loop only finishes
  // that tick.
  player.begin_tick_if_due();
  TickView v = view(player);
  std::uint8_t scratch[2 * Player::kChunk];
  while (player.tick_left_ > 0) {
    // acc_ holds kChunk frames, so 1500 samples go as 1024, then 476.
    std::size_t n = std::min<std::size_t>(player.tick_left_, Player::kChunk);
    player.mix(scratch, n);
    player.tick_left_ -= static_cast<std::uint32_t>(n);
  }
  return v;
}

TickView view(const Player& player) {
  TickView t;
  t.position = player.replayer().played_position();
  t.pattern = player.replayer().played_pattern();
  t.row = player.replayer().played_row();
  t.tick = player.replayer().played_tick();
  t.speed = player.replayer().speed();
  t.bpm = player.replayer().bpm();
  t.stopped = player.replayer().stopped();
  t.samples = player.tick_length();
  for (int c = 0; c < kChannels; ++c) {
    const Voice& v = player.voices()[c];
    ChannelView& cv = t.ch[c];
    cv.period = v.period;
    cv.ended = v.ended();
    cv.volume = cv.ended ? 0 : v.volume;
    cv.sample = v.on && v.data ? v.sample : -1;
    // Can differ from cv.sample: a number without a note changes the channel at once, the voice at
    // its next pass.
    cv.instrument = player.replayer().channel(c).smp;
  }
  return t;
}

}  // namespace kit
