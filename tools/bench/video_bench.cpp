// musicdisk-video-bench: how fast `musicdisk-capture run --video` encodes,
// against FFmpeg's own command line encoding the same pictures with the same
// settings. For each codec it times
//   - the program: musicdisk-capture run over a fixed stretch of the show,
//     with the video file written (its pictures and its sound);
//   - ffmpeg: the same show's screens, scaled as the program scales them,
//     piped as raw bgr0 to `ffmpeg -f rawvideo ... -i -`, with the threads,
//     slices, preset and quality the program chooses on this machine, the
//     file written to the same folder (pictures only: the program has the
//     sound to encode as well);
// and prints seconds, frames per second and the ratio program / ffmpeg.
// Figures only: nothing here passes or fails on time.
//
//   musicdisk-video-bench --dir DIR [--keys SCRIPT] [--codec ffv1|h264|both]
//                         [--runs N] [--out DIR] [--capture PATH] [--ffmpeg PATH]
//                         [--ffmpeg-input pipe|file]
//
// ffmpeg's command line reads its input on the thread that encodes, so
// through a pipe it waits on every read; with --ffmpeg-input file the raw
// pictures are first written to OUT (7.7 MB a frame: choose a short stretch
// with --keys so that they stay in the page cache) and read from there.
//
// DIR holds tezo01.dat..tezo05.dat. Under `taskset -c 0,1` both sides see
// two cores and choose their threads for two.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "platform/headless/headless_machine.h"
#include "tools/capture/video.h"

namespace {

constexpr const char* kUsage =
    "usage: musicdisk-video-bench --dir DIR [--keys SCRIPT] [--codec ffv1|h264|both]\n"
    "                             [--runs N] [--out DIR] [--capture PATH] [--ffmpeg PATH]\n"
    "                             [--ffmpeg-input pipe|file]\n";

struct Args {
  std::string dir;
  std::string keys = "3 @2100:esc";  // tune 3 on the Sound Blaster Pro: 2,163 retraces
  std::vector<capture::VideoCodec> codecs = {capture::VideoCodec::kLossless,
                                             capture::VideoCodec::kH264};
  int runs = 1;
  std::string out = "/tmp";
  std::string capture_path = MUSICDISK_CAPTURE;
  std::string ffmpeg = "ffmpeg";
  bool from_file = false;
};

struct Screen {
  std::vector<std::uint8_t> pixels;
  platform::Palette dac;
};

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "musicdisk-video-bench: %s\n", message.c_str());
  std::exit(1);
}

// Every retrace's screen, as the capture's video sees them.
std::vector<Screen> record_show(const Args& args) {
  platform::headless::Options options;
  options.tune_dir = args.dir + "/";
  std::string error;
  auto keys = platform::headless::parse_key_script(args.keys, error);
  if (!keys) die(error);
  options.keys = std::move(*keys);
  platform::headless::HeadlessMachine machine(std::move(options));
  std::vector<Screen> screens;
  machine.set_retrace_hook([&](const platform::headless::HeadlessMachine& m) {
    screens.push_back({{m.pixels().begin(), m.pixels().end()}, m.dac()});
  });
  int code = platform::headless::run(machine, driver::run_music_disk);
  if (code != 0)
    die("the show ended with " + std::to_string(code) + " (tunes in " + args.dir + "?)");
  return screens;
}

// The screens as the video's pictures, raw bgr0, to `fd`. False when it
// stops taking them.
bool write_pictures(int fd, const std::vector<Screen>& screens) {
  const std::size_t stride = capture::kVideoWidth * 4;
  std::vector<std::uint8_t> picture(stride * capture::kVideoHeight);
  for (const Screen& s : screens) {
    capture::expand_screen(std::span<const std::uint8_t, platform::kFrameBytes>(
                               s.pixels.data(), platform::kFrameBytes),
                           s.dac, picture.data(), static_cast<std::ptrdiff_t>(stride));
    const std::uint8_t* p = picture.data();
    std::size_t left = picture.size();
    while (left > 0) {
      ssize_t n = write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  return true;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs `argv`, its standard input from `feed` (when given) through a pipe;
// the wall time until it exits.
double run_timed(const std::vector<std::string>& argv, const std::vector<Screen>* feed = nullptr) {
  int pipe_fd[2] = {-1, -1};
  if (feed && pipe(pipe_fd) != 0) die(std::string("pipe: ") + std::strerror(errno));
  // Room for a few pictures, so that ffmpeg never waits for the next one to
  // be scaled (it reads its input on the thread that encodes); the most the
  // system allows when that is less.
  if (feed)
    for (int size = 64 << 20; size >= 1 << 20 && fcntl(pipe_fd[1], F_SETPIPE_SZ, size) < 0;)
      size /= 2;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) die(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    if (feed) {
      dup2(pipe_fd[0], STDIN_FILENO);
      close(pipe_fd[0]);
      close(pipe_fd[1]);
    }
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    std::fprintf(stderr, "musicdisk-video-bench: cannot run %s: %s\n", args[0],
                 std::strerror(errno));
    _exit(127);
  }
  if (feed) {
    close(pipe_fd[0]);
    write_pictures(pipe_fd[1], *feed);
    close(pipe_fd[1]);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  double elapsed = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(argv[0] + std::string(" failed"));
  return elapsed;
}

std::string join(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& a : argv) {
    if (!line.empty()) line += ' ';
    bool quote = a.find(' ') != std::string::npos;
    line += quote ? "'" + a + "'" : a;
  }
  return line;
}

std::vector<std::string> program_command(const Args& args, capture::VideoCodec codec,
                                         const std::string& file) {
  std::vector<std::string> argv = {args.capture_path, "run",     "--dir",   args.dir,
                                   "--keys",          args.keys, "--video", file};
  if (codec == capture::VideoCodec::kH264) {
    argv.push_back("--video-codec");
    argv.push_back("h264");
  }
  return argv;
}

// The program's own settings, given to ffmpeg's command line.
std::vector<std::string> ffmpeg_command(const Args& args, capture::VideoCodec codec,
                                        const std::string& input, const std::string& file) {
  const capture::EncoderThreads t = capture::encoder_threads(codec, capture::usable_cores());
  std::vector<std::string> argv = {
      args.ffmpeg,
      "-v",
      "error",
      "-y",
      "-f",
      "rawvideo",
      "-pix_fmt",
      "bgr0",
      "-s",
      std::to_string(capture::kVideoWidth) + "x" + std::to_string(capture::kVideoHeight),
      "-r",
      std::to_string(capture::kVideoRate),
      "-i",
      input};
  auto add = [&](std::initializer_list<std::string> more) { argv.insert(argv.end(), more); };
  if (codec == capture::VideoCodec::kLossless) {
    add({"-c:v", "ffv1", "-level", "3", "-coder", "rice", "-slices", std::to_string(t.slices),
         "-threads", std::to_string(t.threads), "-g", std::to_string(capture::kKeyFrameInterval)});
  } else {
    add({"-vf",
         "scale=flags=neighbor:out_color_matrix=bt709:out_range=tv",
         "-pix_fmt",
         "yuv420p",
         "-c:v",
         "libx264",
         "-preset",
         capture::kH264Preset,
         "-crf",
         capture::kH264Crf,
         "-threads",
         std::to_string(t.threads),
         "-colorspace",
         "bt709",
         "-color_primaries",
         "bt709",
         "-color_trc",
         "bt709",
         "-movflags",
         "+faststart"});
  }
  argv.push_back(file);
  return argv;
}

Args parse(int argc, char** argv) {
  Args args;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "musicdisk-video-bench: %s needs a value\n%s", arg.c_str(), kUsage);
      std::exit(2);
    }
    std::string value = argv[++i];
    if (arg == "--dir") {
      args.dir = value;
    } else if (arg == "--keys") {
      args.keys = value;
    } else if (arg == "--codec" && (value == "ffv1" || value == "h264" || value == "both")) {
      args.codecs.clear();
      if (value != "h264") args.codecs.push_back(capture::VideoCodec::kLossless);
      if (value != "ffv1") args.codecs.push_back(capture::VideoCodec::kH264);
    } else if (arg == "--runs" && std::atoi(value.c_str()) > 0) {
      args.runs = std::atoi(value.c_str());
    } else if (arg == "--out") {
      args.out = value;
    } else if (arg == "--capture") {
      args.capture_path = value;
    } else if (arg == "--ffmpeg-input" && (value == "pipe" || value == "file")) {
      args.from_file = value == "file";
    } else if (arg == "--ffmpeg") {
      args.ffmpeg = value;
    } else {
      std::fprintf(stderr, "musicdisk-video-bench: bad %s %s\n%s", arg.c_str(), value.c_str(),
                   kUsage);
      std::exit(2);
    }
  }
  if (args.dir.empty()) {
    std::fprintf(stderr, "musicdisk-video-bench: --dir is needed\n%s", kUsage);
    std::exit(2);
  }
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  Args args = parse(argc, argv);
  signal(SIGPIPE, SIG_IGN);  // a failing ffmpeg shows in its exit status
  std::vector<Screen> screens = record_show(args);
  const double frames = static_cast<double>(screens.size());
  std::printf("%zu frames of the show (--keys '%s'), %dx%d at %d frames/s, %d cores usable\n",
              screens.size(), args.keys.c_str(), capture::kVideoWidth, capture::kVideoHeight,
              capture::kVideoRate, capture::usable_cores());
  const std::string raw = args.out + "/video-bench-input.bgr0";
  if (args.from_file) {
    int fd = open(raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = fd >= 0 && write_pictures(fd, screens);
    if (fd < 0 || close(fd) != 0 || !ok) die("cannot write " + raw);
  }
  const std::string input = args.from_file ? raw : "-";
  const std::vector<Screen>* feed = args.from_file ? nullptr : &screens;
  for (capture::VideoCodec codec : args.codecs) {
    const bool lossless = codec == capture::VideoCodec::kLossless;
    const std::string ext = lossless ? ".mkv" : ".mp4";
    const std::string ours = args.out + "/video-bench-program" + ext;
    const std::string theirs = args.out + "/video-bench-ffmpeg" + ext;
    std::printf("\n%s\n  program: %s\n  ffmpeg:  %s%s\n", lossless ? "FFV1" : "H.264",
                join(program_command(args, codec, ours)).c_str(), feed ? "... | " : "",
                join(ffmpeg_command(args, codec, input, theirs)).c_str());
    std::vector<double> ratios;
    for (int run = 0; run < args.runs; ++run) {
      // Alternating, so that a change in the machine's load falls on both.
      double program = run_timed(program_command(args, codec, ours));
      double ffmpeg = run_timed(ffmpeg_command(args, codec, input, theirs), feed);
      ratios.push_back(program / ffmpeg);
      std::error_code ec;
      auto ours_size = std::filesystem::file_size(ours, ec);
      auto theirs_size = std::filesystem::file_size(theirs, ec);
      std::printf(
          "  program %6.2f s %6.1f frames/s %7.1f MB   ffmpeg %6.2f s %6.1f frames/s %7.1f MB   "
          "program/ffmpeg %.2f\n",
          program, frames / program, static_cast<double>(ours_size) / 1e6, ffmpeg, frames / ffmpeg,
          static_cast<double>(theirs_size) / 1e6, program / ffmpeg);
      std::fflush(stdout);
      std::filesystem::remove(ours, ec);
      std::filesystem::remove(theirs, ec);
    }
    std::sort(ratios.begin(), ratios.end());
    if (ratios.size() > 1)
      std::printf("  program/ffmpeg median of %zu runs %.2f\n", ratios.size(),
                  ratios[ratios.size() / 2]);
  }
  if (args.from_file) {
    std::error_code ec;
    std::filesystem::remove(raw, ec);
  }
  return 0;
}
