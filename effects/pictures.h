#pragma once

#include "effects/palette.h"
#include "platform/machine.h"

namespace effects {

// The title sequence: 339 retraces, ends with the screen black.
void show_title(platform::Machine& machine, PaletteState& palette);
// The menu picture at once, in full colour.
void show_menu_picture(platform::Machine& machine, PaletteState& palette);

}  // namespace effects
