// The window-surface path through a real window on a private X server (Xvfb,
// no window manager): what the X server shows after partial presents of the
// show is a whole redraw of the same frame, also after a fullscreen toggle
// that no window manager carries out, and the window keeps to its bounds.
// Skipped when Xvfb is not installed.

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/native/sdl/present_path.h"
#include "platform/native/sdl/scaler.h"
#include "platform/native/sdl/vga_window.h"
#include "show_frames.h"
#include "virtual_display.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// In sanitizer builds: the desktop libraries SDL opens (D-Bus, Xlib) keep a
// few allocations to the end, which are not this program's leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libX11.so\n";
}

namespace {

using platform::kScreenHeight;
using platform::kScreenWidth;
using platform::native::sdl::FrameScaler;
using platform::native::sdl::Image;
using platform::native::sdl::VgaWindow;

class WindowSurface : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!real_test::on_path("Xvfb")) GTEST_SKIP() << "needs Xvfb";
    display_ = std::make_unique<real_test::VirtualDisplay>();
    ASSERT_FALSE(display_->name().empty()) << "Xvfb did not start";
    setenv("DISPLAY", display_->name().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    x_ = XOpenDisplay(display_->name().c_str());
    ASSERT_NE(x_, nullptr);
  }
  void TearDown() override {
    if (x_) XCloseDisplay(x_);
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_Quit();
  }

  static Window xwindow(const VgaWindow& w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    EXPECT_TRUE(SDL_GetWindowWMInfo(w.sdl_window(), &info));
    return info.info.x11.window;
  }
  SDL_Point size_of(Window win) {
    XWindowAttributes a;
    XGetWindowAttributes(x_, win, &a);
    return {a.width, a.height};
  }
  // Presents the frame a few times with the events in between, so that what
  // the X server did with the window reaches SDL and the window.
  static void settle(VgaWindow& w, const std::vector<std::uint8_t>& frame,
                     const platform::Palette& dac) {
    for (int i = 0; i < 10; ++i) {
      SDL_PumpEvents();
      w.present(frame.data(), dac);
      SDL_Delay(20);
    }
  }
  // The window's pixels as the X server has them against a whole redraw of
  // the frame for the window's real size; returns the number that differ.
  long differing_pixels(Window win, const std::uint8_t* frame, const platform::Palette& dac) {
    XSync(x_, False);
    SDL_Point size = size_of(win);
    XImage* image = XGetImage(x_, win, 0, 0, static_cast<unsigned>(size.x),
                              static_cast<unsigned>(size.y), AllPlanes, ZPixmap);
    if (image == nullptr) return -1;
    FrameScaler scaler;
    scaler.set_size(size.x, size.y);
    std::vector<std::uint32_t> want(static_cast<std::size_t>(size.x) * size.y);
    scaler.draw_all(frame, platform::native::sdl::dac_colours(dac),
                    Image{want.data(), size.x, size.x, size.y}, 0xFF000000u);
    long differ = 0;
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x)
        differ += (XGetPixel(image, x, y) & 0xFFFFFF) != (want[y * size.x + x] & 0xFFFFFF);
    XDestroyImage(image);
    return differ;
  }

  std::unique_ptr<real_test::VirtualDisplay> display_;
  Display* x_ = nullptr;
};

long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long kb = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> kb;
      break;
    }
    status.ignore(1 << 16, '\n');
  }
  return kb;
}

TEST_F(WindowSurface, ShowsAWholeRedrawAfterPartialPresentsAndFitsItsRealSize) {
  unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
  VgaWindow window("window surface test");
  // Xvfb has no direct rendering: decided without OpenGL.
  EXPECT_EQ(window.path().rfind("window surface", 0), 0u) << window.path();
  Window win = xwindow(window);

  std::vector<std::uint8_t> frame(platform::kFrameBytes);
  platform::Palette dac{};
  long menu_differ = -2, fade_differ = -2;
  int code = real_test::run_show(900, [&](const platform::headless::HeadlessMachine& m) {
    SDL_PumpEvents();
    window.present(m.pixels().data(), m.dac());
    if (m.frame() == 880) menu_differ = differing_pixels(win, m.pixels().data(), m.dac());
    frame.assign(m.pixels().begin(), m.pixels().end());
    dac = m.dac();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(menu_differ, 0) << "in the menu";
  fade_differ = differing_pixels(win, frame.data(), dac);
  EXPECT_EQ(fade_differ, 0) << "at the end of the fade";
  EXPECT_EQ(size_of(win).x, 960);

  // Fullscreen without a window manager: SDL takes the display's size, the
  // X server keeps the window as it was; the picture fits the window.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7 / 320);
  for (int i = 0; i < 256; ++i) dac[i * 3] = dac[i * 3 + 1] = static_cast<std::uint8_t>(i / 4);
  window.toggle_fullscreen();
  settle(window, frame, dac);
  EXPECT_EQ(differing_pixels(win, frame.data(), dac), 0) << "after the toggle";
  window.toggle_fullscreen();
  settle(window, frame, dac);
  EXPECT_EQ(differing_pixels(win, frame.data(), dac), 0) << "after the toggle back";

  // Too small: back to the minimum. Far too large: back to what the display
  // can show, without the memory the size asked for would take.
  XResizeWindow(x_, win, 100, 50);
  XSync(x_, False);
  settle(window, frame, dac);
  EXPECT_EQ(size_of(win).x, 320);
  EXPECT_EQ(size_of(win).y, 240);
  EXPECT_EQ(differing_pixels(win, frame.data(), dac), 0) << "at the minimum size";
  long before = resident_kb();
  XMoveResizeWindow(x_, win, 0, 0, 32767, 32767);  // at 0,0 to be read back whole
  XSync(x_, False);
  settle(window, frame, dac);
  SDL_Point big = size_of(win);
  EXPECT_LE(big.x, 1280);  // the virtual display's size
  EXPECT_LE(big.y, 1024);
  EXPECT_LT(resident_kb() - before, 32 * 1024) << "kB more after the resize";
  EXPECT_EQ(differing_pixels(win, frame.data(), dac), 0) << "at the largest size";
}

// The renderer path (asked for; on Xvfb it is Mesa's llvmpipe) after the same
// toggle: each quadrant of the picture where the window's own box has it.
TEST_F(WindowSurface, TheRendererPathFitsTheRealWindowToo) {
#if defined(__SANITIZE_ADDRESS__)
  // Mesa unloads its driver before the leak check, which can then no longer
  // tell the driver's allocations from the program's.
  GTEST_SKIP() << "OpenGL in process under AddressSanitizer";
#endif
  setenv("SDL_FRAMEBUFFER_ACCELERATION", "1", 1);
  VgaWindow window("renderer test");
  unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
  if (window.path().find("opengl") == std::string::npos)
    GTEST_SKIP() << "no OpenGL renderer: " << window.path();
  Window win = xwindow(window);
  std::vector<std::uint8_t> frame(platform::kFrameBytes);
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      frame[y * kScreenWidth + x] = static_cast<std::uint8_t>(1 + (x >= 160) + 2 * (y >= 100));
  platform::Palette dac{};
  const std::uint32_t quadrant[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  for (int q = 0; q < 4; ++q)
    for (int c = 0; c < 3; ++c)
      dac[(1 + q) * 3 + c] = (quadrant[q] >> (16 - 8 * c)) & 0xFF ? 63 : 0;
  auto check = [&](const char* when) {
    XSync(x_, False);
    SDL_Point size = size_of(win);
    auto box = platform::native::sdl::letterbox(size.x, size.y);
    XImage* image = XGetImage(x_, win, 0, 0, static_cast<unsigned>(size.x),
                              static_cast<unsigned>(size.y), AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    const int in = 4;
    const SDL_Point corners[4] = {{box.x + in, box.y + in},
                                  {box.x + box.w - 1 - in, box.y + in},
                                  {box.x + in, box.y + box.h - 1 - in},
                                  {box.x + box.w - 1 - in, box.y + box.h - 1 - in}};
    for (int q = 0; q < 4; ++q)
      EXPECT_EQ(XGetPixel(image, corners[q].x, corners[q].y) & 0xFFFFFF, quadrant[q])
          << when << ": corner " << q << " of a " << size.x << "x" << size.y << " window";
    XDestroyImage(image);
  };
  settle(window, frame, dac);
  check("windowed");
  window.toggle_fullscreen();
  settle(window, frame, dac);
  check("after the toggle");
}

// The X server is asked whether it renders directly: Xvfb offers none of
// DRI2, DRI3 or NVIDIA's GLX, so the answer is a firm no, whatever /dev holds.
TEST_F(WindowSurface, AServerWithoutDirectRenderingIsSeenAsOne) {
  VgaWindow window("direct rendering test");
  platform::native::sdl::DisplayFacts facts =
      platform::native::sdl::display_facts(window.sdl_window());
  ASSERT_TRUE(facts.x11_direct_rendering.has_value()) << "the server was not asked";
  EXPECT_FALSE(*facts.x11_direct_rendering);
  facts.gpu_device = true;
  EXPECT_EQ(platform::native::sdl::choose_path(facts).kind,
            platform::native::sdl::PathChoice::kWindowSurface);
}

}  // namespace
