#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/machine.h"

namespace effects_test {

// A target palette with black at 0, every level 0..63 somewhere, and the two
// entries the fade figures are about: 12 = (63, 21, 21) and 15 = (63, 63, 63).
inline platform::Palette fixture_target() {
  platform::Palette p{};
  for (std::size_t i = 3; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>((i * 37) % 64);
  const std::array<std::uint8_t, 6> fixed{63, 21, 21, 63, 63, 63};
  std::copy_n(fixed.begin(), 3, p.begin() + 12 * 3);
  std::copy_n(fixed.begin() + 3, 3, p.begin() + 15 * 3);
  return p;
}

// A frame with no two neighbouring bytes alike, as a stand-in for "whatever
// was on the screen".
template <typename Frame>
void fill_pattern(Frame& frame) {
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 13 + 1);
}

}  // namespace effects_test
