// The ProTracker "M.K." writer: 31 sample headers, the order table, the
// patterns, then the sample data, all big-endian as the format wants.
#include <cstdint>
#include <vector>

#include "tools/tuneconv/tuneconv.h"

namespace tuneconv {

namespace {

// Fills exactly `size` bytes, so the fields behind it keep their place: a longer name is cut, a
// shorter one is padded with zeros.
void put_name(std::vector<std::uint8_t>& out, const std::string& name, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(i < name.size() ? name[i] : 0);
}

// High byte first: 300 is written as 0x01 0x2C. Bits above the sixteenth are lost.
void put16(std::vector<std::uint8_t>& out, std::size_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

std::vector<std::uint8_t> write_mod(const Module& m) {
  std::vector<std::uint8_t> out;
  put_name(out, m.title, 20);
  for (int i = 0; i < 31; ++i) {
    if (i >= static_cast<int>(m.samples.size())) {
      put_name(out, "", 22);
      put16(out, 0);
      out.push_back(0);
      out.push_back(0);
      put16(out, 0);
      put16(out, 1);
      continue;
    }
    const Sample& s = m.samples[i];
    put_name(out, s.name, 22);
    // Lengths and loop points count 16-bit words, so a 300-byte sample is stored as 150.
    put16(out, s.data.size() / 2);
    // A signed finetune is stored as its low four bits: -1 becomes 15.
    out.push_back(static_cast<std::uint8_t>(s.finetune & 15));
    out.push_back(static_cast<std::uint8_t>(s.volume));
    // A loop of one word at 0 is the format's mark for a sample that does not loop.
    put16(out, s.loop_length ? s.loop_start / 2 : 0);
    put16(out, s.loop_length ? s.loop_length / 2 : 1);
  }
  out.push_back(static_cast<std::uint8_t>(m.orders.size()));
  out.push_back(0x7F);  // what ProTracker writes; the restart byte is not used
  for (int i = 0; i < 128; ++i)
    out.push_back(i < static_cast<int>(m.orders.size()) ? static_cast<std::uint8_t>(m.orders[i])
                                                        : 0);
  for (char c : {'M', '.', 'K', '.'}) out.push_back(static_cast<std::uint8_t>(c));
  for (const Pattern& p : m.patterns) {
    for (const auto& row : p) {
      for (const Cell& c : row) {
        // The sample number is split around the period: sample 18, period 428 and effect C give
        // 0x11, 0xAC and 0x2C.
        out.push_back(static_cast<std::uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
        out.push_back(static_cast<std::uint8_t>(c.period & 0xFF));
        out.push_back(static_cast<std::uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
        out.push_back(static_cast<std::uint8_t>(c.param));
      }
    }
  }
  // In header order, since a player finds a sample by adding up the lengths before it.
  for (const Sample& s : m.samples)
    for (std::int8_t b : s.data) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

}  // namespace tuneconv
