#include "effects/pictures.h"

#include <algorithm>

#include "assets/art.h"

namespace effects {
namespace {

constexpr int kTitleHoldRetraces = 150;

void show_picture(platform::Machine& machine, const assets::Picture& picture) {
  std::ranges::copy(picture, machine.frame_buffer().begin());
}

}  // namespace

void show_title(platform::Machine& machine, PaletteState& palette) {
  clear_and_set_palette(machine, palette);
  black_palette(machine, palette);
  // Copied while every colour is black, so it only shows as the fade brings it up.
  show_picture(machine, assets::title_picture);
  fade_in(machine, palette);
  for (int i = 0; i < kTitleHoldRetraces; ++i) machine.wait_retrace();
  fade_out(machine, palette);
}

void show_menu_picture(platform::Machine& machine, PaletteState& palette) {
  // The clear wipes the title while the DAC is still black; the picture then
  // comes up at once in full colour.
  clear_and_set_palette(machine, palette);
  show_picture(machine, assets::menu_picture);
}

}  // namespace effects
