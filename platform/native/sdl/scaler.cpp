#include "platform/native/sdl/scaler.h"

#include <algorithm>
#include <cstring>

namespace platform::native::sdl {

std::array<std::uint32_t, 256> dac_colours(const Palette& dac) {
  std::array<std::uint32_t, 256> out{};
  for (int i = 0; i < 256; ++i) {
    out[i] = 0xFF000000u | static_cast<std::uint32_t>(expand_dac_level(dac[i * 3])) << 16 |
             static_cast<std::uint32_t>(expand_dac_level(dac[i * 3 + 1])) << 8 |
             expand_dac_level(dac[i * 3 + 2]);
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

void FrameScaler::draw(const std::uint8_t* frame, const std::array<std::uint32_t, 256>& colours,
                       std::uint32_t* pixels, int pitch, int width, int height,
                       std::uint32_t black) {
  Rect r = letterbox(width, height);
  for (int y = 0; y < r.y; ++y) std::fill_n(pixels + y * pitch, width, black);
  for (int y = r.y + r.h; y < height; ++y) std::fill_n(pixels + y * pitch, width, black);
  if (r.w == 0) return;
  if (source_x_.size() != static_cast<std::size_t>(r.w)) {
    source_x_.resize(static_cast<std::size_t>(r.w));
    for (int x = 0; x < r.w; ++x) source_x_[x] = x * kScreenWidth / r.w;
  }
  int previous_source = -1;
  const std::uint32_t* previous_line = nullptr;
  for (int y = 0; y < r.h; ++y) {
    std::uint32_t* line = pixels + (r.y + y) * pitch;
    std::fill_n(line, r.x, black);
    std::fill_n(line + r.x + r.w, width - r.x - r.w, black);
    int sy = y * kScreenHeight / r.h;
    if (sy == previous_source) {
      // Rows that come from the same source row are copies of the first.
      std::memcpy(line + r.x, previous_line + r.x, static_cast<std::size_t>(r.w) * 4);
      continue;
    }
    const std::uint8_t* src = frame + sy * kScreenWidth;
    for (int x = 0; x < r.w; ++x) line[r.x + x] = colours[src[source_x_[x]]];
    previous_source = sy;
    previous_line = line;
  }
}

}  // namespace platform::native::sdl
