#pragma once

#include <string>
#include <vector>

#include "platform/machine.h"

namespace driver {

// The whole program on `machine`: selection screen, presentation, shutdown.
// Returns the process's exit code (0 after Esc, 36 after a load error, or what
// the machine ended it with).
int run_music_disk(platform::Machine& machine);

// The tune files the program loads, by name (a machine may look for the
// folder that holds them).
std::vector<std::string> tune_file_names();

}  // namespace driver
