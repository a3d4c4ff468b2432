#pragma once

// The 80x25 colour text screen as the BIOS and DOS keep it: the cell buffer,
// the cursor and DOS's teletype output. Both machines own one; the real one
// also shows it on the terminal.

#include <array>
#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace platform::pc {

class TextMode {
 public:
  std::array<std::uint8_t, kTextBytes> cells{};
  int cursor_row = 0;
  int cursor_column = 0;
  bool cursor_visible = true;

  // Mode 3: every cell a space in light grey on black, cursor at the top left.
  void reset();
  void set_cursor_shape(std::uint8_t start, std::uint8_t end);
  // DOS function 09h: text up to "$" at the cursor. CR, LF and BEL act;
  // a line feed on the last row scrolls the screen up. Returns how many bells rang.
  int print_text(const char* text);

  // Row `row` as UTF-8, trailing spaces trimmed.
  std::string row_utf8(int row) const;
};

}  // namespace platform::pc
