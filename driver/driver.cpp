/*
 * Returns exit code 0 at once and leaves the machine untouched.
 */
#include "driver/driver.h"

namespace driver {

int run_music_disk(platform::Machine&) { return 0; }

}  // namespace driver
