#include "tests/driver/fixture.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "driver/driver.h"

namespace driver_test {

std::vector<std::uint8_t> tiny_mod() {
  constexpr std::size_t kHeader = 1084, kPattern = 1024, kSampleBytes = 64;
  std::vector<std::uint8_t> mod(kHeader + kPattern + kSampleBytes, 0);
  const char title[] = "driver test";
  std::copy(title, title + sizeof title - 1, mod.begin());
  // Sample 1: length 32 words, volume 64, looped over all of it.
  std::uint8_t* s1 = mod.data() + 20;
  s1[22] = 0;
  s1[23] = kSampleBytes / 2;
  s1[25] = 64;
  s1[28] = 0;
  s1[29] = kSampleBytes / 2;
  for (int i = 1; i < 31; ++i) mod[20 + i * 30 + 29] = 1;  // empty samples: repeat length 1
  mod[950] = 1;                                            // song length
  mod[951] = 127;                                          // restart byte
  mod[1080] = 'M';
  mod[1081] = '.';
  mod[1082] = 'K';
  mod[1083] = '.';
  // Row 0, channel 1: period 428 (C-2) with sample 1.
  std::uint8_t* cell = mod.data() + kHeader;
  cell[0] = 428 >> 8;
  cell[1] = 428 & 0xFF;
  cell[2] = 1 << 4;
  for (std::size_t i = 0; i < kSampleBytes; ++i)
    mod[kHeader + kPattern + i] = i < kSampleBytes / 2 ? 0x60 : 0xA0;
  return mod;
}

TuneDir::TuneDir(std::initializer_list<int> missing) {
  std::string pattern = (std::filesystem::temp_directory_path() / "musicdisk-driver-XXXXXX");
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::vector<std::uint8_t> mod = tiny_mod();
  for (int n = 1; n <= 5; ++n) {
    if (std::find(missing.begin(), missing.end(), n) != missing.end()) continue;
    std::ofstream out(path_ + "/tezo0" + std::to_string(n) + ".dat", std::ios::binary);
    out.write(reinterpret_cast<const char*>(mod.data()), static_cast<std::streamsize>(mod.size()));
  }
}

TuneDir::~TuneDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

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
  headless::Options options;
  options.tune_dir = dir;
  std::string error;
  auto keys = headless::parse_key_script(setup.keys, error);
  if (!keys) throw std::runtime_error(error);
  options.keys = *keys;
  options.max_frames = setup.max_frames;
  options.keep_audio = setup.keep_audio;
  DiskRun run;
  run.machine = std::make_unique<headless::HeadlessMachine>(std::move(options));
  if (setup.before) setup.before(*run.machine);
  run.code = headless::run(*run.machine, driver::run_music_disk);
  return run;
}

std::string line(std::uint64_t frame, const std::string& op, const std::string& fields) {
  return "{\"frame\":" + std::to_string(frame) + ",\"op\":\"" + op + "\"" +
         (fields.empty() ? "" : "," + fields) + "}";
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
