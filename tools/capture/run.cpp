#include "tools/capture/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "platform/files/output_file.h"
#include "platform/headless/headless_machine.h"
#include "platform/png/png_writer.h"
#include "tools/capture/wav.h"
#ifdef MUSICDISK_HAVE_VIDEO
#include "tools/capture/video.h"
#endif

namespace capture {

namespace {

using platform::files::OutputFile;
using platform::files::printable;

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

// Messages are printed escaped: they carry arguments and file names.
int bad_argument(const std::string& message) {
  std::fprintf(stderr, "musicdisk-capture run: %s\n%s", printable(message).c_str(), kUsage);
  return 2;
}

void tell(const std::string& message) {
  std::fprintf(stderr, "musicdisk-capture run: %s\n", printable(message).c_str());
}

int failure(const std::string& message) {
  tell(message);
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

// The frame a shot's file name is for ("frame_000340.png": 340), if it is one.
std::optional<std::uint64_t> shot_frame(std::string_view name) {
  constexpr std::string_view kStem = "frame_", kSuffix = ".png";
  if (name.size() <= kStem.size() + kSuffix.size() || !name.starts_with(kStem) ||
      !name.ends_with(kSuffix))
    return std::nullopt;
  return parse_number(name.substr(kStem.size(), name.size() - kStem.size() - kSuffix.size()));
}

// Two outputs, or an output and a tune the run reads, that are one file: the
// reason, or "" when there are none. Character devices (/dev/null, a
// terminal) may take more than one output: nothing in them is lost.
std::string same_files(const RunArgs& args) {
  std::vector<std::pair<std::string, std::string>> outputs;  // option, path
  if (!args.trace_path.empty()) outputs.emplace_back("--trace", args.trace_path);
  if (!args.wav_path.empty()) outputs.emplace_back("--wav", args.wav_path);
  if (!args.video_path.empty()) outputs.emplace_back("--video", args.video_path);
  auto shared_device = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
  };
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const auto& [option, path] = outputs[i];
    for (std::size_t k = i + 1; k < outputs.size(); ++k) {
      if (platform::files::same_file(path, outputs[k].second) && !shared_device(path))
        return path + " is both the " + option + " and the " + outputs[k].first + " output";
    }
    for (const std::string& name : driver::tune_file_names()) {
      const std::string tune =
          args.options.tune_dir.empty() ? name : args.options.tune_dir + "/" + name;
      if (platform::files::same_file(path, tune))
        return path + " is both the " + option + " output and the tune " + tune;
    }
    // A shot the run will save under the same name.
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const auto frame = shot_frame(slash == std::string::npos ? path : path.substr(slash + 1));
    if (frame && args.shots.contains(*frame) && platform::files::same_file(folder, args.out_dir))
      return path + " is both the " + option + " output and a --shots picture";
  }
  return "";
}

// Everything the run writes, and the first failure that stopped it. What
// is not committed when this goes is abandoned: our temporary files are
// removed, and so are the shots this run created, unless the run kept them.
struct Outputs {
  explicit Outputs(const RunArgs& args) : args(args) {}
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;
  ~Outputs() { abandon(); }

  const RunArgs& args;
  OutputFile trace;
  std::string trace_lines;  // written in blocks: a line is a few dozen bytes
  WavWriter wav;
  OutputFile video_file;
#ifdef MUSICDISK_HAVE_VIDEO
  // After video_file, so that its threads end before the file is let go.
  std::unique_ptr<VideoEncoder> video;
#endif
  std::vector<std::string> shots_made;  // names that were not there before
  std::string stop_reason;
  bool out_of_memory = false;
  bool kept = false;

  // Ends the run at the first failure: the program unwinds as after a
  // closed window, and nothing more is written.
  [[noreturn]] void stop(const std::string& reason, bool memory = false) {
    if (stop_reason.empty()) {
      stop_reason = reason;
      out_of_memory = memory;
    }
    throw platform::ProgramExit{2};
  }
  bool stopped() const {
    return !stop_reason.empty();
  }

  void add_trace_line(std::string_view line) {
    if (stopped()) return;
    trace_lines.append(line);
    trace_lines += '\n';
    if (trace_lines.size() >= (64 << 10)) flush_trace();
  }
  void flush_trace() {
    if (!trace.write(trace_lines)) stop(trace.error());
    trace_lines.clear();
  }

  void save_shot(const platform::headless::HeadlessMachine& m) {
    char name[40];
    std::snprintf(name, sizeof name, "frame_%06llu.png",
                  static_cast<unsigned long long>(m.frame()));
    const std::string path = args.out_dir + "/" + name;
    struct stat st {};
    const bool new_name = ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
    OutputFile shot;
    if (!shot.open(path)) stop(shot.error());
    int error = platform::png::write_frame(m.pixels().data(), m.dac(), 1, 1,
                                           [&](const std::uint8_t* bytes, std::size_t size) {
                                             if (shot.write(bytes, size)) return true;
                                             errno = EIO;
                                             return false;
                                           });
    if (error == ENOMEM) stop("cannot write " + printable(path) + ": out of memory", true);
    if (error != 0 && shot.error().empty())
      stop("cannot write " + printable(path) + ": " + std::strerror(error));
    if (error != 0 || !shot.commit()) stop(shot.error());
    if (new_name) shots_made.push_back(path);
  }

  void abandon() {
    if (kept) return;
#ifdef MUSICDISK_HAVE_VIDEO
    video.reset();
#endif
    trace.abandon();
    wav.discard();
    video_file.abandon();
    for (const std::string& path : shots_made) ::unlink(path.c_str());
    shots_made.clear();
  }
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
                 static_cast<unsigned long long>(frames), static_cast<double>(frames) / kVideoRate,
                 fps, fps / kVideoRate, last ? "\n" : "");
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
  if (std::string clash = same_files(args); !clash.empty()) return failure(clash);

  if (!args.shots.empty() || args.out_given) {
    std::error_code ec;
    std::filesystem::create_directories(args.out_dir, ec);
    if (ec) return failure("cannot create " + args.out_dir + ": " + ec.message());
  }

  // Every output is opened first, so a bad name fails before the run, and
  // then fed as the run goes: nothing is kept until the end.
  Outputs outputs(args);
  if (!args.trace_path.empty()) {
    if (!outputs.trace.open(args.trace_path)) return failure(outputs.trace.error());
    args.options.trace_sink = [&](std::string_view line) { outputs.add_trace_line(line); };
  }
  if (!args.wav_path.empty() && !outputs.wav.open(args.wav_path))
    return failure(outputs.wav.error());
  if (!args.video_path.empty() && !outputs.video_file.open(args.video_path))
    return failure(outputs.video_file.error());

  // The machine holds the screen, the kit and its buffers: on the heap, not
  // the stack.
  platform::headless::HeadlessMachine* machine = nullptr;
#ifdef MUSICDISK_HAVE_VIDEO
  Progress progress;
  std::string error;
  auto video_error = [&]() {
    progress.interrupt();
    outputs.stop(error, outputs.video->out_of_memory());
  };
#endif
  args.options.audio_sink = [&](std::span<const std::uint8_t> samples) {
    if (outputs.stopped()) return;
    if (!args.wav_path.empty() &&
        (!outputs.wav.begin(machine->kit().sample_rate(), machine->kit().channels()) ||
         !outputs.wav.write(samples)))
      outputs.stop(outputs.wav.error());
#ifdef MUSICDISK_HAVE_VIDEO
    if (outputs.video && !outputs.video->add_sound(samples, error)) video_error();
#endif
  };

  auto owner = std::make_unique<platform::headless::HeadlessMachine>(std::move(args.options));
  machine = owner.get();
  machine->set_retrace_hook([&](const platform::headless::HeadlessMachine& m) {
    if (outputs.stopped()) return;
    if (m.video_mode() == platform::kModeGraphics && args.shots.contains(m.frame()))
      outputs.save_shot(m);
#ifdef MUSICDISK_HAVE_VIDEO
    if (args.video_path.empty()) return;
    // Opened at the first frame: by then the card, and so the sound's format, is known.
    if (!outputs.video) {
      outputs.video = std::make_unique<VideoEncoder>();
      if (!outputs.video->open(outputs.video_file,
                               args.lossless ? VideoCodec::kLossless : VideoCodec::kH264,
                               m.kit().sample_rate(), m.kit().channels(), error))
        video_error();
    }
    if (!outputs.video->add_frame(m.pixels(), m.dac(), error)) video_error();
    progress.update(outputs.video->frames());
#endif
  });

  int code = 0;
  try {
    code = platform::headless::run(*machine, driver::run_music_disk);
  } catch (const platform::ProgramExit& exit) {
    // An output failed while the run was being finished (its last trace lines).
    code = exit.code;
  }
  for (const std::string& message : machine->messages()) tell(message);
  const bool memory = machine->failure() == std::bad_alloc().what();
  if (memory) {
    tell("out of memory");
  } else if (!machine->failure().empty()) {
    tell(machine->failure());
  }

  // A run that did not end as the program ends keeps nothing.
  if (!outputs.stopped() && !machine->failure().empty()) {
    outputs.abandon();
    return 1;
  }
  if (!outputs.stopped() && !args.trace_path.empty()) {
    try {
      outputs.flush_trace();
    } catch (const platform::ProgramExit&) {
    }
  }
#ifdef MUSICDISK_HAVE_VIDEO
  if (!outputs.stopped() && outputs.video && !outputs.video->finish(error)) {
    try {
      outputs.stop(error, outputs.video->out_of_memory());
    } catch (const platform::ProgramExit&) {
    }
  }
  if (!outputs.stopped() && outputs.video) progress.update(outputs.video->frames(), true);
#endif
  if (outputs.stopped()) {
    tell(outputs.stop_reason);
    outputs.abandon();
    return outputs.out_of_memory ? 1 : 2;
  }

  // Everything is written: each output takes its name.
  bool failed = false;
  auto commit = [&](OutputFile& out) {
    if (!out.commit()) {
      tell(out.error());
      failed = true;
    }
  };
  if (!args.trace_path.empty()) commit(outputs.trace);
  if (!args.wav_path.empty()) {
    if (!machine->sound_selected()) {
      tell("no sound card was chosen: no " + args.wav_path);
      outputs.wav.discard();
    } else if (!outputs.wav.finish()) {
      tell(outputs.wav.error());
      failed = true;
    }
  }
  if (!args.video_path.empty()) {
#ifdef MUSICDISK_HAVE_VIDEO
    if (!outputs.video) {
      tell("no frame was shown: no " + args.video_path);
      outputs.video_file.abandon();
    } else {
      outputs.video.reset();
      commit(outputs.video_file);
    }
#endif
  }
  if (failed) {
    outputs.abandon();
    return 2;
  }
  outputs.kept = true;
  return code;
}

}  // namespace capture
