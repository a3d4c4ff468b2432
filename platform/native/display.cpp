#include "platform/native/display.h"

#include <SDL.h>

#include <cstdlib>
#include <string_view>

#include "platform/native/display_connection.h"
#include "platform/native/quiet_stderr.h"

namespace platform::native {

// The window needs a display. SDL would quietly fall back to drawing nowhere,
// so an unset DISPLAY/WAYLAND_DISPLAY counts as none unless a video driver was
// asked for by name.
bool open_display(std::string& error) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  bool driver_chosen = set("SDL_VIDEODRIVER");
  if (!driver_chosen && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
    error = "no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  }
  // The display that was asked for, by the name the user gave it.
  auto named = [&]() {
    std::string names;
    if (set("DISPLAY")) names = std::string("display ") + std::getenv("DISPLAY");
    if (set("WAYLAND_DISPLAY"))
      names += (names.empty() ? "" : " or ") + std::string("Wayland display ") +
               std::getenv("WAYLAND_DISPLAY");
    return names;
  };
  int failed;
  {
    QuietStderr quiet;  // libwayland's and Xlib's own complaints
    failed = SDL_Init(SDL_INIT_VIDEO);
  }
  if (failed != 0) {
    error = driver_chosen ? std::string("cannot open the display: ") + SDL_GetError()
                          : "cannot open " + named() + " (" + SDL_GetError() + ")";
    return false;
  }
  std::string_view driver = SDL_GetCurrentVideoDriver();
  if (!driver_chosen && (driver == "offscreen" || driver == "dummy")) {
    SDL_Quit();
    error = "cannot open " + named();
    return false;
  }
  SDL_StopTextInput();
  watch_display_connection();
  return true;
}

}  // namespace platform::native
