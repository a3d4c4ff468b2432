// The whole program once, as a user runs it: on a pseudo-terminal, with its
// window on a virtual X server (Xvfb) and keys typed into it with xdotool.
// Skipped when Xvfb or xdotool is not installed.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "pty_process.h"
#include "screen_model.h"
#include "tests/support/tune_dir.h"
#include "virtual_display.h"

namespace {

using real_test::on_path;
using real_test::PtyOptions;
using real_test::PtyProcess;
using real_test::VirtualDisplay;

TEST(RealWindow, ChooseACardSwitchATuneAndLeaveWithEsc) {
  if (!on_path("Xvfb") || !on_path("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  VirtualDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";

  mod_file::TuneDir dir;

  PtyOptions o;
  o.args = {MUSICDISK_BINARY};
  o.set_env = {{"DISPLAY", display.name()}, {"SDL_VIDEODRIVER", ""}, {"SDL_AUDIODRIVER", "dummy"},
               {"TERM", "xterm"},           {"COLORTERM", ""},       {"MUSICDISK_TIMING", "1"}};
  // The X and OpenGL libraries keep a few allocations to the end, which a
  // leak checker in a sanitizer build would count against the program.
  const char* asan = std::getenv("ASAN_OPTIONS");
  o.set_env.push_back({"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"});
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
  std::printf("%s", p.errors().c_str());
}

}  // namespace
