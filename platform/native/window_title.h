#pragma once

// The window's title: the disk's name, the tune that plays as the module
// names itself, and what else the user should know for now (a screenshot
// just saved, a tune file that is not what it seems, no sound device).

#include <cstdint>
#include <string>

namespace platform::native {

class WindowTitle {
 public:
  // "MIDNIGHT CIRCUIT (tezo03.dat)", or the file name alone for a module
  // without a song name.
  void set_tune(const std::string& song_name, const std::string& file);
  void set_doubt(std::string doubt) { doubt_ = std::move(doubt); }
  void set_no_sound() { no_sound_ = true; }
  // Shown until `until_ns` (monotonic), then forgotten by expire().
  void set_notice(std::string notice, std::int64_t until_ns);
  // True when a notice ran out and the title changed.
  bool expire(std::int64_t now_ns);

  std::string text() const;

 private:
  std::string tune_;
  std::string doubt_;   // the tune file did not look like a module
  std::string notice_;  // a screenshot's, for a moment
  std::int64_t notice_until_ns_ = 0;
  bool no_sound_ = false;
};

}  // namespace platform::native
