/*
 * Draws a frame into the image, whole after a size change or when the damage tracker calls for it,
 * otherwise one changed source rectangle at a time, and collects the window rectangles touched.
 */
#include "platform/native/sdl/surface_presenter.h"

namespace platform::native::sdl {

// The returned list is the presenter's own and is overwritten by the next call.
const std::vector<Rect>& SurfacePresenter::present(const std::uint8_t* frame, const Palette& dac,
                                                   const std::array<std::uint32_t, 256>& colours,
                                                   std::uint32_t black, const Image& image) {
  updated_.clear();
  if (image.width != width_ || image.height != height_) {
    width_ = image.width;
    height_ = image.height;
    scaler_.set_size(width_, height_);
    damage_.invalidate();
  }
  if (damage_.update(frame, dac, changed_)) {
    scaler_.draw_all(frame, colours, image, black);
    updated_.push_back({0, 0, scaler_.width(), scaler_.height()});
    return updated_;
  }
  for (const Rect& source : changed_) {
    Rect r = scaler_.draw(frame, colours, image, source);
    if (r.w > 0 && r.h > 0) updated_.push_back(r);
  }
  return updated_;
}

}  // namespace platform::native::sdl
