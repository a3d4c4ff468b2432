#pragma once

// Drawing mode 13h into a window's own pixels by the CPU: only what changed
// since the last present is scaled, and only the window rectangles it covers
// need to go to the display. No SDL here, so tests can compare it with a whole
// redraw pixel for pixel.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/machine.h"
#include "platform/native/sdl/frame_damage.h"
#include "platform/native/sdl/scaler.h"

namespace platform::native::sdl {

class SurfacePresenter {
 public:
  explicit SurfacePresenter(DamageShape shape = DamageShape::kSpans) : damage_(shape) {}

  // Brings `image` (which keeps what this presenter drew into it last time,
  // unless redraw_all() says otherwise) to the frame through `colours` (the
  // DAC in the image's pixel format), `black` around the picture. Returns the
  // window rectangles that changed, none when nothing did.
  const std::vector<Rect>& present(const std::uint8_t* frame, const Palette& dac,
                                   const std::array<std::uint32_t, 256>& colours,
                                   std::uint32_t black, const Image& image);
  // The image is new or its pixels were lost: the next present draws it all.
  void redraw_all() { damage_.invalidate(); }
  const FrameScaler& scaler() const { return scaler_; }

 private:
  FrameDamage damage_;
  FrameScaler scaler_;
  int width_ = -1, height_ = -1;
  std::vector<Rect> changed_, updated_;
};

}  // namespace platform::native::sdl
