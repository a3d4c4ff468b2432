#pragma once

// Runs a program on a pseudo-terminal (or with its standard input or output
// redirected to pipes) and collects what it writes, for tests of the real
// machine's terminal side.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace real_test {

struct PtyOptions {
  std::vector<std::string> args;                             // args[0] is the program's path
  std::vector<std::pair<std::string, std::string>> set_env;  // value "" unsets
  std::optional<std::string> stdin_bytes;  // piped, then closed; unset: the terminal
  bool stdout_to_pipe = false;             // output that is not a terminal
  std::string directory;                   // working directory; "" keeps the current one
  std::vector<int> closed;                 // standard descriptors the program starts without
  // Started as a shell with job control starts it: in a process group of its
  // own that has the terminal, under a session leader, so that stop signals
  // really stop it (a session leader's own group has no shell to look after
  // it, and the kernel drops them there).
  bool job_control = false;
  // With job_control: when the program stops, its session leader takes the
  // terminal back as a shell does, so that a SIGCONT continues it in the
  // background (`bg`).
  bool shell_takes_terminal_on_stop = false;
  // false: the terminal is not its controlling terminal, as when started
  // through setsid or su -c, and its hang-up sends the program no SIGHUP.
  bool controlling_terminal = true;
  std::vector<int> ignored;  // signals the program starts with ignored (nohup: SIGHUP)
};

class PtyProcess {
 public:
  explicit PtyProcess(const PtyOptions& options) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
    tcgetattr(slave_, &found_);
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1},
        pid_pipe[2] = {-1, -1};
    if (options.stdin_bytes) (void)pipe(in_pipe);
    if (options.stdout_to_pipe) (void)pipe(out_pipe);
    (void)pipe(err_pipe);
    if (options.job_control) (void)pipe(pid_pipe);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      if (options.controlling_terminal) ioctl(slave_, TIOCSCTTY, 0);
      if (options.job_control) become_job(pid_pipe, slave_, options.shell_takes_terminal_on_stop);
      // The program starts with every signal as the system defines it.
      for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
      for (int sig : options.ignored) ::signal(sig, SIG_IGN);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      dup2(options.stdin_bytes ? in_pipe[0] : slave_, 0);
      dup2(options.stdout_to_pipe ? out_pipe[1] : slave_, 1);
      dup2(err_pipe[1], 2);
      for (int fd = 3; fd < 256; ++fd) close(fd);
      for (int fd : options.closed) close(fd);
      if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(126);
      for (const auto& [name, value] : options.set_env) {
        if (value.empty()) {
          unsetenv(name.c_str());
        } else {
          setenv(name.c_str(), value.c_str(), 1);
        }
      }
      std::vector<char*> argv;
      for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (options.stdin_bytes) {
      close(in_pipe[0]);
      (void)!write(in_pipe[1], options.stdin_bytes->data(), options.stdin_bytes->size());
      close(in_pipe[1]);
    }
    if (options.stdout_to_pipe) {
      close(out_pipe[1]);
      out_ = out_pipe[0];
    }
    close(err_pipe[1]);
    err_ = err_pipe[0];
    program_ = pid_;
    if (options.job_control) {
      close(pid_pipe[1]);
      pid_t job = -1;
      pollfd pfd{pid_pipe[0], POLLIN, 0};
      if (poll(&pfd, 1, 5000) > 0 && read(pid_pipe[0], &job, sizeof job) == sizeof job)
        program_ = job;
      close(pid_pipe[0]);
    }
  }

  ~PtyProcess() {
    if (pid_ > 0 && !exited_) {
      if (program_ != pid_) kill(program_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, out_, err_})
      if (fd >= 0) close(fd);
  }

  bool started() const { return pid_ > 0; }
  // Everything written to the terminal (or to the stdout pipe), and to stderr.
  const std::string& output() const { return output_; }
  const std::string& errors() const { return errors_; }

  void type(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  void signal(int sig) { kill(program_, sig); }
  // The terminal goes away, as when its window is closed: its other end is
  // closed. What the program writes after that is lost.
  void hang_up() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  // Stopped by a signal (rather than running or gone).
  bool stopped() const {
    std::string path = "/proc/" + std::to_string(program_) + "/stat";
    char buffer[512] = {};
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0) return false;
    const char* state = std::strrchr(buffer, ')');  // the name may hold spaces
    return state != nullptr && state[1] == ' ' && state[2] == 'T';
  }

  // The line discipline of the terminal as the program left it.
  termios terminal_settings() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  // Sets the line discipline, as a shell that has the terminal does.
  void set_terminal_settings(const termios& t) { tcsetattr(slave_, TCSANOW, &t); }
  // The process group the terminal has as its foreground; -1 when unknown.
  pid_t foreground_group() const {
    pid_t group = -1;
    return ioctl(master_, TIOCGPGRP, &group) == 0 ? group : -1;
  }
  pid_t program() const { return program_; }
  // The line discipline before the program started.
  const termios& settings_found() const { return found_; }

  // Collects output until `done` holds for it or `seconds` pass.
  bool wait_for(const std::function<bool(const std::string&)>& done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done(output_)) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!pump(20) && exited_) return done(output_);
    }
    return true;
  }

  // Waits for the exit; the exit code, 128 + signal when killed, -1 on timeout.
  int wait_exit(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!exited_ && std::chrono::steady_clock::now() < end) pump(20);
    while (exited_ && pump(0)) {
    }
    if (!exited_) return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }

 private:
  // Reads what is there; true when something came.
  bool pump(int timeout_ms) {
    int out_fd = out_ >= 0 ? out_ : master_;
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_, POLLIN, 0}};
    bool got = false;
    if (poll(fds, 2, timeout_ms) > 0) {
      char buffer[4096];
      if (fds[0].revents & POLLIN) {
        ssize_t n = read(out_fd, buffer, sizeof buffer);
        if (n > 0) output_.append(buffer, static_cast<std::size_t>(n)), got = true;
      }
      if (fds[1].revents & POLLIN) {
        ssize_t n = read(err_, buffer, sizeof buffer);
        if (n > 0) errors_.append(buffer, static_cast<std::size_t>(n)), got = true;
      }
    }
    if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return got;
  }

  // In the session leader: starts the program as a foreground job and waits
  // for it, ending as it ended. Returns in the job's process.
  static void become_job(int pid_pipe[2], int terminal, bool take_terminal_on_stop) {
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      // Takes the terminal before the program starts, as the shell does.
      ::signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(terminal, getpid());
      close(pid_pipe[0]);
      close(pid_pipe[1]);
      return;
    }
    setpgid(job, job);
    (void)!write(pid_pipe[1], &job, sizeof job);
    int status = 0;
    for (;;) {
      pid_t got = waitpid(job, &status, take_terminal_on_stop ? WUNTRACED : 0);
      if (got < 0 && errno == EINTR) continue;
      if (got == job && WIFSTOPPED(status)) {
        ::signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(terminal, getpgrp());
        continue;
      }
      break;
    }
    if (WIFSIGNALED(status)) {
      ::signal(WTERMSIG(status), SIG_DFL);
      kill(getpid(), WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
  }

  int master_ = -1, slave_ = -1, out_ = -1, err_ = -1;
  termios found_{};
  pid_t pid_ = -1;
  pid_t program_ = -1;  // the program itself (pid_ is its session leader with job control)
  bool exited_ = false;
  int status_ = 0;
  std::string output_, errors_;
};

}  // namespace real_test
