// musicdisk's command line, and the check that tells a tune file that is not
// a four-channel module.

#include "platform/native/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/native/module_check.h"
#include "tests/support/mod_file.h"

namespace {

using platform::native::parse_options;
using Action = platform::native::ParsedOptions::Action;

TEST(Options, EachCommandLineGivesItsOptionsOrOneError) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::string dir = "";
    char card = 0;
    bool fullscreen = false;
    int scale = 0;
    std::string error = "";
  };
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
    if (c.action != Action::kRun) continue;
    EXPECT_EQ(parsed.options.dir, c.dir);
    EXPECT_EQ(parsed.options.card, c.card);
    EXPECT_EQ(parsed.options.fullscreen, c.fullscreen);
    EXPECT_EQ(parsed.options.scale, c.scale);
  }
}

TEST(ModuleCheck, FilesThatAreNotFourChannelModulesAreNamedSo) {
  auto doubt = [](const std::vector<std::uint8_t>& bytes) {
    std::size_t head = std::min(bytes.size(), platform::native::kModuleHeadBytes);
    return platform::native::module_doubt(std::span(bytes.data(), head), bytes.size());
  };
  mod_file::Module eight = mod_file::good_module();
  eight.tag = "8CHN";
  mod_file::Module no_tag = mod_file::good_module();
  no_tag.tag = "ABCD";
  std::vector<std::uint8_t> old = mod_file::serialize(mod_file::good_fifteen_sample_module());
  std::vector<std::uint8_t> old_loud = old;
  old_loud[20 + 22 + 3] = 65;  // the first sample's volume, past 64
  std::vector<std::uint8_t> old_cut(old.begin(), old.begin() + 1000);  // its pattern cut short
  std::vector<std::uint8_t> text(3000, 'x');
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string doubt;
  };
  const Case cases[] = {
      {"31 samples, M.K.", mod_file::serialize(mod_file::good_module()), ""},
      {"15 samples", old, ""},
      {"empty", {}, "it is empty"},
      {"short", std::vector<std::uint8_t>(100, 0), "it is too short for a module (100 bytes)"},
      {"eight channels", mod_file::serialize(eight), "its signature '8CHN' is not four channels"},
      {"unknown signature", mod_file::serialize(no_tag), "it has no module's layout"},
      {"15 samples, a volume past 64", old_loud, "it has no module's layout"},
      {"15 samples, patterns past the end", old_cut, "it has no module's layout"},
      {"text", text, "it has no module's layout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(doubt(c.bytes), c.doubt);
  }
}

}  // namespace
