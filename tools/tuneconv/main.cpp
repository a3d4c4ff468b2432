// tuneconv SOURCE OUT [--info]: converts one tune source into a module file.
// A faulty source prints "file:line: message", leaves OUT untouched and
// exits 1, so the build stops there.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tools/tuneconv/tuneconv.h"
#include "version.h"

namespace {

constexpr std::size_t kMaxSource = 1 << 20;
constexpr char kUsage[] = "usage: tuneconv SOURCE OUT [--info]\n";
constexpr char kHelp[] =
    "Converts a tune source (instruments and score, see music/README.md) into a\n"
    "four-channel ProTracker module. A fault in the source is reported as\n"
    "file:line: message, and OUT is left untouched.\n"
    "  --info         print the module's title, size, orders and patterns\n"
    "  -h, --help     show this text and exit\n"
    "  --version      show the version and exit\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::printf("%s%s", kUsage, kHelp);
      return 0;
    }
    if (arg == "--version") {
      std::printf("tuneconv %s\n", kVersion);
      return 0;
    }
  }
  bool info = argc == 4 && std::string(argv[3]) == "--info";
  if (argc != 3 && !info) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // A score is a small text file: anything else (a device, a FIFO, a
  // directory, something huge) is refused before it is read.
  std::error_code ec;
  auto status = std::filesystem::status(argv[1], ec);
  if (ec || !std::filesystem::is_regular_file(status)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], ec ? ec.message().c_str() : "is not a regular file");
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read\n", argv[1]);
    return 1;
  }
  std::string text(kMaxSource + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxSource) {
    std::fprintf(stderr, "%s: is over %zu bytes, too long for a tune source\n", argv[1],
                 kMaxSource);
    return 1;
  }
  tuneconv::Result r = tuneconv::convert(text, argv[1]);
  if (!r.ok()) {
    std::fprintf(stderr, "%s\n", r.error.c_str());
    return 1;
  }
  // Written whole under a temporary name, then renamed: never half a module.
  std::string tmp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(r.bytes.data()),
              static_cast<std::streamsize>(r.bytes.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "%s: cannot be written\n", tmp.c_str());
      std::filesystem::remove(tmp);
      return 1;
    }
  }
  std::filesystem::rename(tmp, argv[2], ec);
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", argv[2], ec.message().c_str());
    std::filesystem::remove(tmp, ec);
    return 1;
  }
  if (info) {
    const auto& m = r.module;
    double secs = tuneconv::song_seconds(m);
    std::printf("%s: \"%s\" %zu bytes, %zu orders, %zu patterns, %d:%04.1f, %d BPM speed %d\n",
                argv[2], m.title.c_str(), r.bytes.size(), m.orders.size(), m.patterns.size(),
                static_cast<int>(secs) / 60, secs - 60 * static_cast<int>(secs / 60), m.bpm,
                m.speed);
    for (const auto& s : m.samples)
      std::printf("  %-12s %6zu bytes  loop %5d+%-5d vol %2d\n", s.name.c_str(), s.data.size(),
                  s.loop_start, s.loop_length, s.volume);
  }
  return 0;
}
