#include "platform/native/sdl/vga_window.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "platform/native/sdl/present_path.h"

namespace platform::native::sdl {

namespace {

constexpr int kDefaultWidth = 960;  // about three times 320x240
constexpr int kDefaultHeight = 720;
constexpr int kLogicalWidth = 320;  // 200 lines shown 1.2 times as tall; the smallest window
constexpr int kLogicalHeight = 240;
// After a fullscreen toggle the window manager (if any) may take a while to
// give the window its new size; the X server is asked for a second.
constexpr int kAskSizeFrames = 70;

SDL_Window* create_window(const std::string& title, int width, int height) {
  SDL_Window* w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   width, height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
  if (w == nullptr)
    throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
  SDL_SetWindowMinimumSize(w, kLogicalWidth, kLogicalHeight);
  SDL_SetWindowMaximumSize(w, kMaxSide, kMaxSide);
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
  PathChoice choice = choose_path(display_facts(window_));
  bool drawn = false;
  if (choice.kind != PathChoice::kWindowSurface) {
    drawn = open_renderer(choice.kind == PathChoice::kRenderer);
    if (drawn) {
      path_ += " (" + choice.why + ")";
    } else {
      // A renderer may have turned the window into an OpenGL one; start afresh.
      SDL_DestroyWindow(window_);
      window_ = create_window(title_, width_, height_);
      choice.why = choice.kind == PathChoice::kRenderer ? "no renderer" : "OpenGL on the CPU";
    }
  }
  if (!drawn) {
    // The window's pixels without a renderer behind them, whatever the
    // environment asks of SDL: SDL would otherwise open OpenGL to decide.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    path_ = "window surface (" + choice.why + ")";
    SDL_AddEventWatch(watch_events, this);
  }
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  if (fullscreen) toggle_fullscreen();  // as Alt+Enter does it, once the window is up
}

bool VgaWindow::open_renderer(bool keep_cpu_renderer) {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");  // the 70 Hz clock paces the frames
  renderer_ = SDL_CreateRenderer(window_, -1, keep_cpu_renderer ? 0 : SDL_RENDERER_ACCELERATED);
  if (renderer_ == nullptr) return false;
  if (!keep_cpu_renderer && renders_on_cpu(renderer_)) {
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
  if (renderer_ == nullptr) SDL_DelEventWatch(watch_events, this);
  if (staging_) SDL_FreeSurface(staging_);
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

// Window pixels the display may have lost are sent again, all of them.
int VgaWindow::watch_events(void* self, SDL_Event* event) {
  auto* w = static_cast<VgaWindow*>(self);
  if (event->type == SDL_WINDOWEVENT && event->window.windowID == w->id()) {
    switch (event->window.event) {
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        w->send_all_ = true;
        break;
      default:
        break;
    }
  }
  return 0;
}

void VgaWindow::present(const std::uint8_t* frame, const Palette& dac) {
  if (renderer_ == nullptr) {
    present_surface(frame, dac);
    return;
  }
  present_renderer(frame, dac_colours(dac));
}

void VgaWindow::present_renderer(const std::uint8_t* frame,
                                 const std::array<std::uint32_t, 256>& argb) {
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
  refresh_real_size();
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  bool smaller = real_size_known_ && (real_size_.x < ow || real_size_.y < oh) &&
                 std::string_view(path_).find("opengl") != std::string_view::npos;
  if (smaller != fitted_) {
    // Drawn for the real window: no logical size, the box placed by hand.
    SDL_RenderSetLogicalSize(renderer_, smaller ? 0 : kLogicalWidth, smaller ? 0 : kLogicalHeight);
    if (smaller) SDL_RenderSetViewport(renderer_, nullptr);
    fitted_ = smaller;
  }
  SDL_RenderClear(renderer_);
  if (fitted_) {
    // OpenGL counts rows from the bottom of the size SDL believes in, of
    // which the window shows the lowest real_size_.y.
    Rect box = letterbox(real_size_.x, real_size_.y);
    SDL_Rect to{box.x, box.y + (oh - real_size_.y), box.w, box.h};
    SDL_RenderCopy(renderer_, texture_, nullptr, &to);
  } else {
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  }
  SDL_RenderPresent(renderer_);
}

// Without a window manager nothing holds the window to its minimum size, and
// a window resized without bounds would cost its size in memory: it is sized
// back into bounds, once for each size it was given. The largest is what the
// displays together can show (or the size asked for at the start, if
// larger), and never more than kMaxSide.
SDL_Point VgaWindow::largest_size() const {
  SDL_Rect all{0, 0, 0, 0};
  for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    if (all.w == 0) {
      all = r;
    } else {
      SDL_UnionRect(&all, &r, &all);
    }
  }
  return {std::min(std::max(all.w, width_), kMaxSide),
          std::min(std::max(all.h, height_), kMaxSide)};
}

bool VgaWindow::keep_size_in_bounds() {
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) return true;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  SDL_Point largest = largest_size();
  int cw = std::clamp(w, kLogicalWidth, largest.x), ch = std::clamp(h, kLogicalHeight, largest.y);
  if (cw == w && ch == h) return true;
  if (corrected_from_.x != w || corrected_from_.y != h) {
    corrected_from_ = {w, h};
    SDL_SetWindowSize(window_, cw, ch);
    return false;
  }
  // Kept at another size by a window manager: drawn, up to kMaxSide.
  return w <= kMaxSide && h <= kMaxSide;
}

// SDL's idea of the window size, which without a window manager stays the
// display's after a fullscreen toggle that the X server never carried out,
// is checked against the X server's: asked whenever SDL's changes and for a
// while after a toggle.
void VgaWindow::refresh_real_size() {
  SDL_Point sdl{0, 0};
  SDL_GetWindowSize(window_, &sdl.x, &sdl.y);
  if (sdl.x == sdl_size_.x && sdl.y == sdl_size_.y && ask_size_frames_ == 0) return;
  sdl_size_ = sdl;
  if (ask_size_frames_ > 0) --ask_size_frames_;
  std::optional<SDL_Point> real = x11_window_size(window_);
  real_size_known_ = real.has_value();
  if (real) real_size_ = *real;
}

// The part of the surface the window shows.
SDL_Point VgaWindow::drawable_size(const SDL_Surface* surface) {
  refresh_real_size();
  SDL_Point size{surface->w, surface->h};
  if (real_size_known_) {
    size.x = std::min(size.x, real_size_.x);
    size.y = std::min(size.y, real_size_.y);
  }
  return {std::min(size.x, kMaxSide), std::min(size.y, kMaxSide)};
}

void VgaWindow::present_surface(const std::uint8_t* frame, const Palette& dac) {
  if (!keep_size_in_bounds()) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  SDL_Point size = drawable_size(surface);
  if (surface != drawn_surface_ || surface->pixels != drawn_pixels_ || size.x != drawn_size_.x ||
      size.y != drawn_size_.y) {
    drawn_surface_ = surface;
    drawn_pixels_ = surface->pixels;
    drawn_size_ = size;
    presenter_.redraw_all();
    send_all_ = true;
  }
  SDL_Surface* target = surface;
  if (surface->format->BytesPerPixel != 4) {
    if (staging_ == nullptr || staging_->w != surface->w || staging_->h != surface->h) {
      if (staging_) SDL_FreeSurface(staging_);
      staging_ =
          SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
      if (staging_ == nullptr) return;
      presenter_.redraw_all();
    }
    target = staging_;
  }
  if (target->format->format != colours_format_ || dac != colours_dac_) {
    std::array<std::uint32_t, 256> argb = dac_colours(dac);
    for (int i = 0; i < 256; ++i) {
      colours_[i] = SDL_MapRGB(target->format, static_cast<Uint8>(argb[i] >> 16),
                               static_cast<Uint8>(argb[i] >> 8), static_cast<Uint8>(argb[i]));
    }
    if (target->format->format != colours_format_) presenter_.redraw_all();
    colours_format_ = target->format->format;
    colours_dac_ = dac;
  }
  std::uint32_t black = SDL_MapRGB(target->format, 0, 0, 0);
  if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
  Image image{static_cast<std::uint32_t*>(target->pixels), target->pitch / 4, size.x, size.y};
  const std::vector<Rect>& changed = presenter_.present(frame, dac, colours_, black, image);
  if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);

  rects_.clear();
  if (send_all_) {
    rects_.push_back({0, 0, size.x, size.y});
    send_all_ = false;
  } else {
    for (const Rect& r : changed) rects_.push_back({r.x, r.y, r.w, r.h});
  }
  if (rects_.empty()) return;
  if (target != surface) {
    for (SDL_Rect& r : rects_) {
      SDL_Rect to = r;
      SDL_BlitSurface(target, &r, surface, &to);
    }
  }
  SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
}

void VgaWindow::toggle_fullscreen() {
  bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  ask_size_frames_ = kAskSizeFrames;
  send_all_ = true;
}

void VgaWindow::set_title(const std::string& title) {
  if (title == title_) return;
  title_ = title;
  SDL_SetWindowTitle(window_, title_.c_str());
}

}  // namespace platform::native::sdl
