#pragma once

#include "effects/palette.h"
#include "platform/machine.h"

namespace effects {

// The title sequence: 339 retraces, ends with the screen black.
void show_title(platform::Vga& vga, PaletteState& palette);
// The menu picture at once, in full colour.
void show_menu_picture(platform::Vga& vga, PaletteState& palette);

}  // namespace effects
