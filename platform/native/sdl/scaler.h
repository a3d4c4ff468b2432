#pragma once

// Mode 13h on a modern screen: the DAC's 6-bit levels as 8-bit colour, and the
// 320x200 picture scaled by nearest neighbour into a window with the 4:3
// shape of a VGA monitor (each pixel 1.2 times as tall as wide), centred with
// black bars.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/machine.h"

namespace platform::native::sdl {

// DAC level 0..63 as 0..255 (63 gives 255).
constexpr std::uint8_t expand_dac_level(std::uint8_t level) {
  level &= 0x3F;
  return static_cast<std::uint8_t>((level << 2) | (level >> 4));
}

// The 256 entries as 0xFFRRGGBB.
std::array<std::uint32_t, 256> dac_colours(const Palette& dac);

struct Rect {
  int x, y, w, h;
};

// The largest 4:3 rectangle centred in a width x height window.
Rect letterbox(int width, int height);

// Fills a width x height image of 32-bit pixels (pitch in pixels): the frame
// through `colours` inside letterbox(), black around it. Keeps the column map
// of the last size it drew.
class FrameScaler {
 public:
  void draw(const std::uint8_t* frame, const std::array<std::uint32_t, 256>& colours,
            std::uint32_t* pixels, int pitch, int width, int height, std::uint32_t black);

 private:
  std::vector<int> source_x_;
};

}  // namespace platform::native::sdl
