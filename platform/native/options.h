#pragma once

// The command line of musicdisk. A function of the arguments alone, so that
// every case can be tested without starting the program. (Where the tunes are
// looked for when --dir is not given is folders.h's tune_folder.)

#include <string>
#include <vector>

namespace platform::native {

struct NativeOptions {
  std::string dir;          // where the tunes are looked for; "" for the current folder
  char card = 0;            // '1', '2' or '3' typed on the sound card screen; 0: ask
  bool fullscreen = false;  // the window starts fullscreen
  int scale = 0;            // window size in multiples of 320x240; 0: the default size
};

struct ParsedOptions {
  enum class Action { kRun, kHelp, kVersion, kError };
  Action action = Action::kRun;
  NativeOptions options;
  std::string error;  // for kError: one line, without the program's name
};

// `args` without the program's name.
ParsedOptions parse_options(const std::vector<std::string>& args);

// The usage text --help prints, and its first lines for a bad command line;
// both end in a newline.
std::string usage_text();
std::string usage_synopsis();

}  // namespace platform::native
