#pragma once

// A machine without window, terminal or clock, for the tests and for
// musicdisk-capture. A retrace is a counter; keystrokes come from a key script;
// the kit is pulled synchronously, floor(n * rate / 70) samples after n
// retraces, so a run is the same every time, frame for frame and sample for
// sample. Every operation the program calls can be recorded in a trace, one
// JSON object a line.
//
// What the machine records goes to sinks as it happens: trace lines and sound
// to the callbacks in Options, frames to the retrace hook. It keeps the trace
// or the sound in memory only when asked to (keep_trace, keep_audio: the
// tests), so a run of any length needs no more memory than a short one.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/kit.h"
#include "platform/headless/key_script.h"
#include "platform/machine.h"
#include "platform/pc/audio_schedule.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/text_mode.h"

namespace platform::headless {

struct Options {
  std::string tune_dir;  // prefixed to the names the program loads; empty: current directory
  KeyScript keys;
  // From this frame on the machine acts as a closed window.
  std::uint64_t max_frames = 42000;
  // One trace line, a JSON object without its newline, as it is recorded.
  std::function<void(std::string_view line)> trace_sink;
  // What the kit rendered in one retrace: unsigned 8-bit samples, interleaved
  // when stereo. Called only after the program chose a sound card.
  std::function<void(std::span<const std::uint8_t> samples)> audio_sink;
  bool keep_trace = false;  // also keep the trace in memory, for trace()
  bool keep_audio = false;  // also keep what the kit renders, for audio()
};

class HeadlessMachine final : public platform::Machine {
 public:
  explicit HeadlessMachine(Options options);

  // platform::Machine
  void shrink_memory() override;
  void print_text(const char* text) override;
  [[noreturn]] void exit_program(std::uint8_t code) override;
  void flush_keyboard() override;
  void set_video_mode(std::uint8_t mode) override;
  void set_cursor_shape(std::uint8_t start, std::uint8_t end) override;
  bool key_waiting() override;
  std::uint8_t read_key() override;
  void load_dac(const platform::Palette& palette) override;
  void wait_retrace() override;
  std::uint8_t read_scancode() override;
  void set_irq_mask(std::uint8_t mask) override;
  platform::FrameBuffer frame_buffer() override { return platform::FrameBuffer(frame_); }
  platform::TextBuffer text_buffer() override { return platform::TextBuffer(text_.cells); }
  kit::KitSettings& gp_settings() override { return kit_.settings; }
  void gp_select_device() override;
  bool gp_load_module(const char* name) override;
  void gp_start() override;
  void gp_stop() override;
  void gp_free_module() override;

  // Called at the start of every wait_retrace, with frame() already counting
  // it, before anything else happens in that retrace: the frame sink
  // (screenshots, video).
  void set_retrace_hook(std::function<void(const HeadlessMachine&)> hook) {
    retrace_hook_ = std::move(hook);
  }
  // Adds the final text screen to the trace; run() calls it.
  void finish();
  // What went wrong when the run ended by an unexpected failure (exit code 1).
  const std::string& failure() const { return failure_; }
  void set_failure(std::string failure) { failure_ = std::move(failure); }
  // What the loads had to say (a failure's reason, a doubt about a file that
  // loaded), one line each in the kit's words, once per line.
  const std::vector<std::string>& messages() const { return messages_; }

  std::uint64_t frame() const { return frame_count_; }               // wait_retrace calls so far
  const std::vector<std::string>& trace() const { return trace_; }   // with keep_trace
  const std::vector<std::uint8_t>& audio() const { return audio_; }  // with keep_audio
  std::uint8_t video_mode() const { return mode_; }
  const platform::Palette& dac() const { return dac_; }
  const std::array<std::uint8_t, platform::kFrameBytes>& pixels() const { return frame_; }
  platform::pc::TextMode& text() { return text_; }
  const platform::pc::TextMode& text() const { return text_; }
  platform::pc::PcKeyboard& keyboard() { return keyboard_; }
  const platform::pc::PcKeyboard& keyboard() const { return keyboard_; }
  const kit::Kit& kit() const { return kit_; }
  // The program chose a sound card (gp_select_device): from then on the kit's
  // rate and channels hold and sound is rendered.
  bool sound_selected() const { return sound_selected_; }
  std::uint8_t irq_mask() const { return irq_mask_; }
  int bells() const { return bells_; }

 private:
  // One trace line; `fields` is the JSON text after "op" (empty or ",...").
  void record(const char* op, const std::string& fields = {});
  bool tracing() const { return options_.keep_trace || options_.trace_sink; }
  void deliver_key_events();
  void pull_audio();

  Options options_;
  platform::pc::PcKeyboard keyboard_;
  platform::pc::TextMode text_;
  std::array<std::uint8_t, platform::kFrameBytes> frame_{};
  platform::Palette dac_{};
  std::uint8_t mode_ = platform::kModeText;
  std::uint8_t irq_mask_ = 0xB8;  // what a BIOS leaves: timer, keyboard, cascade, COM, floppy open
  kit::Kit kit_;

  std::uint64_t frame_count_ = 0;
  std::size_t next_event_ = 0;
  bool close_read_as_esc_ = false;  // the close arrived in the frame loop
  std::optional<std::uint8_t> last_scancode_read_;
  bool sound_selected_ = false;
  pc::AudioSchedule audio_schedule_;  // from the retrace the sound card was chosen in
  std::string failure_;
  std::vector<std::uint8_t> audio_;
  std::vector<std::uint8_t> scratch_;
  int bells_ = 0;
  std::vector<std::string> trace_;
  std::function<void(const HeadlessMachine&)> retrace_hook_;
  std::vector<std::string> messages_;
};

// Runs `program` on `machine` and returns its exit code; the trace then ends
// with the text screen.
int run(HeadlessMachine& machine, const std::function<int(platform::Machine&)>& program);

}  // namespace platform::headless
