#pragma once

// The one seam between the program and the computer it runs on. The driver and
// the effects see the PC only through this interface: the DOS, BIOS and VGA
// services they used, and the module player's entry points. The real machine
// (terminal + SDL) and the headless machine (tests, capture) implement it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kit/settings.h"

namespace platform {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr std::size_t kFrameBytes = 64000;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr std::size_t kTextRowBytes = 160;
inline constexpr std::size_t kTextBytes = kTextRowBytes * kTextRows;

using FrameBuffer = std::span<std::uint8_t, kFrameBytes>;
using TextBuffer = std::span<std::uint8_t, kTextBytes>;
// 256 entries of (red, green, blue), each a DAC level 0..63.
using Palette = std::array<std::uint8_t, 768>;

// Set-1 scancodes as read_scancode returns them: a key's make code, and its
// break code with this bit added.
inline constexpr std::uint8_t kScanEsc = 0x01;
inline constexpr std::uint8_t kScanBreakBit = 0x80;

inline constexpr std::uint8_t kModeText = 0x03;
inline constexpr std::uint8_t kModeGraphics = 0x13;

// Thrown by exit_program and by the machine when the process must end (Ctrl+C,
// input that can never answer a prompt). It unwinds to the runner, which
// returns `code` from the process after the machine has cleaned up.
struct ProgramExit {
  int code;
};

// Thrown by wait_retrace when the window was closed while the frame loop is not
// running (the keyboard line is open). Inside the frame loop a close reads as
// Esc instead.
struct CloseRequested {};

class Machine {
 public:
  virtual ~Machine() = default;

  // DOS (int 21h)
  virtual void shrink_memory() = 0;
  // "$"-terminated text at the cursor; CR, LF and BEL act as controls.
  virtual void print_text(const char* text) = 0;
  [[noreturn]] virtual void exit_program(std::uint8_t code) = 0;
  // Discards the keystrokes typed so far.
  virtual void flush_keyboard() = 0;

  // BIOS (int 10h, int 16h)
  // 13h: 320x200x256, frame_buffer shown and cleared. 03h: 80x25 text, blank, cursor home.
  virtual void set_video_mode(std::uint8_t mode) = 0;
  // (8, 0) hides the cursor, (6, 7) is the underline cursor.
  virtual void set_cursor_shape(std::uint8_t start, std::uint8_t end) = 0;
  virtual bool key_waiting() = 0;
  virtual std::uint8_t read_key() = 0;

  // VGA, keyboard controller, interrupt controller
  virtual void load_dac(const Palette& palette) = 0;
  // Returns at the start of the next vertical retrace (70 a second).
  virtual void wait_retrace() = 0;
  // The latest byte the keyboard sent; the same byte again until a new event.
  virtual std::uint8_t read_scancode() = 0;
  // Master 8259 mask: bit 1 set closes the keyboard line.
  virtual void set_irq_mask(std::uint8_t mask) = 0;
  virtual FrameBuffer frame_buffer() = 0;
  // 80x25 cells of (CP437 character, attribute), written from offset 0.
  virtual TextBuffer text_buffer() = 0;

  // The module player kit.
  virtual kit::KitSettings& gp_settings() = 0;
  virtual void gp_select_device() = 0;
  // NUL-terminated name; false only when the file cannot be opened.
  virtual bool gp_load_module(const char* name) = 0;
  virtual void gp_start() = 0;
  virtual void gp_stop() = 0;
  virtual void gp_free_module() = 0;
};

}  // namespace platform
