/*
 * Drains SDL's event queue, turning key events into scancodes for the PC keyboard and close
 * requests into a flag that stays set until it is answered or forgotten. The machine's own keys
 * are tested first, before any translation.
 */
#include "platform/native/sdl/window_events.h"

#include <SDL.h>

#include <csignal>

#include "platform/native/sdl/keymap.h"
#include "platform/native/signals.h"

namespace platform::native::sdl {

namespace {

void key_event(const SDL_KeyboardEvent& key, VgaWindow& window, pc::PcKeyboard& keyboard,
               const std::function<void(bool)>& screenshot) {
  bool down = key.type == SDL_KEYDOWN;
  SDL_Scancode scancode = key.keysym.scancode;
  // Alt is tested on each event, so a Return released after Alt is handled as an ordinary key.
  if (scancode == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT)) {
    if (down && !key.repeat) window.toggle_fullscreen();
    return;
  }
  // Ctrl+C in the window interrupts like Ctrl+C in the terminal.
  if (down && scancode == SDL_SCANCODE_C && (key.keysym.mod & KMOD_CTRL)) {
    note_signal(SIGINT);
    return;
  }
  // F12 belongs to the machine, not to the PC's keyboard.
  if (scancode == SDL_SCANCODE_F12) {
    if (down && !key.repeat) screenshot((key.keysym.mod & KMOD_SHIFT) != 0);
    return;
  }
  std::optional<PcKey> pc = pc_key(scancode);
  if (!pc) return;
  // The desktop's key repeat gives repeated make codes, like the keyboard's typematic.
  if (pc->extended) keyboard.key_event(kExtendedPrefix, 0);
  // A release is the make code with the break bit set, and carries no character.
  keyboard.key_event(down ? pc->make : static_cast<std::uint8_t>(pc->make | kScanBreakBit),
                     down ? pc->character : 0);
}

}  // namespace

void WindowEvents::pump(VgaWindow& window, pc::PcKeyboard& keyboard) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        close_requested_ = true;
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) close_requested_ = true;
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        key_event(event.key, window, keyboard, screenshot_);
        break;
      default:
        break;
    }
  }
}

void WindowEvents::wait(VgaWindow& window, pc::PcKeyboard& keyboard, int ms) {
  // A null event leaves the arrived one in the queue, so pump still sees it.
  SDL_WaitEventTimeout(nullptr, ms);
  pump(window, keyboard);
}

void WindowEvents::forget() {
  // Queued events go too, or a close still waiting would set the flag again at the next pump.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  close_requested_ = false;
}

}  // namespace platform::native::sdl
