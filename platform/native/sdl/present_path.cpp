/*
 * Collects what the environment, the device files and the X server tell about the display, then
 * maps these facts to a way of drawing. The mapping reads nothing but the struct it is given, and
 * its first matching test wins, so the order of the tests is the policy. Xlib is reached through
 * pointers looked up at run time; when a lookup fails, the fact stays unset instead of turning
 * false.
 */
#include "platform/native/sdl/present_path.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace platform::native::sdl {

namespace {

// Only these spellings count as false; "no" or "False" is taken as true.
bool is_false(std::string_view v) {
  return v == "0" || v == "false" || v == "FALSE";
}

// A variable set to nothing counts as unset.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

bool gpu_device_present() {
  std::error_code ec;
  // With ec passed, a missing /dev/dri gives an empty loop instead of an exception, and the NVIDIA
  // nodes are still tried.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("renderD") || name.starts_with("card")) return true;
  }
  return std::filesystem::exists("/dev/nvidia0", ec) ||
         std::filesystem::exists("/dev/nvidiactl", ec);
}

// Xlib as SDL loaded it: SDL opens libX11 at run time, so the program asks
// the same library without linking it.
template <typename F>
F xlib(const char* name) {
  // RTLD_NOLOAD gives a handle only when the library is already in the process, so asking never
  // loads it.
  void* lib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (lib == nullptr) return nullptr;
  // The pointer outlives the dlclose below only because SDL still holds the library.
  F f = reinterpret_cast<F>(dlsym(lib, name));
  dlclose(lib);  // only drops the count this call added
  return f;
}

bool x11_window(SDL_Window* window, Display*& display, Window& xwindow) {
  SDL_SysWMinfo info;
  // SDL reads this version to learn which struct layout the caller has, so it must be set before
  // the call.
  SDL_VERSION(&info.version);
  if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  // The connection is SDL's own: callers borrow it and must not close it.
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return display != nullptr;
}

}  // namespace

PathChoice choose_path(const DisplayFacts& f) {
  if (f.framebuffer_acceleration) {
    // An explicit setting beats every other fact: with "1" the renderer is chosen even where there
    // is no GPU device.
    if (is_false(*f.framebuffer_acceleration))
      return {PathChoice::kWindowSurface, "SDL_FRAMEBUFFER_ACCELERATION=0"};
    return {PathChoice::kRenderer, "SDL_FRAMEBUFFER_ACCELERATION=" + *f.framebuffer_acceleration};
  }
  if (f.render_driver && *f.render_driver == "software")
    return {PathChoice::kWindowSurface, "SDL_RENDER_DRIVER=software"};
  if (f.libgl_always_software) return {PathChoice::kWindowSurface, "LIBGL_ALWAYS_SOFTWARE"};
  if (!f.gpu_device) return {PathChoice::kWindowSurface, "no GPU device"};
  // Only a known "no" counts; an unset fact, as on a window that isn't X11, falls through.
  if (f.x11_direct_rendering && !*f.x11_direct_rendering)
    return {PathChoice::kWindowSurface, "X server without direct rendering"};
  return {PathChoice::kRendererIfOnGpu, "GPU device"};
}

DisplayFacts display_facts(SDL_Window* window) {
  DisplayFacts f;
  f.framebuffer_acceleration = env("SDL_FRAMEBUFFER_ACCELERATION");
  f.render_driver = env("SDL_RENDER_DRIVER");
  std::optional<std::string> soft = env("LIBGL_ALWAYS_SOFTWARE");
  f.libgl_always_software = soft && !is_false(*soft);
  f.gpu_device = gpu_device_present();
  Display* display = nullptr;
  Window xwindow = 0;
  if (x11_window(window, display, xwindow)) {
    using QueryExtension = Bool (*)(Display*, const char*, int*, int*, int*);
    if (auto query = xlib<QueryExtension>("XQueryExtension")) {
      int opcode, event, error;
      bool direct = false;
      // One extension is enough, and once it is found the || skips the remaining queries.
      for (const char* name : {"DRI3", "DRI2", "NV-GLX"})
        direct = direct || query(display, name, &opcode, &event, &error);
      f.x11_direct_rendering = direct;
    }
  }
  return f;
}

std::optional<SDL_Point> x11_window_size(SDL_Window* window) {
  Display* display = nullptr;
  Window xwindow = 0;
  if (!x11_window(window, display, xwindow)) return std::nullopt;
  using GetAttributes = Status (*)(Display*, Window, XWindowAttributes*);
  auto get = xlib<GetAttributes>("XGetWindowAttributes");
  XWindowAttributes a;
  // Xlib returns 0 on failure, and the size in a can't be used then.
  if (get == nullptr || get(display, xwindow, &a) == 0) return std::nullopt;
  return SDL_Point{a.width, a.height};
}

}  // namespace platform::native::sdl
