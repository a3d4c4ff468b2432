// The tick-by-tick comparison with libxmp 4.5.0 over real MOD files made by
// others (the tecnoballz tunes the build fetched): per file, the share of channel-ticks
// that agree over the first three minutes. Prints the table, once with libxmp
// choosing its player personality itself and once forced to ProTracker.
//
// What remains below 100% on the MOD files:
// - A one-shot sample that ends within a fraction of a percent of a tick
//   boundary ends one tick apart: libxmp computes periods from a formula (up
//   to 0.34% off ProTracker's table) and counts a slightly different clock.
// - libxmp takes files with a loop length of 0 for a "Protracker clone" and
//   then plays its generic MOD rules (vibrato on tick 0, no 856 limit for
//   slides). Forced to ProTracker, those files agree too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kit/module.h"
#include "kit/player_view.h"
#include "tests/kit/trace.h"
#include "tests/support/files.h"

namespace kit_test {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 24350;
constexpr int kSeconds = 180;

// Not MODs at all: an XM ("Extended Module") under a .mod name. libxmp plays
// it as XM; the kit refuses it by its magic bytes.
bool is_extended_module(const std::vector<std::uint8_t>& bytes) {
  static const char kMagic[] = "Extended Module: ";
  return bytes.size() >= 17 && std::equal(kMagic, kMagic + 17, bytes.begin());
}

using test_support::read_file;

// Ticks that make up the first three minutes as our kit times them.
int ticks_for(const std::vector<std::uint8_t>& mod) {
  std::unique_ptr<kit::Song> song = kit::parse_song(mod.data(), mod.size());
  kit::Player player;
  kit::OutputFormat f;
  f.rate = kRate;
  player.configure(f);
  player.start(song.get());
  long samples = 0;
  int ticks = 0;
  while (samples < static_cast<long>(kSeconds) * kRate) {
    samples += kit::step_tick(player).samples;
    ++ticks;
  }
  return ticks;
}

TEST(OracleRealFiles, AgreementTable) {
  const std::string dir = test_support::tecnoballz_dir();
  if (dir.empty()) GTEST_SKIP() << test_support::no_tecnoballz_message();
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".mod") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) GTEST_SKIP() << "no .mod files in " << dir;

  std::printf("%-34s %-28s %5s %8s %8s %8s\n", "file", "libxmp type (auto)", "ticks", "ch-ticks",
              "auto", "as PT");
  for (const fs::path& p : files) {
    std::vector<std::uint8_t> mod = read_file(p);
    std::string name = p.filename().string();
    if (is_extended_module(mod)) {
      kit::LoadReport report;
      EXPECT_FALSE(kit::load_song(std::span<const std::uint8_t>(mod), report)) << name;
      EXPECT_EQ(report.found(), "an extended module (XM)") << name;
      std::printf("%-34s %-28s %5s (an XM: refused)\n", name.c_str(), "XM", "-");
      continue;
    }
    int ticks = ticks_for(mod);
    Trace kit = kit_trace(mod, ticks, kRate);
    std::string type;
    Trace xmp = xmp_trace(mod, ticks, kRate, false, &type);
    Trace xmp_pt = xmp_trace(mod, ticks, kRate, true);
    ASSERT_EQ(static_cast<int>(xmp.size()), ticks) << name << ": libxmp stopped early";
    Agreement a = compare(kit, xmp);
    Agreement pt = compare(kit, xmp_pt);
    std::printf("%-34s %-28s %5d %8ld %7.2f%% %7.2f%%\n", name.c_str(), type.c_str(), ticks,
                a.total, 100.0 * a.share(), 100.0 * pt.share());
    EXPECT_GE(a.share(), 0.99) << name << "\n" << first_difference(kit, xmp);
  }
}

}  // namespace
}  // namespace kit_test
