#pragma once

// The tunes as the menu picture names them (tools/art/draw_menu.py paints the
// same names): the window title says which one plays.

#include <array>
#include <string_view>

#include "assets/screens.h"

namespace assets {

inline constexpr std::array<std::string_view, kTuneCount> tune_titles = {
    "Cosmic Drift", "Neon Horizon", "Midnight Circuit", "Crystal Caverns", "Beyond the Starlight"};

}  // namespace assets
