#include "platform/native/sdl/vga_window.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace platform::native::sdl {

namespace {

constexpr int kDefaultWidth = 960;  // about three times 320x240
constexpr int kDefaultHeight = 720;
constexpr int kLogicalWidth = 320;  // 200 lines shown 1.2 times as tall
constexpr int kLogicalHeight = 240;

SDL_Window* create_window(const std::string& title, int width, int height) {
  SDL_Window* w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   width, height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (w == nullptr)
    throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
  SDL_SetWindowMinimumSize(w, kLogicalWidth, kLogicalHeight);
  return w;
}

// True when the renderer draws with the CPU: SDL's own software renderer, or
// OpenGL on Mesa's software rasterisers.
bool renders_on_cpu(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0) return true;
  std::string_view name = info.name;
  if ((info.flags & SDL_RENDERER_SOFTWARE) || name == "software") return true;
  if (name.starts_with("opengl")) {
    using GetString = const unsigned char* (*)(unsigned);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned kGlRenderer = 0x1F01;
    const unsigned char* text = get_string ? get_string(kGlRenderer) : nullptr;
    if (text == nullptr) return false;
    std::string_view gl = reinterpret_cast<const char*>(text);
    for (std::string_view cpu : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"})
      if (gl.find(cpu) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

VgaWindow::VgaWindow(const std::string& title, int scale, bool fullscreen)
    : title_(title),
      width_(scale > 0 ? scale * kLogicalWidth : kDefaultWidth),
      height_(scale > 0 ? scale * kLogicalHeight : kDefaultHeight) {
  window_ = create_window(title_, width_, height_);
  if (!open_renderer()) {
    // A renderer may have turned the window into an OpenGL one; start afresh
    // and let SDL hand out the window's pixels without a renderer behind them.
    SDL_DestroyWindow(window_);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    window_ = create_window(title_, width_, height_);
    path_ = "window surface";
  }
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  if (fullscreen) toggle_fullscreen();  // as Alt+Enter does it, once the window is up
}

bool VgaWindow::open_renderer() {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");  // the 70 Hz clock paces the frames
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
  if (renderer_ == nullptr) return false;
  if (renders_on_cpu(renderer_)) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    return false;
  }
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               kScreenWidth, kScreenHeight);
  if (texture_ == nullptr) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    return false;
  }
  SDL_RenderSetLogicalSize(renderer_, kLogicalWidth, kLogicalHeight);
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer_, &info);
  path_ = std::string("renderer ") + info.name;
  return true;
}

VgaWindow::~VgaWindow() {
  if (staging_) SDL_FreeSurface(staging_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

void VgaWindow::present(const std::uint8_t* frame, const Palette& dac) {
  std::array<std::uint32_t, 256> argb = dac_colours(dac);
  if (renderer_ == nullptr) {
    present_surface(frame, argb);
    return;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
    for (int y = 0; y < kScreenHeight; ++y) {
      auto* line = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
      const std::uint8_t* src = frame + y * kScreenWidth;
      for (int x = 0; x < kScreenWidth; ++x) line[x] = argb[src[x]];
    }
    SDL_UnlockTexture(texture_);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

void VgaWindow::present_surface(const std::uint8_t* frame,
                                const std::array<std::uint32_t, 256>& argb) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  SDL_Surface* target = surface;
  if (surface->format->BytesPerPixel != 4) {
    if (staging_ == nullptr || staging_->w != surface->w || staging_->h != surface->h) {
      if (staging_) SDL_FreeSurface(staging_);
      staging_ =
          SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
      if (staging_ == nullptr) return;
    }
    target = staging_;
  }
  std::array<std::uint32_t, 256> colours{};
  for (int i = 0; i < 256; ++i) {
    colours[i] = SDL_MapRGB(target->format, static_cast<Uint8>(argb[i] >> 16),
                            static_cast<Uint8>(argb[i] >> 8), static_cast<Uint8>(argb[i]));
  }
  std::uint32_t black = SDL_MapRGB(target->format, 0, 0, 0);
  if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
  scaler_.draw(frame, colours, static_cast<std::uint32_t*>(target->pixels), target->pitch / 4,
               target->w, target->h, black);
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
  if (target != surface) SDL_BlitSurface(target, nullptr, surface, nullptr);
  SDL_UpdateWindowSurface(window_);
}

void VgaWindow::toggle_fullscreen() {
  bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void VgaWindow::set_title(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  SDL_SetWindowTitle(window_, title_.c_str());
}

}  // namespace platform::native::sdl
