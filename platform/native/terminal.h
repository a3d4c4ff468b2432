#pragma once

// The terminal the program was started from: standard input as the keyboard
// (raw: no echo, no line editing, but Ctrl+C still interrupts) and standard
// output as the text screen. Either may be a pipe or a file instead.

#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::native {

class Terminal {
 public:
  Terminal();
  ~Terminal() { restore(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool input_is_tty() const { return input_tty_; }
  bool output_is_tty() const { return output_tty_; }
  bool true_colour() const { return true_colour_; }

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
  bool true_colour_ = false;
  bool raw_ = false;
  bool input_ended_ = false;
  bool restored_ = false;
  termios saved_{};
};

// For a crash: puts the terminal back as it was found, using only calls that
// are safe in a signal handler.
void restore_terminal_after_crash();

}  // namespace platform::native
