/*
 * Computes ticks from one fixed start and sleeps to them on the same monotonic clock, so lateness
 * does not accumulate.
 */
#include "platform/native/frame_clock.h"

#include <errno.h>
#include <time.h>

namespace platform::native {

std::int64_t FrameClock::next_tick(std::int64_t now_ns) {
  if (!started_) {
    started_ = true;
    start_ns_ = now_ns;
    return tick_time(1);
  }
  if (now_ns < start_ns_) return tick_time(1);
  // At 70 ticks a second, 14285714 ns elapsed gives 1 here, but tick 1 is already due, so the last
  // loop moves to 2.
  std::int64_t n = (now_ns - start_ns_) * kTicksPerSecond / kNanosecondsPerSecond + 1;
  // The division above rounds differently from tick_time; settle on the exact tick.
  while (n > 1 && tick_time(n - 1) > now_ns) --n;
  while (tick_time(n) <= now_ns) ++n;
  return tick_time(n);
}

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until(std::int64_t deadline_ns) {
  timespec ts{static_cast<time_t>(deadline_ns / 1'000'000'000),
              static_cast<long>(deadline_ns % 1'000'000'000)};
  // An absolute deadline lets an interrupted sleep resume unchanged.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace platform::native
