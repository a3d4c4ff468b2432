#include "platform/pc/keyboard.h"

namespace platform::pc {

void PcKeyboard::bios_take(std::uint8_t scancode, std::uint8_t character) {
  // The BIOS interrupt handler reads the byte at once, so the output register is
  // free again; releases and keys without a character add nothing.
  data_ = scancode;
  data_unread_ = false;
  if (scancode & 0x80 || character == 0) return;
  type_character(character);
}

void PcKeyboard::type_character(std::uint8_t character) {
  if (bios_count_ == kBiosBufferSize) return;  // full: the BIOS beeps and drops it
  bios_[(bios_head_ + bios_count_) % kBiosBufferSize] = character;
  ++bios_count_;
}

void PcKeyboard::key_event(std::uint8_t scancode, std::uint8_t character) {
  if (!line_closed_) {
    bios_take(scancode, character);
    return;
  }
  if (!data_unread_) {
    data_ = scancode;
    data_char_ = character;
    data_unread_ = true;
    return;
  }
  if (queue_count_ == kKeyboardQueueSize) return;  // keyboard overrun: byte lost
  std::size_t slot = (queue_head_ + queue_count_) % kKeyboardQueueSize;
  queue_[slot] = scancode;
  queue_chars_[slot] = character;
  ++queue_count_;
}

void PcKeyboard::set_irq_mask(std::uint8_t mask) {
  bool closed = (mask & 0x02) != 0;
  if (line_closed_ && !closed) {
    // Opening the line lets the BIOS take the waiting byte and everything the
    // keyboard still held.
    line_closed_ = false;
    if (data_unread_) bios_take(data_, data_char_);
    while (queue_count_ > 0) {
      std::uint8_t code = queue_[queue_head_];
      std::uint8_t ch = queue_chars_[queue_head_];
      queue_head_ = (queue_head_ + 1) % kKeyboardQueueSize;
      --queue_count_;
      bios_take(code, ch);
    }
    return;
  }
  line_closed_ = closed;
}

std::uint8_t PcKeyboard::read_scancode() {
  std::uint8_t value = data_;
  data_unread_ = false;
  if (line_closed_ && queue_count_ > 0) {
    data_ = queue_[queue_head_];
    data_char_ = queue_chars_[queue_head_];
    queue_head_ = (queue_head_ + 1) % kKeyboardQueueSize;
    --queue_count_;
    data_unread_ = true;
  }
  return value;
}

std::uint8_t PcKeyboard::read_key() {
  if (bios_count_ == 0) return 0;
  std::uint8_t c = bios_[bios_head_];
  bios_head_ = (bios_head_ + 1) % kBiosBufferSize;
  --bios_count_;
  return c;
}

void PcKeyboard::flush() {
  bios_head_ = 0;
  bios_count_ = 0;
}

}  // namespace platform::pc
