#pragma once

// Mode 13h on a modern screen: the DAC's 6-bit levels as 8-bit colour, and the
// 320x200 picture scaled by nearest neighbour into a window with the 4:3
// shape of a VGA monitor (each pixel 1.2 times as tall as wide), centred with
// black bars.

#include <array>
#include <cstdint>

#include "platform/machine.h"

namespace platform::native::sdl {

// The largest window side the picture is drawn for: beyond any display made,
// and a bound on what a window that is resized without limits can cost.
inline constexpr int kMaxSide = 8192;

// The 256 entries as 0xFFRRGGBB.
std::array<std::uint32_t, 256> dac_colours(const Palette& dac);

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};

// The largest 4:3 rectangle centred in a width x height window.
Rect letterbox(int width, int height);

// A width x height image of 32-bit pixels; pitch in pixels.
struct Image {
  std::uint32_t* pixels;
  int pitch;
  int width, height;
};

// Draws the frame through a colour table into an image by nearest neighbour:
// window pixel x of the box shows source column x * 320 / box width, and the
// same for rows. Source column c covers box columns [column_[c],
// column_[c + 1]), precomputed once per size, so each source pixel is looked
// up once and written as a run, and each source row is scaled once and copied
// to the other window rows it covers.
class FrameScaler {
 public:
  // Sizes above kMaxSide are drawn as kMaxSide.
  void set_size(int width, int height);
  int width() const { return width_; }
  int height() const { return height_; }
  const Rect& box() const { return box_; }

  // The whole image: the picture in the box, `black` around it.
  void draw_all(const std::uint8_t* frame, const std::array<std::uint32_t, 256>& colours,
                const Image& image, std::uint32_t black) const;
  // Only the part of the picture from the source rectangle `source` (in
  // 320x200 pixels); returns the window rectangle it covered (may be empty).
  Rect draw(const std::uint8_t* frame, const std::array<std::uint32_t, 256>& colours,
            const Image& image, const Rect& source) const;
  // The window rectangle that source rectangle covers.
  Rect covers(const Rect& source) const;

 private:
  int width_ = 0, height_ = 0;
  Rect box_{0, 0, 0, 0};
  int run_ = 0;         // box width / 320: every column run is run_ or run_ + 1 wide
  bool exact_ = false;  // all runs are run_ wide
  std::array<int, kScreenWidth + 1> column_{};
  std::array<int, kScreenHeight + 1> row_{};
};

}  // namespace platform::native::sdl
