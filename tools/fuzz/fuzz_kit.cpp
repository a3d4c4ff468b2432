// libFuzzer target: any byte string, saved as a file, must load with the kit
// and play on each of the program's three devices without a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kit/kit.h"
#include "kit/settings.h"

namespace {

// The kit reads only from files; keep them in memory-backed storage.
const std::string& input_path() {
  static const std::string path = [] {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
    std::string p =
        std::string(dir ? dir : "/tmp") + "/md_fuzz_kit_" + std::to_string(getpid()) + ".mod";
    std::atexit([] { std::remove(input_path().c_str()); });
    return p;
  }();
  return path;
}

void write_input(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(input_path().c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    std::perror("fuzz_kit: writing the input file");
    std::abort();
  }
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_kit: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  write_input(data, size);
  static std::uint8_t buffer[2 * 4096];
  for (std::uint16_t device :
       {kit::kDeviceSpeaker, kit::kDeviceSoundBlaster, kit::kDeviceSoundBlasterPro}) {
    kit::Kit kit;
    kit.settings = kit::program_settings(device);
    kit.gp_select_device();
    check(kit.gp_load_module(input_path().c_str()), "a file that opens failed to load");
    kit.gp_start();
    // About two seconds, in blocks of uneven size.
    std::size_t frames = 2 * kit.sample_rate();
    for (std::size_t done = 0, n = 1; done < frames; done += n, n = n * 7 % 4093 + 1) {
      if (n > frames - done) n = frames - done;
      kit.render(buffer, n);
    }
    kit.gp_stop();
    kit.render(buffer, 64);
    for (std::size_t i = 0; i < 64 * static_cast<std::size_t>(kit.channels()); ++i) {
      check(buffer[i] == 0x80, "sound after gp_stop");
    }
    kit.gp_free_module();
  }
  return 0;
}
