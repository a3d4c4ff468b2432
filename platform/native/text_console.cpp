#include "platform/native/text_console.h"

#include <algorithm>

namespace platform::native {

TextConsole::TextConsole() : screen_(terminal_.colour_depth(), terminal_.charset()) {
  text_.reset();
  dumped_ = text_;
  terminal_.enter_raw_mode();
}

void TextConsole::print(const char* text) {
  int bells = text_.print_text(text);
  refresh();
  if (terminal_.output_is_tty() && shown_) {
    for (int i = 0; i < bells; ++i) terminal_.write("\a");
  }
}

void TextConsole::refresh() {
  if (!shown_ || !terminal_.draws_screen()) return;
  draw();
}

void TextConsole::dump_plain() {
  if (!shown_ || terminal_.draws_screen()) return;
  if (text_.cells == dumped_.cells && text_.cursor_row == dumped_.cursor_row &&
      text_.cursor_column == dumped_.cursor_column)
    return;
  terminal_.write(plain_text(text_, terminal_.charset()));
  dumped_ = text_;
}

// The text screen stays on the terminal while the window is open.
void TextConsole::redraw() {
  if (!terminal_.draws_screen()) return;
  screen_.forget();
  draw();
}

void TextConsole::clear() {
  text_.reset();
  if (terminal_.draws_screen()) terminal_.write(screen_.clear());
}

// Below the screen, or on the terminal's last line when there is none below:
// the screen stays as it is.
void TextConsole::show_below(const std::string& line) {
  if (!terminal_.draws_screen() || !shown_) return;
  int columns = 0, rows = 0;
  terminal_.size(columns, rows);
  int row = std::max(std::min(kTextRows, rows - 1), 0);
  std::string shown = line.substr(0, static_cast<std::size_t>(std::max(columns, 0)));
  terminal_.write("\x1b[" + std::to_string(row + 1) + ";1H\x1b[0m\x1b[2K" + shown);
}

// One keystroke at a time, as the program takes them, so that a long pipe
// cannot overflow the BIOS buffer.
void TextConsole::take_typed(pc::PcKeyboard& keyboard, int timeout_ms) {
  if (typed_.empty() && !input_ended_) {
    if (terminal_.read(typed_, timeout_ms) == Terminal::Read::kEnd) input_ended_ = true;
  }
  if (!keyboard.key_waiting() && !typed_.empty()) {
    keyboard.type_character(static_cast<std::uint8_t>(typed_.front()));
    typed_.erase(0, 1);
  }
}

void TextConsole::discard_input() {
  typed_.clear();
  terminal_.discard_input();
}

void TextConsole::finish(bool program_ended) {
  if (terminal_.draws_screen() && !program_ended) terminal_.write(screen_.park_cursor(text_));
  terminal_.restore();
}

void TextConsole::draw() {
  int columns = 0, rows = 0;
  terminal_.size(columns, rows);
  terminal_.write(screen_.update(text_, columns, rows));
}

}  // namespace platform::native
