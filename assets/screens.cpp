#include "assets/screens.h"

namespace assets {

const TextScreen<25> setup_screen{};
const TextScreen<14> end_screen{};
const std::array<char, kTuneCount * kTuneSlot> tune_files{};
const std::array<char, 29> load_error_message{};
const std::array<char, 29> exit_line_feed{};

}  // namespace assets
