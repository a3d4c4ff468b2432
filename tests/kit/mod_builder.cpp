/*
 * Assembles a MOD file in memory, byte by byte. The setters write straight into a header buffer,
 * fill 1024-byte patterns that are added on demand, and keep a spec or raw bytes for each sample
 * slot; build() then joins header, patterns and sample data in that order. How many patterns are
 * written depends on the order table alone, so cells in a pattern above the highest one listed
 * there are left out. Setters return the builder for chaining, and a later call overwrites what an
 * earlier one wrote.
 */
#include "tests/kit/mod_builder.h"

#include <algorithm>
#include <cstring>

namespace kit_test {

// The header is a 20-byte title, 30 bytes per sample, the length and restart bytes and 128 order
// entries: 20 + 15 * 30 + 2 + 128 = 600. With 31 samples and the 4-byte tag it is 1084.
ModBuilder::ModBuilder(bool fifteen)
    : fifteen_(fifteen),
      slots_(fifteen ? 15 : 31),
      header_(fifteen ? 600 : 1084, 0),
      specs_(31),
      raw_(31) {
  std::memcpy(header_.data(), "kit test", 8);
  // Empty slots: volume 0 and a loop length of 1 word, as ProTracker writes
  // them.
  for (int i = 1; i <= slots_; ++i) sample(i, SampleSpec{.volume = 0});
  if (!fifteen_) tag("M.K.");
  restart(fifteen_ ? 0x78 : 0x7F);
  orders({0});
}

ModBuilder& ModBuilder::tag(const char four[4]) {
  if (!fifteen_) std::memcpy(header_.data() + 1080, four, 4);
  return *this;
}

ModBuilder& ModBuilder::restart(std::uint8_t byte) {
  header_[20 + slots_ * 30 + 1] = byte;
  return *this;
}

ModBuilder& ModBuilder::song_length(int n) {
  header_[20 + slots_ * 30] = static_cast<std::uint8_t>(n);
  return *this;
}

// Expects i in 0..127. An entry of 128 or more is stored but adds no pattern. Patterns are only
// ever added here, so cells already written survive a shorter order list.
ModBuilder& ModBuilder::order_entry(int i, int pattern) {
  header_[20 + slots_ * 30 + 2 + i] = static_cast<std::uint8_t>(pattern);
  int highest = 0;
  for (int k = 0; k < 128; ++k) {
    int p = header_[20 + slots_ * 30 + 2 + k];
    if (p < 128) highest = std::max(highest, p);
  }
  if (static_cast<int>(patterns_.size()) < highest + 1) {
    patterns_.resize(highest + 1, std::vector<std::uint8_t>(1024, 0));
  }
  return *this;
}

ModBuilder& ModBuilder::orders(const std::vector<int>& list) {
  song_length(static_cast<int>(list.size()));
  // Clears entries left by a longer list, which would otherwise still count in patterns().
  for (int i = 0; i < 128; ++i) header_[20 + slots_ * 30 + 2 + i] = 0;
  for (std::size_t i = 0; i < list.size(); ++i) order_entry(static_cast<int>(i), list[i]);
  if (patterns_.empty()) patterns_.resize(1, std::vector<std::uint8_t>(1024, 0));
  return *this;
}

ModBuilder& ModBuilder::header_byte(std::size_t offset, std::uint8_t value) {
  if (offset < header_.size()) header_[offset] = value;
  return *this;
}

ModBuilder& ModBuilder::sample(int number, const SampleSpec& s) {
  if (number < 1 || number > slots_) return *this;
  specs_[number - 1] = s;
  std::uint8_t* h = header_.data() + 20 + (number - 1) * 30;
  std::memset(h, 0, 30);
  if (s.length) std::memcpy(h, "smp", 3);
  h[22] = static_cast<std::uint8_t>(s.length >> 8);
  h[23] = static_cast<std::uint8_t>(s.length);
  h[24] = s.finetune;
  h[25] = s.volume;
  h[26] = static_cast<std::uint8_t>(s.loop_start >> 8);
  h[27] = static_cast<std::uint8_t>(s.loop_start);
  h[28] = static_cast<std::uint8_t>(s.loop_length >> 8);
  h[29] = static_cast<std::uint8_t>(s.loop_length);
  return *this;
}

// An odd last byte is dropped: 9 bytes give a length of 4 words. A later sample() on this slot
// must not raise the length, because build() copies 2 * length bytes from this data.
ModBuilder& ModBuilder::sample_data(int number, const std::vector<std::int8_t>& data) {
  raw_[number - 1] = data;
  SampleSpec s = specs_[number - 1];
  s.length = static_cast<std::uint16_t>(data.size() / 2);
  return sample(number, s);
}

// Replaces the whole cell, so fx() on a cell that holds a note removes the note. The sample number
// is split over two bytes: period 428 (0x1AC), sample 17 (0x11) and effect A01 become 11 AC 1A 01.
ModBuilder& ModBuilder::cell(int pattern, int row, int channel, std::uint16_t period, int smp,
                             int effect, int param) {
  if (static_cast<int>(patterns_.size()) <= pattern) {
    patterns_.resize(pattern + 1, std::vector<std::uint8_t>(1024, 0));
  }
  std::uint8_t* c = patterns_[pattern].data() + row * 16 + channel * 4;
  c[0] = static_cast<std::uint8_t>((smp & 0xF0) | ((period >> 8) & 0x0F));
  c[1] = static_cast<std::uint8_t>(period);
  c[2] = static_cast<std::uint8_t>(((smp & 0x0F) << 4) | (effect & 0x0F));
  c[3] = static_cast<std::uint8_t>(param);
  return *this;
}

int ModBuilder::patterns() const {
  int highest = 0;
  for (int k = 0; k < 128; ++k) {
    int p = header_[20 + slots_ * 30 + 2 + k];
    if (p < 128) highest = std::max(highest, p);
  }
  return highest + 1;
}

std::vector<std::uint8_t> ModBuilder::build() const {
  std::vector<std::uint8_t> out = header_;
  std::vector<std::uint8_t> empty(1024, 0);
  for (int p = 0; p < patterns(); ++p) {
    // A pattern the order table names but nobody filled is written as zeros, which keeps the
    // sample data at the offset a reader computes.
    const auto& pat = p < static_cast<int>(patterns_.size()) ? patterns_[p] : empty;
    out.insert(out.end(), pat.begin(), pat.end());
  }
  for (int i = 0; i < slots_; ++i) {
    const SampleSpec& s = specs_[i];
    std::size_t bytes = 2u * s.length;
    if (!raw_[i].empty()) {
      out.insert(out.end(), raw_[i].begin(), raw_[i].begin() + bytes);
      continue;
    }
    for (std::size_t b = 0; b < bytes; ++b) {
      int v;
      if (s.square > 0) {
        // With square = 32, bytes 0 to 15 are 100 and bytes 16 to 31 are -100.
        v = (b / (s.square / 2)) % 2 ? -100 : 100;
      } else {
        // Climbs once from -125 to 125 over the sample, whatever its length.
        v = static_cast<int>((b * 251 / std::max<std::size_t>(bytes, 1)) % 256) - 125;
      }
      out.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(v)));
    }
  }
  return out;
}

}  // namespace kit_test
