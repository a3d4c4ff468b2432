// Stand-in art until the real pictures, font and message are converted.
#include "assets/art.h"

namespace assets {

const platform::Palette target_palette = [] {
  platform::Palette p{};
  p[253 * 3] = p[253 * 3 + 1] = p[253 * 3 + 2] = 63;
  return p;
}();
const Picture title_picture{};
const Picture menu_picture{};
const std::array<std::uint8_t, kGlyphCount * kGlyphBytes> font{};
const std::array<std::uint8_t, kScrollTextLength> scroll_text = [] {
  std::array<std::uint8_t, kScrollTextLength> t{};
  t.fill(' ');
  return t;
}();

}  // namespace assets
