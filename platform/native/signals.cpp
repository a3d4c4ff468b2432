#include "platform/native/signals.h"

#include <csignal>

#include "platform/native/terminal.h"

namespace platform::native {

namespace {

// One instance, since a handler has nowhere else to write.
struct Signals {
  volatile std::sig_atomic_t pending = 0;
  struct sigaction old_int {
  }, old_term{}, old_hup{}, old_pipe{};
  struct sigaction old_segv {
  }, old_bus{}, old_fpe{}, old_ill{}, old_abrt{};
};
Signals signals;

void on_interrupt(int sig) {
  if (signals.pending == 0) signals.pending = sig;
}

struct sigaction* old_action_for(int sig) {
  switch (sig) {
    case SIGSEGV:
      return &signals.old_segv;
    case SIGBUS:
      return &signals.old_bus;
    case SIGFPE:
      return &signals.old_fpe;
    case SIGILL:
      return &signals.old_ill;
    default:
      return &signals.old_abrt;
  }
}

// A crash: put the terminal back, then let whatever handled the signal before
// us (the default action, or a sanitizer) have it. A fault comes back by
// itself when the faulting instruction runs again; a sent signal is sent again.
void on_crash(int sig, siginfo_t* info, void*) {
  restore_terminal_after_crash();
  sigaction(sig, old_action_for(sig), nullptr);
  if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) raise(sig);
}

}  // namespace

int pending_signal() {
  return signals.pending;
}

void note_signal(int sig) {
  if (signals.pending == 0) signals.pending = sig;
}

SignalGuard::SignalGuard() {
  signals.pending = 0;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = on_interrupt;  // no SA_RESTART: a waiting poll returns at once
  sigaction(SIGINT, &sa, &signals.old_int);
  sigaction(SIGTERM, &sa, &signals.old_term);
  sigaction(SIGHUP, &sa, &signals.old_hup);
  struct sigaction ignore {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;  // output to a closed pipe is dropped, not fatal
  sigaction(SIGPIPE, &ignore, &signals.old_pipe);
  struct sigaction crash {};
  sigemptyset(&crash.sa_mask);
  crash.sa_sigaction = on_crash;
  crash.sa_flags = SA_SIGINFO;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    sigaction(sig, &crash, old_action_for(sig));
}

SignalGuard::~SignalGuard() {
  sigaction(SIGINT, &signals.old_int, nullptr);
  sigaction(SIGTERM, &signals.old_term, nullptr);
  sigaction(SIGHUP, &signals.old_hup, nullptr);
  sigaction(SIGPIPE, &signals.old_pipe, nullptr);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    sigaction(sig, old_action_for(sig), nullptr);
}

}  // namespace platform::native
