#pragma once

// The real machine: the terminal the program was started from is text mode,
// an SDL window is mode 13h, SDL audio plays the kit. It restores the terminal
// on every way out.

#include <functional>

#include "platform/machine.h"
#include "platform/native/options.h"

namespace platform::native {

// Runs `program` on the real machine, as the command line asked, and returns
// the process's exit code.
int run_on_native_machine(const std::function<int(Machine&)>& program,
                          const NativeOptions& options = {});

}  // namespace platform::native
