#pragma once

// What a load found: the layout of a module that loaded, or why a file was
// refused, in words every machine can show the same way.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

enum class Layout : std::uint8_t {
  kProTracker,    // 31 samples, a four-channel tag ("M.K.", "M!K!", "FLT4", "4CHN") at 1080
  kSoundTracker,  // 15 samples, no tag
};

enum class LoadStatus : std::uint8_t {
  kNone,            // nothing was loaded yet
  kLoaded,          // layout, tag, size and needed say what was read
  kNotRegularFile,  // a folder, a FIFO, a device (is_folder tells the first)
  kCannotOpen,      // error holds errno
  kCannotRead,      // error holds errno
  kEmpty,
  kTooShort,       // fewer bytes than the smallest header
  kOtherChannels,  // the tag names `channels` channels
  kOtherFormat,    // another tracker's format, named by `format`
  kCancelled,      // the cancel flag stopped the reading
  kOutOfMemory,
};

struct LoadReport {
  LoadStatus status = LoadStatus::kNone;
  int error = 0;           // errno, for kCannotOpen and kCannotRead
  bool is_folder = false;  // kNotRegularFile
  std::uint64_t size = 0;  // bytes the file holds
  Layout layout = Layout::kProTracker;
  bool has_tag = false;          // the file reaches offset 1084
  std::array<char, 4> tag{};     // the bytes at 1080, when has_tag
  int channels = 0;              // what the tag says, 0 when it names none
  const char* format = nullptr;  // kOtherFormat: "an extended module (XM)"
  std::uint64_t needed = 0;      // kLoaded: bytes the layout reads
  bool plausible = true;         // kLoaded 15-sample: a header that makes sense

  bool ok() const { return status == LoadStatus::kLoaded; }
  // Why the load failed, as a phrase after "cannot load FILE: " ("it is an
  // 8-channel module (8CHN)"); "" when it loaded.
  std::string reason() const;
  // The layout that was read: "a 31-sample four-channel module (M.K.)";
  // "" when nothing loaded.
  std::string found() const;
  // What is odd about a file that loaded and plays as far as it can ("it
  // ends 900 bytes early"); "" when nothing is.
  std::string doubt() const;
  // The line every machine shows for the load of `file`: "cannot load FILE:
  // REASON" when it failed, "FILE: DOUBT; it plays what could be read" when
  // it loaded with a doubt, "" otherwise. The name is shown printable.
  std::string message(std::string_view file) const;
};

// Text with control and non-ASCII bytes escaped ("\x1b"), safe for a terminal.
std::string printable(std::string_view text);
// The tag shown the same way: "M.K.", "8CHN", "\x00\x00\x00\x00".
std::string printable_tag(const std::array<char, 4>& tag);

}  // namespace kit
