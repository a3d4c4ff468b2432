#pragma once

// Every call the program makes on the native machine passes through here: a
// signal that asked the process to end (Ctrl+C, SIGTERM, a hang-up) ends the
// run as a ProgramExit with 128 + its number, before the call, once it
// returns, and over anything the call threw; a return from a stop redraws the
// terminal. Two calls pass unchecked: exit_program (the program's own end
// wins) and the accessors that only hand out memory.

#include <functional>
#include <type_traits>

#include "platform/machine.h"

namespace platform::native {

class SignalGate final : public Machine {
 public:
  SignalGate(Machine& inner, std::function<void()> redraw)
      : inner_(inner), redraw_(std::move(redraw)) {}

  void shrink_memory() override {
    pass([&] { inner_.shrink_memory(); });
  }
  void print_text(const char* text) override {
    pass([&] { inner_.print_text(text); });
  }
  [[noreturn]] void exit_program(std::uint8_t code) override {
    inner_.exit_program(code);
    throw ProgramExit{code};  // what the machine's own does; not reached
  }

  void set_video_mode(std::uint8_t mode) override {
    pass([&] { inner_.set_video_mode(mode); });
  }
  void set_cursor_shape(std::uint8_t start, std::uint8_t end) override {
    pass([&] { inner_.set_cursor_shape(start, end); });
  }
  TextBuffer text_buffer() override { return inner_.text_buffer(); }

  bool key_waiting() override {
    return pass([&] { return inner_.key_waiting(); });
  }
  std::uint8_t read_key() override {
    return pass([&] { return inner_.read_key(); });
  }
  void flush_keyboard() override {
    pass([&] { inner_.flush_keyboard(); });
  }
  std::uint8_t read_scancode() override {
    return pass([&] { return inner_.read_scancode(); });
  }
  void set_irq_mask(std::uint8_t mask) override {
    pass([&] { inner_.set_irq_mask(mask); });
  }

  void load_dac(const Palette& palette) override {
    pass([&] { inner_.load_dac(palette); });
  }
  void wait_retrace() override {
    pass([&] { inner_.wait_retrace(); });
  }
  FrameBuffer frame_buffer() override { return inner_.frame_buffer(); }

  kit::KitSettings& gp_settings() override { return inner_.gp_settings(); }
  void gp_select_device() override {
    pass([&] { inner_.gp_select_device(); });
  }
  bool gp_load_module(const char* name) override {
    return pass([&] { return inner_.gp_load_module(name); });
  }
  void gp_start() override {
    pass([&] { inner_.gp_start(); });
  }
  void gp_stop() override {
    pass([&] { inner_.gp_stop(); });
  }
  void gp_free_module() override {
    pass([&] { inner_.gp_free_module(); });
  }

 private:
  template <class Call>
  auto pass(Call&& call) -> decltype(call()) {
    check();
    try {
      if constexpr (std::is_void_v<decltype(call())>) {
        call();
        check();
      } else {
        auto result = call();
        check();
        return result;
      }
    } catch (...) {
      check();  // a signal that came meanwhile decides how the run ends
      throw;
    }
  }

  void check();

  Machine& inner_;
  std::function<void()> redraw_;
};

}  // namespace platform::native
