// Placeholder until the replayer lands.
#include "platform/kit/kit.h"

#include <cstring>

namespace kit {
struct Song {};
class Player {};
Kit::Kit() = default;
Kit::~Kit() = default;
void Kit::gp_select_device() {
  // A zero divisor would divide by zero, so it selects the fixed rate.
  rate_ = settings.gp_timer_divisor ? platform::kPitClock / settings.gp_timer_divisor : 24350;
  channels_ = settings.gp_device == platform::kDeviceSoundBlasterPro ? 2 : 1;
}
bool Kit::gp_load_module(const char*) { return true; }
void Kit::gp_start() {}
void Kit::gp_stop() {}
void Kit::gp_free_module() {}
bool Kit::playing() const { return false; }
void Kit::render(std::uint8_t* out, std::size_t frames) {
  // 0x80 is the midpoint of unsigned 8-bit sound, hence silence; a stereo frame takes two bytes,
  // one for each channel.
  std::memset(out, 0x80, frames * static_cast<std::size_t>(channels_));
}
}  // namespace kit
