// The tune files' verdicts: the window program (its real machine, in a
// pseudo-terminal) and the headless machine load the same files and give
// the same reason for a refusal, or find the same layout.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/headless/headless_machine.h"
#include "pty_process.h"
#include "tests/support/files.h"
#include "tests/support/mod_file.h"

namespace {

struct Case {
  const char* file;
  std::vector<std::uint8_t> bytes;
  bool loads;
  std::string words;  // the layout found, or why it was refused
};

std::vector<std::uint8_t> tagged(const char* tag) {
  mod_file::Module m = mod_file::good_module();
  m.tag = tag;
  return mod_file::serialize(m);
}

TEST(TuneFiles, TheWindowAndTheHeadlessMachineJudgeEachFileAlike) {
  const std::string four = " four-channel module ";
  const std::vector<Case> cases = {
      {"mk.mod", tagged("M.K."), true, "a 31-sample" + four + "(M.K.)"},
      {"mk-many.mod", tagged("M!K!"), true, "a 31-sample" + four + "(M!K!)"},
      {"flt4.mod", tagged("FLT4"), true, "a 31-sample" + four + "(FLT4)"},
      {"4chn.mod", tagged("4CHN"), true, "a 31-sample" + four + "(4CHN)"},
      {"8chn.mod", tagged("8CHN"), false,
       "it is an 8-channel module (8CHN), not a four-channel one"},
      {"flt8.mod", tagged("FLT8"), false,
       "it is an 8-channel module (FLT8), not a four-channel one"},
      {"old.mod", mod_file::serialize(mod_file::good_fifteen_sample_module()), true,
       "a 15-sample" + four + "(no tag)"},
      {"short.mod", std::vector<std::uint8_t>(100, 0), false,
       "it is too short for a module (100 bytes)"},
      {"empty.mod", {}, false, "it is empty"},
      {"folder.mod", {}, false, "it is a folder"},
      {"missing.mod", {}, false, "No such file or directory"},
  };
  test_support::TempDir dir;
  const std::string folder = std::filesystem::canonical(dir.path()).string();
  std::vector<std::string> args = {MACHINE_SCRIPT_BINARY, "load"};
  for (const Case& c : cases) {
    std::string name = c.file;
    if (name == "folder.mod")
      ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0755), 0);
    else if (name != "missing.mod")
      dir.write(name, c.bytes);
    args.push_back(name);
  }

  // The headless machine, from the folder.
  platform::headless::Options options;
  options.tune_dir = dir.path();
  platform::headless::HeadlessMachine headless(std::move(options));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(headless.gp_load_module(c.file), c.loads);
    const kit::LoadReport& report = headless.kit().last_load();
    EXPECT_EQ(c.loads ? report.found() : report.reason(), c.words);
  }

  // The window program, started in the folder; what it found goes to the
  // timing report, its refusals below the screen once the terminal is back.
  real_test::PtyOptions o;
  o.args = args;
  o.directory = dir.path();
  o.set_env = {{"SDL_VIDEODRIVER", "dummy"},
               {"SDL_AUDIODRIVER", "dummy"},
               {"TERM", "xterm"},
               {"MUSICDISK_TIMING", "1"},
               {"LC_ALL", "C.UTF-8"}};
  real_test::PtyProcess p(o);
  ASSERT_EQ(p.wait_exit(30), 0) << p.errors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string line = c.loads ? "musicdisk timing: " + std::string(c.file) + ": " + c.words
                               : "musicdisk: cannot open " + std::string(c.file) + " in " + folder +
                                     ": " + c.words;
    EXPECT_NE(p.errors().find(line + "\n"), std::string::npos) << p.errors();
  }
}

}  // namespace
