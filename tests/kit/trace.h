#pragma once

// Per-tick traces of a song as our kit and as libxmp play it, and their
// comparison channel by channel.

#include <cstdint>
#include <string>
#include <vector>

namespace kit_test {

struct ChannelTrace {
  double period = 0;  // Amiga period units; 0 when nothing sounds
  int volume = 0;     // 0..64 as heard
  int sample = -1;    // 0-based slot, -1 none
};

struct TickTrace {
  int position = 0;
  int pattern = 0;
  int row = 0;
  int speed = 0;
  int bpm = 0;
  ChannelTrace ch[4];
};

using Trace = std::vector<TickTrace>;

// Our kit, driven tick by tick at `rate`.
Trace kit_trace(const std::vector<std::uint8_t>& mod, int ticks, int rate = 24350);
// libxmp 4.5.0, nearest-neighbour, at `rate`. `protracker_mode` forces its
// ProTracker personality. Empty when libxmp refuses the file.
Trace xmp_trace(const std::vector<std::uint8_t>& mod, int ticks, int rate = 24350,
                bool protracker_mode = false, std::string* type = nullptr);

// Whether one channel-tick agrees: volume exact, and when audible the period
// within `tolerance` (relative) and the sample equal.
bool channel_agrees(const ChannelTrace& a, const ChannelTrace& b, double tolerance = 0.005);

struct Agreement {
  long total = 0;
  long agree = 0;
  double share() const { return total ? static_cast<double>(agree) / total : 1.0; }
};
Agreement compare(const Trace& a, const Trace& b, double tolerance = 0.005);

// First differing tick as text (for failure messages); empty when equal.
std::string first_difference(const Trace& kit, const Trace& xmp, double tolerance = 0.005);
std::string describe(const TickTrace& t);

}  // namespace kit_test
