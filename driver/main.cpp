#include "driver/driver.h"
#include "platform/real_machine.h"

int main() {
  return platform::run_on_real_machine(driver::run_music_disk);
}
