// Runs a short, fixed sequence of machine calls on the real machine, so the
// terminal side can be tested in a pseudo-terminal without the whole program.
//   machine_script end     the shutdown's text steps and a 14-row screen, code 0
//   machine_script select  waits for a key 1..3 like the selection screen; code 10 + digit
//   machine_script throw   fails with an exception on the selection screen
//   machine_script crash   dies of a bad memory access on the selection screen
//   machine_script exit    ends the process with exit(3) on the selection screen, as a
//                          library that gives up would
//   machine_script stuck   shows the selection screen, then never calls the
//                          machine again (like a library call that does not return)
//   machine_script load NAME...
//                          loads each tune file from the current folder; code 0

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/native/native_machine.h"

namespace {

void put_row_text(platform::Machine& m, int row, int column, const std::string& s,
                  std::uint8_t attribute) {
  auto cells = m.text_buffer();
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::size_t at = static_cast<std::size_t>(row) * platform::kTextRowBytes + (column + i) * 2;
    cells[at] = static_cast<std::uint8_t>(s[i]);
    cells[at + 1] = attribute;
  }
}

int end_screen(platform::Machine& m) {
  m.set_video_mode(platform::kModeText);
  m.set_cursor_shape(6, 7);
  std::string feeds;
  for (int i = 0; i < 14; ++i) feeds += "\r\n";
  m.print_text((feeds + "$").c_str());
  for (int row = 0; row < 14; ++row) {
    put_row_text(m, row, 0, std::string(80, ' '), 0x0F);
    put_row_text(m, row, 4, "line " + std::to_string(row) + " \xC4\xC4\xB3\xDB", 0x0A);
  }
  m.exit_program(0);
  std::abort();  // exit_program throws; the compiler cannot see that through the virtual call
}

int select(platform::Machine& m) {
  m.set_cursor_shape(8, 0);
  put_row_text(m, 11, 24, "Please Select your Sound Card:", 0x0E);
  for (;;) {
    while (!m.key_waiting()) {
    }
    std::uint8_t c = m.read_key();
    if (c >= '1' && c <= '3') {
      m.flush_keyboard();
      return 10 + (c - '0');
    }
  }
}

[[noreturn]] void fail(platform::Machine& m, const std::string& how) {
  m.set_cursor_shape(8, 0);
  put_row_text(m, 11, 24, "Please Select your Sound Card:", 0x0E);
  m.key_waiting();
  if (how == "crash") {
    // An address the compiler cannot see through.
    volatile std::uintptr_t address = std::strtoul("8", nullptr, 10);
    *reinterpret_cast<volatile int*>(address) = 1;
  }
  throw std::runtime_error("something broke");
}

}  // namespace

[[noreturn]] void stuck(platform::Machine& m) {
  m.set_cursor_shape(8, 0);
  put_row_text(m, 11, 24, "Please Select your Sound Card:", 0x0E);
  m.key_waiting();
  for (;;) pause();
}

int main(int argc, char** argv) {
  std::string scenario = argc > 1 ? argv[1] : "";
  return platform::native::run_on_native_machine([&](platform::Machine& m) {
    if (scenario == "end") return end_screen(m);
    if (scenario == "select") return select(m);
    if (scenario == "throw" || scenario == "crash") fail(m, scenario);
    if (scenario == "stuck") stuck(m);
    if (scenario == "load") {
      for (int i = 2; i < argc; ++i) m.gp_load_module(argv[i]);
      return 0;
    }
    if (scenario == "exit") {
      m.set_cursor_shape(8, 0);
      put_row_text(m, 11, 24, "Please Select your Sound Card:", 0x0E);
      m.key_waiting();
      std::exit(3);
    }
    return 2;
  });
}
