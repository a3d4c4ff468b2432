#include "effects/palette.h"

#include <algorithm>

namespace effects {
namespace {

constexpr int kFadeSteps = 63;  // enough for any level 0..63 to reach its goal

}  // namespace

void clear_and_set_palette(platform::Vga& vga, PaletteState& state) {
  // Fill first: the old DAC may still show something, and colour 0 is black in
  // the palette that follows.
  platform::FrameBuffer frame = vga.frame_buffer();
  std::fill(frame.begin(), frame.end(), std::uint8_t{0});
  set_palette(vga, state);
}

void set_palette(platform::Vga& vga, PaletteState& state) {
  vga.load_dac(*state.target_palette);
  state.work_palette = *state.target_palette;
}

void black_palette(platform::Vga& vga, PaletteState& state) {
  state.work_palette.fill(0);
  vga.load_dac(state.work_palette);
}

void fade_out(platform::Vga& vga, PaletteState& state) {
  // Always all steps, even from black, so the fade's length never varies.
  for (int step = 0; step < kFadeSteps; ++step) {
    vga.wait_retrace();
    for (auto& level : state.work_palette) {
      if (level != 0) --level;
    }
    vga.load_dac(state.work_palette);
  }
}

void fade_in(platform::Vga& vga, PaletteState& state) {
  // Meant to start from black: every level climbs one a step until it meets
  // its target, so hues shift on the way up as the low components stop first.
  const platform::Palette& target = *state.target_palette;
  for (int step = 0; step < kFadeSteps; ++step) {
    vga.wait_retrace();
    vga.wait_retrace();
    for (std::size_t i = 0; i < state.work_palette.size(); ++i) {
      if (state.work_palette[i] != target[i]) ++state.work_palette[i];
    }
    vga.load_dac(state.work_palette);
  }
}

}  // namespace effects
