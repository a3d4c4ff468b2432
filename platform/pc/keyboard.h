#pragma once

// The PC keyboard path, as the program sees it: the keyboard's own queue, the
// controller's data port (port 60h) and the BIOS keystroke buffer. Both
// machines feed it; it has no clock and no I/O, so it behaves the same
// everywhere.

#include <array>
#include <cstddef>
#include <cstdint>

namespace platform::pc {

class PcKeyboard {
 public:
  static constexpr std::size_t kBiosBufferSize = 15;
  static constexpr std::size_t kKeyboardQueueSize = 16;

  // A byte from the keyboard (make code, or make + 128 for a release), with the
  // character the BIOS would store for it (0: none, e.g. a shift key or a release).
  void key_event(std::uint8_t scancode, std::uint8_t character);
  // A keystroke that reaches the BIOS buffer directly (text mode: the terminal).
  void type_character(std::uint8_t character);

  // Bit 1 of the master 8259 mask: set closes the keyboard's interrupt line.
  void set_irq_mask(std::uint8_t mask);
  bool line_closed() const { return line_closed_; }

  // Port 60h: the latest byte; acknowledging it lets the next queued byte in.
  std::uint8_t read_scancode();

  // BIOS services.
  bool key_waiting() const { return bios_count_ > 0; }
  std::uint8_t read_key();  // 0 when nothing waits (callers check key_waiting first)
  void flush();

 private:
  void bios_take(std::uint8_t scancode, std::uint8_t character);

  bool line_closed_ = false;
  std::uint8_t data_ = 0;     // controller output register
  bool data_unread_ = false;  // a byte waits in the output register
  std::array<std::uint8_t, kKeyboardQueueSize> queue_{};
  std::array<std::uint8_t, kKeyboardQueueSize> queue_chars_{};
  std::size_t queue_head_ = 0, queue_count_ = 0;
  std::uint8_t data_char_ = 0;
  std::array<std::uint8_t, kBiosBufferSize> bios_{};
  std::size_t bios_head_ = 0, bios_count_ = 0;
};

}  // namespace platform::pc
