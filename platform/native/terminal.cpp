#include "platform/native/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/native/signals.h"

namespace platform::native {

namespace {

constexpr char kRestoreSequence[] = "\x1b[0m\x1b[?25h";
constexpr char kShowCursor[] = "\x1b[?25h";  // without colours, nothing else to undo
// Without the program's shutdown to place it: the terminal's last line, then
// a fresh one, so what comes next does not write over the screen.
constexpr char kParkAtBottom[] = "\x1b[999;1H\n";

// What the ways out without the program's shutdown need to undo the terminal;
// written before raw mode is entered, cleared once the terminal is restored.
struct Taken {
  termios saved{};
  termios raw{};
  volatile sig_atomic_t raw_mode = 0;
  volatile sig_atomic_t escapes = 0;  // the screen was drawn with escape sequences
  volatile sig_atomic_t colours = 0;  // ... including colours
};
Taken taken;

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

void set_attributes(const termios& t) {
  while (tcsetattr(STDIN_FILENO, TCSANOW, &t) != 0 && errno == EINTR) {
  }
}

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// A TERM that promises no cursor movement: unset, empty or "dumb".
bool term_takes_escapes() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

// The character set of the user's locale, asked without changing the
// program's own locale.
Charset locale_charset() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return Charset::kAscii;  // a locale that is not there
  const char* codeset = nl_langinfo_l(CODESET, locale);
  bool utf8 =
      codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
  freelocale(locale);
  return utf8 ? Charset::kUtf8 : Charset::kAscii;
}

}  // namespace

void open_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the closed one.
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      ::close(opened);
    }
  }
}

Terminal::Terminal() {
  input_tty_ = isatty(STDIN_FILENO) == 1;
  output_tty_ = isatty(STDOUT_FILENO) == 1;
  draws_screen_ = output_tty_ && term_takes_escapes();
  charset_ = locale_charset();
  if (env_set("NO_COLOR")) {
    colour_depth_ = ColourDepth::kNone;
  } else {
    const char* colorterm = std::getenv("COLORTERM");
    bool true_colour = colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 ||
                                                std::strcmp(colorterm, "24bit") == 0);
    colour_depth_ = true_colour ? ColourDepth::kTrueColour : ColourDepth::kAnsi16;
  }
  taken.colours = colour_depth_ != ColourDepth::kNone;
  taken.escapes = draws_screen_;
}

void Terminal::enter_raw_mode() {
  if (!input_tty_ || raw_) return;
  if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
  termios raw = saved_;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_lflag |= ISIG;  // Ctrl+C stays an interrupt
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  // Only Ctrl+C leaves; Ctrl+\ and Ctrl+Z are plain keystrokes here.
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  taken.saved = saved_;
  taken.raw = raw;
  taken.raw_mode = 1;
  int result;
  // A stop in between (started in the background) interrupts it.
  while ((result = tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw)) != 0 && errno == EINTR) {
  }
  if (result == 0) {
    raw_ = true;
  } else {
    taken.raw_mode = 0;
  }
}

void Terminal::restore() {
  if (restored_) return;
  restored_ = true;
  taken.escapes = 0;
  if (draws_screen_) write(colour_depth_ == ColourDepth::kNone ? kShowCursor : kRestoreSequence);
  if (raw_) {
    taken.raw_mode = 0;
    while (tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_) != 0 && errno == EINTR) {
    }
    raw_ = false;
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
  // The terminal went away: that ends the program, SIGHUP or not (a program
  // in a session of its own gets none), before anything acts on the end of input.
  if (input_tty_ && ((pfd.revents & POLLHUP) || (n < 0 && errno == EIO))) note_hangup();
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

void release_terminal_now() {
  int saved_errno = errno;
  if (taken.escapes) {
    if (taken.colours) {
      write_all(STDOUT_FILENO, kRestoreSequence, sizeof kRestoreSequence - 1);
    } else {
      write_all(STDOUT_FILENO, kShowCursor, sizeof kShowCursor - 1);
    }
    write_all(STDOUT_FILENO, kParkAtBottom, sizeof kParkAtBottom - 1);
  }
  if (taken.raw_mode) set_attributes(taken.saved);
  errno = saved_errno;
}

void retake_terminal_now() {
  int saved_errno = errno;
  if (taken.raw_mode) set_attributes(taken.raw);
  errno = saved_errno;
}

bool terminal_in_foreground() {
  int saved_errno = errno;
  pid_t group = getpgrp();
  pid_t owner = tcgetpgrp(STDIN_FILENO);
  if (owner < 0) owner = tcgetpgrp(STDOUT_FILENO);
  errno = saved_errno;
  return owner == group;
}

}  // namespace platform::native
