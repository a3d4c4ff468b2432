#pragma once

// The window that stands for the VGA in mode 13h. Where a GPU draws, it
// scales a 320x200 texture; where drawing is done by the CPU anyway (no GPU,
// a software OpenGL), it writes the scaled picture straight into the window's
// own pixels, only what changed since the last frame, which costs a fraction
// of going through the renderer. present_path.h says how the path is chosen.

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/native/sdl/scaler.h"
#include "platform/native/sdl/surface_presenter.h"

namespace platform::native::sdl {

class VgaWindow {
 public:
  // Opens the window, `scale` times 320x240 (0: the default size), fullscreen
  // when asked; throws std::runtime_error when SDL cannot.
  explicit VgaWindow(const std::string& title, int scale = 0, bool fullscreen = false);
  ~VgaWindow();
  VgaWindow(const VgaWindow&) = delete;
  VgaWindow& operator=(const VgaWindow&) = delete;

  void present(const std::uint8_t* frame, const Palette& dac);
  void toggle_fullscreen();
  void set_title(const std::string& title);
  Uint32 id() const { return SDL_GetWindowID(window_); }
  SDL_Window* sdl_window() const { return window_; }
  // How it draws, for diagnostics: "renderer <name>" or "window surface", and why.
  const std::string& path() const { return path_; }

 private:
  bool open_renderer(bool keep_cpu_renderer);
  void present_renderer(const std::uint8_t* frame, const std::array<std::uint32_t, 256>& argb);
  void present_surface(const std::uint8_t* frame, const Palette& dac);
  SDL_Point largest_size() const;
  bool keep_size_in_bounds();
  void refresh_real_size();
  SDL_Point drawable_size(const SDL_Surface* surface);
  static int watch_events(void* self, SDL_Event* event);

  std::string title_;
  int width_, height_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::string path_;

  // The window-surface path.
  SurfacePresenter presenter_;
  SDL_Surface* staging_ = nullptr;  // only when the window's pixels are not 32-bit
  const SDL_Surface* drawn_surface_ = nullptr;
  const void* drawn_pixels_ = nullptr;
  SDL_Point drawn_size_{0, 0};
  std::array<std::uint32_t, 256> colours_{};  // the DAC in the window's pixel format
  Palette colours_dac_{};
  Uint32 colours_format_ = 0;
  bool send_all_ = true;  // the display lost the window's pixels (exposed, resized)
  // What SDL and the X server said the size is, and how many more frames to
  // ask the X server after a fullscreen toggle (both paths).
  SDL_Point sdl_size_{-1, -1};
  SDL_Point real_size_{-1, -1};
  bool real_size_known_ = false;
  int ask_size_frames_ = 0;
  SDL_Point corrected_from_{-1, -1};
  std::vector<SDL_Rect> rects_;
  bool fitted_ = false;  // the renderer draws for the X server's size, not SDL's
};

}  // namespace platform::native::sdl
