/*
 * Turns a script's text into typed characters and a list of key events ordered by frame. The text
 * is split at spaces, and a token's first character decides whether it is parsed as an event or as
 * typing; both parsers append to the same script. The first bad token ends the parse, and the
 * caller gets the message but no partial script.
 */
#include "platform/headless/key_script.h"

#include <algorithm>
#include <charconv>

#include "platform/machine.h"
#include "platform/pc/scancodes.h"

namespace platform::headless {

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The <= lets a separator at the very end yield a last empty part, so "5:" gives "5" and "".
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool parse_typed(std::string_view token, KeyScript& script) {
  if (token.size() == 1) {
    script.typed.push_back(token[0]);
    return true;
  }
  // A key name types the key's character; keys without one (F1) give 0, as
  // the BIOS stores them.
  auto code = platform::pc::scancode_for_name(token);
  if (!code) return false;
  script.typed.push_back(static_cast<char>(platform::pc::bios_character(*code)));
  return true;
}

bool parse_event(std::string_view token, KeyScript& script) {
  auto parts = split(token.substr(1), ':');
  if (parts.size() < 2 || parts.size() > 3) return false;
  std::uint64_t frame = 0;
  auto [end, ec] = std::from_chars(parts[0].data(), parts[0].data() + parts[0].size(), frame);
  // The number must fill its whole part, so "12x" is refused, as is a value too large for 64 bits.
  if (ec != std::errc() || end != parts[0].data() + parts[0].size() || frame == 0) return false;
  auto code = platform::pc::scancode_for_name(parts[1]);
  if (!code) return false;
  std::uint8_t make = *code, release = *code | platform::kScanBreakBit;
  if (parts.size() == 2) {
    script.events.push_back({frame, make});
    script.events.push_back({frame + 1, release});
  } else if (parts[2] == "down") {
    script.events.push_back({frame, make});
  } else if (parts[2] == "up") {
    script.events.push_back({frame, release});
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::optional<KeyScript> parse_key_script(std::string_view text, std::string& error) {
  KeyScript script;
  for (std::string_view token : split(text, ' ')) {
    if (token.empty()) continue;
    bool ok = token[0] == '@' ? parse_event(token, script) : parse_typed(token, script);
    if (!ok) {
      error = "bad key script token \"" + std::string(token) + "\"";
      return std::nullopt;
    }
  }
  // Tokens may come in any frame order. With "@6:b @5:a", b goes down in frame 6 before a is
  // released there, because stability keeps script order.
  std::stable_sort(script.events.begin(), script.events.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.frame < b.frame; });
  return script;
}

}  // namespace platform::headless
