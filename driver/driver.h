#pragma once

#include "platform/machine.h"

namespace driver {

// The whole program on `machine`: selection screen, presentation, shutdown.
// Returns the process's exit code (0 after Esc, 36 after a load error, or what
// the machine ended it with).
int run_music_disk(platform::Machine& machine);

}  // namespace driver
