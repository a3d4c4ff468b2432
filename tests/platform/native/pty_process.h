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

#include <chrono>
#include <cstdlib>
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
};

class PtyProcess {
 public:
  explicit PtyProcess(const PtyOptions& options) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) return;
    int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    if (options.stdin_bytes) (void)pipe(in_pipe);
    if (options.stdout_to_pipe) (void)pipe(out_pipe);
    (void)pipe(err_pipe);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      dup2(options.stdin_bytes ? in_pipe[0] : slave_, 0);
      dup2(options.stdout_to_pipe ? out_pipe[1] : slave_, 1);
      dup2(err_pipe[1], 2);
      for (int fd = 3; fd < 256; ++fd) close(fd);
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
  }

  ~PtyProcess() {
    if (pid_ > 0 && !exited_) {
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
  void signal(int sig) { kill(pid_, sig); }

  // The line discipline of the terminal as the program left it.
  termios terminal_settings() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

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

  int master_ = -1, slave_ = -1, out_ = -1, err_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string output_, errors_;
};

}  // namespace real_test
