/*
 * Turns the two kinds of VGA screen into RGBA bytes in a buffer the caller provides. Graphics
 * pixels go through a colour table built from the DAC on each call, while text cells are drawn
 * from the font with colours from their attribute byte. Nothing is kept between calls, so each one
 * redraws the whole picture.
 */
#include "platform/web/render.h"

#include <array>
#include <cstring>

#include "platform/web/font.h"

namespace platform::web {

namespace {

// The VGA's text palette: the CGA colours, brown for 6.
constexpr std::array<std::uint32_t, 16> kTextColours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Scan lines of the underline cursor in a 16-line cell.
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;

// Writes the bytes in the order red, green, blue, alpha, whatever the machine's byte order:
// 0xAA5500 becomes AA 55 00 FF.
void put(std::uint8_t* p, std::uint32_t rgb) {
  p[0] = static_cast<std::uint8_t>(rgb >> 16);
  p[1] = static_cast<std::uint8_t>(rgb >> 8);
  p[2] = static_cast<std::uint8_t>(rgb);
  p[3] = 255;
}

}  // namespace

void render_graphics(std::span<const std::uint8_t, kFrameBytes> frame, const Palette& dac,
                     std::uint8_t* rgba) {
  // Each colour's four bytes ready, so a pixel is one 4-byte copy.
  std::array<std::array<std::uint8_t, 4>, 256> colours;
  for (std::size_t i = 0; i < 256; ++i) {
    for (std::size_t c = 0; c < 3; ++c) colours[i][c] = dac_level_8bit(dac[i * 3 + c]);
    colours[i][3] = 255;
  }
  // Pixel i fills bytes i * 4 to i * 4 + 3, so `rgba` needs room for kFrameBytes * 4.
  for (std::size_t i = 0; i < kFrameBytes; ++i)
    std::memcpy(rgba + i * 4, colours[frame[i]].data(), 4);
}

void render_text(const pc::TextMode& text, std::uint8_t* rgba) {
  for (int row = 0; row < kTextRows; ++row) {
    for (int column = 0; column < kTextColumns; ++column) {
      std::size_t cell =
          static_cast<std::size_t>(row) * kTextRowBytes + static_cast<std::size_t>(column) * 2;
      std::uint8_t character = text.cells[cell];
      std::uint8_t attribute = text.cells[cell + 1];
      std::uint32_t fg = kTextColours[attribute & 15];
      // All four high bits choose the background, so bit 7 gives a bright colour and not blinking:
      // 0x9F is white on 0x5555FF.
      std::uint32_t bg = kTextColours[attribute >> 4];
      bool cursor = text.cursor_visible && row == text.cursor_row && column == text.cursor_column;
      for (int line = 0; line < kGlyphHeight; ++line) {
        std::uint8_t bits = kFont[static_cast<std::size_t>(character) * kGlyphHeight +
                                  static_cast<std::size_t>(line)];
        // Setting every bit draws the line in the cell's foreground colour, over whatever the
        // glyph had there.
        if (cursor && line >= kCursorFirstLine && line <= kCursorLastLine) bits = 0xFF;
        std::uint8_t* p = rgba + (static_cast<std::size_t>(row * kGlyphHeight + line) * kTextWidth +
                                  static_cast<std::size_t>(column * kGlyphWidth)) *
                                     4;
        for (int x = 0; x < kGlyphWidth; ++x) put(p + x * 4, (bits & (0x80 >> x)) ? fg : bg);
      }
    }
  }
}

}  // namespace platform::web
