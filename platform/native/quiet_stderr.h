#pragma once

// Libraries the machine opens (ALSA, PulseAudio, Wayland, Mesa) print their
// complaints straight to standard error, which would scribble over the text
// screen on a terminal or fill a log through a pipe. While one of them is
// opened, standard error goes to /dev/null; SDL_GetError still says why a
// call failed, and the machine says it in its own words.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace platform::native {

class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) restore();
    if (null >= 0) close(null);
  }
  ~QuietStderr() { restore(); }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
};

}  // namespace platform::native
