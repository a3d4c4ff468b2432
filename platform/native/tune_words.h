#pragma once

// What the window program says about a tune file once the kit has tried it,
// in the kit's own words, so every machine gives the same reason.

#include <string>
#include <string_view>

#include "kit/load_report.h"

namespace platform::native {

struct TuneWords {
  // Said once the terminal is back: why the file could not be loaded, or
  // what is odd about one that loaded; "" when there is nothing to say.
  std::string line;
  // The title's note for a file that loaded with a doubt, else "".
  std::string title;
  // What was found, for the timing report ("" when nothing loaded).
  std::string found;
};

// `file` as the program named it, `folder` where it was looked for.
TuneWords tune_words(const kit::LoadReport& report, std::string_view file, std::string_view folder);

}  // namespace platform::native
