#pragma once

// The terminal the program was started from: standard input as the keyboard
// (raw: no echo, no line editing, but Ctrl+C still interrupts) and standard
// output as the text screen. Either may be a pipe or a file instead, and a
// terminal that takes no escape sequences (TERM dumb or unset) gets the screen
// as plain lines, like a pipe.

#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/native/ansi_screen.h"

namespace platform::native {

// Points any of standard input, output and error that is closed at
// /dev/null, so that no descriptor opened later (a display connection, say)
// takes its number and gets the screen written into it.
void open_standard_descriptors();

class Terminal {
 public:
  Terminal();
  ~Terminal() { restore(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool input_is_tty() const { return input_tty_; }
  bool output_is_tty() const { return output_tty_; }
  // The output is a terminal that understands cursor and colour sequences.
  bool draws_screen() const { return draws_screen_; }
  // Colours as the terminal takes them: none under NO_COLOR.
  ColourDepth colour_depth() const { return colour_depth_; }
  // The locale's character set is UTF-8; otherwise output keeps to ASCII.
  Charset charset() const { return charset_; }

  void enter_raw_mode();
  // Colours reset, cursor shown, the line discipline as found. Once only;
  // later calls do nothing.
  void restore();

  void write(std::string_view bytes);
  // Columns and rows of the output terminal (80x25 when it cannot tell).
  void size(int& columns, int& rows) const;

  enum class Read { kData, kNothing, kEnd };
  // Appends what standard input holds to `out`, waiting up to `timeout_ms`
  // for something to arrive when nothing is there yet.
  Read read(std::string& out, int timeout_ms);
  // Drops what was typed but not read yet.
  void discard_input();

 private:
  bool input_tty_ = false;
  bool output_tty_ = false;
  bool draws_screen_ = false;
  ColourDepth colour_depth_ = ColourDepth::kAnsi16;
  Charset charset_ = Charset::kUtf8;
  bool raw_ = false;
  bool input_ended_ = false;
  bool restored_ = false;
  termios saved_{};
};

// For the ways out that cannot run the program's own shutdown (a crash, a
// lost display, an exit from inside a library, a stop): puts the terminal
// back as it was found, using only calls that are safe in a signal handler.
// Does nothing once the terminal was restored the ordinary way.
void release_terminal_now();
// After a stop: raw mode again, if the program had it. Signal safe.
void retake_terminal_now();
// The program's process group has the terminal (it is not in the background).
// Signal safe.
bool terminal_in_foreground();

}  // namespace platform::native
