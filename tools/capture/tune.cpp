// Placeholder until the kit-only renderer lands.
#include "tools/capture/tune.h"

#include <cstdio>

namespace capture {

int capture_tune(int, char**) {
  std::fprintf(stderr, "musicdisk-capture tune: not available yet\n");
  return 2;
}

}  // namespace capture
