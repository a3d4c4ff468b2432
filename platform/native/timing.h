#pragma once

// Optional measurements of the real machine (MUSICDISK_TIMING=1): the times
// of the presented frames, and for each tune start the delay from the tune
// key's scancode and from gp_start to the first sound the kit rendered.
// Printed on standard error at exit.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::native {

class Timing {
 public:
  explicit Timing(bool enabled);
  bool enabled() const { return enabled_; }

  // Main thread.
  void frame_presented(std::int64_t now_ns);
  // How long after its tick a wait_retrace returned, and how long the present took.
  void retrace(std::int64_t late_ns, std::int64_t present_ns);
  void scancode_read(std::uint8_t code, std::int64_t now_ns);
  void tune_started(std::int64_t now_ns);
  void tune_stopped();
  // Audio thread: looks for the first sample off the silent level after a start.
  void rendered(const std::uint8_t* samples, std::size_t count, std::int64_t now_ns);

  // A line of context for the report (e.g. how the window draws).
  void note(const std::string& line);
  std::string report();

 private:
  struct Start {
    std::int64_t key_ns;  // 0 when no tune key led to it
    std::int64_t start_ns;
    std::int64_t first_sound_ns;  // 0 when none came before the next stop
  };

  bool enabled_;
  std::vector<std::int64_t> presents_;
  std::string notes_;
  std::vector<std::int64_t> late_, present_cost_;
  std::uint8_t last_code_ = 0;
  std::int64_t key_ns_ = 0;
  std::vector<Start> starts_;
  std::atomic<bool> armed_{false};
  std::atomic<std::int64_t> first_sound_ns_{0};
};

}  // namespace platform::native
