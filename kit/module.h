#pragma once

// The loaded module: sample headers made safe, sample data, pattern cells and
// the order table. A file is refused only when it is clearly no four-channel
// module (empty, shorter than a header, another channel count's tag, another
// tracker's format); whatever else it holds is taken as one of the two MOD
// layouts and made playable.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "kit/load_report.h"

namespace kit {

inline constexpr int kSampleSlots = 31;
inline constexpr int kChannels = 4;
inline constexpr int kRows = 64;
inline constexpr int kMaxPatterns = 128;
inline constexpr int kOrderEntries = 128;
inline constexpr std::size_t kCellBytes = 4;
inline constexpr std::size_t kPatternBytes = kRows * kChannels * kCellBytes;  // 1024

struct Sample {
  // length * 2 bytes, or null for an empty slot.
  std::unique_ptr<std::int8_t[]> data;
  std::uint16_t length = 0;       // words
  std::uint8_t finetune = 0;      // 0..15; 8..15 stand for -8..-1
  std::uint8_t volume = 0;        // 0..64
  std::uint16_t loop_start = 0;   // words; loop_start + loop_length <= length
  std::uint16_t loop_length = 1;  // words; 1 means no loop
  std::uint32_t bytes() const { return data ? 2u * length : 0u; }
};

struct Song {
  Layout layout = Layout::kProTracker;
  // The first 20 bytes as trackers show them: cut at the first NUL, trailing
  // spaces dropped, anything outside printable ASCII shown as '?'. Held in
  // place so that loading never allocates for it.
  std::array<char, 20> name_bytes{};
  std::uint8_t name_size = 0;
  std::string_view name() const { return {name_bytes.data(), name_size}; }
  // Old Soundtracker files: Fxx only ever sets the speed.
  bool speed_only = false;
  std::array<Sample, kSampleSlots> samples;
  std::uint8_t length = 1;  // used order entries, 1..128
  std::array<std::uint8_t, kOrderEntries> orders{};
  int num_patterns = 0;
  // num_patterns * 1024 bytes of cells.
  std::unique_ptr<std::uint8_t[]> patterns;

  // The 4 bytes of one cell. Pattern numbers without stored data read as
  // empty cells.
  const std::uint8_t* cell(int pattern, int row, int channel) const;
};

// A sequential byte stream. read() returns how many bytes it produced (fewer
// only at the end); skip() passes over bytes without keeping them.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::size_t read(void* dst, std::size_t n) = 0;
  virtual void skip(std::size_t n) = 0;
};

// Builds a song from the stream, reading only what the layout needs, and says
// in `report` what it found (status, layout, tag, needed; the caller fills in
// size). Missing bytes read as zero. Null when the file is refused or memory
// for the song itself runs out (a sample whose buffer cannot be had stays
// empty).
std::unique_ptr<Song> load_song(ByteSource& src, LoadReport& report);
// The same from bytes in memory (what the fuzzer and the tests use).
std::unique_ptr<Song> load_song(std::span<const std::uint8_t> bytes, LoadReport& report);
std::unique_ptr<Song> load_song(std::span<const std::uint8_t> bytes);
std::unique_ptr<Song> parse_song(const std::uint8_t* data, std::size_t size);

}  // namespace kit
