// The window-surface path without a display: the scaler against a plain
// nearest-neighbour reference, partial presents of the running show against a
// whole redraw of the same frame, and the choice of path.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/native/sdl/present_path.h"
#include "platform/native/sdl/scaler.h"
#include "platform/native/sdl/surface_presenter.h"
#include "show_frames.h"

namespace {

using platform::kScreenHeight;
using platform::kScreenWidth;
using platform::native::sdl::DamageShape;
using platform::native::sdl::FrameScaler;
using platform::native::sdl::Image;
using platform::native::sdl::Rect;
using platform::native::sdl::SurfacePresenter;

constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kUntouched = 0x12345678u;

// Window pixel (x, y) of a width x height window, the obvious way.
std::uint32_t reference_pixel(const std::uint8_t* frame, const std::array<std::uint32_t, 256>& c,
                              int width, int height, int x, int y) {
  Rect box = platform::native::sdl::letterbox(width, height);
  if (x < box.x || x >= box.x + box.w || y < box.y || y >= box.y + box.h) return kBlack;
  int sx = static_cast<int>(static_cast<long>(x - box.x) * kScreenWidth / box.w);
  int sy = static_cast<int>(static_cast<long>(y - box.y) * kScreenHeight / box.h);
  return c[frame[sy * kScreenWidth + sx]];
}

struct Buffer {
  Buffer(int w, int h)
      : width(w), height(h), pitch(w + 5), pixels(std::size_t(pitch) * h + 1, kUntouched) {}
  Image image() { return {pixels.data(), pitch, width, height}; }
  std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * pitch + x]; }
  int width, height, pitch;
  std::vector<std::uint32_t> pixels;  // padding after each row and one word at the end
};

std::vector<std::uint8_t> noise_frame(std::mt19937& rng) {
  std::vector<std::uint8_t> frame(platform::kFrameBytes);
  for (auto& p : frame) p = static_cast<std::uint8_t>(rng());
  return frame;
}

std::array<std::uint32_t, 256> grey_ramp() {
  std::array<std::uint32_t, 256> c{};
  for (int i = 0; i < 256; ++i) c[i] = 0xFF000000u | 0x00010101u * static_cast<unsigned>(i);
  c[0] = 0xFF102030u;  // colour 0 is not the bars' black
  return c;
}

// Every window pixel as the reference has it, and nothing written past the rows.
void expect_reference(const Buffer& b, const std::uint8_t* frame,
                      const std::array<std::uint32_t, 256>& c) {
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x)
      if (b.at(x, y) != reference_pixel(frame, c, b.width, b.height, x, y))
        FAIL() << "pixel " << x << "," << y;
    for (int x = b.width; x < b.pitch && x < b.width + 5; ++x)
      if (b.pixels[std::size_t(y) * b.pitch + x] != kUntouched) FAIL() << "padding of row " << y;
  }
  EXPECT_EQ(b.pixels.back(), kUntouched);
}

TEST(Scaler, WholeAndPartialDrawsMatchPlainNearestNeighbour) {
  struct Size {
    int w, h;
  };
  // Window sizes: the minimum, odd ones, the default, bars either side,
  // fullscreen on common displays, and runs of every width up to 8 pixels.
  const Size sizes[] = {{320, 240},   {321, 241},   {333, 257},   {641, 479},  {799, 601},
                        {960, 720},   {1000, 720},  {960, 800},   {1366, 768}, {1920, 1080},
                        {2560, 1440}, {2561, 1441}, {2880, 1800}, {300, 200},  {17, 11}};
  std::mt19937 rng(12);
  const auto colours = grey_ramp();
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    FrameScaler scaler;
    scaler.set_size(s.w, s.h);
    Buffer b(s.w, s.h);
    std::vector<std::uint8_t> frame = noise_frame(rng);
    scaler.draw_all(frame.data(), colours, b.image(), kBlack);
    expect_reference(b, frame.data(), colours);
    // Change rectangles of the frame (thin, wide, at the edges) and draw only
    // them: the window then shows the changed frame everywhere.
    const Rect changes[] = {{0, 0, 1, 1},    {319, 199, 1, 1}, {5, 7, 1, 40},    {0, 100, 320, 9},
                            {100, 50, 3, 2}, {311, 0, 9, 200}, {37, 61, 101, 77}};
    for (const Rect& r : changes) {
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x)
          frame[y * kScreenWidth + x] = static_cast<std::uint8_t>(rng());
      Rect covered = scaler.draw(frame.data(), colours, b.image(), r);
      EXPECT_EQ(covered, scaler.covers(r));
    }
    expect_reference(b, frame.data(), colours);
  }
}

TEST(Scaler, SizesBeyondTheLargestSideAreDrawnAtIt) {
  FrameScaler scaler;
  scaler.set_size(32767, 20000);
  EXPECT_EQ(scaler.width(), platform::native::sdl::kMaxSide);
  EXPECT_EQ(scaler.height(), platform::native::sdl::kMaxSide);
  EXPECT_EQ(scaler.box(), (Rect{0, 1024, 8192, 6144}));
}

// Random changes, from single pixels to blocks, near and far apart: every
// changed pixel lies in a rectangle given, and the rectangles cover little
// more than what changed.
TEST(FrameDamage, EveryChangedPixelIsInARectangle) {
  using platform::native::sdl::FrameDamage;
  std::mt19937 rng(7);
  for (DamageShape shape : {DamageShape::kRows, DamageShape::kSpans, DamageShape::kTiles}) {
    SCOPED_TRACE("grouping " + std::to_string(int(shape)));
    FrameDamage damage(shape);
    std::vector<std::uint8_t> frame = noise_frame(rng);
    platform::Palette dac{};
    std::vector<Rect> changed;
    EXPECT_TRUE(damage.update(frame.data(), dac, changed));  // the first frame is all
    for (int round = 0; round < 300; ++round) {
      std::vector<std::uint8_t> before = frame;
      int spots = static_cast<int>(rng() % 40);
      for (int i = 0; i < spots; ++i) {
        int w = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % 30) : 1 + static_cast<int>(rng() % 3);
        int h = 1 + static_cast<int>(rng() % 3);
        int x0 = static_cast<int>(rng() % kScreenWidth),
            y0 = static_cast<int>(rng() % kScreenHeight);
        for (int y = y0; y < std::min(y0 + h, kScreenHeight); ++y)
          for (int x = x0; x < std::min(x0 + w, kScreenWidth); ++x)
            frame[y * kScreenWidth + x] ^= static_cast<std::uint8_t>(1 + rng() % 255);
      }
      ASSERT_FALSE(damage.update(frame.data(), dac, changed));
      std::vector<bool> covered(platform::kFrameBytes);
      long area = 0;
      for (const Rect& r : changed) {
        area += static_cast<long>(r.w) * r.h;
        for (int y = r.y; y < r.y + r.h; ++y)
          for (int x = r.x; x < r.x + r.w; ++x) covered[y * kScreenWidth + x] = true;
      }
      long differing = 0;
      for (std::size_t i = 0; i < platform::kFrameBytes; ++i) {
        if (frame[i] == before[i]) continue;
        ++differing;
        if (!covered[i]) FAIL() << "round " << round << ": pixel " << i % 320 << "," << i / 320;
      }
      if (spots == 0) {
        EXPECT_TRUE(changed.empty());
      }
      if (shape == DamageShape::kSpans) {
        EXPECT_LE(area, differing * 4 + 400) << "round " << round;
      }
    }
    dac[5] = 1;
    EXPECT_TRUE(damage.update(frame.data(), dac, changed));  // a DAC change is all
  }
}

// The show as the headless machine runs it: the title fading in and out, the
// menu's stars and scroller for a while, and the fade after Esc. Each frame,
// partial presents (of each grouping, at two sizes) must leave the window
// exactly as a whole redraw of that frame does.
TEST(SurfacePresenter, PartialPresentsOfTheShowMatchAWholeRedraw) {
  struct Case {
    DamageShape shape;
    int w, h;
    SurfacePresenter presenter;
    Buffer window;
    long menu_pixels = 0, menu_frames = 0, whole_draws = 0;
  };
  std::vector<Case> cases;
  for (DamageShape shape : {DamageShape::kRows, DamageShape::kSpans, DamageShape::kTiles})
    cases.push_back({shape, 960, 720, SurfacePresenter(shape), Buffer(960, 720)});
  cases.push_back({DamageShape::kSpans, 1001, 677, SurfacePresenter(), Buffer(1001, 677)});
  Buffer whole960(960, 720), whole_odd(1001, 677);
  FrameScaler scaler960, scaler_odd;
  scaler960.set_size(960, 720);
  scaler_odd.set_size(1001, 677);

  platform::Palette last_dac{};
  int frames = 0, dac_changes = 0, mismatches = 0;
  int code = real_test::run_show(900, [&](const platform::headless::HeadlessMachine& m) {
    ++frames;
    const std::uint8_t* frame = m.pixels().data();
    auto colours = platform::native::sdl::dac_colours(m.dac());
    bool dac_changed = m.dac() != last_dac;
    dac_changes += dac_changed;
    last_dac = m.dac();
    scaler960.draw_all(frame, colours, whole960.image(), kBlack);
    scaler_odd.draw_all(frame, colours, whole_odd.image(), kBlack);
    for (Case& c : cases) {
      const auto& updated = c.presenter.present(frame, m.dac(), colours, kBlack, c.window.image());
      long pixels = 0;
      for (const Rect& r : updated) pixels += static_cast<long>(r.w) * r.h;
      if (updated.size() == 1 && pixels == static_cast<long>(c.w) * c.h) ++c.whole_draws;
      // The menu: after the title, before Esc.
      if (!dac_changed && m.frame() > 700 && m.frame() < 900) {
        c.menu_pixels += pixels;
        ++c.menu_frames;
      }
      const Buffer& whole = c.w == 960 ? whole960 : whole_odd;
      if (c.window.pixels != whole.pixels && ++mismatches < 5)
        ADD_FAILURE() << "frame " << m.frame() << ", grouping " << int(c.shape) << ", " << c.w
                      << "x" << c.h;
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(mismatches, 0);
  ASSERT_GT(frames, 900);
  EXPECT_GT(dac_changes, 40);  // fades ran
  for (const Case& c : cases) {
    SCOPED_TRACE("grouping " + std::to_string(int(c.shape)) + ", " + std::to_string(c.w));
    // Every DAC change redraws all, and the menu redraws a small part.
    EXPECT_GE(c.whole_draws, dac_changes);
    ASSERT_GT(c.menu_frames, 150);
    double share = double(c.menu_pixels) / c.menu_frames / (double(c.w) * c.h);
    std::printf("grouping %d at %dx%d: menu frames redraw %.2f%% of the window\n", int(c.shape),
                c.w, c.h, 100 * share);
    EXPECT_LT(share, c.shape == DamageShape::kSpans ? 0.06 : 0.5);
  }
}

TEST(PresentPath, DecidedWithoutOpenGlWhereThatCanBeKnown) {
  using platform::native::sdl::choose_path;
  using platform::native::sdl::DisplayFacts;
  using platform::native::sdl::PathChoice;
  struct Case {
    DisplayFacts facts;
    PathChoice::Kind want;
  };
  DisplayFacts gpu;
  gpu.gpu_device = true;
  gpu.x11_direct_rendering = true;
  auto with = [&](auto change) {
    DisplayFacts f = gpu;
    change(f);
    return f;
  };
  const Case cases[] = {
      {gpu, PathChoice::kRendererIfOnGpu},
      {with([](DisplayFacts& f) { f.x11_direct_rendering.reset(); }), PathChoice::kRendererIfOnGpu},
      {with([](DisplayFacts& f) { f.gpu_device = false; }), PathChoice::kWindowSurface},
      {with([](DisplayFacts& f) { f.x11_direct_rendering = false; }), PathChoice::kWindowSurface},
      {with([](DisplayFacts& f) { f.libgl_always_software = true; }), PathChoice::kWindowSurface},
      {with([](DisplayFacts& f) { f.render_driver = "software"; }), PathChoice::kWindowSurface},
      {with([](DisplayFacts& f) { f.render_driver = "opengles2"; }), PathChoice::kRendererIfOnGpu},
      {with([](DisplayFacts& f) { f.framebuffer_acceleration = "0"; }), PathChoice::kWindowSurface},
      {with([](DisplayFacts& f) { f.framebuffer_acceleration = "false"; }),
       PathChoice::kWindowSurface},
      // Asked for by name, the renderer is used even without a GPU.
      {with([](DisplayFacts& f) {
         f.framebuffer_acceleration = "1";
         f.gpu_device = false;
       }),
       PathChoice::kRenderer},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    PathChoice choice = choose_path(cases[i].facts);
    EXPECT_EQ(choice.kind, cases[i].want) << "case " << i << " (" << choice.why << ")";
    EXPECT_FALSE(choice.why.empty());
  }
}

// What the environment says, as the program reads it: set but empty is not
// set, and LIBGL_ALWAYS_SOFTWARE=0 (or false) asks for the GPU, not against it.
TEST(PresentPath, ReadsItsEnvironment) {
  using platform::native::sdl::choose_path;
  using platform::native::sdl::display_facts;
  using platform::native::sdl::DisplayFacts;
  using platform::native::sdl::PathChoice;
  using Value = std::optional<std::string>;
  struct Case {
    Value acceleration, driver, libgl_software;  // nullopt: unset
    Value want_acceleration, want_driver;
    bool want_software;
    PathChoice::Kind want;  // on a machine with a GPU and direct rendering
  };
  const Value none;
  const Case cases[] = {
      {none, none, none, none, none, false, PathChoice::kRendererIfOnGpu},
      {none, none, "1", none, none, true, PathChoice::kWindowSurface},
      {none, none, "true", none, none, true, PathChoice::kWindowSurface},
      {none, none, "0", none, none, false, PathChoice::kRendererIfOnGpu},
      {none, none, "false", none, none, false, PathChoice::kRendererIfOnGpu},
      {none, none, "", none, none, false, PathChoice::kRendererIfOnGpu},
      {"0", none, none, "0", none, false, PathChoice::kWindowSurface},
      {"1", none, "1", "1", none, true, PathChoice::kRenderer},
      {"", "", none, none, none, false, PathChoice::kRendererIfOnGpu},
      {none, "software", none, none, "software", false, PathChoice::kWindowSurface},
      {none, "opengl", none, none, "opengl", false, PathChoice::kRendererIfOnGpu},
  };
  const char* names[] = {"SDL_FRAMEBUFFER_ACCELERATION", "SDL_RENDER_DRIVER",
                         "LIBGL_ALWAYS_SOFTWARE"};
  Value saved[3];
  for (int k = 0; k < 3; ++k)
    if (const char* v = std::getenv(names[k])) saved[k] = v;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Value* values[] = {&c.acceleration, &c.driver, &c.libgl_software};
    for (int k = 0; k < 3; ++k) {
      if (*values[k]) {
        setenv(names[k], (*values[k])->c_str(), 1);
      } else {
        unsetenv(names[k]);
      }
    }
    DisplayFacts f = display_facts(nullptr);
    EXPECT_EQ(f.framebuffer_acceleration, c.want_acceleration) << "case " << i;
    EXPECT_EQ(f.render_driver, c.want_driver) << "case " << i;
    EXPECT_EQ(f.libgl_always_software, c.want_software) << "case " << i;
    EXPECT_FALSE(f.x11_direct_rendering) << "no window, no X server asked";
    f.gpu_device = true;
    f.x11_direct_rendering = true;
    EXPECT_EQ(choose_path(f).kind, c.want) << "case " << i;
  }
  for (int k = 0; k < 3; ++k) {
    if (saved[k]) {
      setenv(names[k], saved[k]->c_str(), 1);
    } else {
      unsetenv(names[k]);
    }
  }
}

}  // namespace
