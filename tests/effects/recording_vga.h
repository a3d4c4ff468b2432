#pragma once

// A VGA that only keeps what the effects do to it: the retraces waited for,
// every palette sent to the DAC (with the retrace count at that moment and a
// fingerprint of the frame), and a frame buffer of its own. The effects take a
// platform::Vga, so nothing else of the machine can be reached.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/machine.h"

namespace effects_test {

struct DacLoad {
  platform::Palette palette;
  int after_retraces;        // wait_retrace calls made before this load
  std::uint64_t frame_hash;  // the frame as it stood when the DAC changed
};

inline std::uint64_t hash_bytes(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

class RecordingVga : public platform::Vga {
 public:
  int retraces = 0;
  std::vector<DacLoad> loads;
  std::array<std::uint8_t, platform::kFrameBytes> frame{};

  const platform::Palette& dac() const { return loads.back().palette; }

  void load_dac(const platform::Palette& palette) override {
    loads.push_back({palette, retraces, hash_bytes(frame)});
  }
  void wait_retrace() override { ++retraces; }
  platform::FrameBuffer frame_buffer() override { return platform::FrameBuffer(frame); }
};

}  // namespace effects_test
