/*
 * Passes the driver's run to the native machine and returns its result.
 */
#include "driver/driver.h"
#include "platform/native/native_machine.h"

int main() {
  return platform::native::run_on_native_machine(driver::run_music_disk);
}
