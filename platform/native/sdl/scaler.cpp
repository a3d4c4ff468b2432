#include "platform/native/sdl/scaler.h"

#include <algorithm>
#include <cstring>

namespace platform::native::sdl {

namespace {

// Four pixels in one store (SSE2, NEON or plain words, as the target has).
using Pixels4 = std::uint32_t __attribute__((vector_size(16)));

// Writes one box row: source columns [x0, x1) of `src` through `colours`,
// column c starting at line + column[c]. While the row has room after a run,
// the run is written as K whole 4-pixel stores (4K >= the widest run) and the
// next run overwrites the excess; the last runs are written exactly.
template <int K>
void scale_row(const std::uint8_t* src, const std::array<std::uint32_t, 256>& colours,
               const int* column, int x0, int x1, std::uint32_t* line) {
  int x = x0;
  const int end = column[x1];
  for (; K > 0 && x < x1 && column[x] + 4 * K <= end; ++x) {
    Pixels4 v = Pixels4{} + colours[src[x]];
    std::uint32_t* d = line + column[x];
    for (int k = 0; k < K; ++k) std::memcpy(d + 4 * k, &v, sizeof v);
  }
  for (; x < x1; ++x) std::fill(line + column[x], line + column[x + 1], colours[src[x]]);
}

using RowScaler = void (*)(const std::uint8_t*, const std::array<std::uint32_t, 256>&, const int*,
                           int, int, std::uint32_t*);

// Runs at most 4K pixels wide take K stores; wider ones (more than 28 times
// 320) are filled as they are.
RowScaler row_scaler(int widest_run) {
  switch ((widest_run + 3) / 4) {
    case 0:
    case 1:
      return scale_row<1>;
    case 2:
      return scale_row<2>;
    case 3:
      return scale_row<3>;
    case 4:
      return scale_row<4>;
    case 5:
      return scale_row<5>;
    case 6:
      return scale_row<6>;
    case 7:
      return scale_row<7>;
    default:
      return scale_row<0>;
  }
}

}  // namespace

std::array<std::uint32_t, 256> dac_colours(const Palette& dac) {
  std::array<std::uint32_t, 256> out{};
  for (int i = 0; i < 256; ++i) {
    out[i] = 0xFF000000u | static_cast<std::uint32_t>(dac_level_8bit(dac[i * 3])) << 16 |
             static_cast<std::uint32_t>(dac_level_8bit(dac[i * 3 + 1])) << 8 |
             dac_level_8bit(dac[i * 3 + 2]);
  }
  return out;
}

Rect letterbox(int width, int height) {
  if (width <= 0 || height <= 0) return {0, 0, 0, 0};
  int w = width, h = height;
  if (static_cast<long>(width) * 3 > static_cast<long>(height) * 4) {
    w = std::max(1, height * 4 / 3);
  } else {
    h = std::max(1, width * 3 / 4);
  }
  return {(width - w) / 2, (height - h) / 2, w, h};
}

void FrameScaler::set_size(int width, int height) {
  width = std::clamp(width, 0, kMaxSide);
  height = std::clamp(height, 0, kMaxSide);
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  box_ = letterbox(width, height);
  // Box column x shows source column x * 320 / w, so source column c starts
  // at the first x with x * 320 >= c * w.
  for (int c = 0; c <= kScreenWidth; ++c)
    column_[c] = (c * box_.w + kScreenWidth - 1) / kScreenWidth;
  for (int r = 0; r <= kScreenHeight; ++r)
    row_[r] = (r * box_.h + kScreenHeight - 1) / kScreenHeight;
  run_ = box_.w / kScreenWidth;
  exact_ = box_.w % kScreenWidth == 0;
}

Rect FrameScaler::covers(const Rect& s) const {
  int x0 = std::clamp(s.x, 0, kScreenWidth), x1 = std::clamp(s.x + s.w, x0, kScreenWidth);
  int y0 = std::clamp(s.y, 0, kScreenHeight), y1 = std::clamp(s.y + s.h, y0, kScreenHeight);
  return {box_.x + column_[x0], box_.y + row_[y0], column_[x1] - column_[x0], row_[y1] - row_[y0]};
}

Rect FrameScaler::draw(const std::uint8_t* frame, const std::array<std::uint32_t, 256>& colours,
                       const Image& image, const Rect& source) const {
  Rect out = covers(source);
  if (out.w <= 0 || out.h <= 0) return out;
  int x0 = std::clamp(source.x, 0, kScreenWidth),
      x1 = std::clamp(source.x + source.w, x0, kScreenWidth);
  int y0 = std::clamp(source.y, 0, kScreenHeight),
      y1 = std::clamp(source.y + source.h, y0, kScreenHeight);
  RowScaler scale = row_scaler(exact_ ? run_ : run_ + 1);
  std::uint32_t* origin = image.pixels + static_cast<std::ptrdiff_t>(box_.y) * image.pitch + box_.x;
  const std::size_t bytes = static_cast<std::size_t>(out.w) * sizeof(std::uint32_t);
  for (int sy = y0; sy < y1; ++sy) {
    if (row_[sy] == row_[sy + 1]) continue;  // a source row no window row shows
    std::uint32_t* first = origin + static_cast<std::ptrdiff_t>(row_[sy]) * image.pitch;
    scale(frame + sy * kScreenWidth, colours, column_.data(), x0, x1, first);
    // Window rows from the same source row are copies of the first.
    for (int y = row_[sy] + 1; y < row_[sy + 1]; ++y)
      std::memcpy(origin + static_cast<std::ptrdiff_t>(y) * image.pitch + column_[x0],
                  first + column_[x0], bytes);
  }
  return out;
}

void FrameScaler::draw_all(const std::uint8_t* frame, const std::array<std::uint32_t, 256>& colours,
                           const Image& image, std::uint32_t black) const {
  const Rect& b = box_;
  auto line = [&](int y) { return image.pixels + static_cast<std::ptrdiff_t>(y) * image.pitch; };
  for (int y = 0; y < b.y; ++y) std::fill_n(line(y), width_, black);
  for (int y = b.y + b.h; y < height_; ++y) std::fill_n(line(y), width_, black);
  for (int y = b.y; y < b.y + b.h; ++y) {
    std::fill_n(line(y), b.x, black);
    std::fill_n(line(y) + b.x + b.w, width_ - b.x - b.w, black);
  }
  draw(frame, colours, image, {0, 0, kScreenWidth, kScreenHeight});
}

}  // namespace platform::native::sdl
