/*
 * Runs the whole driver on a headless machine from a key script and returns the machine with its
 * exit code, so that tests can compare trace lines as exact strings. The trace filters search for
 * the quoted op field, and the line builders write expected lines in the same layout, so both
 * depend on that spelling. The filters read through the machine pointer, which is null until
 * run_disk has filled it.
 */
#include "tests/driver/fixture.h"

#include <stdexcept>

#include "driver/driver.h"

namespace driver_test {

std::vector<std::string> DiskRun::ops() const {
  std::vector<std::string> out;
  for (const std::string& l : machine->trace())
    if (l.find("\"op\":\"load_dac\"") == std::string::npos &&
        l.find("\"op\":\"text_screen\"") == std::string::npos)
      out.push_back(l);
  return out;
}

std::vector<std::string> DiskRun::lines_of(const std::string& op) const {
  std::vector<std::string> out;
  for (const std::string& l : machine->trace())
    if (l.find("\"op\":\"" + op + "\"") != std::string::npos) out.push_back(l);
  return out;
}

DiskRun run_disk(const std::string& dir, const RunSetup& setup) {
  platform::headless::Options options;
  options.tune_dir = dir;
  std::string error;
  auto keys = platform::headless::parse_key_script(setup.keys, error);
  // A bad script throws the parser's message before any machine exists.
  if (!keys) throw std::runtime_error(error);
  options.keys = *keys;
  options.max_frames = setup.max_frames;
  options.keep_trace = true;
  options.keep_audio = setup.keep_audio;
  DiskRun run;
  run.machine = std::make_unique<platform::headless::HeadlessMachine>(std::move(options));
  // Runs before the program starts, so a retrace hook set here sees frame 1 as well.
  if (setup.before) setup.before(*run.machine);
  run.code = platform::headless::run(*run.machine, driver::run_music_disk);
  return run;
}

std::string line(std::uint64_t frame, const std::string& op, const std::string& fields) {
  // Fields are ready-made JSON text without a leading comma.
  return "{\"frame\":" + std::to_string(frame) + ",\"op\":\"" + op + "\"" +
         (fields.empty() ? "" : "," + fields) + "}";
}

std::string select_device_line(int device) {
  return line(
      0, "gp_select_device",
      "\"device\":" + std::to_string(device) + ",\"timer_divisor\":49,\"irq\":7,\"port\":544");
}

std::vector<std::string> switch_tune_lines(std::uint64_t frame, const std::string& name) {
  return {
      line(frame, "set_irq_mask", "\"mask\":0"),
      line(frame, "gp_stop"),
      line(frame, "gp_free_module"),
      line(frame, "gp_load_module", "\"name\":\"" + name + "\",\"ok\":true"),
      line(frame, "flush_keyboard"),
      line(frame, "gp_start"),
      line(frame, "set_irq_mask", "\"mask\":122"),
  };
}

}  // namespace driver_test
