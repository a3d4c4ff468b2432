#pragma once

// A tick-by-tick view of the player, for the tests, the oracle comparison and
// the tools: what the replayer left each voice playing at the start of a tick.
// Not part of the program (library md_kit_view).

#include <array>
#include <cstdint>

#include "kit/player.h"

namespace kit {

struct ChannelView {
  std::uint16_t period = 0;  // what the voice plays
  std::uint8_t volume = 0;   // what the voice plays, 0 once a one-shot ended
  int sample = -1;           // slot the voice is playing, -1 none
  int instrument = -1;       // slot the channel last loaded, -1 none
  bool ended = true;
};

struct TickView {
  int position = 0;
  int pattern = 0;
  int row = 0;
  int tick = 0;
  int speed = 0;
  int bpm = 0;
  bool stopped = false;
  std::uint32_t samples = 0;  // length of this tick in output samples
  std::array<ChannelView, kChannels> ch{};
};

// Runs the next tick and returns the state it left the voices in before any
// of its samples were mixed; then mixes them (discarded).
TickView step_tick(Player& player);
TickView view(const Player& player);

}  // namespace kit
