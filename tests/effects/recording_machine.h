#pragma once

// A machine that only keeps what the effects do to it: the retraces waited
// for, every palette sent to the DAC (with the retrace count at that moment
// and a fingerprint of the frame), and a frame buffer of its own.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/machine.h"

namespace effects_test {

struct DacLoad {
  platform::Palette palette;
  int after_retraces;        // wait_retrace calls made before this load
  std::uint64_t frame_hash;  // the frame as it stood when the DAC changed
};

inline std::uint64_t hash_bytes(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

class RecordingMachine : public platform::Machine {
 public:
  int retraces = 0;
  std::vector<DacLoad> loads;
  std::array<std::uint8_t, platform::kFrameBytes> frame{};

  const platform::Palette& dac() const { return loads.back().palette; }

  void load_dac(const platform::Palette& palette) override {
    loads.push_back({palette, retraces, hash_bytes(frame)});
  }
  void wait_retrace() override { ++retraces; }
  platform::FrameBuffer frame_buffer() override { return platform::FrameBuffer(frame); }

  // Nothing else belongs to the effects; reaching any of it is a fault.
  void shrink_memory() override { unexpected(); }
  void print_text(const char*) override { unexpected(); }
  [[noreturn]] void exit_program(std::uint8_t code) override { throw platform::ProgramExit{code}; }
  void flush_keyboard() override { unexpected(); }
  void set_video_mode(std::uint8_t) override { unexpected(); }
  void set_cursor_shape(std::uint8_t, std::uint8_t) override { unexpected(); }
  bool key_waiting() override { return unexpected(), false; }
  std::uint8_t read_key() override { return unexpected(), 0; }
  std::uint8_t read_scancode() override { return unexpected(), 0; }
  void set_irq_mask(std::uint8_t) override { unexpected(); }
  platform::TextBuffer text_buffer() override { return unexpected(), platform::TextBuffer(text_); }
  kit::KitSettings& gp_settings() override { return unexpected(), settings_; }
  void gp_select_device() override { unexpected(); }
  bool gp_load_module(const char*) override { return unexpected(), false; }
  void gp_start() override { unexpected(); }
  void gp_stop() override { unexpected(); }
  void gp_free_module() override { unexpected(); }

  int unexpected_calls = 0;

 private:
  void unexpected() { ++unexpected_calls; }
  std::array<std::uint8_t, platform::kTextBytes> text_{};
  kit::KitSettings settings_{};
};

}  // namespace effects_test
