#pragma once

// Signals on the real machine. Handlers may only set a flag; the machine acts
// on it at its next call. A crash puts the terminal back and lets whatever
// handled the signal before (the default action, or a sanitizer) have it.

namespace platform::native {

// The first interrupting signal that arrived since the guard was set up, or 0.
int pending_signal();
// Records `sig` as if it had arrived (Ctrl+C typed into the window).
void note_signal(int sig);

// Installs the handlers for its lifetime and puts back the ones it found.
class SignalGuard {
 public:
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
};

}  // namespace platform::native
