#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace assets {

inline constexpr std::size_t kStarCount = 90;

// Each star's position in space; the depth starts at 256 for all.
extern const std::array<std::int16_t, kStarCount> star_start_x;
extern const std::array<std::int16_t, kStarCount> star_start_y;
extern const std::array<std::int16_t, kStarCount> star_start_colour;

}  // namespace assets
