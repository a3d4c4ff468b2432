#pragma once

// Text mode on the terminal the program was started from: the 80x25 screen as
// the program last left it, drawn as it changes (or, when the output is not a
// terminal, written once as plain lines), and the terminal's input typed into
// the BIOS buffer a keystroke at a time.

#include <string>

#include "platform/native/ansi_screen.h"
#include "platform/native/terminal.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/text_mode.h"

namespace platform::native {

class TextConsole {
 public:
  TextConsole();

  pc::TextMode& text() { return text_; }
  // Whether text mode is what the PC shows (false while in mode 13h).
  void set_shown(bool shown) { shown_ = shown; }

  // Prints on the text screen; rings the terminal's bell for each BEL.
  void print(const char* text);
  // The terminal shows text mode as of the program's last call.
  void refresh();
  // Plain output gets each screen the program waits on or ends with, once.
  void dump_plain();
  // Back from a stop: the terminal shows again what the shell wrote over.
  void redraw();
  // Text mode set again: an empty screen.
  void clear();
  // The terminal's line below the 80x25 screen, written past text mode.
  void show_below(const std::string& line);

  // Typed ahead, as if on the terminal (--card).
  void type_ahead(char c) { typed_.assign(1, c); }
  // Moves one keystroke of terminal input into the BIOS buffer when it is
  // empty, waiting up to `timeout_ms` for one to arrive.
  void take_typed(pc::PcKeyboard& keyboard, int timeout_ms);
  void discard_input();
  // The terminal's input has ended and nothing typed is left.
  bool input_spent() const { return input_ended_ && typed_.empty(); }

  // The terminal as the process found it; `program_ended` when the program
  // left through its own end screen (the cursor is where it put it).
  void finish(bool program_ended);

 private:
  void draw();

  Terminal terminal_;
  AnsiScreen screen_;
  pc::TextMode text_;
  pc::TextMode dumped_;  // what plain output showed last
  std::string typed_;    // terminal input not yet in the BIOS buffer
  bool input_ended_ = false;
  bool shown_ = true;
};

}  // namespace platform::native
