#pragma once

// What changed between two presented frames, as source rectangles to redraw.
// A DAC change recolours every pixel, so it counts as everything.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/machine.h"
#include "platform/native/sdl/scaler.h"

namespace platform::native::sdl {

// How changes are grouped: whole rows, the changed stretch of each row
// (stretches of neighbouring rows merged where that covers little more), or
// 8x8 tiles (runs of changed tiles in a tile row merged).
enum class DamageShape { kRows, kSpans, kTiles };

class FrameDamage {
 public:
  explicit FrameDamage(DamageShape shape = DamageShape::kSpans) : shape_(shape) {}

  // Compares with the frame and DAC of the last call and keeps these. True
  // when everything must be drawn (the first call, a DAC change, after
  // invalidate(), or when the changes cover most of the frame); otherwise
  // `changed` holds the rectangles to redraw, none when nothing changed.
  bool update(const std::uint8_t* frame, const Palette& dac, std::vector<Rect>& changed);
  void invalidate() { valid_ = false; }
  DamageShape shape() const { return shape_; }

 private:
  void spans(const std::uint8_t* frame, std::vector<Rect>& changed) const;
  void tiles(const std::uint8_t* frame, std::vector<Rect>& changed) const;

  DamageShape shape_;
  bool valid_ = false;
  std::array<std::uint8_t, kFrameBytes> last_{};
  Palette dac_{};
};

}  // namespace platform::native::sdl
