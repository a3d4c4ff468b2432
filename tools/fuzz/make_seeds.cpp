// Writes a few small modules into DIR as a starting corpus for the fuzzer.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/kit_hostile/mod_builder.h"

namespace {

bool save(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Every effect with a few parameters, one per row across the four channels.
modbuild::Module all_effects() {
  modbuild::Module m = modbuild::good_module();
  m.samples[1] = {300, 0, 48, 0, 1};
  m.sample_data.push_back(modbuild::square_wave(300, 5));
  const std::uint8_t params[] = {0x00, 0x01, 0x0F, 0x10, 0x37, 0xF0, 0xFF};
  m.patterns.resize(2);
  m.song_length = 2;
  m.orders[1] = 1;
  int n = 0;
  for (auto& row : m.patterns[1]) {
    for (auto& c : row) {
      c.sample = static_cast<std::uint8_t>(n % 3);
      c.period = n % 2 ? 0 : static_cast<std::uint16_t>(113 + (n * 37) % 744);
      c.effect = static_cast<std::uint8_t>(n % 16);
      c.param = params[n % 7];
      if (c.effect == 0xE) c.param = static_cast<std::uint8_t>((n / 16 % 16) << 4 | (n % 5));
      ++n;
    }
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  modbuild::Module looped = modbuild::good_module();
  looped.samples[0].loop_start_words = 600;
  looped.samples[0].loop_length_words = 700;  // beyond the end
  bool ok = save(dir + "/seed-good.mod", modbuild::serialize(modbuild::good_module())) &&
            save(dir + "/seed-soundtracker.mod",
                 modbuild::serialize(modbuild::good_soundtracker_module())) &&
            save(dir + "/seed-effects.mod", modbuild::serialize(all_effects())) &&
            save(dir + "/seed-loop-past-end.mod", modbuild::serialize(looped));
  if (!ok) std::perror("make_seeds");
  return ok ? 0 : 1;
}
