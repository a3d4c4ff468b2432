/*
 * Turns the 80x25 text page into terminal escape sequences, sending only what changed. update
 * compares each row with shown_, the page as last sent, redraws those that differ and then
 * corrects the cursor. The returned strings must reach the terminal in order, since the remembered
 * state changes as soon as a string is built. After forget the next update starts again from a
 * blank screen. plain_text uses none of this state and gives the page as lines without escapes.
 */
#include "platform/native/ansi_screen.h"

#include <algorithm>
#include <cstring>

#include "platform/pc/cp437.h"

namespace platform::native {

const std::array<std::uint32_t, 16> kVgaTextColours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

// The VGA numbers its colours blue-green-red, ANSI red-green-blue.
constexpr int kAnsiOfVga[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Character 0 counts as blank like a space, and attributes are ignored, so a row of coloured
// spaces is blank too.
bool row_blank(const pc::TextMode& text, int row) {
  const std::uint8_t* r = text.cells.data() + static_cast<std::size_t>(row) * kTextRowBytes;
  for (int c = 0; c < kTextColumns; ++c)
    if (r[c * 2] != ' ' && r[c * 2] != 0) return false;
  return true;
}

// Gives -1 for a blank page, so callers can add 1 to get a line count.
int last_used_row(const pc::TextMode& text) {
  int last = kTextRows - 1;
  while (last >= 0 && row_blank(text, last)) --last;
  return last;
}

// ASCII for a box-drawing or block character, '?' for the rest.
char ascii_stand_in(char32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  if (cp == U'─' || cp == U'═') return '-';
  if (cp == U'│' || cp == U'║') return '|';
  if (cp >= 0x2500 && cp <= 0x257F) return '+';  // corners, tees and crossings
  if (cp >= 0x2580 && cp <= 0x259F) return '#';  // blocks and shades
  return '?';
}

// Terminals count rows and columns from 1, the page from 0.
void append_position(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

}  // namespace

void append_character(std::string& out, std::uint8_t c, Charset charset) {
  char32_t cp = pc::cp437_to_unicode(c);
  if (charset == Charset::kUtf8) {
    pc::append_utf8(out, cp);
  } else {
    out += ascii_stand_in(cp);
  }
}

void AnsiScreen::forget() {
  // None of these values can match a real state, so the next update clears the screen and sends
  // the cursor's visibility again.
  cleared_ = false;
  cursor_row_ = cursor_column_ = -1;
  cursor_visible_ = -1;
}

std::string AnsiScreen::clear() {
  pc::TextMode blank;
  blank.reset();
  // The terminal is now taken to show a blank page, so update draws only the rows that differ from
  // one.
  shown_ = blank.cells;
  cleared_ = true;
  cursor_row_ = 0;
  cursor_column_ = 0;
  // Colours are reset first because many terminals erase with the current background.
  return depth_ == ColourDepth::kNone ? "\x1b[H\x1b[2J" : "\x1b[0m\x1b[H\x1b[2J";
}

void AnsiScreen::append_attribute(std::string& out, std::uint8_t attribute) const {
  if (depth_ == ColourDepth::kNone) return;
  int fg = attribute & 0x0F;
  // All four high bits select the background, so bit 7 means a bright background, not blinking.
  int bg = attribute >> 4;
  if (depth_ == ColourDepth::kTrueColour) {
    auto rgb = [](std::uint32_t c) {
      return std::to_string(c >> 16) + ';' + std::to_string((c >> 8) & 0xFF) + ';' +
             std::to_string(c & 0xFF);
    };
    out += "\x1b[38;2;" + rgb(kVgaTextColours[fg]) + ";48;2;" + rgb(kVgaTextColours[bg]) + 'm';
    return;
  }
  // Attribute 0x1E has foreground 14 and background 1: 90 + 3 and 40 + 4 give "0;93;44".
  int fg_code = (fg < 8 ? 30 : 90) + kAnsiOfVga[fg & 7];
  int bg_code = (bg < 8 ? 40 : 100) + kAnsiOfVga[bg & 7];
  out += "\x1b[0;" + std::to_string(fg_code) + ';' + std::to_string(bg_code) + 'm';
}

void AnsiScreen::append_row(std::string& out, const pc::TextMode& text, int row,
                            int columns) const {
  append_position(out, row, 0);
  const std::uint8_t* r = text.cells.data() + static_cast<std::size_t>(row) * kTextRowBytes;
  // No attribute byte equals -1, so the first cell sends its colours; after that only a change
  // does.
  int attribute = -1;
  for (int c = 0; c < std::min(columns, kTextColumns); ++c) {
    if (r[c * 2 + 1] != attribute) {
      attribute = r[c * 2 + 1];
      append_attribute(out, static_cast<std::uint8_t>(attribute));
    }
    append_character(out, r[c * 2], charset_);
  }
}

std::string AnsiScreen::update(const pc::TextMode& text, int columns, int rows) {
  std::string out;
  // A first update, or a terminal that changed size, starts from a blank screen.
  bool resized = columns_ != 0 && (columns != columns_ || rows != rows_);
  if (!cleared_ || resized) out += clear();
  columns_ = columns;
  rows_ = rows;
  bool drew = false;
  for (int row = 0; row < std::min(rows, kTextRows); ++row) {
    std::size_t at = static_cast<std::size_t>(row) * kTextRowBytes;
    if (std::memcmp(shown_.data() + at, text.cells.data() + at, kTextRowBytes) == 0) continue;
    append_row(out, text, row, columns);
    // The whole row is marked as shown even when fewer columns were drawn. That holds because a
    // change of terminal size clears and redraws everything.
    std::memcpy(shown_.data() + at, text.cells.data() + at, kTextRowBytes);
    drew = true;
  }
  if (drew) {
    if (depth_ != ColourDepth::kNone) out += "\x1b[0m";
    cursor_row_ = -1;  // the cursor stands after the last cell drawn
  }
  // The inner max keeps the upper bound at 0 or more, as std::clamp needs, when the terminal
  // reports no rows.
  int want_row = std::clamp(text.cursor_row, 0, std::max(rows - 1, 0));
  int want_column = std::clamp(text.cursor_column, 0, std::max(columns - 1, 0));
  if (want_row != cursor_row_ || want_column != cursor_column_) {
    append_position(out, want_row, want_column);
    cursor_row_ = want_row;
    cursor_column_ = want_column;
  }
  int visible = text.cursor_visible ? 1 : 0;
  if (visible != cursor_visible_) {
    out += visible ? "\x1b[?25h" : "\x1b[?25l";
    cursor_visible_ = visible;
  }
  return out;
}

std::string AnsiScreen::park_cursor(const pc::TextMode& text) const {
  // Nothing has been drawn since the start or the last forget, so the cursor is left where it is.
  if (!cleared_) return "";
  int below = last_used_row(text) + 1;
  if (below < rows_) {
    std::string out;
    append_position(out, below, 0);
    return out;
  }
  // The screen fills the terminal: go to its last line and scroll one up.
  std::string out;
  append_position(out, std::max(rows_ - 1, 0), 0);
  return out + "\n";
}

std::string plain_text(const pc::TextMode& text, Charset charset) {
  int lines = last_used_row(text) + 1;
  // Lines the cursor has passed count even when blank. A cursor at column 0 of row 5 gives at
  // least 5 lines; at column 3 its own row counts too, giving 6.
  lines = std::max(lines, text.cursor_column == 0 ? text.cursor_row : text.cursor_row + 1);
  std::string out;
  for (int row = 0; row < std::min(lines, kTextRows); ++row) {
    const std::uint8_t* r = text.cells.data() + static_cast<std::size_t>(row) * kTextRowBytes;
    // Trailing blanks are dropped, so an empty row becomes a bare newline.
    int last = kTextColumns - 1;
    while (last >= 0 && (r[last * 2] == ' ' || r[last * 2] == 0)) --last;
    for (int c = 0; c <= last; ++c) append_character(out, r[c * 2], charset);
    out += '\n';
  }
  return out;
}

}  // namespace platform::native
