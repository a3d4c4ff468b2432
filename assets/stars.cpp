#include "assets/stars.h"

namespace assets {

// Placeholder until the star table is entered.
const std::array<std::int16_t, kStarCount> star_start_x{};
const std::array<std::int16_t, kStarCount> star_start_y{};
const std::array<std::int16_t, kStarCount> star_start_colour{};

}  // namespace assets
