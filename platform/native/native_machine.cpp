// The real machine: the terminal is text mode, an SDL window is mode 13h, an
// SDL audio device plays the kit. Every way out puts the terminal back.

#include "platform/native/native_machine.h"

#include <SDL.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kit/kit.h"
#include "platform/native/ansi_screen.h"
#include "platform/native/frame_clock.h"
#include "platform/native/sdl/audio_output.h"
#include "platform/native/sdl/keymap.h"
#include "platform/native/sdl/vga_window.h"
#include "platform/native/terminal.h"
#include "platform/native/timing.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/scancodes.h"

namespace platform::native {

namespace {

constexpr char kWindowTitle[] = "Stardust Memories";
constexpr int kKeyPollMs = 5;  // how long key_waiting waits for a keystroke to arrive

// Signal handlers may only set a flag; the machine acts on it at its next
// call. One instance, since a handler has nowhere else to write.
struct Signals {
  volatile std::sig_atomic_t pending = 0;
  struct sigaction old_int {
  }, old_term{}, old_hup{}, old_pipe{};
  struct sigaction old_segv {
  }, old_bus{}, old_fpe{}, old_ill{}, old_abrt{};
};
Signals signals;

void on_interrupt(int sig) {
  if (signals.pending == 0) signals.pending = sig;
}

struct sigaction* old_action_for(int sig) {
  switch (sig) {
    case SIGSEGV:
      return &signals.old_segv;
    case SIGBUS:
      return &signals.old_bus;
    case SIGFPE:
      return &signals.old_fpe;
    case SIGILL:
      return &signals.old_ill;
    default:
      return &signals.old_abrt;
  }
}

// A crash: put the terminal back, then let whatever handled the signal before
// us (the default action, or a sanitizer) have it. A fault comes back by
// itself when the faulting instruction runs again; a sent signal is sent again.
void on_crash(int sig, siginfo_t* info, void*) {
  restore_terminal_after_crash();
  sigaction(sig, old_action_for(sig), nullptr);
  if (info == nullptr || info->si_code <= 0 || sig == SIGABRT) raise(sig);
}

class SignalGuard {
 public:
  SignalGuard() {
    signals.pending = 0;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_interrupt;  // no SA_RESTART: a waiting poll returns at once
    sigaction(SIGINT, &sa, &signals.old_int);
    sigaction(SIGTERM, &sa, &signals.old_term);
    sigaction(SIGHUP, &sa, &signals.old_hup);
    struct sigaction ignore {};
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;  // output to a closed pipe is dropped, not fatal
    sigaction(SIGPIPE, &ignore, &signals.old_pipe);
    struct sigaction crash {};
    sigemptyset(&crash.sa_mask);
    crash.sa_sigaction = on_crash;
    crash.sa_flags = SA_SIGINFO;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
      sigaction(sig, &crash, old_action_for(sig));
  }
  ~SignalGuard() {
    sigaction(SIGINT, &signals.old_int, nullptr);
    sigaction(SIGTERM, &signals.old_term, nullptr);
    sigaction(SIGHUP, &signals.old_hup, nullptr);
    sigaction(SIGPIPE, &signals.old_pipe, nullptr);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
      sigaction(sig, old_action_for(sig), nullptr);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
};

class RealMachine final : public Machine {
 public:
  RealMachine()
      : screen_(terminal_.true_colour() ? ColourDepth::kTrueColour : ColourDepth::kAnsi16),
        timing_(std::getenv("MUSICDISK_TIMING") != nullptr &&
                std::string_view(std::getenv("MUSICDISK_TIMING")) == "1") {
    text_.reset();
    dumped_ = text_;
    terminal_.enter_raw_mode();
  }

  // Leaves the machine as the process found it; called once the program is done.
  void finish() {
    audio_.reset();  // the callback stops before anything it uses goes
    window_.reset();
    if (terminal_.output_is_tty() && !ended_by_program_)
      terminal_.write(screen_.park_cursor(text_));
    terminal_.restore();
  }

  std::vector<std::string>& messages() { return messages_; }
  std::string timing_report() { return timing_.report(); }

  // DOS
  void shrink_memory() override { check_signals(); }

  void print_text(const char* text) override {
    check_signals();
    int bells = text_.print_text(text);
    refresh_text();
    if (terminal_.output_is_tty() && mode_ == kModeText) {
      for (int i = 0; i < bells; ++i) terminal_.write("\a");
    }
  }

  [[noreturn]] void exit_program(std::uint8_t code) override {
    refresh_text();
    dump_plain_text();
    ended_by_program_ = true;
    throw ProgramExit{code};
  }

  void flush_keyboard() override {
    check_signals();
    pump_events();
    keyboard_.flush();
    typed_.clear();
    terminal_.discard_input();
  }

  // BIOS
  void set_video_mode(std::uint8_t mode) override {
    check_signals();
    if (mode == kModeGraphics) {
      if (!window_) {
        window_ = std::make_unique<sdl::VgaWindow>(kWindowTitle);
        timing_.note(std::string("video driver ") + SDL_GetCurrentVideoDriver() +
                     ", window drawn by " + window_->path());
      }
      mode_ = kModeGraphics;
      frame_.fill(0);
      return;
    }
    if (mode != kModeText) return;
    if (window_) {
      window_.reset();
      SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
      close_requested_ = false;
    }
    mode_ = kModeText;
    text_.reset();
    if (terminal_.output_is_tty()) terminal_.write(screen_.clear());
  }

  void set_cursor_shape(std::uint8_t start, std::uint8_t end) override {
    check_signals();
    text_.set_cursor_shape(start, end);
    refresh_text();
  }

  bool key_waiting() override {
    check_signals();
    refresh_text();
    dump_plain_text();
    pump_events();
    if (keyboard_.key_waiting()) return true;
    take_typed(0);
    if (!keyboard_.key_waiting()) {
      // Wait a little for a keystroke, so that a caller polling this does not
      // spin: on the terminal, or, once its input has ended, on the window.
      if (input_ended_ && typed_.empty() && window_) {
        SDL_WaitEventTimeout(nullptr, kKeyPollMs);
        pump_events();
      } else {
        take_typed(kKeyPollMs);
      }
    }
    check_signals();
    if (keyboard_.key_waiting()) return true;
    // With the window open its keys can still answer; in text mode nothing can.
    if (input_ended_ && typed_.empty() && !window_) {
      messages_.push_back(
          "musicdisk: standard input ended while the program waits for a key; "
          "nothing can answer it");
      throw ProgramExit{1};
    }
    return false;
  }

  std::uint8_t read_key() override {
    check_signals();
    refresh_text();
    dump_plain_text();
    if (!keyboard_.key_waiting()) take_typed(0);
    return keyboard_.read_key();
  }

  // VGA, keyboard controller, interrupt controller
  void load_dac(const Palette& palette) override {
    check_signals();
    dac_ = palette;
  }

  void wait_retrace() override {
    check_signals();
    std::int64_t present_ns = 0;
    if (window_) {
      std::int64_t before = monotonic_ns();
      window_->present(frame_.data(), dac_);
      std::int64_t after = monotonic_ns();
      present_ns = after - before;
      timing_.frame_presented(after);
    }
    std::int64_t tick = clock_.next_tick(monotonic_ns());
    sleep_until(tick);
    timing_.retrace(monotonic_ns() - tick, present_ns);
    pump_events();
    check_signals();
    if (close_requested_ && !keyboard_.line_closed()) throw CloseRequested{};
  }

  std::uint8_t read_scancode() override {
    check_signals();
    std::uint8_t code = keyboard_.read_scancode();
    // A closed window reads as Esc, so the frame loop ends the usual way,
    // fade included; closing it again during the fade cuts that short.
    if (close_requested_ && keyboard_.line_closed()) {
      code = kScanEsc;
      close_requested_ = false;
    }
    timing_.scancode_read(code, monotonic_ns());
    return code;
  }

  void set_irq_mask(std::uint8_t mask) override {
    check_signals();
    // Keys pressed so far arrive under the old mask.
    pump_events();
    keyboard_.set_irq_mask(mask);
  }

  FrameBuffer frame_buffer() override { return FrameBuffer(frame_); }
  TextBuffer text_buffer() override { return TextBuffer(text_.cells); }

  // The kit
  kit::KitSettings& gp_settings() override { return kit_.settings; }

  void gp_select_device() override {
    check_signals();
    kit_.gp_select_device();
    std::string error;
    audio_ = sdl::AudioOutput::open(kit_, timing_, error);
    if (!audio_) messages_.push_back("musicdisk: no sound device: " + error + "; playing silently");
  }

  bool gp_load_module(const char* name) override {
    check_signals();
    return kit_.gp_load_module(name);
  }

  void gp_start() override {
    check_signals();
    timing_.tune_started(monotonic_ns());
    kit_.gp_start();
  }

  void gp_stop() override {
    check_signals();
    kit_.gp_stop();
    timing_.tune_stopped();
  }

  void gp_free_module() override {
    check_signals();
    kit_.gp_free_module();
  }

 private:
  void check_signals() const {
    int sig = signals.pending;
    if (sig != 0) throw ProgramExit{128 + sig};
  }

  // The terminal shows text mode as of the program's last call.
  void refresh_text() {
    if (mode_ != kModeText || !terminal_.output_is_tty()) return;
    int columns = 0, rows = 0;
    terminal_.size(columns, rows);
    terminal_.write(screen_.update(text_, columns, rows));
  }

  // Output that is not a terminal gets each screen the program waits on or
  // ends with, once, as plain lines.
  void dump_plain_text() {
    if (mode_ != kModeText || terminal_.output_is_tty()) return;
    if (text_.cells == dumped_.cells && text_.cursor_row == dumped_.cursor_row &&
        text_.cursor_column == dumped_.cursor_column)
      return;
    terminal_.write(plain_text(text_));
    dumped_ = text_;
  }

  // Terminal input is typed into the BIOS buffer one keystroke at a time, as
  // the program takes them, so a long pipe cannot overflow it.
  void take_typed(int timeout_ms) {
    if (typed_.empty() && !input_ended_) {
      if (terminal_.read(typed_, timeout_ms) == Terminal::Read::kEnd) input_ended_ = true;
    }
    if (!keyboard_.key_waiting() && !typed_.empty()) {
      keyboard_.type_character(static_cast<std::uint8_t>(typed_.front()));
      typed_.erase(0, 1);
    }
  }

  void pump_events() {
    if (!window_) return;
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
          key_event(event.key);
          break;
        default:
          break;
      }
    }
  }

  void key_event(const SDL_KeyboardEvent& key) {
    bool down = key.type == SDL_KEYDOWN;
    SDL_Scancode scancode = key.keysym.scancode;
    if (scancode == SDL_SCANCODE_RETURN && (key.keysym.mod & KMOD_ALT)) {
      if (down && !key.repeat) window_->toggle_fullscreen();
      return;
    }
    // Ctrl+C in the window interrupts like Ctrl+C in the terminal.
    if (down && scancode == SDL_SCANCODE_C && (key.keysym.mod & KMOD_CTRL)) {
      if (signals.pending == 0) signals.pending = SIGINT;
      return;
    }
    std::optional<sdl::PcKey> pc = sdl::pc_key(scancode);
    if (!pc) return;
    // The desktop's key repeat gives repeated make codes, like the keyboard's typematic.
    if (pc->extended) keyboard_.key_event(sdl::kExtendedPrefix, 0);
    keyboard_.key_event(down ? pc->make : static_cast<std::uint8_t>(pc->make | kScanBreakBit),
                        down ? pc->character : 0);
  }

  Terminal terminal_;
  AnsiScreen screen_;
  pc::TextMode text_;
  pc::TextMode dumped_;  // what plain output showed last
  pc::PcKeyboard keyboard_;
  std::string typed_;  // terminal input not yet in the BIOS buffer
  bool input_ended_ = false;
  std::uint8_t mode_ = kModeText;
  bool ended_by_program_ = false;

  std::array<std::uint8_t, kFrameBytes> frame_{};
  Palette dac_{};
  std::unique_ptr<sdl::VgaWindow> window_;
  bool close_requested_ = false;
  FrameClock clock_;

  Timing timing_;
  kit::Kit kit_;
  std::unique_ptr<sdl::AudioOutput> audio_;  // after kit_: closed before the kit goes
  std::vector<std::string> messages_;        // for standard error once the terminal is back
};

// The window needs a display. SDL would quietly fall back to drawing nowhere,
// so an unset DISPLAY/WAYLAND_DISPLAY counts as none unless a video driver was
// asked for by name.
bool open_display(std::string& error) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  bool driver_chosen = set("SDL_VIDEODRIVER");
  if (!driver_chosen && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
    error = "no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return false;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = std::string("cannot open the display: ") + SDL_GetError();
    return false;
  }
  std::string_view driver = SDL_GetCurrentVideoDriver();
  if (!driver_chosen && (driver == "offscreen" || driver == "dummy")) {
    SDL_Quit();
    error = "no display for the window (SDL found only its " + std::string(driver) + " driver)";
    return false;
  }
  SDL_StopTextInput();
  return true;
}

}  // namespace

int run_on_native_machine(const std::function<int(Machine&)>& program) {
  std::string error;
  if (!open_display(error)) {
    std::fprintf(stderr, "musicdisk: %s\n", error.c_str());
    return 1;
  }
  int code = 0;
  std::vector<std::string> messages;
  std::string timing;
  {
    SignalGuard guard;
    auto machine = std::make_unique<RealMachine>();
    try {
      code = program(*machine);
    } catch (const ProgramExit& exit) {
      code = exit.code;
    } catch (const CloseRequested&) {
      code = 0;
    } catch (const std::exception& e) {
      machine->messages().push_back(std::string("musicdisk: ") + e.what());
      code = 1;
    } catch (...) {
      machine->messages().push_back("musicdisk: unexpected failure");
      code = 1;
    }
    machine->finish();
    messages = std::move(machine->messages());
    timing = machine->timing_report();
    machine.reset();
    SDL_Quit();
  }
  for (const std::string& m : messages) std::fprintf(stderr, "%s\n", m.c_str());
  std::fputs(timing.c_str(), stderr);
  return code;
}

}  // namespace platform::native
