#pragma once

// Builds four-channel MOD files in memory, good or deliberately broken, for the
// robustness tests and as seeds for the fuzzer.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace modbuild {

struct SampleHeader {
  std::uint16_t length_words = 0;
  std::uint8_t finetune = 0;
  std::uint8_t volume = 0;
  std::uint16_t loop_start_words = 0;
  std::uint16_t loop_length_words = 1;  // 1 = no loop, as ProTracker writes it
};

struct Cell {
  std::uint8_t sample = 0;   // 0 = none; values above 31 are deliberately allowed
  std::uint16_t period = 0;  // 12 bits
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};

using Pattern = std::array<std::array<Cell, 4>, 64>;  // [row][channel]

struct Module {
  bool soundtracker = false;  // 15 samples, no tag
  char tag[5] = "M.K.";
  std::array<SampleHeader, 31> samples{};
  std::uint8_t song_length = 1;
  std::uint8_t restart = 0x7F;
  std::array<std::uint8_t, 128> orders{};
  std::vector<Pattern> patterns;
  std::vector<std::vector<std::int8_t>> sample_data;  // one per sample, any size
};

inline void put16be(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

inline std::vector<std::uint8_t> serialize(const Module& m) {
  std::vector<std::uint8_t> out(20, ' ');
  std::memcpy(out.data(), "robustness test", 15);
  const int sample_count = m.soundtracker ? 15 : 31;
  for (int i = 0; i < sample_count; ++i) {
    const SampleHeader& s = m.samples[static_cast<std::size_t>(i)];
    std::string name = "sample " + std::to_string(i + 1);
    name.resize(22, '\0');
    out.insert(out.end(), name.begin(), name.end());
    put16be(out, s.length_words);
    out.push_back(s.finetune);
    out.push_back(s.volume);
    put16be(out, s.loop_start_words);
    put16be(out, s.loop_length_words);
  }
  out.push_back(m.song_length);
  out.push_back(m.restart);
  out.insert(out.end(), m.orders.begin(), m.orders.end());
  if (!m.soundtracker) out.insert(out.end(), m.tag, m.tag + 4);
  for (const Pattern& p : m.patterns) {
    for (const auto& row : p) {
      for (const Cell& c : row) {
        out.push_back(static_cast<std::uint8_t>((c.sample & 0xF0) | ((c.period >> 8) & 0x0F)));
        out.push_back(static_cast<std::uint8_t>(c.period));
        out.push_back(static_cast<std::uint8_t>(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
        out.push_back(c.param);
      }
    }
  }
  for (const auto& data : m.sample_data) {
    for (std::int8_t v : data) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

// A square wave of `words` words, amplitude +-100.
inline std::vector<std::int8_t> square_wave(std::uint16_t words, int half_period = 16) {
  std::vector<std::int8_t> data(static_cast<std::size_t>(words) * 2);
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = (i / static_cast<std::size_t>(half_period)) % 2 ? -100 : 100;
  }
  return data;
}

// A small module that sounds: one looped square-wave sample, a note every
// eight rows alternating between two channels, one pattern.
inline Module good_module() {
  Module m;
  SampleHeader& s = m.samples[0];
  s.length_words = 1000;
  s.volume = 64;
  s.loop_start_words = 0;
  s.loop_length_words = 1000;
  m.sample_data.push_back(square_wave(1000));
  m.patterns.resize(1);
  for (int row = 0; row < 64; row += 8) {
    Cell& c = m.patterns[0][static_cast<std::size_t>(row)][(row / 8) % 2 ? 1 : 0];
    c.sample = 1;
    c.period = row % 16 ? 428 : 214;
  }
  return m;
}

// The same music in the 15-sample layout.
inline Module good_soundtracker_module() {
  Module m = good_module();
  m.soundtracker = true;
  m.restart = 0x78;
  return m;
}

// A deterministic byte generator (xorshift), so the random cases are stable.
struct Random {
  std::uint32_t state;
  explicit Random(std::uint32_t seed) : state(seed ? seed : 1) {}
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 24); }
};

inline std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint32_t seed) {
  Random r(seed);
  std::vector<std::uint8_t> out(size);
  for (auto& b : out) b = r.byte();
  return out;
}

}  // namespace modbuild
