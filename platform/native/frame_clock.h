#pragma once

// The vertical retrace of mode 13h, 70 times a second, as an absolute
// schedule: tick n falls at start + n/70 s exactly, so the rate never drifts,
// and a pass that misses a tick waits for the next one instead of catching up.

#include <cstdint>

#include "platform/machine.h"

namespace platform::native {

class FrameClock {
 public:
  static constexpr std::int64_t kTicksPerSecond = kRetracesPerSecond;
  static constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

  // The first tick strictly after `now_ns` (monotonic nanoseconds). The first
  // call starts the schedule at `now_ns`.
  std::int64_t next_tick(std::int64_t now_ns);

  std::int64_t tick_time(std::int64_t n) const {
    return start_ns_ + n * kNanosecondsPerSecond / kTicksPerSecond;
  }

 private:
  bool started_ = false;
  std::int64_t start_ns_ = 0;
};

std::int64_t monotonic_ns();
// Sleeps until `deadline_ns` on the absolute monotonic clock. It wakes some
// tens of microseconds late on an idle machine; spinning out the last stretch
// instead cost about 2% of a core, more than all the show's drawing.
void sleep_until(std::int64_t deadline_ns);

}  // namespace platform::native
