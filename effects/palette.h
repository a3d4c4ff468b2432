#pragma once

#include "assets/art.h"
#include "platform/machine.h"

namespace effects {

// What the DAC shows; after every operation here the DAC holds exactly this.
struct PaletteState {
  platform::Palette work_palette{};
  // The colours the fades head for and set_palette sends; the built-in
  // palette unless a test puts its own here.
  const platform::Palette* target_palette = &assets::target_palette;
};

void clear_and_set_palette(platform::Vga& vga, PaletteState& state);
void set_palette(platform::Vga& vga, PaletteState& state);
void black_palette(platform::Vga& vga, PaletteState& state);
void fade_out(platform::Vga& vga, PaletteState& state);  // 63 retraces
void fade_in(platform::Vga& vga, PaletteState& state);   // 126 retraces

}  // namespace effects
