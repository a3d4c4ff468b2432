#include "effects/starfield.h"

namespace effects {
namespace {

constexpr std::int16_t kVanishX = 150;  // not the middle column 160
constexpr std::int16_t kVanishY = 100;
constexpr std::int16_t kStartDepth = 256;
constexpr std::int16_t kDepthStep = 3;  // 256 = 3k + 1, so the depth skips 0

// Signed 16 x 16 -> 32 product, divided with truncation toward zero (as the
// 386's IDIV does) and kept to 16 bits.
std::int16_t scale(std::int16_t v, std::int16_t z) {
  const std::int32_t product = static_cast<std::int32_t>(v) * 256;
  return static_cast<std::int16_t>(product / z);
}

std::size_t pixel_of(const Starfield& s, std::size_t i) {
  return static_cast<std::size_t>(s.star_screen_y[i]) * platform::kScreenWidth +
         static_cast<std::size_t>(s.star_screen_x[i]);
}

}  // namespace

bool star_on_screen(std::int16_t screen_x, std::int16_t screen_y) {
  return screen_y >= 1 && screen_y <= platform::kScreenHeight - 1 && screen_x >= 1 &&
         screen_x <= platform::kScreenWidth - 1;
}

void project_star(Starfield& s, std::size_t i) {
  s.star_screen_x[i] = static_cast<std::int16_t>(scale(s.star_x[i], s.star_z[i]) + kVanishX);
  s.star_screen_y[i] = static_cast<std::int16_t>(scale(s.star_y[i], s.star_z[i]) + kVanishY);
}

void stars_init(Starfield& s) {
  s.star_home_x = s.star_x;
  s.star_home_y = s.star_y;
  for (std::size_t i = 0; i < s.star_x.size(); ++i) project_star(s, i);
}

void stars_step(Starfield& s, platform::FrameBuffer frame) {
  stars_erase(s, frame);
  for (std::size_t i = 0; i < s.star_x.size(); ++i) {
    if (s.star_z[i] < 1) {
      // Retired last frame (or went past depth 1): a new flight from home.
      s.star_x[i] = s.star_home_x[i];
      s.star_y[i] = s.star_home_y[i];
      s.star_z[i] = kStartDepth;
    } else {
      s.star_z[i] = static_cast<std::int16_t>(s.star_z[i] - kDepthStep);
    }
    project_star(s, i);
  }
  stars_draw(s, frame);
}

void stars_erase(const Starfield& s, platform::FrameBuffer frame) {
  // Clears any star colour at the last positions, whoever drew it: a picture
  // pixel of colours 253-255 on a star's path would be lost, so the art keeps
  // them off every path.
  for (std::size_t i = 0; i < s.star_x.size(); ++i) {
    if (!star_on_screen(s.star_screen_x[i], s.star_screen_y[i])) continue;
    std::uint8_t& pixel = frame[pixel_of(s, i)];
    if (pixel >= 253) pixel = 0;
  }
}

void stars_draw(Starfield& s, platform::FrameBuffer frame) {
  for (std::size_t i = 0; i < s.star_x.size(); ++i) {
    if (!star_on_screen(s.star_screen_x[i], s.star_screen_y[i])) {
      s.star_z[i] = 0;  // retired: the next step starts a new flight
      continue;
    }
    // Only on background: the picture and the letters hide the star, which
    // stays in flight all the same.
    std::uint8_t& pixel = frame[pixel_of(s, i)];
    if (pixel == 0) pixel = static_cast<std::uint8_t>(s.star_colour[i] & 0xFF);
  }
}

}  // namespace effects
