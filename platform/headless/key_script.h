#pragma once

// Key scripts for the headless machine: characters typed before the program
// starts, and key events tied to retraces.
//
//   "2"           the character 2 typed ahead (a key name, "esc", types its character)
//   "@N:KEY"      KEY pressed while the N-th wait_retrace waits, released in the next
//   "@N:KEY:down" / "@N:KEY:up"   a press or a release alone
//
// Tokens are separated by spaces; frames count from 1.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::headless {

struct ScriptedKey {
  std::uint64_t frame;
  std::uint8_t scancode;  // make code, or make + 128 for a release
};

struct KeyScript {
  std::string typed;                // typed ahead, in order
  std::vector<ScriptedKey> events;  // by frame; same-frame events in script order
};

// nullopt, with `error` set, when a token is malformed.
std::optional<KeyScript> parse_key_script(std::string_view text, std::string& error);

}  // namespace platform::headless
