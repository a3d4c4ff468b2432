#pragma once

// What arrives from the window: its keys, as the PC's keyboard sends them,
// the machine's own keys (Alt+Enter, F12, Ctrl+C), and a request to close.

#include <functional>

#include "platform/native/sdl/vga_window.h"
#include "platform/pc/keyboard.h"

namespace platform::native::sdl {

class WindowEvents {
 public:
  // F12 (true with Shift: 4:3) asks for a screenshot through this.
  explicit WindowEvents(std::function<void(bool four_by_three)> screenshot)
      : screenshot_(std::move(screenshot)) {}

  // Takes every event that has arrived; keys go to `keyboard`.
  void pump(VgaWindow& window, pc::PcKeyboard& keyboard);
  // Waits up to `ms` for an event, then takes what came.
  void wait(VgaWindow& window, pc::PcKeyboard& keyboard, int ms);
  // The window is gone: what it sent is forgotten.
  void forget();

  bool close_requested() const { return close_requested_; }
  void close_answered() { close_requested_ = false; }

 private:
  std::function<void(bool)> screenshot_;
  bool close_requested_ = false;
};

}  // namespace platform::native::sdl
