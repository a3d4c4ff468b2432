#pragma once

// F12 in the window: the frame as an indexed PNG with the DAC's colours,
// either as the VGA holds it (320x200) or stretched to 4:3 (1600x1200, each
// pixel 5 wide and 6 tall), saved under the first free musicdisk-NNNN.png:
// in the tunes' folder when the user can write it, else in the pictures
// folder or the current one (folders.h).

#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace platform::native {

struct ScreenshotResult {
  bool ok = false;
  std::string path;   // the file written, when ok
  std::string error;  // why not, otherwise
};

// `tune_folder` as --dir takes it, "" for the current folder.
ScreenshotResult save_screenshot(const std::string& tune_folder, const std::uint8_t* frame,
                                 const Palette& dac, bool four_by_three);

}  // namespace platform::native
