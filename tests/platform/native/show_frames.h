#pragma once

// The show as the headless machine runs it, frame by frame: the title fading
// in and out, the menu's stars and scroller, and the fade after Esc.

#include <functional>
#include <string>

#include "driver/driver.h"
#include "platform/headless/headless_machine.h"
#include "tests/support/tune_dir.h"

namespace real_test {

// Calls `each` with the machine at every retrace in graphics mode, Esc
// pressed at frame `esc_frame`; returns the program's exit code.
inline int run_show(std::uint64_t esc_frame,
                    const std::function<void(const platform::headless::HeadlessMachine&)>& each) {
  mod_file::TuneDir dir;
  platform::headless::Options options;
  options.tune_dir = dir.path() + "/";
  std::string error;
  options.keys =
      *platform::headless::parse_key_script("2 @" + std::to_string(esc_frame) + ":esc", error);
  platform::headless::HeadlessMachine machine(std::move(options));
  machine.set_retrace_hook([&](const platform::headless::HeadlessMachine& m) {
    if (m.video_mode() == platform::kModeGraphics) each(m);
  });
  return platform::headless::run(machine, driver::run_music_disk);
}

}  // namespace real_test
