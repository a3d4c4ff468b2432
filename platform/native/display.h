#pragma once

// Opening the display the window goes on, before anything else is set up, so
// that a missing one ends the program with a message and nothing to undo.

#include <string>

namespace platform::native {

// SDL's video with a real display behind it; false and why not otherwise.
bool open_display(std::string& error);

}  // namespace platform::native
