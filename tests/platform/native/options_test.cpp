// musicdisk's command line.

#include "platform/native/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/mod_file.h"

namespace {

using platform::native::parse_options;
using Action = platform::native::ParsedOptions::Action;

// Runs parse_options over a table of argument lists and compares the action and the error text for
// each, then the option values for those that end in a run. The program name is not part of the
// lists. Both spellings, "--dir x" and "--dir=x", are covered, as are missing, malformed and
// out-of-range values.
TEST(Options, EachCommandLineGivesItsOptionsOrOneError) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    // The fields from here on have defaults, so a row names them only as far as the last one that
    // differs. The defaults are also what parsing must give for an option left out.
    std::string dir = "";
    char card = 0;
    bool fullscreen = false;
    int scale = 0;
    std::string error = "";
  };
  // Arguments are judged from left to right and the first decisive one wins: "--card 9 --help" is
  // an error because the bad card comes first, while "--help --bogus" is help and the unknown
  // option is not reported.
  const Case cases[] = {
      {{}, Action::kRun},
      {{"--dir", "/srv/mods", "--card", "2", "--fullscreen", "--scale", "4"},
       Action::kRun,
       "/srv/mods",
       '2',
       true,
       4},
      {{"--dir=a b", "--card=3", "--scale=1"}, Action::kRun, "a b", '3', false, 1},
      {{"--scale", "16"}, Action::kRun, "", 0, false, 16},
      {{"-h"}, Action::kHelp},
      {{"--help"}, Action::kHelp},
      {{"--card", "9", "--help"},
       Action::kError,
       "",
       0,
       false,
       0,
       "option --card takes 1, 2 or 3, not '9'"},
      {{"--fullscreen", "--help", "--bogus"}, Action::kHelp},
      {{"--version"}, Action::kVersion},
      {{"--bogus"}, Action::kError, "", 0, false, 0, "unknown option --bogus"},
      {{"-x"}, Action::kError, "", 0, false, 0, "unknown option -x"},
      {{"tezo01.dat"}, Action::kError, "", 0, false, 0, "unexpected argument 'tezo01.dat'"},
      {{"--dir"}, Action::kError, "", 0, false, 0, "option --dir needs a folder"},
      {{"--dir="}, Action::kError, "", 0, false, 0, "option --dir needs a folder"},
      {{"--card"}, Action::kError, "", 0, false, 0, "option --card needs 1, 2 or 3"},
      {{"--card", "12"},
       Action::kError,
       "",
       0,
       false,
       0,
       "option --card takes 1, 2 or 3, not '12'"},
      {{"--scale", "0"},
       Action::kError,
       "",
       0,
       false,
       0,
       "option --scale takes a whole number from 1 to 16, not '0'"},
      {{"--scale", "3x"},
       Action::kError,
       "",
       0,
       false,
       0,
       "option --scale takes a whole number from 1 to 16, not '3x'"},
      {{"--scale", "17"},
       Action::kError,
       "",
       0,
       false,
       0,
       "option --scale takes a whole number from 1 to 16, not '17'"},
      {{"--scale"}, Action::kError, "", 0, false, 0, "option --scale needs a number"},
      {{"--fullscreen=yes"}, Action::kError, "", 0, false, 0, "option --fullscreen takes no value"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    auto parsed = parse_options(c.args);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.error, c.error);
    // Help, version and errors end here, since their rows do not say what the options hold.
    if (c.action != Action::kRun) continue;
    EXPECT_EQ(parsed.options.dir, c.dir);
    EXPECT_EQ(parsed.options.card, c.card);
    EXPECT_EQ(parsed.options.fullscreen, c.fullscreen);
    EXPECT_EQ(parsed.options.scale, c.scale);
  }
}

}  // namespace
