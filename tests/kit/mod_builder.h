#pragma once

// A chained way to describe the kit tests' modules, cell by cell, with
// generated waveforms; written out by the shared mod_file code.

#include <array>
#include <cstdint>
#include <vector>

#include "tests/support/mod_file.h"

namespace kit_test {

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
  mod_file::Module module_;
  std::array<int, 31> square_{};  // SampleSpec::square of each sample
  std::array<bool, 31> raw_{};    // sample_data() gave the bytes
};

}  // namespace kit_test
