#pragma once

// How the window is drawn, decided before any OpenGL is loaded where the
// answer can be known otherwise: loading Mesa only to learn that it renders
// with the CPU costs some 50 MB of libraries that are then never used.
//
//   SDL_FRAMEBUFFER_ACCELERATION=0   the window's own pixels, scaled by the CPU
//   SDL_FRAMEBUFFER_ACCELERATION=1   SDL's renderer with a texture, whatever draws it
//   unset                            the window's pixels when there is no GPU
//                                    (no GPU device, an X server without direct
//                                    rendering, SDL_RENDER_DRIVER=software,
//                                    LIBGL_ALWAYS_SOFTWARE); else the renderer,
//                                    unless it turns out to draw on the CPU

#include <SDL.h>

#include <optional>
#include <string>

namespace platform::native::sdl {

struct DisplayFacts {
  std::optional<std::string> framebuffer_acceleration;  // the SDL hint, when set
  std::optional<std::string> render_driver;             // likewise
  bool libgl_always_software = false;
  bool gpu_device = false;  // a DRM render or card node, or an NVIDIA device
  // For X11: whether the server offers direct rendering (DRI2, DRI3 or NVIDIA's GLX).
  std::optional<bool> x11_direct_rendering;
};

struct PathChoice {
  enum Kind {
    kWindowSurface,    // the CPU scales into the window's pixels
    kRenderer,         // a texture through SDL's renderer, as asked
    kRendererIfOnGpu,  // the renderer, kept only when it is not a CPU rasteriser
  } kind;
  std::string why;
};

PathChoice choose_path(const DisplayFacts& facts);

// The facts for an open window: the environment, /dev, and the X server.
DisplayFacts display_facts(SDL_Window* window);

// The size of the window as the X server has it, which without a window
// manager can differ from what SDL believes after a fullscreen toggle;
// nullopt when the window is not an X11 one.
std::optional<SDL_Point> x11_window_size(SDL_Window* window);

}  // namespace platform::native::sdl
