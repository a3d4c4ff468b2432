// Writes a few small modules into DIR as a starting corpus for the fuzzer
// (committed as tools/fuzz/corpus/*.seed).
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/mod_file.h"

namespace {

// Every effect with a few parameters, one per row across the four channels.
mod_file::Module all_effects() {
  mod_file::Module m = mod_file::good_module();
  m.samples[1] = {
      .name = "sample 2", .length = 300, .volume = 48, .data = mod_file::square_wave(300, 5)};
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
  mod_file::Module looped = mod_file::good_module();
  looped.samples[0].loop_start = 600;
  looped.samples[0].loop_length = 700;  // beyond the end
  // Pattern numbers past the stored ones and past 127, a jump back and a break.
  mod_file::Module orders = mod_file::good_module();
  orders.song_length = 4;
  orders.orders[1] = 200;
  orders.orders[2] = 128;
  orders.orders[3] = 5;
  orders.patterns[0][63][2] = {.effect = 0xB, .param = 2};
  orders.patterns[0][40][3] = {.effect = 0xD, .param = 0x32};
  bool ok = mod_file::write_file(dir + "/seed-good.seed", mod_file::good_module()) &&
            mod_file::write_file(dir + "/seed-soundtracker.seed",
                                 mod_file::good_fifteen_sample_module()) &&
            mod_file::write_file(dir + "/seed-effects.seed", all_effects()) &&
            mod_file::write_file(dir + "/seed-loop-past-end.seed", looped) &&
            mod_file::write_file(dir + "/seed-orders.seed", orders);
  if (!ok) std::perror("make_seeds");
  return ok ? 0 : 1;
}
