// musicdisk-bench [--seconds S] [--only kit|xmp] [FILES...]
// Renders each module for S seconds (default 180) at 24,350 Hz, mono, 8-bit,
// without interpolation, with our kit and with libxmp, and prints seconds of
// audio per CPU second for both and their ratio. Without FILES it takes every
// *.mod in $MUSICDISK_TUNES.
#include <xmp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/settings.h"
#include "version.h"

namespace {

// Used for libxmp and the printed heading; run_kit sizes its work by kit.sample_rate() instead, so
// its stretch follows the kit's own rate.
constexpr std::uint32_t kRate = 24350;
// With mono 8-bit sound a frame is one byte, so this one number serves as both a frame count and a
// buffer size in bytes.
constexpr std::size_t kBlock = 4096;

// CPU time of the whole process, all threads together. Only the difference of two readings is
// used; time spent waiting or displaced by other programs does not count.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Run {
  bool ok = false;
  double cpu = 0;      // CPU seconds spent rendering (loading not counted)
  bool silent = true;  // every sample was the 8-bit midpoint
};

// Kept out of line so that callgrind can count just the rendering:
// valgrind --tool=callgrind --toggle-collect='*render_with_*' musicdisk-bench --only kit F
[[gnu::noinline]] void render_with_kit(kit::Kit& kit, std::size_t frames, std::uint8_t* buf) {
  // The last block is cut to fit: 180 s at 24,350 Hz is 4,383,000 frames, that is 1,070 full
  // blocks and one of 280. Each block overwrites the one before, so buf needs just kBlock bytes.
  for (std::size_t done = 0; done < frames; done += kBlock)
    kit.render(buf, std::min(kBlock, frames - done));
}

[[gnu::noinline]] void render_with_xmp(xmp_context ctx, std::size_t frames, std::uint8_t* buf) {
  for (std::size_t done = 0; done < frames; done += kBlock) {
    // The size is in bytes. The final 0 turns off libxmp's loop check, so a tune shorter than the
    // stretch goes round again instead of ending the run.
    if (xmp_play_buffer(ctx, buf, static_cast<int>(std::min(kBlock, frames - done)), 0) != 0)
      return;
  }
}

// The midpoint is 0x80 because both players write unsigned samples; signed output would rest at 0.
// An empty buffer counts as silent.
bool silent(const std::vector<std::uint8_t>& buf) {
  return std::all_of(buf.begin(), buf.end(), [](std::uint8_t v) { return v == 0x80; });
}

// The first seconds of a tune, untimed, to tell a player that plays from one
// that only writes silence.
constexpr double kCheckSeconds = 20;

Run run_kit(const std::string& file, double seconds) {
  Run r;
  kit::Kit kit;
  kit.settings = kit::program_settings(kit::kDeviceSoundBlaster);
  kit.gp_select_device();
  // An early return leaves ok false, which main reports as a file that cannot be loaded.
  if (!kit.gp_load_module(file.c_str())) return r;
  kit.gp_start();
  std::vector<std::uint8_t> check(static_cast<std::size_t>(kCheckSeconds * kit.sample_rate()));
  kit.render(check.data(), check.size());
  r.silent = silent(check);
  // Stopped and started anew after the check, as run_xmp does with xmp_restart_module before its
  // own timing.
  kit.gp_stop();
  kit.gp_start();
  std::vector<std::uint8_t> buf(kBlock);
  // The clock is read after the buffer is allocated and again before the player stops, so the
  // figure covers rendering alone.
  double start = cpu_seconds();
  render_with_kit(kit, static_cast<std::size_t>(seconds * kit.sample_rate()), buf.data());
  r.cpu = cpu_seconds() - start;
  kit.gp_stop();
  kit.gp_free_module();
  r.ok = true;
  return r;
}

Run run_xmp(const std::string& file, double seconds) {
  Run r;
  xmp_context ctx = xmp_create_context();
  // The const_cast serves libxmp headers that declare the path as plain char*. After a failed load
  // there is no module to release, just the context to free.
  if (xmp_load_module(ctx, const_cast<char*>(file.c_str())) != 0) {
    xmp_free_context(ctx);
    return r;
  }
  // These flags replace libxmp's default of signed 16-bit stereo and give one unsigned byte a
  // frame, as the buffer sizes and silent() expect. If the player does not start, control falls
  // through to the clean-up with ok still false.
  if (xmp_start_player(ctx, kRate, XMP_FORMAT_MONO | XMP_FORMAT_8BIT | XMP_FORMAT_UNSIGNED) == 0) {
    // libxmp accepts this setting only once the player has been started, so it cannot move above
    // xmp_start_player.
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
    std::vector<std::uint8_t> check(static_cast<std::size_t>(kCheckSeconds * kRate));
    xmp_play_buffer(ctx, check.data(), static_cast<int>(check.size()), 0);
    r.silent = silent(check);
    // Sends playback back to the start, so that the timed stretch does not begin 20 seconds into
    // the tune.
    xmp_restart_module(ctx);
    std::vector<std::uint8_t> buf(kBlock);
    double start = cpu_seconds();
    render_with_xmp(ctx, static_cast<std::size_t>(seconds * kRate), buf.data());
    r.cpu = cpu_seconds() - start;
    xmp_end_player(ctx);
    r.ok = true;
  }
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return r;
}

// Compares 17 bytes, the trailing space included and no terminator. A short or unreadable file
// leaves zeros in magic and does not match, so it goes on to the players, whose load then decides.
bool is_extended_module(const std::string& file) {
  char magic[17] = {};
  std::ifstream(file, std::ios::binary).read(magic, sizeof magic);
  return std::memcmp(magic, "Extended Module: ", 17) == 0;
}

constexpr char kUsage[] = "usage: musicdisk-bench [--seconds S] [--only kit|xmp] [FILES...]\n";

// Returns the exit status so that main can end with it directly: 2 for a bad command line, against
// 1 when a file could not be played.
int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int help() {
  std::printf(
      "%s"
      "Renders each module for S seconds (default 180) at 24,350 Hz, mono,\n"
      "8-bit, with our kit and with libxmp, and prints seconds of audio per CPU\n"
      "second for both and their ratio. With no FILES it takes every *.mod in\n"
      "$MUSICDISK_TUNES.\n"
      "  --seconds S    seconds of music to render for each file\n"
      "  --only kit|xmp render with one of the two only\n"
      "  -h, --help     show this text and exit\n"
      "  --version      show the version and exit\n",
      kUsage);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 180;
  bool want_kit = true, want_xmp = true;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") return help();
    if (a == "--version") {
      std::printf("musicdisk-bench %s\n", kVersion);
      return 0;
    }
    if (a == "--seconds" && i + 1 < argc) {
      // atof gives 0 for text that is not a number, so the test below turns away "--seconds abc"
      // as well as zero and negative values.
      seconds = std::atof(argv[++i]);
      if (seconds <= 0) return usage();
    } else if (a == "--only" && i + 1 < argc) {
      std::string which = argv[++i];
      // Both flags are set each time, so the last --only wins, and an unknown name clears both and
      // is rejected.
      want_kit = which == "kit";
      want_xmp = which == "xmp";
      if (!want_kit && !want_xmp) return usage();
    } else if (a.starts_with("-")) {
      // Also reached by --seconds or --only as the last argument, since their branches ask for a
      // value after them.
      return usage();
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    const char* dir = std::getenv("MUSICDISK_TUNES");
    std::error_code ec;
    if (dir) {
      // With ec a folder that cannot be opened gives an empty range, and the message below covers
      // that case too. Subfolders are not entered, and the extension must be lower case.
      for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        if (e.path().extension() == ".mod") files.push_back(e.path().string());
      }
    }
    // Directory order is unspecified, so sorting keeps the table's order the same between runs.
    // Files named on the command line keep the order given.
    std::sort(files.begin(), files.end());
    if (files.empty()) {
      std::fprintf(stderr, "musicdisk-bench: no FILES given and no *.mod in $MUSICDISK_TUNES\n");
      return 2;
    }
  }

  std::printf("%g s of audio per file at %u Hz, mono, 8-bit, nearest neighbour\n", seconds, kRate);
  std::printf("%-34s %14s %14s %8s\n", "file", "kit audio s/s", "xmp audio s/s", "kit/xmp");
  double kit_cpu = 0, xmp_cpu = 0, kit_audio = 0, xmp_audio = 0;
  int failures = 0;
  for (const std::string& file : files) {
    std::string name = std::filesystem::path(file).filename().string();
    // A skipped file is not a failure and leaves the exit status alone.
    if (is_extended_module(file)) {
      std::printf("%-34s skipped: an XM file, not a four-channel MOD\n", name.c_str());
      continue;
    }
    Run k = want_kit ? run_kit(file, seconds) : Run{};
    Run x = want_xmp ? run_xmp(file, seconds) : Run{};
    // Only a player that was asked for can fail a file. When one of two fails, neither result
    // reaches the totals, so both sums cover the same files.
    if ((want_kit && !k.ok) || (want_xmp && !x.ok)) {
      std::printf("%-34s cannot load (kit %s, xmp %s)\n", name.c_str(), k.ok ? "ok" : "failed",
                  x.ok ? "ok" : "failed");
      ++failures;
      continue;
    }
    // 180 s of audio rendered in 0.5 CPU seconds gives 360. A player that was not run shows 0.
    double ks = k.ok ? seconds / k.cpu : 0, xs = x.ok ? seconds / x.cpu : 0;
    if (k.ok) kit_cpu += k.cpu, kit_audio += seconds;
    if (x.ok) xmp_cpu += x.cpu, xmp_audio += seconds;
    std::printf("%-34s %14.0f %14.0f %8.2f%s%s\n", name.c_str(), ks, xs,
                k.ok && x.ok ? ks / xs : 0.0, k.ok && k.silent ? "  (kit output silent!)" : "",
                x.ok && x.silent ? "  (xmp output silent!)" : "");
  }
  // Total audio over total CPU, not the mean of the lines: two 180 s files costing 1 and 3 CPU
  // seconds give 360 / 4 = 90, where the mean of 180 and 60 would be 120.
  double kt = kit_cpu > 0 ? kit_audio / kit_cpu : 0, xt = xmp_cpu > 0 ? xmp_audio / xmp_cpu : 0;
  std::printf("%-34s %14.0f %14.0f %8.2f\n", "total", kt, xt, kt > 0 && xt > 0 ? kt / xt : 0.0);
  return failures ? 1 : 0;
}
