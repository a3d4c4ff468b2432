#pragma once

// Shared pieces of the driver tests: a helper that runs the whole program on
// the headless machine, over a directory of small tune files.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/headless_machine.h"
#include "tests/support/tune_dir.h"

namespace driver_test {

// A directory of tune files: see mod_file::TuneDir.
using mod_file::TuneDir;

struct DiskRun {
  std::unique_ptr<platform::headless::HeadlessMachine> machine;
  int code = -1;
  // The trace without the load_dac lines (the effects' business) and without
  // the final text screen.
  std::vector<std::string> ops() const;
  // The lines of one op, e.g. "gp_load_module".
  std::vector<std::string> lines_of(const std::string& op) const;
};

struct RunSetup {
  RunSetup(std::string k, std::uint64_t frames = 42000, bool audio = false)
      : keys(std::move(k)), max_frames(frames), keep_audio(audio) {}
  std::string keys;
  std::uint64_t max_frames = 42000;
  bool keep_audio = false;
  std::function<void(platform::headless::HeadlessMachine&)> before;  // e.g. set a retrace hook
};

DiskRun run_disk(const std::string& dir, const RunSetup& setup);

// One trace line as the machine writes it: line(339, "gp_start"),
// line(0, "set_irq_mask", "\"mask\":122").
std::string line(std::uint64_t frame, const std::string& op, const std::string& fields = "");

// The card choice's line: `device` with the program's fixed settings (timer
// divisor 49, IRQ 7, port 220h), written out here so the tests pin them.
std::string select_device_line(int device);

// The lines of switch_tune, all in frame `frame`, loading `name` successfully.
std::vector<std::string> switch_tune_lines(std::uint64_t frame, const std::string& name);

}  // namespace driver_test
