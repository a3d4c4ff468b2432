#pragma once

// The window that stands for the VGA in mode 13h. Where a GPU draws, it
// scales a 320x200 texture; where drawing is done by the CPU anyway (no GPU,
// a software OpenGL), it writes the scaled picture straight into the window's
// own pixels, which costs a fraction of going through the renderer.

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/machine.h"
#include "platform/native/sdl/scaler.h"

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
  // How it draws, for diagnostics: "renderer <name>" or "window surface".
  const std::string& path() const { return path_; }

 private:
  bool open_renderer();
  void present_surface(const std::uint8_t* frame, const std::array<std::uint32_t, 256>& argb);

  std::string title_;
  int width_, height_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Surface* staging_ = nullptr;  // only when the window's pixels are not 32-bit
  FrameScaler scaler_;
  std::string path_;
};

}  // namespace platform::native::sdl
