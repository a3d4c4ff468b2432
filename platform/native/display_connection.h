#pragma once

// Losing the X display (the server gone, the window's client killed) ends the
// program from inside Xlib, which cannot go on without it. This puts the
// terminal back first and says which display was lost; the exit code is 1.

namespace platform::native {

// Call once the video subsystem is up. Does nothing without X11.
void watch_display_connection();

}  // namespace platform::native
