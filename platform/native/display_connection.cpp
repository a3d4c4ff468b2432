#include "platform/native/display_connection.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "platform/files/output_file.h"
#include "platform/native/terminal.h"

namespace platform::native {

namespace {

// SDL loads libX11 itself at run time, so its functions are looked up there
// rather than linked; the Display stays opaque.
using IoErrorHandler = int (*)(void* display);
using SetIoErrorHandler = IoErrorHandler (*)(IoErrorHandler handler);
using DisplayString = char* (*)(void* display);

DisplayString display_string = nullptr;

// Xlib exits the process once this returns, so it does not return.
int on_display_lost(void* display) {
  release_terminal_now();
  const char* name = display_string != nullptr ? display_string(display) : nullptr;
  std::fprintf(stderr, "musicdisk: lost the connection to the display %s\n",
               name != nullptr && *name != '\0' ? files::printable(name).c_str() : "(unnamed)");
  std::fflush(stderr);
  // Not exit(): the audio thread still runs, and nothing is left to tidy.
  _exit(1);
}

}  // namespace

void watch_display_connection() {
  void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
  if (x11 == nullptr) return;  // not on X
  auto set_handler = reinterpret_cast<SetIoErrorHandler>(dlsym(x11, "XSetIOErrorHandler"));
  display_string = reinterpret_cast<DisplayString>(dlsym(x11, "XDisplayString"));
  if (set_handler != nullptr) set_handler(on_display_lost);
  dlclose(x11);  // SDL still holds it
}

}  // namespace platform::native
