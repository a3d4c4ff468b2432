// musicdisk-capture tune: renders one module with the kit alone into a WAV
// file, so the kit's three outputs can be heard without the presentation.
#include "tools/capture/tune.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/settings.h"
#include "platform/files/output_file.h"
#include "tools/capture/wav.h"

namespace capture {

namespace {

using platform::files::printable;

// An hour of stereo at 24,350 Hz is a 175 MB file; more is surely a typo.
constexpr double kMaxSeconds = 3600.0;

struct TuneArgs {
  std::string file;
  std::string wav;
  std::uint16_t device = kit::kDeviceSoundBlaster;
  double seconds = 60.0;
  bool help = false;
};

void usage(std::FILE* to) {
  std::fprintf(to,
               "usage: musicdisk-capture tune FILE [--device speaker|sb|sbpro] [--seconds S] "
               "[--wav OUT]\n"
               "  renders FILE with the module player kit (default: sb, 60 seconds,\n"
               "  written to FILE.wav)\n");
}

bool parse_device(const std::string& name, std::uint16_t& device) {
  if (name == "speaker") {
    device = kit::kDeviceSpeaker;
  } else if (name == "sb") {
    device = kit::kDeviceSoundBlaster;
  } else if (name == "sbpro") {
    device = kit::kDeviceSoundBlasterPro;
  } else {
    return false;
  }
  return true;
}

bool parse_seconds(const char* text, double& seconds) {
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value <= 0.0 ||
      value > kMaxSeconds) {
    return false;
  }
  seconds = value;
  return true;
}

// Returns false (after printing why) when the arguments are unusable.
bool parse_args(int argc, char** argv, TuneArgs& args) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      args.help = true;
      return true;
    }
    if (arg == "--device" || arg == "--seconds" || arg == "--wav") {
      if (!has_value) {
        std::fprintf(stderr, "musicdisk-capture tune: %s needs a value\n", printable(arg).c_str());
        return false;
      }
      const char* value = argv[++i];
      if (arg == "--device" && !parse_device(value, args.device)) {
        std::fprintf(stderr, "musicdisk-capture tune: unknown device '%s'\n",
                     printable(value).c_str());
        return false;
      }
      if (arg == "--seconds" && !parse_seconds(value, args.seconds)) {
        std::fprintf(stderr, "musicdisk-capture tune: bad --seconds '%s' (0 < S <= %g)\n",
                     printable(value).c_str(), kMaxSeconds);
        return false;
      }
      if (arg == "--wav") {
        if (*value == '\0') {
          std::fprintf(stderr, "musicdisk-capture tune: empty --wav name\n");
          return false;
        }
        args.wav = value;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "musicdisk-capture tune: unknown option '%s'\n", printable(arg).c_str());
      return false;
    } else if (args.file.empty() && !arg.empty()) {
      args.file = arg;
    } else {
      std::fprintf(stderr, "musicdisk-capture tune: unexpected argument '%s'\n",
                   printable(arg).c_str());
      return false;
    }
  }
  if (args.file.empty()) {
    std::fprintf(stderr, "musicdisk-capture tune: no module file given\n");
    return false;
  }
  if (args.wav.empty()) args.wav = args.file + ".wav";
  return true;
}

}  // namespace

int capture_tune(int argc, char** argv) {
  TuneArgs args;
  if (!parse_args(argc, argv, args)) {
    usage(stderr);
    return 2;
  }
  if (args.help) {
    usage(stdout);
    return 0;
  }
  // The output is never the module it is made from.
  if (platform::files::same_file(args.file, args.wav)) {
    std::fprintf(stderr, "musicdisk-capture tune: %s is both the module and the --wav output\n",
                 printable(args.wav).c_str());
    return 2;
  }
  // A FIFO or a device could block the open or never end: modules are files.
  std::error_code ec;
  auto status = std::filesystem::status(args.file, ec);
  if (ec || !std::filesystem::is_regular_file(status)) {
    std::fprintf(stderr, "musicdisk-capture tune: cannot open module '%s': %s\n",
                 printable(args.file).c_str(), ec ? ec.message().c_str() : "not a regular file");
    return 1;
  }

  // The same settings as the program makes on its selection screen. The kit
  // holds the module and its mixing buffers: on the heap, not the stack.
  auto kit_owner = std::make_unique<kit::Kit>();
  kit::Kit& kit = *kit_owner;
  kit.settings = kit::program_settings(args.device);
  kit.gp_select_device();

  if (!kit.gp_load_module(args.file.c_str())) {
    std::fprintf(stderr, "musicdisk-capture tune: %s\n",
                 kit.last_load().message(args.file).c_str());
    return 1;
  }
  kit.gp_start();

  const std::uint32_t rate = kit.sample_rate();
  const auto channels = static_cast<std::size_t>(kit.channels());
  const auto frames = static_cast<std::size_t>(std::llround(args.seconds * rate));
  WavWriter wav;
  if (!wav.open(args.wav) || !wav.begin(rate, kit.channels())) {
    std::fprintf(stderr, "musicdisk-capture tune: %s\n", wav.error().c_str());
    return 1;
  }
  // Rendered and written in modest blocks, as an audio callback would ask
  // for them; the first failure ends it.
  constexpr std::size_t kBlock = 4096;
  std::vector<std::uint8_t> block(kBlock * channels);
  bool ok = true;
  for (std::size_t done = 0; ok && done < frames;) {
    std::size_t n = frames - done < kBlock ? frames - done : kBlock;
    kit.render(block.data(), n);
    ok = wav.write(std::span(block.data(), n * channels));
    done += n;
  }
  kit.gp_stop();
  kit.gp_free_module();

  if (!ok || !wav.finish()) {
    std::fprintf(stderr, "musicdisk-capture tune: %s\n", wav.error().c_str());
    return 1;
  }
  std::printf("%s: %zu frames, %u Hz, %zu channel%s\n", printable(args.wav).c_str(), frames, rate,
              channels, channels == 1 ? "" : "s");
  return 0;
}

}  // namespace capture
