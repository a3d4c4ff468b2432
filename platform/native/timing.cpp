/*
 * Gathers times while the program runs and turns them into text only in report(). The main thread
 * fills the vectors; the audio thread runs rendered() and shares just two atomics with it, armed_
 * and first_sound_ns_. A tune start arms the search, the first block with sound records its time
 * and disarms it, and the next stop, start or report copies that time into the last entry of
 * starts_. When disabled, nothing is stored and armed_ stays false.
 */
#include "platform/native/timing.h"

#include <algorithm>
#include <cstdio>

namespace platform::native {

Timing::Timing(bool enabled) : enabled_(enabled) {
  // Room for 42,000 frame times before the vector has to reallocate in the middle of a frame.
  if (enabled_) presents_.reserve(70 * 600);
}

void Timing::frame_presented(std::int64_t now_ns) {
  if (enabled_) presents_.push_back(now_ns);
}

void Timing::retrace(std::int64_t late_ns, std::int64_t present_ns) {
  if (!enabled_) return;
  late_.push_back(late_ns);
  present_cost_.push_back(present_ns);
}

void Timing::scancode_read(std::uint8_t code, std::int64_t now_ns) {
  if (!enabled_) return;
  bool tune_key = code >= 2 && code <= 6;
  // A code that repeats keeps the time of its first arrival, so a held key does not shorten the
  // measured delay.
  if (tune_key && code != last_code_) key_ns_ = now_ns;
  last_code_ = code;
}

void Timing::tune_started(std::int64_t now_ns) {
  if (!enabled_) return;
  // Saves the previous tune's first sound before the shared time is cleared below.
  tune_stopped();
  starts_.push_back({key_ns_, now_ns, 0});
  key_ns_ = 0;
  first_sound_ns_.store(0);
  // Armed last: clearing the time after this could wipe out a sound already found.
  armed_.store(true);
}

void Timing::tune_stopped() {
  if (!enabled_ || starts_.empty()) return;
  armed_.store(false);
  // Filled in only while still 0, so a second stop, such as the one in report(), leaves a recorded
  // time alone.
  if (starts_.back().first_sound_ns == 0) starts_.back().first_sound_ns = first_sound_ns_.load();
}

void Timing::rendered(const std::uint8_t* samples, std::size_t count, std::int64_t now_ns) {
  if (!armed_.load(std::memory_order_relaxed)) return;
  for (std::size_t i = 0; i < count; ++i) {
    if (samples[i] != 0x80) {
      // The whole block gets one time, wherever in it the sound begins.
      first_sound_ns_.store(now_ns);
      armed_.store(false);
      return;
    }
  }
}

void Timing::note(const std::string& line) {
  if (enabled_) notes_ += "musicdisk timing: " + line + "\n";
}

std::string Timing::report() {
  if (!enabled_) return "";
  tune_stopped();
  std::string out = notes_;
  char line[200];
  auto ms = [](std::int64_t ns) { return static_cast<double>(ns) / 1e6; };
  // All frames, then the last ten seconds alone (the steady frame loop when
  // the run ends there).
  auto intervals = [&](std::size_t first, const char* what) {
    std::vector<std::int64_t> gaps;
    for (std::size_t i = first + 1; i < presents_.size(); ++i)
      gaps.push_back(presents_[i] - presents_[i - 1]);
    if (gaps.empty()) return;
    std::sort(gaps.begin(), gaps.end());
    // Gaps are one fewer than frames, hence the + 1. With 200 sorted gaps the median is index 100
    // and the 99% value index 198.
    std::snprintf(line, sizeof line,
                  "musicdisk timing: %s: %zu frames over %.3f s; interval median %.3f ms, "
                  "min %.3f ms, 99%% %.3f ms, max %.3f ms\n",
                  what, gaps.size() + 1, ms(presents_.back() - presents_[first]) / 1000,
                  ms(gaps[gaps.size() / 2]), ms(gaps.front()), ms(gaps[gaps.size() * 99 / 100]),
                  ms(gaps.back()));
    out += line;
  };
  std::size_t last_frames = 0;
  if (presents_.size() > 1) {
    intervals(0, "all frames");
    std::size_t first = presents_.size() - 1;
    while (first > 0 && presents_.back() - presents_[first - 1] <= 10'000'000'000) --first;
    intervals(first, "last 10 s");
    last_frames = presents_.size() - first;
  }
  // Takes a copy to sort: present_cost_ must stay in order of arrival for the slice of its tail
  // below.
  auto spread = [&](std::vector<std::int64_t> v, const char* what) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    std::snprintf(line, sizeof line,
                  "musicdisk timing: %s: median %.3f ms, 99%% %.3f ms, max %.3f ms\n", what,
                  ms(v[v.size() / 2]), ms(v[v.size() * 99 / 100]), ms(v.back()));
    out += line;
  };
  spread(late_, "wait_retrace return after its tick");
  spread(present_cost_, "present");
  // The presents of the last 10 s of frames (each retrace with a window presents).
  if (last_frames > 0 && last_frames <= present_cost_.size())
    spread({present_cost_.end() - static_cast<std::ptrdiff_t>(last_frames), present_cost_.end()},
           "present, last 10 s");
  for (const Start& s : starts_) {
    if (s.first_sound_ns == 0) {
      std::snprintf(line, sizeof line, "musicdisk timing: tune start: no sound rendered\n");
    } else if (s.key_ns != 0) {
      // Key at 5 ms, start at 7 ms, sound at 12 ms: reports 7 ms and 5 ms.
      std::snprintf(line, sizeof line,
                    "musicdisk timing: tune key to first sound %.3f ms (gp_start to first sound "
                    "%.3f ms)\n",
                    ms(s.first_sound_ns - s.key_ns), ms(s.first_sound_ns - s.start_ns));
    } else {
      std::snprintf(line, sizeof line, "musicdisk timing: gp_start to first sound %.3f ms\n",
                    ms(s.first_sound_ns - s.start_ns));
    }
    out += line;
  }
  return out;
}

}  // namespace platform::native
