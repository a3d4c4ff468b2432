// The real machine: the terminal is text mode, an SDL window is mode 13h, an
// SDL audio device plays the kit. Every way out puts the terminal back.

#include "platform/native/native_machine.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "assets/screens.h"
#include "assets/tune_titles.h"
#include "kit/kit.h"
#include "platform/native/ansi_screen.h"
#include "platform/native/display_connection.h"
#include "platform/native/frame_clock.h"
#include "platform/native/module_check.h"
#include "platform/native/quiet_stderr.h"
#include "platform/native/screenshot.h"
#include "platform/native/sdl/audio_output.h"
#include "platform/native/sdl/keymap.h"
#include "platform/native/sdl/vga_window.h"
#include "platform/native/signals.h"
#include "platform/native/terminal.h"
#include "platform/native/timing.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/scancodes.h"

namespace platform::native {

namespace {

constexpr char kWindowTitle[] = "Stardust Memories";
constexpr int kKeyPollMs = 5;  // how long key_waiting waits for a keystroke to arrive
constexpr std::int64_t kNoticeNs = 2'000'000'000;  // a screenshot's notice stays in the title

// "2 Neon Horizon" for tezo02.dat, as the menu lists it; other names as they are.
std::string tune_title(std::string_view file) {
  for (std::size_t i = 0; i < assets::kTuneCount; ++i)
    if (file == std::string_view(assets::tune_files.data() + i * assets::kTuneSlot))
      return std::to_string(i + 1) + " " + std::string(assets::tune_titles[i]);
  return std::string(file);
}

// Why `path` (in `folder`) cannot be opened, in the words of the system.
std::string open_failure(const std::string& path, const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0)
    return errno == ENOENT ? "there is no such folder"
                           : std::string("the folder: ") + std::strerror(errno);
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "it could not be read";
}

// Why the file at `path` does not look like a four-channel module, or "".
std::string file_doubt(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";  // it was read a moment ago; nothing to say
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return "";
  }
  std::uint8_t head[kModuleHeadBytes];
  std::size_t got = 0;
  while (got < sizeof head) {
    ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return module_doubt(std::span<const std::uint8_t>(head, got),
                      static_cast<std::uint64_t>(st.st_size));
}

class RealMachine final : public Machine {
 public:
  explicit RealMachine(const NativeOptions& options)
      : options_(options),
        screen_(terminal_.colour_depth(), terminal_.charset()),
        timing_(std::getenv("MUSICDISK_TIMING") != nullptr &&
                std::string_view(std::getenv("MUSICDISK_TIMING")) == "1") {
    text_.reset();
    dumped_ = text_;
    terminal_.enter_raw_mode();
    // --card: the answer is typed, as if on the terminal, once the screen asks.
    if (options_.card != 0) typed_.assign(1, options_.card);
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
    if (terminal_.draws_screen() && !ended_by_program_) terminal_.write(screen_.park_cursor(text_));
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
        {
          QuietStderr quiet;  // Mesa and the display's libraries talk as the window opens
          window_ =
              std::make_unique<sdl::VgaWindow>(window_title(), options_.scale, options_.fullscreen);
        }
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
    if (terminal_.draws_screen()) terminal_.write(screen_.clear());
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
    if (notice_until_ns_ != 0 && monotonic_ns() >= notice_until_ns_) {
      notice_until_ns_ = 0;
      notice_.clear();
      update_title();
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
    if (!audio_) {
      no_sound_ = true;
      // What it means first: an 80-column terminal cuts the rest.
      std::string line = "musicdisk: no sound device, playing silently (" + error + ")";
      messages_.push_back(line);
      show_below_text_screen(line);
    }
  }

  bool gp_load_module(const char* name) override {
    check_signals();
    std::string file = name != nullptr ? name : "";
    std::string path = options_.dir.empty() ? file : options_.dir + "/" + file;
    bool loaded = kit_.gp_load_module(path.c_str());
    check_signals();  // a load that gave up for a signal ends as the signal asks
    if (!loaded) {
      // Said once the terminal is back, below "Error Reading Module !".
      messages_.push_back("musicdisk: cannot open " + file + " in " + folder_ + ": " +
                          open_failure(path, options_.dir.empty() ? "." : options_.dir));
      return false;
    }
    tune_ = tune_title(file);
    doubt_.clear();
    if (std::string why = file_doubt(path); !why.empty()) {
      doubt_ = file + " is not a four-channel module";
      std::string line = "musicdisk: " + file + " in " + folder_ +
                         " did not look like a four-channel module (" + why +
                         "); it played what could be read";
      if (std::find(messages_.begin(), messages_.end(), line) == messages_.end())
        messages_.push_back(line);
    }
    update_title();
    return true;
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
  // "Stardust Memories - 2 Neon Horizon", with what else the user should know.
  std::string window_title() const {
    std::string title = kWindowTitle;
    if (!tune_.empty()) title += " - " + tune_;
    if (!notice_.empty()) {
      title += " - " + notice_;
    } else if (!doubt_.empty()) {
      title += " - " + doubt_;
    }
    if (no_sound_) title += " - no sound device";
    return title;
  }

  void update_title() {
    if (window_) window_->set_title(window_title());
  }

  // The terminal's line below the 80x25 screen (its last line when there is
  // none below), written past the text mode: the screen stays as it is.
  void show_below_text_screen(const std::string& line) {
    if (!terminal_.draws_screen() || mode_ != kModeText) return;
    int columns = 0, rows = 0;
    terminal_.size(columns, rows);
    int row = std::max(std::min(kTextRows, rows - 1), 0);
    std::string shown = line.substr(0, static_cast<std::size_t>(std::max(columns, 0)));
    terminal_.write("\x1b[" + std::to_string(row + 1) + ";1H\x1b[0m\x1b[2K" + shown);
  }

  // F12 (Shift+F12: 1600x1200) saves the frame; the title says where it went.
  void take_screenshot(bool four_by_three) {
    ScreenshotResult shot = save_screenshot(options_.dir, frame_.data(), dac_, four_by_three);
    notice_ = shot.ok ? "saved " + shot.path : "no screenshot: " + shot.error;
    notice_until_ns_ = monotonic_ns() + kNoticeNs;
    update_title();
  }

  void check_signals() {
    int sig = pending_signal();
    if (sig != 0) throw ProgramExit{128 + sig};
    // Back from a stop: the terminal shows what the shell wrote meanwhile.
    if (take_redraw_request() && terminal_.draws_screen()) {
      screen_.forget();
      draw_text();
    }
  }

  // The terminal shows text mode as of the program's last call.
  void refresh_text() {
    if (mode_ != kModeText || !terminal_.draws_screen()) return;
    draw_text();
  }

  // The text screen stays on the terminal while the window is open.
  void draw_text() {
    int columns = 0, rows = 0;
    terminal_.size(columns, rows);
    terminal_.write(screen_.update(text_, columns, rows));
  }

  // Output that is not a terminal gets each screen the program waits on or
  // ends with, once, as plain lines.
  void dump_plain_text() {
    if (mode_ != kModeText || terminal_.draws_screen()) return;
    if (text_.cells == dumped_.cells && text_.cursor_row == dumped_.cursor_row &&
        text_.cursor_column == dumped_.cursor_column)
      return;
    terminal_.write(plain_text(text_, terminal_.charset()));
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
      note_signal(SIGINT);
      return;
    }
    // F12 belongs to the machine, not to the PC's keyboard.
    if (scancode == SDL_SCANCODE_F12) {
      if (down && !key.repeat) take_screenshot((key.keysym.mod & KMOD_SHIFT) != 0);
      return;
    }
    std::optional<sdl::PcKey> pc = sdl::pc_key(scancode);
    if (!pc) return;
    // The desktop's key repeat gives repeated make codes, like the keyboard's typematic.
    if (pc->extended) keyboard_.key_event(sdl::kExtendedPrefix, 0);
    keyboard_.key_event(down ? pc->make : static_cast<std::uint8_t>(pc->make | kScanBreakBit),
                        down ? pc->character : 0);
  }

  NativeOptions options_;
  std::string folder_;  // where the tunes are looked for, for messages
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
  std::string tune_;    // what plays, as the menu names it
  std::string doubt_;   // the tune file did not look like a module
  std::string notice_;  // a screenshot's, for a moment
  std::int64_t notice_until_ns_ = 0;
  bool no_sound_ = false;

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
  // The display that was asked for, by the name the user gave it.
  auto named = [&]() {
    std::string names;
    if (set("DISPLAY")) names = std::string("display ") + std::getenv("DISPLAY");
    if (set("WAYLAND_DISPLAY"))
      names += (names.empty() ? "" : " or ") + std::string("Wayland display ") +
               std::getenv("WAYLAND_DISPLAY");
    return names;
  };
  int failed;
  {
    QuietStderr quiet;  // libwayland's and Xlib's own complaints
    failed = SDL_Init(SDL_INIT_VIDEO);
  }
  if (failed != 0) {
    error = driver_chosen ? std::string("cannot open the display: ") + SDL_GetError()
                          : "cannot open " + named() + " (" + SDL_GetError() + ")";
    return false;
  }
  std::string_view driver = SDL_GetCurrentVideoDriver();
  if (!driver_chosen && (driver == "offscreen" || driver == "dummy")) {
    SDL_Quit();
    error = "cannot open " + named();
    return false;
  }
  SDL_StopTextInput();
  watch_display_connection();
  return true;
}

}  // namespace

int run_on_native_machine(const std::function<int(Machine&)>& program,
                          const NativeOptions& options) {
  // Before anything opens a descriptor of its own.
  open_standard_descriptors();
  restore_terminal_at_exit();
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
    auto machine = std::make_unique<RealMachine>(options);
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
