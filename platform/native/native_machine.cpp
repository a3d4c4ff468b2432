// The real machine: the terminal is text mode, an SDL window is mode 13h, an
// SDL audio device plays the kit. This adapter puts the parts together: the
// text console, the window and its events, the title, screenshots, the tune
// file's words, the sound; every call comes in through the signal gate.
// Every way out puts the terminal back.

#include "platform/native/native_machine.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/kit.h"
#include "platform/exit.h"
#include "platform/files/output_file.h"
#include "platform/native/display.h"
#include "platform/native/frame_clock.h"
#include "platform/native/quiet_stderr.h"
#include "platform/native/screenshot.h"
#include "platform/native/sdl/audio_output.h"
#include "platform/native/sdl/vga_window.h"
#include "platform/native/sdl/window_events.h"
#include "platform/native/signal_gate.h"
#include "platform/native/signals.h"
#include "platform/native/text_console.h"
#include "platform/native/timing.h"
#include "platform/native/tune_words.h"
#include "platform/native/window_title.h"
#include "platform/pc/keyboard.h"

namespace platform::native {

namespace {

constexpr int kKeyPollMs = 5;  // how long key_waiting waits for a keystroke to arrive
constexpr std::int64_t kNoticeNs = 2'000'000'000;  // a screenshot's notice stays in the title

class RealMachine final : public Machine {
 public:
  explicit RealMachine(const NativeOptions& options)
      : options_(options),
        events_([this](bool four_by_three) { take_screenshot(four_by_three); }),
        timing_(std::getenv("MUSICDISK_TIMING") != nullptr &&
                std::string_view(std::getenv("MUSICDISK_TIMING")) == "1") {
    // --card: the answer is typed, as if on the terminal, once the screen asks.
    if (options_.card != 0) console_.type_ahead(options_.card);
    std::error_code ec;
    folder_ = options_.dir.empty() ? std::filesystem::current_path(ec).string()
                                   : std::filesystem::weakly_canonical(options_.dir, ec).string();
    if (folder_.empty()) folder_ = options_.dir;
    kit_.set_cancel_flag(ending_flag());  // a stalled tune file gives way to Ctrl+C
  }

  // Leaves the machine as the process found it; called once the program is done.
  void finish() {
    audio_.reset();  // the callback stops before anything it uses goes
    window_.reset();
    console_.finish(ended_by_program_);
  }

  TextConsole& console() { return console_; }
  std::vector<std::string>& messages() { return messages_; }
  std::string timing_report() { return timing_.report(); }

  // DOS
  void shrink_memory() override {}

  void print_text(const char* text) override { console_.print(text); }

  [[noreturn]] void exit_program(std::uint8_t code) override {
    console_.refresh();
    console_.dump_plain();
    ended_by_program_ = true;
    throw ProgramExit{code};
  }

  void flush_keyboard() override {
    pump_events();
    keyboard_.flush();
    console_.discard_input();
  }

  // BIOS
  void set_video_mode(std::uint8_t mode) override {
    if (mode == kModeGraphics) {
      if (!window_) {
        {
          QuietStderr quiet;  // Mesa and the display's libraries talk as the window opens
          window_ =
              std::make_unique<sdl::VgaWindow>(title_.text(), options_.scale, options_.fullscreen);
        }
        timing_.note(std::string("video driver ") + SDL_GetCurrentVideoDriver() +
                     ", window drawn by " + window_->path());
      }
      console_.set_shown(false);
      frame_.fill(0);
      return;
    }
    if (mode != kModeText) return;
    if (window_) {
      window_.reset();
      events_.forget();
    }
    console_.set_shown(true);
    console_.clear();
  }

  void set_cursor_shape(std::uint8_t start, std::uint8_t end) override {
    console_.text().set_cursor_shape(start, end);
    console_.refresh();
  }

  bool key_waiting() override {
    console_.refresh();
    console_.dump_plain();
    pump_events();
    if (keyboard_.key_waiting()) return true;
    console_.take_typed(keyboard_, 0);
    if (!keyboard_.key_waiting()) {
      // Wait a little for a keystroke, so that a caller polling this does not
      // spin: on the terminal, or, once its input has ended, on the window.
      if (console_.input_spent() && window_) {
        events_.wait(*window_, keyboard_, kKeyPollMs);
      } else {
        console_.take_typed(keyboard_, kKeyPollMs);
      }
    }
    if (keyboard_.key_waiting()) return true;
    // With the window open its keys can still answer; in text mode nothing can.
    if (console_.input_spent() && !window_) {
      messages_.push_back(
          "musicdisk: standard input ended while the program waits for a key; "
          "nothing can answer it");
      throw ProgramExit{1};
    }
    return false;
  }

  std::uint8_t read_key() override {
    console_.refresh();
    console_.dump_plain();
    if (!keyboard_.key_waiting()) console_.take_typed(keyboard_, 0);
    return keyboard_.read_key();
  }

  // VGA, keyboard controller, interrupt controller
  void load_dac(const Palette& palette) override { dac_ = palette; }

  void wait_retrace() override {
    std::int64_t present_ns = 0;
    if (window_) {
      std::int64_t before = monotonic_ns();
      window_->present(frame_.data(), dac_);
      std::int64_t after = monotonic_ns();
      present_ns = after - before;
      timing_.frame_presented(after);
    }
    if (title_.expire(monotonic_ns())) update_title();
    std::int64_t tick = clock_.next_tick(monotonic_ns());
    sleep_until(tick);
    timing_.retrace(monotonic_ns() - tick, present_ns);
    pump_events();
    if (events_.close_requested() && !keyboard_.line_closed()) throw CloseRequested{};
  }

  std::uint8_t read_scancode() override {
    std::uint8_t code = keyboard_.read_scancode();
    // A closed window reads as Esc, so the frame loop ends the usual way,
    // fade included; closing it again during the fade cuts that short.
    if (events_.close_requested() && keyboard_.line_closed()) {
      code = kScanEsc;
      events_.close_answered();
    }
    timing_.scancode_read(code, monotonic_ns());
    return code;
  }

  void set_irq_mask(std::uint8_t mask) override {
    // Keys pressed so far arrive under the old mask.
    pump_events();
    keyboard_.set_irq_mask(mask);
  }

  FrameBuffer frame_buffer() override { return FrameBuffer(frame_); }
  TextBuffer text_buffer() override { return TextBuffer(console_.text().cells); }

  // The kit
  kit::KitSettings& gp_settings() override { return kit_.settings; }

  void gp_select_device() override {
    kit_.gp_select_device();
    std::string error;
    audio_ = sdl::AudioOutput::open(kit_, timing_, error);
    if (!audio_) {
      title_.set_no_sound();
      // What it means first: an 80-column terminal cuts the rest.
      std::string line =
          "musicdisk: no sound device, playing silently (" + files::printable(error) + ")";
      messages_.push_back(line);
      console_.show_below(line);
    }
  }

  bool gp_load_module(const char* name) override {
    std::string file = name != nullptr ? name : "";
    std::string path = options_.dir.empty() ? file : options_.dir + "/" + file;
    bool loaded = kit_.gp_load_module(path.c_str());
    // A load that gave up for a signal has nothing to say: the run ends as the
    // signal asks once the call returns.
    if (pending_signal() != 0) return loaded;
    TuneWords words = tune_words(kit_.last_load(), file, folder_);
    if (!loaded) {
      // Said once the terminal is back, below "Error Reading Module !".
      messages_.push_back(words.line);
      return false;
    }
    title_.set_tune(kit_.song_name(), file);
    title_.set_doubt(words.title);
    if (!words.found.empty()) timing_.note(words.found);
    if (!words.line.empty() &&
        std::find(messages_.begin(), messages_.end(), words.line) == messages_.end())
      messages_.push_back(words.line);
    update_title();
    return true;
  }

  void gp_start() override {
    timing_.tune_started(monotonic_ns());
    kit_.gp_start();
  }

  void gp_stop() override {
    kit_.gp_stop();
    timing_.tune_stopped();
  }

  void gp_free_module() override { kit_.gp_free_module(); }

 private:
  void update_title() {
    if (window_) window_->set_title(title_.text());
  }

  // F12 (Shift+F12: 1600x1200) saves the frame; the title says where it went.
  void take_screenshot(bool four_by_three) {
    ScreenshotResult shot = save_screenshot(options_.dir, frame_.data(), dac_, four_by_three);
    title_.set_notice(shot.ok ? "saved " + shot.path : "no screenshot: " + shot.error,
                      monotonic_ns() + kNoticeNs);
    update_title();
  }

  void pump_events() {
    if (window_) events_.pump(*window_, keyboard_);
  }

  NativeOptions options_;
  std::string folder_;  // where the tunes are looked for, for messages
  TextConsole console_;
  pc::PcKeyboard keyboard_;
  bool ended_by_program_ = false;

  std::array<std::uint8_t, kFrameBytes> frame_{};
  Palette dac_{};
  std::unique_ptr<sdl::VgaWindow> window_;
  sdl::WindowEvents events_;
  WindowTitle title_;
  FrameClock clock_;

  Timing timing_;
  kit::Kit kit_;
  std::unique_ptr<sdl::AudioOutput> audio_;  // after kit_: closed before the kit goes
  std::vector<std::string> messages_;        // for standard error once the terminal is back
};

}  // namespace

int run_on_native_machine(const std::function<int(Machine&)>& program,
                          const NativeOptions& options) {
  // Before anything opens a descriptor of its own.
  open_standard_descriptors();
  restore_terminal_at_exit();
  std::string error;
  if (!open_display(error)) {
    std::fprintf(stderr, "musicdisk: %s\n", files::printable(error).c_str());
    return 1;
  }
  int code = 0;
  std::vector<std::string> messages;
  std::string timing;
  {
    SignalGuard guard;
    auto machine = std::make_unique<RealMachine>(options);
    SignalGate gate(*machine, [&] { machine->console().redraw(); });
    try {
      code = program(gate);
    } catch (...) {
      std::string failure;
      code = exit_code_of(std::current_exception(), failure);
      if (!failure.empty()) machine->messages().push_back("musicdisk: " + failure);
    }
    machine->finish();
    messages = std::move(machine->messages());
    timing = machine->timing_report();
    machine.reset();
    SDL_Quit();
  }
  // They carry file names and the environment's words: escaped.
  for (const std::string& m : messages) std::fprintf(stderr, "%s\n", files::printable(m).c_str());
  std::fputs(timing.c_str(), stderr);
  return code;
}

}  // namespace platform::native
