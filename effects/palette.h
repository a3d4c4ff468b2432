#pragma once

#include "platform/machine.h"

namespace effects {

// What the DAC shows; after every operation here the DAC holds exactly this.
struct PaletteState {
  platform::Palette work_palette{};
};

void clear_and_set_palette(platform::Machine& machine, PaletteState& state);
void set_palette(platform::Machine& machine, PaletteState& state);
void black_palette(platform::Machine& machine, PaletteState& state);
void fade_out(platform::Machine& machine, PaletteState& state);  // 63 retraces
void fade_in(platform::Machine& machine, PaletteState& state);   // 126 retraces

}  // namespace effects
