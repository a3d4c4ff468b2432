#pragma once

// Signals on the real machine. Every signal that would end the program ends
// it through its own shutdown: the handler only records it, and the machine
// acts on it at its next call (a second one while the first waits ends the
// program at once, terminal restored). A crash puts the terminal back and lets
// whatever handled the signal before (the default action, or a sanitizer) have
// it. A stop (SIGTSTP, SIGTTIN, SIGTTOU) gives the terminal back while the
// program is stopped; SIGCONT takes it again. Signals that were ignored when
// the program started stay ignored. A terminal that goes away without a
// SIGHUP reaching the program (started through setsid or su -c) ends it as
// SIGHUP does. SIGXFSZ is ignored: a write past the size limit fails instead.

#include <atomic>
#include <memory>

namespace platform::native {

// The first ending signal that arrived since the guard was set up, or 0.
int pending_signal();
// Records `sig` as if it had arrived (Ctrl+C typed into the window).
void note_signal(int sig);
// The terminal the program was started on went away: ends the program as
// SIGHUP does, unless SIGHUP was ignored at start (nohup).
void note_hangup();
// Reads true once an ending signal is pending; for work that waits outside
// the machine's calls (a tune file that stalls).
const std::atomic<bool>* ending_flag();
// True once after the terminal was taken back from a stop: what it shows is
// not the program's screen any more.
bool take_redraw_request();

class HangupWatch;

// Installs the handlers for its lifetime and puts back the ones it found; for
// as long, watches the terminal the program was started on for a hang-up.
class SignalGuard {
 public:
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  std::unique_ptr<HangupWatch> hangup_watch_;
};

// Restores the terminal at exit() too, for libraries that end the process.
// Once per process.
void restore_terminal_at_exit();

}  // namespace platform::native
