// Placeholder until the terminal and window land.
#include "platform/real_machine.h"

namespace platform {
int run_on_real_machine(const std::function<int(Machine&)>&) { return 1; }
}  // namespace platform
