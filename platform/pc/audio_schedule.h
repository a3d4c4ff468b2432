#pragma once

// Sound paced by the retraces, as the stepped machines pull it: after n
// retraces, floor(n * rate / 70) frames have been rendered, so every machine
// that steps this way renders the same samples.

#include <cstddef>
#include <cstdint>

#include "platform/machine.h"

namespace platform::pc {

class AudioSchedule {
 public:
  // The frames due with one more retrace at `rate` frames a second.
  std::size_t next_retrace(std::uint32_t rate) {
    ++retraces_;
    std::uint64_t due = retraces_ * rate / kRetracesPerSecond;
    auto frames = static_cast<std::size_t>(due - rendered_);
    rendered_ = due;
    return frames;
  }

 private:
  std::uint64_t retraces_ = 0;
  std::uint64_t rendered_ = 0;
};

}  // namespace platform::pc
