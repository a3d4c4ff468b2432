#include "effects/pictures.h"

#include <algorithm>

#include "assets/art.h"

namespace effects {
namespace {

constexpr int kTitleHoldRetraces = 150;

void show_picture(platform::Vga& vga, const assets::Picture& picture) {
  std::copy(picture.begin(), picture.end(), vga.frame_buffer().begin());
}

}  // namespace

void show_title(platform::Vga& vga, PaletteState& palette) {
  clear_and_set_palette(vga, palette);
  black_palette(vga, palette);
  // Copied while every colour is black, so it only shows as the fade brings it up.
  show_picture(vga, assets::title_picture);
  fade_in(vga, palette);
  for (int i = 0; i < kTitleHoldRetraces; ++i) vga.wait_retrace();
  fade_out(vga, palette);
}

void show_menu_picture(platform::Vga& vga, PaletteState& palette) {
  // The clear wipes the title while the DAC is still black; the picture then
  // comes up at once in full colour.
  clear_and_set_palette(vga, palette);
  show_picture(vga, assets::menu_picture);
}

}  // namespace effects
