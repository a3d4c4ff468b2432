// The whole program once, as a user runs it: on a pseudo-terminal, with its
// window on a virtual X server (Xvfb) and keys typed into it with xdotool.
// Skipped when Xvfb or xdotool is not installed.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pty_process.h"
#include "screen_model.h"
#include "tests/support/tune_dir.h"
#include "virtual_display.h"

namespace {

using real_test::on_path;
using real_test::PtyOptions;
using real_test::PtyProcess;
using real_test::VirtualDisplay;

// What a screenshot's PNG says of itself: its header and its palette.
struct PngFacts {
  std::uint32_t width = 0, height = 0;
  int bit_depth = 0, colour_type = -1;
  std::vector<std::array<std::uint8_t, 3>> palette;
};

std::uint32_t big_endian(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

PngFacts read_png(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(file)), {});
  PngFacts facts;
  const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (b.size() < 8 || !std::equal(signature, signature + 8, b.begin())) return facts;
  for (std::size_t at = 8; at + 12 <= b.size();) {
    std::uint32_t length = big_endian(b, at);
    std::string type(b.begin() + static_cast<long>(at) + 4, b.begin() + static_cast<long>(at) + 8);
    std::size_t data = at + 8;
    if (data + length > b.size()) break;
    if (type == "IHDR") {
      facts.width = big_endian(b, data);
      facts.height = big_endian(b, data + 4);
      facts.bit_depth = b[data + 8];
      facts.colour_type = b[data + 9];
    } else if (type == "PLTE") {
      for (std::size_t i = 0; i + 3 <= length; i += 3)
        facts.palette.push_back({b[data + i], b[data + i + 1], b[data + i + 2]});
    }
    at = data + length + 4;
  }
  return facts;
}

std::string window_name(const std::string& xdotool) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(
      popen((xdotool + "search --name 'Stardust Memories' getwindowname 2>/dev/null").c_str(), "r"),
      pclose);
  std::string name;
  char buffer[256];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) name += buffer;
  return name;
}

TEST(RealWindow, ChooseACardSwitchATuneAndLeaveWithEsc) {
  if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";

  mod_file::TuneDir dir;
  // The first tune is 600 zero bytes, no module's layout: it plays as silence,
  // and the program says so.
  std::ofstream(dir.path() + "/tezo01.dat", std::ios::trunc) << std::string(600, '\0');

  PtyOptions o;
  o.args = {MUSICDISK_BINARY};
  o.set_env = {{"DISPLAY", display.name()}, {"SDL_VIDEODRIVER", ""}, {"SDL_AUDIODRIVER", "dummy"},
               {"TERM", "xterm"},           {"COLORTERM", ""},       {"MUSICDISK_TIMING", "1"}};
  // A sanitizer build checks the run for leaks; the libraries' own are
  // suppressed through LSAN_OPTIONS (tools/sanitizers).
  o.directory = dir.path();
  PtyProcess p(o);
  ASSERT_TRUE(p.wait_for(
      [](const std::string& out) { return out.find("Sound Blaster Pro") != std::string::npos; },
      10))
      << p.errors();
  p.type("2");

  std::string xdotool = "DISPLAY=" + display.name() + " timeout 20 xdotool ";
  // The window can be found by its name a moment before it is mapped, when it
  // cannot take the focus yet: try again until it does (a slow sanitizer
  // build widens that moment).
  bool focused = false;
  for (int attempt = 0; attempt < 100 && !focused; ++attempt) {
    focused = std::system((xdotool + "search --sync --name 'Stardust Memories' windowfocus --sync"
                                     " >/dev/null 2>&1")
                              .c_str()) == 0;
    if (!focused) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(focused) << "no window\n" << p.errors();
  // The key goes down during the title (about 5 s, longer in a sanitizer
  // build) and stays down well past it: the frame loop then reads its make
  // code from its first frame on, however long the title took.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(std::system((xdotool + "keydown 2").c_str()), 0);
  std::this_thread::sleep_for(std::chrono::seconds(11));
  EXPECT_EQ(std::system((xdotool + "keyup 2").c_str()), 0);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // The title names what plays; the empty first tune is forgotten once 2 plays.
  EXPECT_EQ(window_name(xdotool), "Stardust Memories - driver test (tezo02.dat)\n");
  // F12: the frame as the VGA holds it; Shift+F12: 4:3, 1600x1200.
  EXPECT_EQ(std::system((xdotool + "key F12").c_str()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(window_name(xdotool),
            "Stardust Memories - driver test (tezo02.dat) - saved musicdisk-0001.png\n");
  EXPECT_EQ(std::system((xdotool + "key shift+F12").c_str()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(std::system((xdotool + "key Escape").c_str()), 0);

  EXPECT_EQ(p.wait_exit(15), 0) << p.errors();
  real_test::ScreenModel screen(80, 25);
  screen.feed(p.output());
  EXPECT_EQ(screen.row_text(1), std::string(28, ' ') + "Thank you for watching");
  EXPECT_EQ(screen.row_text(7), std::string(37, ' ') + "From");
  EXPECT_EQ(screen.row_text(14), "");
  EXPECT_EQ(screen.cursor_row(), 14);
  EXPECT_EQ(screen.cursor_column(), 0);
  EXPECT_TRUE(screen.cursor_visible());
  termios t = p.terminal_settings();
  EXPECT_TRUE((t.c_lflag & ICANON) && (t.c_lflag & ECHO));
  // The key 2 reached the frame loop: a tune was started by a key and was heard.
  EXPECT_NE(p.errors().find("tune key to first sound"), std::string::npos) << p.errors();
  EXPECT_NE(p.errors().find(
                "musicdisk: tezo01.dat in " + std::filesystem::canonical(dir.path()).string() +
                ": it has no tag and no plausible 15-sample header; it played what could be read"),
            std::string::npos)
      << p.errors();

  struct Shot {
    const char* file;
    std::uint32_t width, height;
  };
  for (const Shot& shot :
       {Shot{"musicdisk-0001.png", 320, 200}, Shot{"musicdisk-0002.png", 1600, 1200}}) {
    SCOPED_TRACE(shot.file);
    PngFacts png = read_png(dir.path() + "/" + shot.file);
    EXPECT_EQ(png.width, shot.width);
    EXPECT_EQ(png.height, shot.height);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.colour_type, 3);  // indexed
    ASSERT_EQ(png.palette.size(), 256u);
    // Each level is a DAC level 0..63 widened as the window widens it, and
    // the menu's palette has many colours, not a black screen's one.
    std::set<std::array<std::uint8_t, 3>> distinct(png.palette.begin(), png.palette.end());
    EXPECT_GT(distinct.size(), 16u);
    for (const auto& colour : png.palette)
      for (std::uint8_t level : colour) {
        int dac = level >> 2;
        EXPECT_EQ(level, (dac << 2) | (dac >> 4)) << int{level};
      }
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/musicdisk-0003.png"));
  std::printf("%s", p.errors().c_str());
}

}  // namespace
