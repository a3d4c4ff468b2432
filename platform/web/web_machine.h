#pragma once

// The browser machine: a <canvas> is the screen in both modes, DOM key events
// are the keyboard, Web Audio plays the kit, and the page's clock gives the
// retraces. The page's script (site/page.js) is the other half: it owns the
// canvas, the audio graph and the retrace schedule; this side calls it
// through a handful of JavaScript functions and sleeps (ASYNCIFY) where the
// program blocks, so the driver runs unchanged.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "platform/machine.h"
#include "platform/pc/audio_schedule.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/text_mode.h"
#include "platform/web/keymap.h"

namespace platform::web {

class WebMachine final : public Machine {
 public:
  // `keep_audio`: keep everything the kit renders, for the page's samples().
  explicit WebMachine(bool keep_audio);
  ~WebMachine() override;
  WebMachine(const WebMachine&) = delete;
  WebMachine& operator=(const WebMachine&) = delete;

  // Machine
  void shrink_memory() override {}
  void print_text(const char* text) override;
  [[noreturn]] void exit_program(std::uint8_t code) override;
  void flush_keyboard() override;
  void set_video_mode(std::uint8_t mode) override;
  void set_cursor_shape(std::uint8_t start, std::uint8_t end) override;
  bool key_waiting() override;
  std::uint8_t read_key() override;
  void load_dac(const Palette& palette) override { dac_ = palette; }
  void wait_retrace() override;
  std::uint8_t read_scancode() override { return keyboard_.read_scancode(); }
  void set_irq_mask(std::uint8_t mask) override;
  FrameBuffer frame_buffer() override { return FrameBuffer(frame_); }
  TextBuffer text_buffer() override { return TextBuffer(text_.cells); }
  kit::KitSettings& gp_settings() override { return kit_.settings; }
  void gp_select_device() override;
  bool gp_load_module(const char* name) override;
  void gp_start() override { kit_.gp_start(); }
  void gp_stop() override { kit_.gp_stop(); }
  void gp_free_module() override { kit_.gp_free_module(); }

  // Shows the screen of the current mode on the canvas.
  void present();
  // A DOM key event, from the canvas's listeners; true when the page must not
  // act on it itself (scrolling, shortcuts).
  bool dom_key(const char* code, bool down, bool repeat, bool alt, bool ctrl_or_meta);
  // A key pressed or released by a tap or a click on the page: the same
  // keyboard model as a key of the keyboard.
  void pointer_key(std::uint8_t make, bool down);

  // For the page's test interface.
  std::uint64_t frame() const { return frame_count_; }
  std::uint8_t video_mode() const { return mode_; }
  const std::array<std::uint8_t, kFrameBytes>& pixels() const { return frame_; }
  const Palette& dac() const { return dac_; }
  const std::vector<std::uint8_t>& audio() const { return audio_; }
  std::string text_rows() const;  // the 25 rows as UTF-8, one a line

 private:
  struct KeyEvent {
    PcKey key;
    bool down;
    bool typed;  // arrived in text mode: a keystroke at the terminal, not a window key
  };

  // Hands the DOM's key events so far to the keyboard model, as the native
  // machine pumps its events.
  void deliver_keys();
  void queue_key(PcKey key, bool down);
  void pull_audio();

  pc::PcKeyboard keyboard_;
  pc::TextMode text_;
  std::array<std::uint8_t, kFrameBytes> frame_{};
  Palette dac_{};
  std::uint8_t mode_ = kModeText;
  std::deque<KeyEvent> pending_keys_;
  std::vector<std::uint8_t> rgba_;

  kit::Kit kit_;
  bool keep_audio_;
  std::uint64_t frame_count_ = 0;
  pc::AudioSchedule audio_schedule_;  // from the retrace the kit's rate was known in
  std::vector<std::uint8_t> audio_;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace platform::web
