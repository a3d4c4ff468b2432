#include "effects/palette.h"

#include <algorithm>

namespace effects {
namespace {

constexpr int kFadeSteps = 63;  // enough for any level 0..63 to reach its goal

}  // namespace

void clear_and_set_palette(platform::Machine& machine, PaletteState& state) {
  // Fill first: the old DAC may still show something, and colour 0 is black in
  // the palette that follows.
  std::ranges::fill(machine.frame_buffer(), std::uint8_t{0});
  set_palette(machine, state);
}

void set_palette(platform::Machine& machine, PaletteState& state) {
  machine.load_dac(*state.target_palette);
  state.work_palette = *state.target_palette;
}

void black_palette(platform::Machine& machine, PaletteState& state) {
  state.work_palette.fill(0);
  machine.load_dac(state.work_palette);
}

void fade_out(platform::Machine& machine, PaletteState& state) {
  // Always all steps, even from black, so the fade's length never varies.
  for (int step = 0; step < kFadeSteps; ++step) {
    machine.wait_retrace();
    for (auto& level : state.work_palette) {
      if (level != 0) --level;
    }
    machine.load_dac(state.work_palette);
  }
}

void fade_in(platform::Machine& machine, PaletteState& state) {
  // Meant to start from black: every level climbs one a step until it meets
  // its target, so hues shift on the way up as the low components stop first.
  const platform::Palette& target = *state.target_palette;
  for (int step = 0; step < kFadeSteps; ++step) {
    machine.wait_retrace();
    machine.wait_retrace();
    for (std::size_t i = 0; i < state.work_palette.size(); ++i) {
      if (state.work_palette[i] != target[i]) ++state.work_palette[i];
    }
    machine.load_dac(state.work_palette);
  }
}

}  // namespace effects
