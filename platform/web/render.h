#pragma once

// What the VGA puts on the screen, as RGBA pixels for a canvas: mode 13h
// through the DAC, and text mode cell by cell in the 8x16 font.

#include <cstdint>
#include <span>

#include "platform/machine.h"
#include "platform/pc/text_mode.h"

namespace platform::web {

inline constexpr int kTextWidth = kTextColumns * 8;  // 640
inline constexpr int kTextHeight = kTextRows * 16;   // 400
inline constexpr std::size_t kRgbaBytes = std::size_t{kTextWidth} * kTextHeight * 4;

// 320x200 pixels; each DAC level 0..63 widened to 0..255 as (v << 2) | (v >> 4).
void render_graphics(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& dac,
                     std::uint8_t* rgba);

// 640x400 pixels in the 16 text colours; the cursor, when shown, is the
// underline of its cell.
void render_text(const pc::TextMode& text, std::uint8_t* rgba);

}  // namespace platform::web
