/*
 * Collects a test module in a Module and turns it into the bytes of a MOD file. The constructor
 * sets the defaults and the chained setters change them; build() works on a copy, where it settles
 * the number of patterns and fills in the waveforms before serialize() writes it. The builder
 * itself stays as it was, so it can be changed and built again.
 */
#include "tests/support/mod_file.h"

#include <algorithm>

namespace mod_file {

ModBuilder::ModBuilder(bool fifteen) {
  module_.title = "kit test";
  // Has to come before the samples: sample_slots() tells the layout by the tag, and sample() then
  // ignores 16 to 31.
  if (fifteen) module_.tag.clear();
  // Empty slots: volume 0 and a loop length of 1 word, as ProTracker writes
  // them.
  for (int i = 1; i <= 31; ++i) sample(i, SampleSpec{.volume = 0});
  restart(fifteen ? 0x78 : 0x7F);
  orders({0});
}

// Does nothing in the 15-sample layout, where a tag would switch the module to 31 slots.
ModBuilder& ModBuilder::tag(const char four[4]) {
  if (!module_.tag.empty()) module_.tag.assign(four, 4);
  return *this;
}

ModBuilder& ModBuilder::restart(std::uint8_t byte) {
  module_.restart = byte;
  return *this;
}

ModBuilder& ModBuilder::song_length(int n) {
  module_.song_length = static_cast<std::uint8_t>(n);
  return *this;
}

ModBuilder& ModBuilder::order_entry(int i, int pattern) {
  module_.orders[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(pattern);
  return *this;
}

ModBuilder& ModBuilder::orders(const std::vector<int>& list) {
  song_length(static_cast<int>(list.size()));
  // Clears old entries, which build() would otherwise still count.
  module_.orders.fill(0);
  for (std::size_t i = 0; i < list.size(); ++i) order_entry(static_cast<int>(i), list[i]);
  return *this;
}

ModBuilder& ModBuilder::sample(int number, const SampleSpec& s) {
  if (number < 1 || number > module_.sample_slots()) return *this;
  const auto i = static_cast<std::size_t>(number - 1);
  Sample& m = module_.samples[i];
  m.name = s.length ? "smp" : "";
  m.length = s.length;
  m.finetune = s.finetune;
  m.volume = s.volume;
  m.loop_start = s.loop_start;
  m.loop_length = s.loop_length;
  // Only noted here; build() makes the wave.
  square_[i] = s.square;
  return *this;
}

ModBuilder& ModBuilder::sample_data(int number, const std::vector<std::int8_t>& data) {
  if (number < 1 || number > module_.sample_slots()) return *this;
  const auto i = static_cast<std::size_t>(number - 1);
  Sample& s = module_.samples[i];
  // Whole words only: 7 bytes give a length of 3, and build() cuts the data to 6.
  s.length = static_cast<std::uint16_t>(data.size() / 2);
  s.name = s.length ? "smp" : "";
  s.data = data;
  // Stays set, so a later sample() can give volume and loop, while these bytes are kept and cut or
  // padded to its length.
  raw_[i] = true;
  return *this;
}

ModBuilder& ModBuilder::cell(int pattern, int row, int channel, std::uint16_t period, int smp,
                             int effect, int param) {
  const auto p = static_cast<std::size_t>(pattern);
  if (module_.patterns.size() <= p) module_.patterns.resize(p + 1);
  module_.patterns[p][static_cast<std::size_t>(row)][static_cast<std::size_t>(channel)] = {
      static_cast<std::uint8_t>(smp), period, static_cast<std::uint8_t>(effect),
      static_cast<std::uint8_t>(param)};
  return *this;
}

std::vector<std::uint8_t> ModBuilder::build() const {
  Module m = module_;
  // As many patterns as the highest order entry names, counting the entries
  // past the song length as the loaders do.
  int highest = 0;
  for (std::uint8_t p : m.orders)
    if (p < 128) highest = std::max<int>(highest, p);
  // Cells in patterns above the highest entry are dropped: orders {0, 2} write three patterns, and
  // a cell in pattern 5 is lost.
  m.patterns.resize(static_cast<std::size_t>(highest) + 1);
  for (std::size_t i = 0; i < m.samples.size(); ++i) {
    Sample& s = m.samples[i];
    const std::size_t bytes = 2u * s.length;
    if (raw_[i]) {
      s.data.resize(bytes);
    } else if (square_[i] > 0) {
      // square_ is a whole period in bytes: 32 gives 16 high, then 16 low.
      s.data = square_wave(s.length, static_cast<std::size_t>(square_[i] / 2));
    } else {  // a saw across the sample
      s.data.resize(bytes);
      // Rises from -125 to 125: of 1000 bytes, the last gives 999 * 251 / 1000 = 250, less 125.
      // With no bytes the division is never reached.
      for (std::size_t b = 0; b < bytes; ++b)
        s.data[b] = static_cast<std::int8_t>(static_cast<int>((b * 251 / bytes) % 256) - 125);
    }
  }
  return serialize(m);
}

}  // namespace mod_file
