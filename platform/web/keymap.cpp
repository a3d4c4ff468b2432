#include "platform/web/keymap.h"

#include "platform/pc/key_positions.h"

namespace platform::web {

std::optional<PcKey> pc_key(std::string_view code) {
  if (code.empty()) return std::nullopt;
  for (const pc::KeyPosition& k : pc::key_positions())
    if (k.dom_code == code) return PcKey{k.make, k.extended};
  return std::nullopt;
}

std::optional<PcKey> pc_key_for_event(std::string_view code, bool ctrl_or_meta) {
  // Browser shortcuts (reload, close, developer tools) stay the browser's;
  // Ctrl and Meta themselves still reach the PC.
  bool modifier = code.starts_with("Control") || code.starts_with("Meta");
  if (ctrl_or_meta && !modifier) return std::nullopt;
  return pc_key(code);
}

}  // namespace platform::web
