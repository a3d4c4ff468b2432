#pragma once

#include <array>
#include <cstdint>

#include "assets/stars.h"
#include "platform/machine.h"

namespace effects {

using StarWords = std::array<std::int16_t, assets::kStarCount>;

// The star table: parallel arrays, star i is word i of each. A fresh Starfield
// holds the built-in start values.
struct Starfield {
  StarWords star_x = assets::star_start_x;
  StarWords star_y = assets::star_start_y;
  StarWords star_colour = assets::star_start_colour;
  StarWords star_z = filled(256);
  StarWords star_screen_x{};
  StarWords star_screen_y{};
  StarWords star_home_x{};
  StarWords star_home_y{};

  static constexpr StarWords filled(std::int16_t v) {
    StarWords w{};
    w.fill(v);
    return w;
  }
};

void stars_init(Starfield& s);
void stars_step(Starfield& s, platform::FrameBuffer frame);
void stars_erase(const Starfield& s, platform::FrameBuffer frame);
void stars_draw(Starfield& s, platform::FrameBuffer frame);

// Star i's screen position at its current depth, into star_screen_x/y.
void project_star(Starfield& s, std::size_t i);
// Whether a screen position shows a star: row 0 and column 0 never do.
bool star_on_screen(std::int16_t screen_x, std::int16_t screen_y);

}  // namespace effects
