// musicdisk-capture tune: arguments, exit codes and the WAV it writes.
#include "tools/capture/tune.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/mod_file.h"

namespace {

namespace fs = std::filesystem;

// Runs the command in-process and returns its exit code. The argv pointers point into the by-value
// args, so "tune" has to go in first: inserting it later could move the strings and leave the
// pointers dangling.
int run_tune(std::vector<std::string> args) {
  args.insert(args.begin(), "tune");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  // Ends argv as main() gets it; argc doesn't count this null.
  argv.push_back(nullptr);
  return capture::capture_tune(static_cast<int>(args.size()), argv.data());
}

using test_support::le16;
using test_support::le32;
using test_support::read_file;

class TuneCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = dir_.file("song.mod");
    mod_file::write_file(module_, mod_file::good_module());
  }
  test_support::TempDir dir_;
  std::string module_;
};

struct WavCase {
  std::vector<std::string> options;  // after FILE
  const char* wav;                   // relative to the temp dir; the default name when null
  std::uint16_t channels;
  // Seconds times 24350, per channel: 1.5 s gives 36525, and 0.25 s (6087.5) comes out as 6088.
  // Without --seconds the tune runs 60 s.
  std::uint32_t frames;
};

TEST_F(TuneCommand, WritesTheRenderedModuleAsWav) {
  const WavCase cases[] = {
      {{}, nullptr, 1, 60 * 24350},
      {{"--device", "sbpro", "--seconds", "1.5", "--wav", "x.wav"}, "x.wav", 2, 36525},
      {{"--seconds", "2", "--device", "speaker"}, nullptr, 1, 2 * 24350},
      {{"--wav", "y.wav", "--device", "sb", "--seconds", "0.25"}, "y.wav", 1, 6088},
  };
  for (const WavCase& c : cases) {
    std::vector<std::string> args = {module_};
    // The table can't know the temp dir, so its bare WAV names become paths inside it here.
    for (const std::string& o : c.options)
      args.push_back(o == "x.wav" || o == "y.wav" ? dir_.file(o) : o);
    SCOPED_TRACE(::testing::PrintToString(args));
    fs::path wav = c.wav ? dir_.file(c.wav) : module_ + ".wav";
    // Two cases share the default song.mod.wav; without this, the later one could pass on the
    // earlier one's output.
    fs::remove(wav);
    ASSERT_EQ(run_tune(args), 0);
    auto b = read_file(wav);
    // Stops here on a short file, as the checks below index into the 44-byte header.
    ASSERT_GE(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "WAVE");
    EXPECT_EQ(le16(b, 20), 1);  // PCM
    EXPECT_EQ(le16(b, 22), c.channels);
    EXPECT_EQ(le32(b, 24), 24350u);
    EXPECT_EQ(le16(b, 34), 8);
    EXPECT_EQ(le32(b, 40), c.frames * c.channels);
    // One byte per sample: the sbpro case is 44 + 36525 * 2 = 73094 bytes.
    EXPECT_EQ(b.size(), 44 + std::size_t{c.frames} * c.channels);
    EXPECT_TRUE(std::any_of(b.begin() + 44, b.end(), [](std::uint8_t v) { return v != 0x80; }))
        << "the module was not played";
  }
}

TEST_F(TuneCommand, BadArgumentsExitWithTwo) {
  const std::vector<std::string> cases[] = {
      {},
      {"--device", "gus", module_},
      {module_, "--device"},
      {module_, "--seconds", "0"},
      {module_, "--seconds", "-3"},
      {module_, "--seconds", "ten"},
      {module_, "--seconds", "5x"},
      {module_, "--seconds", "100000"},
      {module_, "--wav", ""},
      {module_, "--loud"},
      {module_, module_},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(run_tune(args), 2);
  }
  // Checked once after the loop, so a default WAV left by any of the refused calls shows.
  EXPECT_FALSE(fs::exists(module_ + ".wav"));
}

TEST_F(TuneCommand, UnopenableFilesExitWithOne) {
  std::string missing = dir_.file("missing.mod");
  EXPECT_EQ(run_tune({missing}), 1);
  EXPECT_FALSE(fs::exists(missing + ".wav"));
  // The module is good here; it is the output's missing directory that gives 1.
  EXPECT_EQ(run_tune({module_, "--seconds", "0.1", "--wav", dir_.file("no/dir.wav")}), 1);
  // A FIFO without a writer is no tune: refused at once instead of waiting.
  std::string fifo = dir_.file("fifo.mod");
  // Must succeed, or the next check would get its 1 from a file that isn't there.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(run_tune({fifo, "--seconds", "0.1"}), 1);
  EXPECT_FALSE(fs::exists(fifo + ".wav"));
}

}  // namespace
