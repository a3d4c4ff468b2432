#include "platform/native/display.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/native/display_connection.h"
#include "platform/native/quiet_stderr.h"

namespace platform::native {

namespace {

// SDL's word for a display it could not open hides a process out of
// descriptors or memory ("x11 not available", or none when it fell back to
// drawing nowhere): that cause, when it is one. `after_init` is errno as
// SDL_Init left it.
std::string system_cause(int after_init) {
  auto of_the_process = [](int e) { return e == EMFILE || e == ENFILE || e == ENOMEM; };
  if (of_the_process(after_init)) return std::strerror(after_init);
  // SDL tries one display after another and closes what it opened, so
  // errno may be gone: a connection needs a handful of descriptors, and a
  // process that cannot open as many has run out of them.
  int fds[16];
  int opened = 0, failure = 0;
  for (; opened < 16; ++opened) {
    fds[opened] = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fds[opened] < 0) {
      failure = errno;
      break;
    }
  }
  for (int i = 0; i < opened; ++i) ::close(fds[i]);
  return of_the_process(failure) ? std::strerror(failure) : "";
}

}  // namespace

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
  int init_errno;
  {
    QuietStderr quiet;  // libwayland's and Xlib's own complaints
    errno = 0;
    failed = SDL_Init(SDL_INIT_VIDEO);
    init_errno = errno;
  }
  if (failed != 0) {
    const std::string cause = system_cause(init_errno);
    const std::string why = std::string(SDL_GetError()) + (cause.empty() ? "" : ": " + cause);
    error = driver_chosen ? "cannot open the display: " + why
                          : "cannot open " + named() + " (" + why + ")";
    return false;
  }
  std::string_view driver = SDL_GetCurrentVideoDriver();
  if (!driver_chosen && (driver == "offscreen" || driver == "dummy")) {
    const std::string why = system_cause(init_errno);
    SDL_Quit();
    error = "cannot open " + named() + (why.empty() ? "" : " (" + why + ")");
    return false;
  }
  SDL_StopTextInput();
  watch_display_connection();
  return true;
}

}  // namespace platform::native
