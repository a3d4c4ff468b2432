// The program's sound as it comes out of a real (software) sound server: a
// private PulseAudio with a null sink, recorded from the sink's monitor with
// parec while the program runs with its window on a virtual X server. The
// recording must be the music that the headless capture renders for the same
// module. Skipped when pulseaudio, parec, Xvfb or xdotool is not installed.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pty_process.h"
#include "tests/support/files.h"
#include "tests/support/measure.h"
#include "tests/support/mod_file.h"
#include "tests/support/tune_dir.h"
#include "virtual_display.h"

namespace {

using test_support::correlation;

using real_test::on_path;
using real_test::PtyOptions;
using real_test::PtyProcess;
using real_test::VirtualDisplay;
using Env = std::vector<std::pair<std::string, std::string>>;

constexpr int kRecordRate = 48000;
constexpr double kSoundLevel = 0.02;  // of full scale: above the converters' rounding

using test_support::read_text;
using test_support::TempDir;

// A helper program, ended (TERM, then KILL) with the object.
class Child {
 public:
  // stdout to a pipe (read with stdout_fd()) when `pipe_stdout`, else to
  // `log`, like stderr.
  Child(const std::vector<std::string>& args, const Env& env, const std::string& log,
        bool pipe_stdout = false) {
    int out[2] = {-1, -1};
    if (pipe_stdout && pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Ends with the test, also when the test is killed on a timeout.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      int null_fd = open("/dev/null", O_RDONLY);
      dup2(null_fd, 0);
      dup2(pipe_stdout ? out[1] : log_fd, 1);
      dup2(log_fd, 2);
      for (int fd = 3; fd < 256; ++fd) close(fd);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    if (pipe_stdout) {
      close(out[1]);
      out_ = out[0];
    }
  }
  ~Child() {
    if (out_ >= 0) close(out_);
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  int stdout_fd() const { return out_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Waits up to `seconds` for `done`, checking every 20 ms.
bool wait_until(const std::function<bool()>& done, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A PulseAudio server of its own: one null sink at 48 kHz, reached through a
// socket in `dir`, with no configuration read from the user's home.
class SoundServer {
 public:
  explicit SoundServer(const std::string& dir)
      : socket_(dir + "/native"),
        log_(dir + "/pulseaudio.log"),
        env_{{"HOME", dir},
             {"XDG_RUNTIME_DIR", dir},
             {"XDG_CONFIG_HOME", dir + "/config"},
             {"PULSE_RUNTIME_PATH", dir + "/runtime"},
             {"PULSE_STATE_PATH", dir + "/state"},
             {"PULSE_SERVER", "unix:" + socket_},
             {"PULSE_SINK", "nul"}},
        server_({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
                 "--system=no", "--realtime=no", "--high-priority=no", "--disable-shm=yes",
                 "--log-target=stderr",
                 "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_,
                 "--load=module-null-sink sink_name=nul rate=" + std::to_string(kRecordRate)},
                env_, log_) {}

  bool wait_ready(double seconds) {
    return wait_until([&] { return std::filesystem::exists(socket_) || !server_.running(); },
                      seconds) &&
           server_.running();
  }
  const Env& client_env() const { return env_; }
  std::string log() const { return read_text(log_); }

 private:
  std::string socket_, log_;
  Env env_;
  Child server_;
};

// parec on the null sink's monitor: signed 16-bit mono at 48 kHz, read as it comes.
class Recorder {
 public:
  Recorder(const SoundServer& server, const std::string& log)
      : parec_({"parec", "-d", "nul.monitor", "--format=s16le",
                "--rate=" + std::to_string(kRecordRate), "--channels=1", "--latency-msec=10"},
               server.client_env(), log, true) {}

  // Reads what has come, waiting up to `timeout_ms` for the first bytes.
  void pump(int timeout_ms) {
    pollfd pfd{parec_.stdout_fd(), POLLIN, 0};
    while (poll(&pfd, 1, timeout_ms) > 0 && (pfd.revents & POLLIN)) {
      char buffer[8192];
      ssize_t n = read(pfd.fd, buffer, sizeof buffer);
      if (n <= 0) return;
      bytes_.append(buffer, static_cast<std::size_t>(n));
      timeout_ms = 0;
    }
  }
  std::size_t samples() const { return bytes_.size() / 2; }
  double at(std::size_t i) const {
    auto lo = static_cast<std::uint8_t>(bytes_[2 * i]);
    auto hi = static_cast<std::uint8_t>(bytes_[2 * i + 1]);
    return static_cast<std::int16_t>(lo | (hi << 8)) / 32768.0;
  }
  std::vector<double> signal() const {
    std::vector<double> out(samples());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = at(i);
    return out;
  }

 private:
  Child parec_;
  std::string bytes_;
};

// The first index at or after `from` whose level reaches kSoundLevel.
std::optional<std::size_t> first_sound(const std::vector<double>& x, std::size_t from = 0) {
  for (std::size_t i = from; i < x.size(); ++i)
    if (std::fabs(x[i]) >= kSoundLevel) return i;
  return std::nullopt;
}

// The samples of an 8-bit unsigned mono WAV file, centred on 0, and its rate.
bool read_wav_u8_mono(const std::string& path, std::vector<double>& out, int& rate,
                      std::string& error) {
  std::string bytes = read_text(path);
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE")) {
    error = "not a WAVE file";
    return false;
  }
  bool format_ok = false;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::size_t size = u32(at + 4);
    std::string id = bytes.substr(at, 4);
    if (at + 8 + size > bytes.size()) break;
    if (id == "fmt " && size >= 16) {
      rate = static_cast<int>(u32(at + 12));
      format_ok = u16(at + 8) == 1 && u16(at + 10) == 1 && u16(at + 22) == 8;
    } else if (id == "data" && format_ok) {
      out.resize(size);
      for (std::size_t i = 0; i < size; ++i)
        out[i] = (static_cast<std::uint8_t>(bytes[at + 8 + i]) - 128) / 128.0;
      return true;
    }
    at += 8 + size + (size & 1);
  }
  error = "no 8-bit mono PCM data";
  return false;
}

double rms(const std::vector<double>& x, std::size_t from, std::size_t count) {
  double sum = 0;
  for (std::size_t i = from; i < from + count; ++i) sum += x[i] * x[i];
  return std::sqrt(sum / static_cast<double>(count));
}

std::vector<double> envelope(const std::vector<double>& x, std::size_t window) {
  std::vector<double> out;
  for (std::size_t at = 0; at + window <= x.size(); at += window) out.push_back(rms(x, at, window));
  return out;
}

// Tune 1: 3.84 s of notes of a looped square wave on two channels, with
// volumes set and slid down, so the level has a shape; then 3.84 s of
// silence, into which the test switches to tune 2.
mod_file::Module shaped_tune() {
  mod_file::Module m;
  m.title = "audio test";
  m.samples[0] = {.length = 1000,
                  .volume = 64,
                  .loop_length = 1000,
                  .data = mod_file::square_wave(1000, 16, 100)};
  m.patterns.resize(1);
  mod_file::Pattern& p = m.patterns[0];
  const std::uint16_t periods[] = {428, 381, 339, 320, 285, 254, 226, 214};
  const std::uint8_t volumes[] = {64, 16, 48, 8, 40, 64, 24, 56};
  for (std::size_t row = 0; row < 32; row += 2) {
    std::size_t n = row / 2;
    p[row][0] = {.sample = 1, .period = periods[n % 8], .effect = 0xC, .param = volumes[n % 8]};
    if (n % 3 == 1) p[row + 1][0] = {.effect = 0xA, .param = 0x08};  // slide down
  }
  for (std::size_t row = 0; row < 32; row += 8)
    p[row][1] = {.sample = 1,
                 .period = 856,
                 .effect = 0xC,
                 .param = static_cast<std::uint8_t>(row % 16 ? 12 : 32)};
  p[32][0] = {.effect = 0xC, .param = 0};
  p[32][1] = {.effect = 0xC, .param = 0};
  return m;
}

// Tune 2: one steady note from its first row.
mod_file::Module steady_tune() {
  mod_file::Module m;
  m.title = "audio test 2";
  m.samples[0] = {.length = 1000,
                  .volume = 64,
                  .loop_length = 1000,
                  .data = mod_file::square_wave(1000, 8, 100)};
  m.patterns.resize(1);
  m.patterns[0][0][0] = {.sample = 1, .period = 214};
  return m;
}

TEST(RealAudio, ThePulseAudioRecordingIsTheHeadlessCapturesMusic) {
  for (const char* tool : {"pulseaudio", "parec", "Xvfb", "xdotool"})
    if (!on_path(tool)) GTEST_SKIP() << "needs pulseaudio, parec, Xvfb and xdotool; no " << tool;

  mod_file::TuneDir dir;
  ASSERT_TRUE(mod_file::write_file(dir.path() + "/tezo01.dat", shaped_tune()));
  ASSERT_TRUE(mod_file::write_file(dir.path() + "/tezo02.dat", steady_tune()));

  TempDir audio_dir;
  ASSERT_FALSE(audio_dir.path().empty());
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  SoundServer server(audio_dir.path());
  ASSERT_TRUE(server.wait_ready(10)) << "pulseaudio did not start:\n" << server.log();
  Recorder recorder(server, audio_dir.path() + "/parec.log");
  wait_until([&] { return recorder.pump(10), recorder.samples() > 0; }, 5);
  ASSERT_GT(recorder.samples(), 0u) << "parec recorded nothing:\n"
                                    << read_text(audio_dir.path() + "/parec.log") << server.log();

  PtyOptions o;
  o.args = {MUSICDISK_BINARY};
  o.set_env = server.client_env();
  o.set_env.insert(o.set_env.end(), {{"DISPLAY", display.name()},
                                     {"SDL_VIDEODRIVER", ""},
                                     {"SDL_AUDIODRIVER", "pulseaudio"},
                                     {"TERM", "xterm"},
                                     {"MUSICDISK_TIMING", "1"}});
  o.stdin_bytes = "2";  // Sound Blaster, mono 8-bit at 24,350 Hz
  o.directory = dir.path();
  PtyProcess program(o);
  ASSERT_TRUE(program.started());
  // Both the recording and the program's terminal are read while waiting.
  auto keep_reading_until = [&](const std::function<bool()>& done, double seconds) {
    return wait_until(
        [&] {
          recorder.pump(10);
          program.wait_for([](const std::string&) { return false; }, 0.001);
          return done();
        },
        seconds);
  };
  auto signal_from = [&](std::size_t from) {
    for (std::size_t i = from; i < recorder.samples(); ++i)
      if (std::fabs(recorder.at(i)) >= kSoundLevel) return true;
    return false;
  };

  const std::size_t before_program = recorder.samples();
  // The window, the title sequence (about 5 s), then tune 1.
  ASSERT_TRUE(keep_reading_until([&] { return signal_from(before_program); }, 20))
      << "no sound recorded\n"
      << program.errors() << server.log();
  std::size_t tune1_start = *first_sound(recorder.signal(), before_program);

  // Into tune 1's silent half, then the key for tune 2.
  keep_reading_until([&] { return recorder.samples() >= tune1_start + 48 * kRecordRate / 10; }, 10);
  std::string xdotool = "DISPLAY=" + display.name() + " timeout 10 xdotool ";
  recorder.pump(0);
  const std::size_t key_at = recorder.samples();
  EXPECT_EQ(std::system((xdotool + "search --name 'Stardust Memories' windowfocus --sync key 2"
                                   " >/dev/null 2>&1")
                            .c_str()),
            0);
  recorder.pump(0);
  const std::size_t key_done = recorder.samples();
  keep_reading_until([&] { return recorder.samples() >= key_at + 15 * kRecordRate / 10; }, 5);
  EXPECT_EQ(std::system((xdotool + "search --name 'Stardust Memories' windowfocus --sync"
                                   " key Escape >/dev/null 2>&1")
                            .c_str()),
            0);
  EXPECT_EQ(program.wait_exit(10), 0) << program.errors();
  const std::vector<double> real = recorder.signal();

  // The same run, headless: tune 1 starts after the 339 title frames; Esc
  // 6 s later.
  std::string wav = audio_dir.path() + "/capture.wav";
  std::string capture = std::string("timeout 20 ") + CAPTURE_BINARY + " run --dir " + dir.path() +
                        " --keys '2 @759:esc' --wav " + wav + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(capture.c_str()), 0) << capture;
  std::vector<double> headless;
  int rate = 0;
  std::string error;
  ASSERT_TRUE(read_wav_u8_mono(wav, headless, rate, error)) << error;
  EXPECT_EQ(rate, 24350);
  std::optional<std::size_t> headless_start = first_sound(headless);
  ASSERT_TRUE(headless_start);

  // Both aligned at their first sound, the capture taken to 48 kHz by the
  // nearest sample; 4.5 s compared, all of tune 1 before the key.
  const std::size_t length = 45 * kRecordRate / 10;
  ASSERT_GE(real.size(), tune1_start + length);
  std::vector<double> heard(real.begin() + static_cast<std::ptrdiff_t>(tune1_start),
                            real.begin() + static_cast<std::ptrdiff_t>(tune1_start + length));
  std::vector<double> rendered(length);
  for (std::size_t i = 0; i < length; ++i) {
    std::size_t at =
        *headless_start +
        static_cast<std::size_t>(std::floor(static_cast<double>(i) * rate / kRecordRate + 0.5));
    ASSERT_LT(at, headless.size()) << "the capture is too short";
    rendered[i] = headless[at];
  }
  const std::size_t window = kRecordRate / 100;
  double envelope_correlation = correlation(envelope(heard, window), envelope(rendered, window));
  double level_ratio = rms(heard, 0, length) / rms(rendered, 0, length);
  // The waveform itself, at the best lag of up to 1 ms: for the record only,
  // since the resamplers on the two roads differ.
  double best_wave = -1;
  int best_lag = 0;
  for (int lag = -48; lag <= 48; ++lag) {
    std::vector<double> shifted(length - 96);
    for (std::size_t i = 0; i < shifted.size(); ++i)
      shifted[i] = heard[static_cast<std::size_t>(static_cast<int>(i) + 48 + lag)];
    double c =
        correlation(shifted, std::vector<double>(rendered.begin() + 48, rendered.end() - 48));
    if (c > best_wave) best_wave = c, best_lag = lag;
  }
  std::printf(
      "recorded %.2f s; tune 1 heard %.3f s after the program started; 10 ms envelope "
      "correlation %.5f; RMS recorded/rendered %.4f; waveform correlation %.4f at lag %d "
      "samples\n",
      static_cast<double>(real.size()) / kRecordRate,
      static_cast<double>(tune1_start - before_program) / kRecordRate, envelope_correlation,
      level_ratio, best_wave, best_lag);
  EXPECT_GT(envelope_correlation, 0.98);
  EXPECT_NEAR(level_ratio, 1.0, 0.05);

  // Tune 2 was heard after its key, and how long after. The key went out
  // while xdotool ran, and the recording lags the sink by parec's latency
  // (10 ms asked), so the figures bracket the delay only roughly.
  std::optional<std::size_t> tune2_start = first_sound(real, key_at);
  ASSERT_TRUE(tune2_start) << "tune 2 was not heard";
  std::string errors = program.errors();
  std::size_t reported = errors.find("tune key to first sound");
  auto ms_before = [&](std::size_t at) {
    return (static_cast<double>(*tune2_start) - static_cast<double>(at)) * 1000 / kRecordRate;
  };
  std::printf(
      "key 2 to tune 2 in the recording: %.1f ms from xdotool's start, %.1f ms from its end; "
      "the program: %s\n",
      ms_before(key_at), ms_before(key_done),
      reported == std::string::npos
          ? "no figure"
          : errors.substr(reported, errors.find('\n', reported) - reported).c_str());
}

}  // namespace
