#pragma once

// Four-channel MOD files described as plain data and written out byte for
// byte, good or deliberately broken; and ModBuilder, a chained way to describe
// a test module cell by cell with generated waveforms (mod_file.cpp, in
// md_test_support).

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace mod_file {

struct Sample {
  std::string name{};        // up to 22 bytes
  std::uint16_t length = 0;  // words
  std::uint8_t finetune = 0;
  std::uint8_t volume = 0;
  std::uint16_t loop_start = 0;     // words
  std::uint16_t loop_length = 1;    // words; 1 = no loop, as ProTracker writes it
  std::vector<std::int8_t> data{};  // written as it stands, whatever `length` says
};

struct Cell {
  std::uint8_t sample = 0;   // 0 = none; values above 31 are deliberately allowed
  std::uint16_t period = 0;  // 12 bits; 0 = none
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};

using Pattern = std::array<std::array<Cell, 4>, 64>;  // [row][channel]

struct Module {
  std::string title;         // up to 20 bytes
  std::string tag = "M.K.";  // 4 bytes; empty: the old 15-sample layout, which has none
  std::array<Sample, 31> samples{};
  std::uint8_t song_length = 1;
  std::uint8_t restart = 0x7F;
  std::array<std::uint8_t, 128> orders{};
  std::vector<Pattern> patterns;  // written as they stand, whatever the orders name

  int sample_slots() const { return tag.empty() ? 15 : 31; }
};

inline std::vector<std::uint8_t> serialize(const Module& m) {
  std::vector<std::uint8_t> out;
  auto text = [&out](const std::string& s, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
      out.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
  };
  auto word = [&out](std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  };
  text(m.title, 20);
  for (int i = 0; i < m.sample_slots(); ++i) {
    const Sample& s = m.samples[static_cast<std::size_t>(i)];
    text(s.name, 22);
    word(s.length);
    out.push_back(s.finetune);
    out.push_back(s.volume);
    word(s.loop_start);
    word(s.loop_length);
  }
  out.push_back(m.song_length);
  out.push_back(m.restart);
  out.insert(out.end(), m.orders.begin(), m.orders.end());
  if (!m.tag.empty()) text(m.tag, 4);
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
  for (int i = 0; i < m.sample_slots(); ++i) {
    for (std::int8_t v : m.samples[static_cast<std::size_t>(i)].data)
      out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

inline bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  f.close();
  return static_cast<bool>(f);
}

inline bool write_file(const std::string& path, const Module& m) {
  return write_file(path, serialize(m));
}

// A square wave of `words` words, `half_period` bytes high then as many low.
inline std::vector<std::int8_t> square_wave(std::uint16_t words, std::size_t half_period,
                                            int amplitude = 100) {
  std::vector<std::int8_t> data(static_cast<std::size_t>(words) * 2);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<std::int8_t>((i / half_period) % 2 ? -amplitude : amplitude);
  return data;
}

// The smallest module that sounds: one pattern that starts a looped 64-byte
// square wave on channel 1 in row 0 (1084 + 1024 + 64 bytes).
inline Module tiny_module() {
  Module m;
  m.title = "driver test";
  m.samples[0] = {.length = 32, .volume = 64, .loop_length = 32, .data = square_wave(32, 32, 96)};
  m.patterns.resize(1);
  m.patterns[0][0][0] = {.sample = 1, .period = 428};
  return m;
}

// A small module that sounds for a while: one looped square-wave sample, a
// note every eight rows alternating between two channels, one pattern.
inline Module good_module() {
  Module m;
  m.title = "robustness test     ";
  for (std::size_t i = 0; i < m.samples.size(); ++i)
    m.samples[i].name = "sample " + std::to_string(i + 1);
  m.samples[0].length = 1000;
  m.samples[0].volume = 64;
  m.samples[0].loop_length = 1000;
  m.samples[0].data = square_wave(1000, 16);
  m.patterns.resize(1);
  for (int row = 0; row < 64; row += 8) {
    Cell& c = m.patterns[0][static_cast<std::size_t>(row)][(row / 8) % 2 ? 1 : 0];
    c.sample = 1;
    c.period = row % 16 ? 428 : 214;
  }
  return m;
}

// The same music in the 15-sample layout.
inline Module good_fifteen_sample_module() {
  Module m = good_module();
  m.tag.clear();
  m.restart = 0x78;
  return m;
}

// ---------------------------------------------------------------------------
// A chained way to describe modules for the kit's tests.

// Periods of C-1..B-3 at finetune 0.
inline constexpr std::uint16_t kC1 = 856, kD1 = 762, kE1 = 678, kG1 = 570, kA1 = 508;
inline constexpr std::uint16_t kC2 = 428, kD2 = 381, kE2 = 339, kF2 = 320, kG2 = 285, kA2 = 254;
inline constexpr std::uint16_t kC3 = 214, kE3 = 170, kG3 = 143, kB3 = 113;

struct SampleSpec {
  std::uint16_t length = 0;  // words
  std::uint8_t finetune = 0;
  std::uint8_t volume = 64;
  std::uint16_t loop_start = 0;
  std::uint16_t loop_length = 1;
  // Waveform: period of a square wave in bytes; 0 = a saw across the sample.
  int square = 32;
};

class ModBuilder {
 public:
  // fifteen = the old 15-sample layout; otherwise 31 samples and "M.K.".
  explicit ModBuilder(bool fifteen = false);

  ModBuilder& tag(const char four[4]);
  ModBuilder& restart(std::uint8_t byte);
  ModBuilder& orders(const std::vector<int>& list);     // sets the song length too
  ModBuilder& song_length(int n);                       // raw byte
  ModBuilder& order_entry(int i, int pattern);          // raw entry, length unchanged
  ModBuilder& sample(int number, const SampleSpec& s);  // number 1..31
  // One cell; sample 0 and period 0 mean none.
  ModBuilder& cell(int pattern, int row, int channel, std::uint16_t period, int sample,
                   int effect = 0, int param = 0);
  ModBuilder& fx(int pattern, int row, int channel, int effect, int param) {
    return cell(pattern, row, channel, 0, 0, effect, param);
  }
  // Raw sample bytes instead of the generated wave (length set from size/2).
  ModBuilder& sample_data(int number, const std::vector<std::int8_t>& data);

  std::vector<std::uint8_t> build() const;

 private:
  Module module_;
  std::array<int, 31> square_{};  // SampleSpec::square of each sample
  std::array<bool, 31> raw_{};    // sample_data() gave the bytes
};

}  // namespace mod_file
