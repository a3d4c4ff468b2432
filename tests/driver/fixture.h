#pragma once

// Shared pieces of the driver tests: a directory of small tune files and a
// helper that runs the whole program on the headless machine.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/headless_machine.h"

namespace driver_test {

// A valid four-channel "M.K." module: one pattern that plays a looped
// 64-byte square wave on channel 1 (1084 + 1024 + 64 bytes).
std::vector<std::uint8_t> tiny_mod();

// A fresh temporary directory holding tezo01.dat to tezo05.dat, except the
// numbers (1 to 5) in `missing`; removed again with the object.
class TuneDir {
 public:
  explicit TuneDir(std::initializer_list<int> missing = {});
  ~TuneDir();
  TuneDir(const TuneDir&) = delete;
  TuneDir& operator=(const TuneDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct DiskRun {
  std::unique_ptr<headless::HeadlessMachine> machine;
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
  std::function<void(headless::HeadlessMachine&)> before;  // e.g. set a retrace hook
};

DiskRun run_disk(const std::string& dir, const RunSetup& setup);

// One trace line as the machine writes it: line(339, "gp_start"),
// line(0, "set_irq_mask", "\"mask\":122").
std::string line(std::uint64_t frame, const std::string& op, const std::string& fields = "");

// The lines of switch_tune, all in frame `frame`, loading `name` successfully.
std::vector<std::string> switch_tune_lines(std::uint64_t frame, const std::string& name);

}  // namespace driver_test
