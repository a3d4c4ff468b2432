#include "tools/capture/run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "platform/headless/headless_machine.h"
#include "platform/png/png_writer.h"
#include "tools/capture/wav.h"
#ifdef MUSICDISK_HAVE_VIDEO
#include "tools/capture/video.h"
#endif

namespace capture {

namespace {

constexpr const char* kUsage =
    "usage: musicdisk-capture run [--dir DIR] [--keys SCRIPT] [--max-frames N]\n"
    "                             [--trace FILE] [--shots LIST] [--out DIR] [--wav FILE]\n"
    "                             [--video FILE] [--video-codec ffv1|h264]\n";

constexpr const char* kHelp =
    "  --dir DIR          where the tunes are (default: the current directory)\n"
    "  --keys SCRIPT      \"2 @500:esc\": 2 typed ahead, Esc pressed in frame 500\n"
    "                     (\"@N:KEY:down\" and \"@N:KEY:up\" press or release alone)\n"
    "  --max-frames N     the window closes at frame N (default 42000)\n"
    "  --trace FILE       every machine call as a JSON line\n"
    "  --shots LIST       indexed PNGs of these frames, e.g. 1,340-400\n"
    "  --out DIR          where the PNGs go (created; default: the current directory)\n"
    "  --wav FILE         the chosen card's sound, 8-bit PCM\n"
    "  --video FILE       the run as a video with its sound, 70 frames a second, 1600x1200:\n"
    "                     FFV1 and FLAC in Matroska (lossless), or with --video-codec h264,\n"
    "                     H.264 and AAC in MP4\n";

std::optional<std::uint64_t> parse_number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The frames to save, as inclusive ranges: "1,200-210,5000". Kept as ranges,
// so a long list costs no more than its text.
class ShotList {
 public:
  bool parse(std::string_view text) {
    while (!text.empty()) {
      std::size_t comma = text.find(',');
      std::string_view item = text.substr(0, comma);
      text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
      std::size_t dash = item.find('-');
      auto first = parse_number(item.substr(0, dash));
      auto last = dash == std::string_view::npos ? first : parse_number(item.substr(dash + 1));
      if (!first || !last || *first > *last) return false;
      ranges_.emplace_back(*first, *last);
    }
    std::sort(ranges_.begin(), ranges_.end());
    return true;
  }
  bool empty() const { return ranges_.empty(); }
  bool contains(std::uint64_t frame) const {
    // The last range starting at or before `frame`; earlier ones may be longer.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), std::pair{frame, UINT64_MAX});
    return std::any_of(ranges_.begin(), it, [&](const auto& r) { return frame <= r.second; });
  }

 private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_;
};

struct RunArgs {
  platform::headless::Options options;
  std::string trace_path, out_dir = ".", wav_path, video_path;
  bool out_given = false;
  bool lossless = true;
  ShotList shots;
};

// An 8-bit indexed PNG of the mode 13h screen with the DAC as its palette;
// 0, or the errno of the failure.
int write_shot(const std::string& path, const platform::headless::HeadlessMachine& machine) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return errno;
  int error = platform::png::write_frame(machine.pixels().data(), machine.dac(), 1, 1,
                                         platform::png::file_sink(file));
  if (std::fclose(file) != 0 && error == 0) error = errno;
  return error;
}

int bad_argument(const std::string& message) {
  std::fprintf(stderr, "musicdisk-capture run: %s\n%s", message.c_str(), kUsage);
  return 2;
}

int failure(const std::string& message) {
  std::fprintf(stderr, "musicdisk-capture run: %s\n", message.c_str());
  return 2;
}

// nullopt when the arguments are usable; else the exit code (0 after --help).
std::optional<int> parse_args(int argc, char** argv, RunArgs& args) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::printf("%s%s", kUsage, kHelp);
      return 0;
    }
    if (i + 1 >= argc) return bad_argument("missing value or unknown option " + std::string(arg));
    std::string_view value = argv[++i];
    if (arg == "--dir") {
      args.options.tune_dir = value;
    } else if (arg == "--keys") {
      std::string error;
      auto keys = platform::headless::parse_key_script(value, error);
      if (!keys) return bad_argument(error);
      args.options.keys = std::move(*keys);
    } else if (arg == "--max-frames") {
      auto n = parse_number(value);
      if (!n || *n == 0) return bad_argument("bad --max-frames " + std::string(value));
      args.options.max_frames = *n;
    } else if (arg == "--trace") {
      args.trace_path = value;
    } else if (arg == "--shots") {
      if (!args.shots.parse(value)) return bad_argument("bad --shots " + std::string(value));
    } else if (arg == "--out") {
      args.out_dir = value;
      args.out_given = true;
    } else if (arg == "--wav") {
      args.wav_path = value;
    } else if (arg == "--video") {
      args.video_path = value;
    } else if (arg == "--video-codec") {
      if (value != "ffv1" && value != "h264")
        return bad_argument("unknown --video-codec " + std::string(value));
      args.lossless = value == "ffv1";
    } else {
      return bad_argument("unknown option " + std::string(arg));
    }
  }
#ifndef MUSICDISK_HAVE_VIDEO
  if (!args.video_path.empty())
    return bad_argument("--video: this musicdisk-capture was built without FFmpeg's libraries");
#endif
  return std::nullopt;
}

// The trace file, written a line at a time.
class TraceFile {
 public:
  ~TraceFile() {
    if (file_) std::fclose(file_);
  }
  bool open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
  }
  void write(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
  }
  bool close() {
    bool ok = !std::ferror(file_);
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
  }

 private:
  std::FILE* file_ = nullptr;
};

#ifdef MUSICDISK_HAVE_VIDEO
// "frame N (S s), F frames/s, X times real time" on a terminal, at most a few
// times a second.
class Progress {
 public:
  Progress() : shown_(isatty(STDERR_FILENO) == 1), start_(Clock::now()), last_(start_) {}
  void update(std::uint64_t frames, bool last = false) {
    if (!shown_) return;
    auto now = Clock::now();
    if (!last && now - last_ < std::chrono::milliseconds(250)) return;
    last_ = now;
    double elapsed = std::chrono::duration<double>(now - start_).count();
    double fps = elapsed > 0 ? static_cast<double>(frames) / elapsed : 0.0;
    std::fprintf(stderr,
                 "\rmusicdisk-capture: video frame %llu (%.1f s), %.0f frames/s, %.2fx real time%s",
                 static_cast<unsigned long long>(frames), static_cast<double>(frames) / 70.0, fps,
                 fps / 70.0, last ? "\n" : "");
  }

  // Ends the line before a message of another kind.
  void interrupt() {
    if (shown_ && last_ != start_) std::fputc('\n', stderr);
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool shown_;
  Clock::time_point start_, last_;
};
#endif

}  // namespace

int capture_run(int argc, char** argv) {
  RunArgs args;
  if (auto code = parse_args(argc, argv, args)) return *code;

  if (!args.shots.empty() || args.out_given) {
    std::error_code ec;
    std::filesystem::create_directories(args.out_dir, ec);
    if (ec) return failure("cannot create " + args.out_dir + ": " + ec.message());
  }

  // Every output is opened first, so a bad name fails before the run, and
  // then fed as the run goes: nothing is kept until the end.
  TraceFile trace;
  if (!args.trace_path.empty()) {
    if (!trace.open(args.trace_path)) return failure(args.trace_path + ": " + std::strerror(errno));
    args.options.trace_sink = [&](std::string_view line) { trace.write(line); };
  }
  WavWriter wav;
  std::string error;
  if (!args.wav_path.empty() && !wav.open(args.wav_path, error)) return failure(error);

  if (!args.video_path.empty()) {
    // The encoder opens the file at the first frame; a bad name shows now.
    std::FILE* probe = std::fopen(args.video_path.c_str(), "wb");
    if (!probe) return failure(args.video_path + ": " + std::strerror(errno));
    std::fclose(probe);
  }

  bool failed = false;  // an output could not be written
#ifdef MUSICDISK_HAVE_VIDEO
  VideoEncoder video;
  bool video_open = false;
  bool video_failed = false;  // the run was stopped
  Progress progress;
  auto video_error = [&]() {
    progress.interrupt();
    std::fprintf(stderr, "musicdisk-capture run: %s\n", error.c_str());
    video_failed = true;
    throw platform::ProgramExit{2};
  };
#endif
  args.options.audio_sink = [&](std::span<const std::uint8_t> samples) {
    if (!args.wav_path.empty()) wav.write(samples);
#ifdef MUSICDISK_HAVE_VIDEO
    if (video_open && !video.add_sound(samples, error)) video_error();
#endif
  };

  platform::headless::HeadlessMachine machine(std::move(args.options));
  machine.set_retrace_hook([&](const platform::headless::HeadlessMachine& m) {
    if (m.video_mode() == platform::kModeGraphics && args.shots.contains(m.frame())) {
      char name[32];
      std::snprintf(name, sizeof name, "frame_%06llu.png",
                    static_cast<unsigned long long>(m.frame()));
      std::string path = args.out_dir + "/" + name;
      if (int error = write_shot(path, m); error != 0) {
        std::fprintf(stderr, "musicdisk-capture run: cannot write %s: %s\n", path.c_str(),
                     std::strerror(error));
        failed = true;
      }
    }
#ifdef MUSICDISK_HAVE_VIDEO
    if (args.video_path.empty()) return;
    // Opened at the first frame: by then the card, and so the sound's format, is known.
    if (!video_open) {
      if (!video.open(args.video_path, args.lossless ? VideoCodec::kLossless : VideoCodec::kH264,
                      m.kit().sample_rate(), m.kit().channels(), error))
        video_error();
      video_open = true;
    }
    if (!video.add_frame(m.pixels(), m.dac(), error)) video_error();
    progress.update(video.frames());
#endif
  });

  int code = platform::headless::run(machine, driver::run_music_disk);
  for (const std::string& message : machine.messages())
    std::fprintf(stderr, "musicdisk-capture run: %s\n", message.c_str());
  if (!machine.failure().empty())
    std::fprintf(stderr, "musicdisk-capture run: %s\n", machine.failure().c_str());

  if (!args.trace_path.empty() && !trace.close()) {
    std::fprintf(stderr, "musicdisk-capture run: cannot write %s\n", args.trace_path.c_str());
    failed = true;
  }
  if (!args.wav_path.empty()) {
    if (!machine.sound_selected()) {
      std::fprintf(stderr, "musicdisk-capture run: no sound card was chosen: no %s\n",
                   args.wav_path.c_str());
      wav.discard();
    } else if (!wav.finish(machine.kit().sample_rate(), machine.kit().channels(), error)) {
      std::fprintf(stderr, "musicdisk-capture run: %s\n", error.c_str());
      failed = true;
    }
  }
#ifdef MUSICDISK_HAVE_VIDEO
  if (!args.video_path.empty()) {
    if (!video_open) {
      std::fprintf(stderr, "musicdisk-capture run: no frame was shown: no %s\n",
                   args.video_path.c_str());
      std::error_code ec;
      if (std::filesystem::is_regular_file(args.video_path, ec))
        std::filesystem::remove(args.video_path, ec);
    } else if (video_failed) {
      failed = true;
    } else {
      if (!video.finish(error)) {
        std::fprintf(stderr, "musicdisk-capture run: %s\n", error.c_str());
        failed = true;
      }
      progress.update(video.frames(), true);
    }
  }
#endif
  return failed ? 2 : code;
}

}  // namespace capture
