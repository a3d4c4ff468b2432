// Placeholder effects that keep the frame loop's timing.
#include "effects/palette.h"
#include "effects/pictures.h"
#include "effects/scroller.h"
#include "effects/starfield.h"

namespace effects {

// The palette calls without a wait leave both the DAC and the state as they were.
void clear_and_set_palette(platform::Machine&, PaletteState&) {}
void set_palette(platform::Machine&, PaletteState&) {}
void black_palette(platform::Machine&, PaletteState&) {}
// One retrace for each of the 63 fade steps.
void fade_out(platform::Machine& m, PaletteState&) {
  for (int i = 0; i < 63; ++i) m.wait_retrace();
}
// Two retraces a step: 63 * 2 = 126.
void fade_in(platform::Machine& m, PaletteState&) {
  for (int i = 0; i < 126; ++i) m.wait_retrace();
}
// Fade in, hold and fade out together: 126 + 150 + 63 = 339.
void show_title(platform::Machine& m, PaletteState&) {
  for (int i = 0; i < 339; ++i) m.wait_retrace();
}
void show_menu_picture(platform::Machine&, PaletteState&) {}
void scroll_reset(Scroller&) {}
// The frame loop waits for the retrace itself, so an empty step does not change its pace.
void scroll_step(Scroller&, platform::FrameBuffer) {}
void blit_strip(const Scroller&, platform::FrameBuffer) {}
void shift_strip(Scroller&) {}
void draw_glyph_column(Scroller&) {}
void stars_init(Starfield&) {}
void stars_step(Starfield&, platform::FrameBuffer) {}
void stars_erase(const Starfield&, platform::FrameBuffer) {}
void stars_draw(Starfield&, platform::FrameBuffer) {}

}  // namespace effects
