#pragma once

// The one seam between the program and the computer it runs on. The driver and
// the effects see the PC only through these interfaces: the DOS, BIOS and VGA
// services they used, and the module player's entry points. Each interface is
// one part of the PC; a Machine is all of them. The effects take only the part
// they use, so a test double for them implements only that part. The machines
// (headless, native, web) implement Machine.
//
// Unless a contract says otherwise a call returns at once, and any call may
// throw ProgramExit when the process must end (Ctrl+C).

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

// A DAC level (its low six bits, as the DAC reads it) as 0..255, 63 giving 255:
// how every picture of the screen shows the palette.
constexpr std::uint8_t dac_level_8bit(std::uint8_t level) {
  level &= 0x3F;
  return static_cast<std::uint8_t>((level << 2) | (level >> 4));
}

// Mode 13h's vertical retrace: wait_retrace paces the program at this rate.
inline constexpr int kRetracesPerSecond = 70;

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

// DOS (int 21h).
class Dos {
 public:
  virtual ~Dos() = default;

  // Gives back the memory the program does not use. Not modelled: does nothing.
  virtual void shrink_memory() = 0;
  // Writes "$"-terminated text at the cursor of the text screen; CR, LF and
  // BEL act as controls (BEL rings where there is a bell).
  virtual void print_text(const char* text) = 0;
  // Ends the process with `code`: throws ProgramExit, never returns.
  [[noreturn]] virtual void exit_program(std::uint8_t code) = 0;
};

// The BIOS video services (int 10h) and the text page.
class Display {
 public:
  virtual ~Display() = default;

  // 13h: 320x200x256, the frame buffer shown and cleared to 0. 03h: 80x25
  // text, blank, cursor home. The program sets no other mode.
  virtual void set_video_mode(std::uint8_t mode) = 0;
  // (8, 0) hides the cursor, (6, 7) is the underline cursor.
  virtual void set_cursor_shape(std::uint8_t start, std::uint8_t end) = 0;
  // 80x25 cells of (CP437 character, attribute), written from offset 0.
  virtual TextBuffer text_buffer() = 0;
};

// The keyboard: the BIOS buffer (int 16h), DOS's flush (int 21h, 0Ch), the
// controller's port 60h and the master 8259's mask.
class Keyboard {
 public:
  virtual ~Keyboard() = default;

  // Whether a keystroke waits in the BIOS buffer. When none does it may wait
  // up to about one retrace for one to arrive before it returns false, so a
  // caller that polls it does not spin. When no keystroke can ever come it
  // throws ProgramExit{1} instead (native: input ended and no window;
  // headless: nothing typed is left, as scripted keys come only with retraces).
  virtual bool key_waiting() = 0;
  // Takes the oldest keystroke's character; 0 when none waits, so callers ask
  // key_waiting first.
  virtual std::uint8_t read_key() = 0;
  // Discards the keystrokes typed so far, in the BIOS buffer and on the way.
  virtual void flush_keyboard() = 0;
  // The latest byte the keyboard sent; the same byte again until a new event.
  // With the keyboard line closed, bytes queue and come one per call.
  virtual std::uint8_t read_scancode() = 0;
  // Master 8259 mask: bit 1 set closes the keyboard line, so bytes wait at
  // port 60h instead of reaching the BIOS buffer.
  virtual void set_irq_mask(std::uint8_t mask) = 0;
};

// The VGA in mode 13h: what the effects use.
class Vga {
 public:
  virtual ~Vga() = default;

  // Sends all 256 colours to the DAC; shown from the next retrace.
  virtual void load_dac(const Palette& palette) = 0;
  // Blocks until the start of the next vertical retrace (70 a second; a
  // stepped machine counts one). The frame buffer and DAC are shown then.
  virtual void wait_retrace() = 0;
  // The 64,000 bytes of mode 13h, row by row; valid for the machine's life.
  virtual FrameBuffer frame_buffer() = 0;
};

// The module player kit's entry points (kit/kit.h); the machine owns the kit
// and the audio output.
class Sound {
 public:
  virtual ~Sound() = default;

  // The four settings words, written before gp_select_device. gp_irq and
  // gp_port are not modelled: kept and traced, but no machine uses them.
  virtual kit::KitSettings& gp_settings() = 0;
  // Fixes the output format from the settings and opens the audio output.
  virtual void gp_select_device() = 0;
  // Loads a NUL-terminated file name (the machine decides where it looks).
  // False only when the file cannot be opened: whatever it holds loads and
  // plays. Blocks while the file is read.
  virtual bool gp_load_module(const char* name) = 0;
  // Plays the loaded module from its start; the music runs on by itself.
  virtual void gp_start() = 0;
  // When it returns the music has stopped.
  virtual void gp_stop() = 0;
  virtual void gp_free_module() = 0;
};

class Machine : public Dos, public Display, public Keyboard, public Vga, public Sound {};

}  // namespace platform
