// The headless machine's sinks: what streams out as the run goes is what the
// in-memory recorder keeps, and nothing stays behind when only sinks listen.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/headless/headless_machine.h"
#include "tests/driver/fixture.h"

namespace driver_test {
namespace {

struct Streamed {
  std::vector<std::string> trace;
  std::vector<std::uint8_t> audio;
  std::uint64_t frames = 0;
};

platform::headless::Options options_for(const std::string& dir, const std::string& keys) {
  platform::headless::Options options;
  options.tune_dir = dir;
  std::string error;
  options.keys = *platform::headless::parse_key_script(keys, error);
  return options;
}

TEST(HeadlessSinks, StreamWhatTheRecorderKeeps) {
  TuneDir dir;
  const std::string keys = "3 @350:2 @380:4:down @384:4:up @420:esc";
  DiskRun kept = run_disk(dir.path(), {keys, 42000, true});

  Streamed out;
  platform::headless::Options options = options_for(dir.path(), keys);
  options.trace_sink = [&](std::string_view line) { out.trace.emplace_back(line); };
  options.audio_sink = [&](std::span<const std::uint8_t> s) {
    out.audio.insert(out.audio.end(), s.begin(), s.end());
    ++out.frames;
  };
  platform::headless::HeadlessMachine machine(std::move(options));
  EXPECT_EQ(kept.code, platform::headless::run(machine, driver::run_music_disk));

  EXPECT_EQ(kept.machine->trace(), out.trace);
  EXPECT_EQ(kept.machine->audio(), out.audio);
  EXPECT_EQ(machine.frame(), out.frames) << "one piece of sound a retrace";
  // Streamed only: nothing stays behind in the machine.
  EXPECT_TRUE(machine.trace().empty());
  EXPECT_TRUE(machine.audio().empty());
}

}  // namespace
}  // namespace driver_test
