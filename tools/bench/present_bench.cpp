// musicdisk-present-bench: what drawing the window costs. The frames are the
// show's own, from the headless machine (title, menu, fade after Esc); they
// are drawn
//   - whole, by the scaler as it was (one table look-up per window pixel) and
//     as it is (runs per source pixel), at 960x720, 1920x1080 and 2560x1440;
//   - in the menu, only what changed, grouped by rows, spans or tiles;
//   - with --window, into a real SDL window's surface (SDL's X11 driver, the
//     window-surface path), whole or in part, sent to the X server, at 70 Hz,
//     with the X server's CPU time over each run when --xserver PID is given.
//
//   musicdisk-present-bench --dir DIR [--window] [--xserver PID]
//
// DIR holds tezo01.dat..tezo05.dat.

#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "platform/headless/headless_machine.h"
#include "platform/native/sdl/scaler.h"
#include "platform/native/sdl/surface_presenter.h"

namespace {

using platform::kScreenHeight;
using platform::kScreenWidth;
using namespace platform::native::sdl;

// One recorded screen, copied out of the machine so that it outlasts the run. The pixels are
// palette indices, which mean a colour only together with the dac beside them.
struct Shown {
  std::vector<std::uint8_t> frame;
  platform::Palette dac;
  bool menu;  // in the frame loop, the DAC as in the frame before
};

std::vector<Shown> record_show(const std::string& dir) {
  platform::headless::Options options;
  options.tune_dir = dir + "/";
  std::string error;
  // The script is a fixed literal, so the result is dereferenced without a test; any new text here
  // must still parse. Its 1100 belongs with the upper bound of the menu test in the hook, so
  // change the two together.
  options.keys = *platform::headless::parse_key_script("2 @1100:esc", error);
  platform::headless::HeadlessMachine machine(std::move(options));
  std::vector<Shown> shown;
  machine.set_retrace_hook([&](const platform::headless::HeadlessMachine& m) {
    // Screens in other video modes are dropped, so a position in shown is not the machine's frame
    // number.
    if (m.video_mode() != platform::kModeGraphics) return;
    // Compared with the last screen kept. The first one has none before it and so never counts as
    // a menu frame.
    bool same_dac = !shown.empty() && shown.back().dac == m.dac();
    shown.push_back({{m.pixels().begin(), m.pixels().end()},
                     m.dac(),
                     same_dac && m.frame() > 700 && m.frame() < 1100});
  });
  // The hook fills shown while this call runs, so shown has to outlive it. A non-zero code ends
  // the program, and no figures are printed from a partial show.
  int code = platform::headless::run(machine, driver::run_music_disk);
  if (code != 0) {
    std::fprintf(stderr, "musicdisk-present-bench: the show ended with %d (tunes in %s?)\n", code,
                 dir.c_str());
    std::exit(1);
  }
  return shown;
}

// The scaler before: the column of every window pixel from a table, one
// look-up per pixel, rows from the same source row copied.
void old_draw(const std::uint8_t* frame, const std::array<std::uint32_t, 256>& colours,
              std::uint32_t* pixels, int pitch, int width, int height, std::uint32_t black,
              std::vector<int>& source_x) {
  // The picture's rectangle inside the window. Pitch counts pixels here, not bytes, since it is
  // added to a 32-bit pointer.
  Rect r = letterbox(width, height);
  // The bands above and below the picture are filled across the full width; the bars at its sides
  // are filled line by line further down.
  for (int y = 0; y < r.y; ++y) std::fill_n(pixels + y * pitch, width, black);
  for (int y = r.y + r.h; y < height; ++y) std::fill_n(pixels + y * pitch, width, black);
  // The caller keeps the table between frames, so it is rebuilt only when the picture's width
  // changes.
  if (source_x.size() != static_cast<std::size_t>(r.w)) {
    source_x.resize(static_cast<std::size_t>(r.w));
    // Integer division rounds down, and x is at most r.w - 1, so the column stays below
    // kScreenWidth.
    for (int x = 0; x < r.w; ++x) source_x[x] = x * kScreenWidth / r.w;
  }
  // No source row is -1, so the first line is always drawn from the frame and previous_line is set
  // before anything is copied from it.
  int previous_source = -1;
  const std::uint32_t* previous_line = nullptr;
  for (int y = 0; y < r.h; ++y) {
    std::uint32_t* line = pixels + (r.y + y) * pitch;
    std::fill_n(line, r.x, black);
    std::fill_n(line + r.x + r.w, width - r.x - r.w, black);
    int sy = y * kScreenHeight / r.h;
    if (sy == previous_source) {
      // Four bytes a pixel, and just the picture: the side bars of this line are already filled.
      // The copy comes from the first line drawn for this source row, because continue skips the
      // updates below.
      std::memcpy(line + r.x, previous_line + r.x, static_cast<std::size_t>(r.w) * 4);
      continue;
    }
    const std::uint8_t* src = frame + sy * kScreenWidth;
    for (int x = 0; x < r.w; ++x) line[r.x + x] = colours[src[source_x[x]]];
    previous_source = sy;
    previous_line = line;
  }
}

// The monotonic clock is not moved by changes to the system time, so differences between readings
// hold as durations.
std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

struct Spread {
  double median, p99;
};

// Takes its own copy, as sorting would disturb the caller's order. With 300 samples the median is
// ns[150] and the 99% figure ns[297]; an even count takes the upper of the two middle values.
// Dividing by 1e3 turns nanoseconds into microseconds, and no samples give zeros.
Spread spread(std::vector<std::int64_t> ns) {
  std::sort(ns.begin(), ns.end());
  if (ns.empty()) return {0, 0};
  return {ns[ns.size() / 2] / 1e3, ns[ns.size() * 99 / 100] / 1e3};
}

const char* shape_name(DamageShape s) {
  switch (s) {
    case DamageShape::kRows:
      return "rows";
    case DamageShape::kSpans:
      return "spans";
    case DamageShape::kTiles:
      return "tiles";
  }
  // Reached only by a value outside the three shapes. Without a default case, a compiler can warn
  // when a new shape is not handled above.
  return "?";
}

struct Size {
  int w, h;
};

void whole_frames(const std::vector<Shown>& shown) {
  std::printf("Whole frames (%zu frames of the show), microseconds a frame, median / 99%%:\n",
              shown.size());
  for (Size s : {Size{960, 720}, Size{1920, 1080}, Size{2560, 1440}}) {
    // Stands in for the window: rows lie end to end, so the width is also passed as the pitch. The
    // cast comes first so that the product is worked out in size_t.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(s.w) * s.h);
    std::vector<int> table;
    FrameScaler scaler;
    scaler.set_size(s.w, s.h);
    std::vector<std::int64_t> before, after;
    // Each way in passes of its own, so that neither finds the image in the
    // caches as the other left it.
    for (int pass = 0; pass < 3; ++pass) {
      for (const Shown& f : shown) {
        // The palette is converted before the clock starts, in both loops, so the times compare
        // the scalers alone.
        auto colours = dac_colours(f.dac);
        std::int64_t t0 = now_ns();
        old_draw(f.frame.data(), colours, pixels.data(), s.w, s.w, s.h, 0xFF000000u, table);
        before.push_back(now_ns() - t0);
      }
      for (const Shown& f : shown) {
        auto colours = dac_colours(f.dac);
        std::int64_t t0 = now_ns();
        scaler.draw_all(f.frame.data(), colours, Image{pixels.data(), s.w, s.w, s.h}, 0xFF000000u);
        after.push_back(now_ns() - t0);
      }
    }
    // Each spread is taken over three times as many samples as there are recorded frames, one for
    // each pass.
    Spread b = spread(before), a = spread(after);
    std::printf("  %4dx%-4d  before %7.1f / %7.1f   after %7.1f / %7.1f\n", s.w, s.h, b.median,
                b.p99, a.median, a.p99);
  }
}

void menu_frames(const std::vector<Shown>& shown) {
  std::printf(
      "Menu frames drawn in part (without a display): microseconds a frame median / 99%%, "
      "rectangles a frame, share of the window drawn:\n");
  for (Size s : {Size{960, 720}, Size{2560, 1440}}) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(s.w) * s.h);
    for (DamageShape shape : {DamageShape::kRows, DamageShape::kSpans, DamageShape::kTiles}) {
      // A new presenter for each shape and size, so that no run inherits what an earlier one had
      // drawn.
      SurfacePresenter presenter(shape);
      std::vector<std::int64_t> times;
      long rects = 0, area = 0, frames = 0;
      for (const Shown& f : shown) {
        auto colours = dac_colours(f.dac);
        std::int64_t t0 = now_ns();
        const auto& updated = presenter.present(f.frame.data(), f.dac, colours, 0xFF000000u,
                                                Image{pixels.data(), s.w, s.w, s.h});
        std::int64_t t1 = now_ns();
        // The presenter works out what changed from the frame before, so it is given every frame
        // in order; only afterwards are those outside the menu left out of the figures.
        if (!f.menu) continue;
        times.push_back(t1 - t0);
        ++frames;
        rects += static_cast<long>(updated.size());
        // Window pixels drawn. An average of 6,912 a frame at 960x720, which has 691,200, is
        // printed as 1.00%.
        for (const Rect& r : updated) area += static_cast<long>(r.w) * r.h;
      }
      Spread t = spread(times);
      std::printf("  %4dx%-4d %-5s  %6.1f / %6.1f us  %5.1f rects  %5.2f%%\n", s.w, s.h,
                  shape_name(shape), t.median, t.p99, double(rects) / frames,
                  100.0 * area / frames / (double(s.w) * s.h));
    }
  }
}

// CPU time used so far, in clock ticks, so callers subtract two readings. If the process does not
// exist the stream fails at once and the result is 0.
long process_ticks(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  long ticks = 0;
  // Fields 14 and 15: user and system time; the name (field 2) has no spaces here.
  for (int i = 1; i <= 15 && stat >> field; ++i)
    if (i >= 14) ticks += std::atol(field.c_str());
  return ticks;
}

// Presents the menu frames through an SDL window surface at 70 Hz: whole
// (drawn whole and sent with SDL_UpdateWindowSurface, as before) or in part.
void window_frames(const std::vector<Shown>& shown, int xserver) {
  // Turns off SDL's use of a texture behind the window surface. It has to be set before the first
  // surface is made.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Without a display this part is left out with a message; the figures already printed stand and
  // the exit status stays 0.
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "musicdisk-present-bench: no display: %s\n", SDL_GetError());
    return;
  }
  std::printf(
      "Menu frames through a window surface (%s), 70 Hz: present median / 99%% in us, "
      "program and X server CPU while presenting:\n",
      SDL_GetCurrentVideoDriver());
  SDL_Window* window = SDL_CreateWindow("present bench", 0, 0, 960, 720, 0);
  if (window == nullptr) return;
  long hz = sysconf(_SC_CLK_TCK);
  for (Size s : {Size{960, 720}, Size{2560, 1440}}) {
    SDL_SetWindowSize(window, s.w, s.h);
    // Mode -1 is the whole-window way; 0 to 2 are cast to the shapes, which relies on their having
    // those values. For -1 the shape is a filler, as the presenter goes unused.
    for (int mode = -1; mode < 3; ++mode) {
      DamageShape shape = mode < 0 ? DamageShape::kSpans : static_cast<DamageShape>(mode);
      SurfacePresenter presenter(shape);
      FrameScaler scaler;
      std::vector<std::int64_t> times;
      long x0 = xserver > 0 ? process_ticks(xserver) : 0;
      long p0 = process_ticks(getpid());
      std::int64_t start = now_ns(), tick = start;
      for (const Shown& f : shown) {
        // SDL deals with the window system's events only when asked, and the resize above is among
        // what they report.
        SDL_PumpEvents();
        std::int64_t t0 = now_ns();
        // Fetched anew for each frame because a resize makes the old surface invalid. The fetch
        // and the colour mapping below fall inside the timed part.
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (surface == nullptr) return;
        auto argb = dac_colours(f.dac);
        std::array<std::uint32_t, 256> colours{};
        // Repacks each colour for the surface's own format. The casts keep the low byte:
        // 0xFF102030 gives red 0x10, green 0x20 and blue 0x30.
        for (int i = 0; i < 256; ++i)
          colours[i] = SDL_MapRGB(surface->format, static_cast<Uint8>(argb[i] >> 16),
                                  static_cast<Uint8>(argb[i] >> 8), static_cast<Uint8>(argb[i]));
        // SDL gives the pitch in bytes and Image takes it in pixels, hence the division by 4; it
        // assumes a surface of 32 bits a pixel.
        Image image{static_cast<std::uint32_t*>(surface->pixels), surface->pitch / 4, surface->w,
                    surface->h};
        if (mode < 0) {
          scaler.set_size(surface->w, surface->h);
          scaler.draw_all(f.frame.data(), colours, image, SDL_MapRGB(surface->format, 0, 0, 0));
          SDL_UpdateWindowSurface(window);
        } else {
          const auto& updated = presenter.present(f.frame.data(), f.dac, colours,
                                                  SDL_MapRGB(surface->format, 0, 0, 0), image);
          std::vector<SDL_Rect> rects;
          for (const Rect& r : updated) rects.push_back({r.x, r.y, r.w, r.h});
          // When nothing changed there is nothing to send, and the call is left out.
          if (!rects.empty())
            SDL_UpdateWindowSurfaceRects(window, rects.data(), static_cast<int>(rects.size()));
        }
        std::int64_t t1 = now_ns();
        // Only menu frames enter the times, while the CPU shares below cover the whole recorded
        // show, pauses included.
        if (f.menu) times.push_back(t1 - t0);
        // Deadlines are counted from the start, 14,285,714 ns apart, rather than from the end of
        // the last frame. After a late frame the sleep is 0 until the loop has caught up, so
        // delays do not add up.
        tick += 1'000'000'000 / 70;
        std::this_thread::sleep_for(
            std::chrono::nanoseconds(std::max<std::int64_t>(0, tick - now_ns())));
      }
      double seconds = (now_ns() - start) / 1e9;
      Spread t = spread(times);
      // Ticks over ticks a second gives CPU seconds, then divided by elapsed time: 140 ticks at
      // 100 a second over 5 s is 28%.
      std::printf("  %4dx%-4d %-5s  %7.1f / %7.1f us   program %4.1f%%", s.w, s.h,
                  mode < 0 ? "whole" : shape_name(shape), t.median, t.p99,
                  100.0 * (process_ticks(getpid()) - p0) / hz / seconds);
      if (xserver > 0)
        std::printf("   X server %4.1f%%", 100.0 * (process_ticks(xserver) - x0) / hz / seconds);
      std::printf("\n");
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  bool window = false;
  int xserver = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--window") {
      window = true;
    } else if (a == "--xserver" && i + 1 < argc) {
      // Text that is not a number becomes 0, which window_frames takes as no X server to measure.
      xserver = std::atoi(argv[++i]);
    } else {
      // An option that lacks its value ends up here too, as the branches above require one.
      std::fprintf(stderr, "usage: musicdisk-present-bench --dir DIR [--window] [--xserver PID]\n");
      return 2;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: musicdisk-present-bench --dir DIR [--window] [--xserver PID]\n");
    return 2;
  }
  // Recorded once and shared by all the measurements, so every way of drawing is given the same
  // frames.
  std::vector<Shown> shown = record_show(dir);
  whole_frames(shown);
  menu_frames(shown);
  if (window) window_frames(shown, xserver);
  return 0;
}
