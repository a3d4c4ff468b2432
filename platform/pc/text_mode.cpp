/*
 * Keeps an 80x25 screen as pairs of character and attribute bytes, and moves a cursor over it as
 * text is printed. Printing changes the cells and cursor in place, and row_utf8 reads a row back
 * by converting its characters from CP437.
 */
#include "platform/pc/text_mode.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/cp437.h"

namespace platform::pc {

namespace {
constexpr std::uint8_t kDefaultAttribute = 0x07;
}

// Leaves cursor_visible as it was.
void TextMode::reset() {
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = kDefaultAttribute;
  }
  cursor_row = 0;
  cursor_column = 0;
}

void TextMode::set_cursor_shape(std::uint8_t start, std::uint8_t end) {
  // A start line below the end line hides the cursor, as on the VGA.
  cursor_visible = (start & 0x20) == 0 && start <= end;
}

int TextMode::print_text(const char* text) {
  int bells = 0;
  // Moves down without touching the column; "\r" does that part.
  auto line_feed = [this] {
    if (cursor_row < kTextRows - 1) {
      ++cursor_row;
      return;
    }
    // Source and destination overlap, so memcpy would not do.
    std::memmove(cells.data(), cells.data() + kTextRowBytes, kTextBytes - kTextRowBytes);
    for (std::size_t i = kTextBytes - kTextRowBytes; i < kTextBytes; i += 2) {
      cells[i] = ' ';
      cells[i + 1] = kDefaultAttribute;
    }
  };
  // Only '$' ends the text; a NUL is written to a cell like any other character.
  for (const char* p = text; *p != '$'; ++p) {
    auto c = static_cast<std::uint8_t>(*p);
    switch (c) {
      case '\r':
        cursor_column = 0;
        break;
      case '\n':
        line_feed();
        break;
      case 0x07:
        ++bells;
        break;
      // Moves back without erasing, and stops at the left edge.
      case 0x08:
        if (cursor_column > 0) --cursor_column;
        break;
      default: {
        // The teletype keeps each cell's attribute and writes the character only.
        cells[static_cast<std::size_t>(cursor_row) * kTextRowBytes +
              static_cast<std::size_t>(cursor_column) * 2] = c;
        // Wraps at once after column 79, so filling the last row scrolls the screen.
        if (++cursor_column == kTextColumns) {
          cursor_column = 0;
          line_feed();
        }
      }
    }
  }
  return bells;
}

std::string TextMode::row_utf8(int row) const {
  std::string out;
  const std::uint8_t* r = cells.data() + static_cast<std::size_t>(row) * kTextRowBytes;
  // A blank row takes this to -1 and gives an empty string.
  int last = kTextColumns - 1;
  while (last >= 0 && (r[last * 2] == ' ' || r[last * 2] == 0)) --last;
  for (int c = 0; c <= last; ++c) append_utf8(out, cp437_to_unicode(r[c * 2]));
  return out;
}

}  // namespace platform::pc
