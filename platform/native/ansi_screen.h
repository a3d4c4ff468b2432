#pragma once

// Shows the text mode on a terminal. AnsiScreen turns the 80x25 cells into
// escape sequences, redrawing only the rows that changed since the terminal
// last saw them; plain_text gives the screen as lines without escapes for
// output that is not a terminal.

#include <array>
#include <cstdint>
#include <string>

#include "platform/machine.h"
#include "platform/pc/text_mode.h"

namespace platform::native {

// kNone: the screen's layout and cursor, but no colours (NO_COLOR).
enum class ColourDepth { kNone, kAnsi16, kTrueColour };
// What the characters are written in: UTF-8, or ASCII stand-ins (box drawing
// as - | +, blocks and shades as #, anything else outside ASCII as ?).
enum class Charset { kUtf8, kAscii };

// The sixteen text colours of the VGA as 0xRRGGBB.
extern const std::array<std::uint32_t, 16> kVgaTextColours;

class AnsiScreen {
 public:
  explicit AnsiScreen(ColourDepth depth, Charset charset = Charset::kUtf8)
      : depth_(depth), charset_(charset) {}

  // Clears the terminal and homes its cursor; afterwards the terminal holds the
  // blank mode-3 screen (spaces in light grey on black).
  std::string clear();
  // What brings the terminal (columns x rows, clipped to it) from what it shows
  // to `text`: changed rows, then the cursor's place and visibility. The first
  // call, and any call after the terminal changed size, clears it first.
  std::string update(const pc::TextMode& text, int columns, int rows);
  // Moves the cursor to the start of the line below the last row with
  // something on it (used when the program ends without its own last screen).
  std::string park_cursor(const pc::TextMode& text) const;
  // Forgets what the terminal shows, so the next update draws it all again
  // (after the terminal was someone else's for a while).
  void forget();

 private:
  void append_row(std::string& out, const pc::TextMode& text, int row, int columns) const;
  void append_attribute(std::string& out, std::uint8_t attribute) const;

  ColourDepth depth_;
  Charset charset_;
  bool cleared_ = false;
  int columns_ = 0, rows_ = 0;
  std::array<std::uint8_t, kTextBytes> shown_{};
  int cursor_row_ = -1, cursor_column_ = -1;
  int cursor_visible_ = -1;  // -1: unknown
};

// The screen as UTF-8 lines, without escapes: every row down to the last one
// with something on it, or to the cursor's line if that lies lower.
std::string plain_text(const pc::TextMode& text, Charset charset = Charset::kUtf8);

// Appends CP437 character `c` in `charset`.
void append_character(std::string& out, std::uint8_t c, Charset charset);

}  // namespace platform::native
