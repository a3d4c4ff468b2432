#include "platform/native/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform::native {

namespace {

constexpr char kRestoreSequence[] = "\x1b[0m\x1b[?25h";

// What a crash handler needs to undo raw mode; written before raw mode is
// entered, cleared when it is left.
struct CrashRestore {
  termios saved{};
  volatile sig_atomic_t raw = 0;
  volatile sig_atomic_t output_tty = 0;
};
CrashRestore crash_restore;

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed pipe or a gone terminal: nothing to show it on
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

Terminal::Terminal() {
  input_tty_ = isatty(STDIN_FILENO) == 1;
  output_tty_ = isatty(STDOUT_FILENO) == 1;
  const char* colorterm = std::getenv("COLORTERM");
  true_colour_ = colorterm != nullptr &&
                 (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
  crash_restore.output_tty = output_tty_;
}

void Terminal::enter_raw_mode() {
  if (!input_tty_ || raw_) return;
  if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_lflag |= ISIG;  // Ctrl+C stays an interrupt
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  // Only Ctrl+C leaves; Ctrl+\ and Ctrl+Z are plain keystrokes here, since
  // neither a core dump nor a stopped program would put the terminal back.
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  crash_restore.saved = saved_;
  crash_restore.raw = 1;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0) {
    raw_ = true;
  } else {
    crash_restore.raw = 0;
  }
}

void Terminal::restore() {
  if (restored_) return;
  restored_ = true;
  if (output_tty_) write(kRestoreSequence);
  if (raw_) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    raw_ = false;
    crash_restore.raw = 0;
  }
}

void Terminal::write(std::string_view bytes) {
  write_all(STDOUT_FILENO, bytes.data(), bytes.size());
}

void Terminal::size(int& columns, int& rows) const {
  columns = 80;
  rows = 25;
  winsize ws{};
  if (output_tty_ && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    columns = ws.ws_col;
    rows = ws.ws_row;
  }
}

Terminal::Read Terminal::read(std::string& out, int timeout_ms) {
  if (input_ended_) return Read::kEnd;
  pollfd pfd{STDIN_FILENO, POLLIN, 0};
  int ready = poll(&pfd, 1, timeout_ms);
  if (ready <= 0) return Read::kNothing;  // timeout, or a signal that the caller checks
  char buffer[256];
  ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (n > 0) {
    out.append(buffer, static_cast<std::size_t>(n));
    return Read::kData;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Read::kNothing;
  input_ended_ = true;  // end of file, a hang-up or an error: no key comes any more
  return Read::kEnd;
}

void Terminal::discard_input() {
  if (input_tty_) {
    tcflush(STDIN_FILENO, TCIFLUSH);
    return;
  }
  // A pipe or file: drop what has arrived so far, without waiting for more.
  std::string dropped;
  for (int i = 0; i < 256 && read(dropped, 0) == Read::kData; ++i) dropped.clear();
}

void restore_terminal_after_crash() {
  if (crash_restore.output_tty)
    write_all(STDOUT_FILENO, kRestoreSequence, sizeof kRestoreSequence - 1);
  if (crash_restore.raw) tcsetattr(STDIN_FILENO, TCSANOW, &crash_restore.saved);
}

}  // namespace platform::native
