#include "platform/native/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "platform/native/terminal.h"

namespace platform::native {

namespace {

// One instance, since a handler has nowhere else to write.
struct Signals {
  std::atomic<int> pending{0};  // also set by the terminal's watch, on its own thread
  std::atomic<bool> ending{false};
  // The watch saw the terminal hang up and recorded it as SIGHUP: the SIGHUP
  // that may follow is the same event, not a second signal.
  std::atomic<bool> hangup_noticed{false};
  volatile std::sig_atomic_t redraw = 0;
  struct sigaction old[NSIG] {};
  bool installed[NSIG]{};
};
Signals signals;
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

// Raised by a fault or by the program's own checks: restore, then re-raise.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// Sent from outside, default action: end the process (the realtime signals too).
constexpr int kEndingSignals[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
                                  SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};

void default_action(int sig) {
  struct sigaction dfl {};
  sigemptyset(&dfl.sa_mask);
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
}

// Records `sig` as the one that ends the program, unless one already does.
bool record(int sig) {
  int none = 0;
  bool first = signals.pending.compare_exchange_strong(none, sig);
  signals.ending.store(true);
  return first;
}

void on_ending(int sig) {
  if (sig == SIGHUP && signals.hangup_noticed.exchange(false)) return;
  if (record(sig)) return;
  // The program did not get to the first one (stuck in a library): end now,
  // by this signal, as its default action would.
  release_terminal_now();
  default_action(sig);
  raise(sig);  // blocked in here; delivered when the handler returns
}

// A crash: put the terminal back, then let whatever handled the signal before
// us (the default action, or a sanitizer) have it. A fault comes back by
// itself when the faulting instruction runs again; a sent signal is sent again.
void on_crash(int sig, siginfo_t* info, void*) {
  release_terminal_now();
  sigaction(sig, &signals.old[sig], nullptr);
  if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) raise(sig);
}

void take_terminal_back() {
  if (!terminal_in_foreground()) return;  // continued in the background: not ours
  retake_terminal_now();
  signals.redraw = 1;
}

// Stops the way the signal's default action does, with the terminal as the
// shell expects it for as long as the program is stopped.
void on_stop(int sig) {
  if (terminal_in_foreground()) release_terminal_now();
  struct sigaction mine {};
  sigaction(sig, nullptr, &mine);
  default_action(sig);
  raise(sig);  // blocked in here: pending until unblocked
  sigset_t just_this, before;
  sigemptyset(&just_this);
  sigaddset(&just_this, sig);
  pthread_sigmask(SIG_UNBLOCK, &just_this, &before);  // stopped here until SIGCONT
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(sig, &mine, nullptr);
  // The kernel drops a stop for a group that no shell looks after (orphaned):
  // then no SIGCONT comes, and the program just goes on.
  take_terminal_back();
}

void on_continue(int) {
  take_terminal_back();
}

bool ignored_at_start(int sig) {
  struct sigaction now {};
  return sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
         now.sa_handler == SIG_IGN;
}

void install(int sig, const struct sigaction& action) {
  if (sigaction(sig, &action, &signals.old[sig]) == 0) signals.installed[sig] = true;
}

void at_exit() {
  release_terminal_now();
}

// The terminal the program was started on: the first standard descriptor
// that is one; -1 when none is.
int started_on_terminal() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
    if (isatty(fd) == 1) return fd;
  return -1;
}

}  // namespace

// A terminal that goes away sends SIGHUP only to the processes it controls. A
// program started without one on it (setsid, su -c) learns of it from the
// terminal itself: poll reports POLLHUP on it once its other end is closed.
class HangupWatch {
 public:
  // Watches `terminal` from a thread of its own, which takes no signals.
  explicit HangupWatch(int terminal) {
    if (pipe2(wake_, O_CLOEXEC) != 0) return;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    thread_ = std::thread([this, terminal] { watch(terminal); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  ~HangupWatch() {
    if (thread_.joinable()) {
      char stop = 0;
      while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
      }
      thread_.join();
    }
    for (int fd : wake_)
      if (fd >= 0) ::close(fd);
  }
  HangupWatch(const HangupWatch&) = delete;
  HangupWatch& operator=(const HangupWatch&) = delete;

 private:
  void watch(int terminal) {
    // No events asked for: poll still reports a hang-up or an error.
    pollfd fds[2] = {{terminal, 0, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0 || (fds[0].revents & POLLNVAL)) return;
      if (fds[0].revents & (POLLHUP | POLLERR)) {
        note_hangup();
        return;
      }
    }
  }

  int wake_[2] = {-1, -1};
  std::thread thread_;
};

int pending_signal() {
  return signals.pending.load();
}

void note_signal(int sig) {
  record(sig);
}

void note_hangup() {
  if (!signals.installed[SIGHUP]) return;  // ignored at start, or no guard
  // Marked before it is recorded, for a SIGHUP that comes in between.
  signals.hangup_noticed.store(true);
  if (!record(SIGHUP)) signals.hangup_noticed.store(false);
}

const std::atomic<bool>* ending_flag() {
  return &signals.ending;
}

bool take_redraw_request() {
  if (signals.redraw == 0) return false;
  signals.redraw = 0;
  return true;
}

SignalGuard::SignalGuard() {
  signals.pending.store(0);
  signals.ending.store(false);
  signals.hangup_noticed.store(false);
  signals.redraw = 0;

  struct sigaction ending {};
  sigfillset(&ending.sa_mask);    // one handler at a time
  ending.sa_handler = on_ending;  // no SA_RESTART: a waiting poll or read returns at once
  for (int sig : kEndingSignals)
    if (!ignored_at_start(sig)) install(sig, ending);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    if (!ignored_at_start(sig)) install(sig, ending);

  struct sigaction ignore {};
  sigemptyset(&ignore.sa_mask);
  ignore.sa_handler = SIG_IGN;  // output to a closed pipe is dropped, not fatal
  install(SIGPIPE, ignore);
  // A write past the file size limit (ulimit -f) fails with EFBIG, which the
  // writer reports, instead of ending the program. For the rest of the
  // process: the messages after the shutdown may go to such a file too.
  sigaction(SIGXFSZ, &ignore, nullptr);

  struct sigaction crash {};
  sigemptyset(&crash.sa_mask);
  crash.sa_sigaction = on_crash;
  crash.sa_flags = SA_SIGINFO;
  for (int sig : kCrashSignals) install(sig, crash);

  // The stop and continue handlers change the terminal's settings, which a
  // background process may only do with SIGTTOU held back.
  struct sigaction stop {};
  sigemptyset(&stop.sa_mask);
  for (int sig : kStopSignals) sigaddset(&stop.sa_mask, sig);
  sigaddset(&stop.sa_mask, SIGCONT);
  stop.sa_handler = on_stop;
  stop.sa_flags = SA_RESTART;
  for (int sig : kStopSignals)
    if (!ignored_at_start(sig)) install(sig, stop);
  struct sigaction cont = stop;
  sigdelset(&cont.sa_mask, SIGCONT);
  cont.sa_handler = on_continue;
  install(SIGCONT, cont);

  // Under nohup (SIGHUP ignored) a hang-up is nothing to end for.
  if (int terminal = started_on_terminal(); terminal >= 0 && signals.installed[SIGHUP])
    hangup_watch_ = std::make_unique<HangupWatch>(terminal);
}

SignalGuard::~SignalGuard() {
  hangup_watch_.reset();
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!signals.installed[sig]) continue;
    sigaction(sig, &signals.old[sig], nullptr);
    signals.installed[sig] = false;
  }
}

void restore_terminal_at_exit() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  std::atexit(at_exit);
}

}  // namespace platform::native
