#include "tools/capture/run.h"

#include <png.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "driver/driver.h"
#include "platform/headless/headless_machine.h"
#include "tools/capture/wav.h"

namespace capture {

namespace {

constexpr const char* kUsage =
    "usage: musicdisk-capture run [--dir DIR] [--keys SCRIPT] [--max-frames N]\n"
    "                             [--trace FILE] [--shots LIST] [--out DIR] [--wav FILE]\n";

std::optional<std::uint64_t> parse_number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "1,200-210,5000"
std::optional<std::set<std::uint64_t>> parse_shots(std::string_view text) {
  std::set<std::uint64_t> frames;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    std::size_t dash = item.find('-');
    auto first = parse_number(item.substr(0, dash));
    auto last = dash == std::string_view::npos ? first : parse_number(item.substr(dash + 1));
    if (!first || !last || *first > *last || *last - *first > 1000000) return std::nullopt;
    for (std::uint64_t f = *first; f <= *last; ++f) frames.insert(f);
  }
  return frames;
}

// An 8-bit indexed PNG of the mode 13h screen with the DAC as its palette.
bool write_shot(const std::string& path, const platform::headless::HeadlessMachine& machine) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, platform::kScreenWidth, platform::kScreenHeight, 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  const platform::Palette& dac = machine.dac();
  auto level = [](std::uint8_t v) {
    v &= 0x3F;
    return static_cast<png_byte>((v << 2) | (v >> 4));  // 6-bit DAC level to 8 bits
  };
  for (int i = 0; i < 256; ++i)
    colours[i] = {level(dac[i * 3]), level(dac[i * 3 + 1]), level(dac[i * 3 + 2])};
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < platform::kScreenHeight; ++y)
    png_write_row(png, machine.pixels().data() + y * platform::kScreenWidth);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

int bad_argument(const std::string& message) {
  std::fprintf(stderr, "musicdisk-capture run: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int capture_run(int argc, char** argv) {
  platform::headless::Options options;
  std::string trace_path, out_dir = ".", wav_path;
  std::set<std::uint64_t> shots;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) return bad_argument("missing value or unknown option " + std::string(arg));
    std::string_view value = argv[++i];
    if (arg == "--dir") {
      options.tune_dir = value;
    } else if (arg == "--keys") {
      std::string error;
      auto keys = platform::headless::parse_key_script(value, error);
      if (!keys) return bad_argument(error);
      options.keys = std::move(*keys);
    } else if (arg == "--max-frames") {
      auto n = parse_number(value);
      if (!n || *n == 0) return bad_argument("bad --max-frames " + std::string(value));
      options.max_frames = *n;
    } else if (arg == "--trace") {
      trace_path = value;
    } else if (arg == "--shots") {
      auto frames = parse_shots(value);
      if (!frames) return bad_argument("bad --shots " + std::string(value));
      shots = std::move(*frames);
    } else if (arg == "--out") {
      out_dir = value;
    } else if (arg == "--wav") {
      wav_path = value;
    } else {
      return bad_argument("unknown option " + std::string(arg));
    }
  }
  options.keep_audio = !wav_path.empty();

  platform::headless::HeadlessMachine machine(std::move(options));
  bool shots_ok = true;
  if (!shots.empty())
    machine.set_retrace_hook([&](const platform::headless::HeadlessMachine& m) {
      if (m.video_mode() != platform::kModeGraphics || !shots.count(m.frame())) return;
      char name[32];
      std::snprintf(name, sizeof name, "frame_%06llu.png",
                    static_cast<unsigned long long>(m.frame()));
      std::string path = out_dir + "/" + name;
      if (!write_shot(path, m)) {
        std::fprintf(stderr, "musicdisk-capture run: cannot write %s\n", path.c_str());
        shots_ok = false;
      }
    });

  int code = platform::headless::run(machine, driver::run_music_disk);

  if (!trace_path.empty()) {
    std::ofstream trace(trace_path);
    for (const std::string& line : machine.trace()) trace << line << '\n';
    if (!trace.flush()) {
      std::fprintf(stderr, "musicdisk-capture run: cannot write %s\n", trace_path.c_str());
      return 2;
    }
  }
  if (!wav_path.empty()) {
    std::string error;
    if (machine.kit().sample_rate() == 0) {
      std::fprintf(stderr, "musicdisk-capture run: no sound card was chosen, no --wav\n");
    } else if (!write_wav_u8(wav_path, machine.audio(), machine.kit().sample_rate(),
                             machine.kit().channels(), error)) {
      std::fprintf(stderr, "musicdisk-capture run: %s\n", error.c_str());
      return 2;
    }
  }
  return shots_ok ? code : 2;
}

}  // namespace capture
