/*
 * Runs a program on a simulated machine whose time is counted in retraces, not read from a clock.
 * Each wait_retrace() advances the frame count, then runs the hook, delivers the scripted keys
 * that are due and renders audio. Calls such as set_video_mode() and gp_start() add a JSON trace
 * line stamped with that count and pass the work to the screen, keyboard or kit. run() drives the
 * whole, turning a return or a throw into an exit code and recording the final text screen.
 */
#include "platform/headless/headless_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/exit.h"
#include "platform/pc/cp437.h"
#include "platform/pc/scancodes.h"

namespace platform::headless {

namespace {

// A JSON string literal of CP437 text.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the tests below as
    // control codes.
    auto c = static_cast<std::uint8_t>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else if (c < 0x80) {
          out += ch;
        } else {
          platform::pc::append_utf8(out, platform::pc::cp437_to_unicode(c));
        }
    }
  }
  return out + "\"";
}

// A JSON string literal of text that is already UTF-8.
std::string json_utf8(std::string_view text) {
  // Escapes only quotes and backslashes, so the text must hold no control characters.
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// The leading comma fits because record() has already written frame and op: field("mode", 3) gives
// ,"mode":3.
std::string field(const char* name, long long value) {
  return std::string(",\"") + name + "\":" + std::to_string(value);
}

std::string hex(const platform::Palette& palette) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(palette.size() * 2);
  for (std::uint8_t v : palette) {
    out += kDigits[v >> 4];
    out += kDigits[v & 15];
  }
  return out;
}

}  // namespace

HeadlessMachine::HeadlessMachine(Options options) : options_(std::move(options)) {
  text_.reset();
  // Typed-ahead keys go in before the program starts, which lets key_waiting() take an empty
  // buffer as the end of input.
  for (char c : options_.keys.typed) keyboard_.type_character(static_cast<std::uint8_t>(c));
}

void HeadlessMachine::record(const char* op, const std::string& fields) {
  if (!tracing()) return;
  std::string line =
      "{\"frame\":" + std::to_string(frame_count_) + ",\"op\":\"" + op + "\"" + fields + "}";
  if (options_.trace_sink) options_.trace_sink(line);
  if (options_.keep_trace) trace_.push_back(std::move(line));
}

void HeadlessMachine::shrink_memory() {
  record("shrink_memory");
}

void HeadlessMachine::print_text(const char* text) {
  // Text ends at '$', as in DOS. Without one, the trace takes everything up to the null byte and
  // the screen is left alone.
  const char* end = std::strchr(text, '$');
  std::size_t length = end ? static_cast<std::size_t>(end - text) : std::strlen(text);
  record("print_text", ",\"text\":" + json_string(std::string_view(text, length)));
  if (end) bells_ += text_.print_text(text);
}

void HeadlessMachine::exit_program(std::uint8_t code) {
  record("exit_program", field("code", code));
  // A throw leaves the program from any call depth, and run() turns it into the exit code. The
  // trace line has to come first, as nothing after this runs.
  throw platform::ProgramExit{code};
}

void HeadlessMachine::flush_keyboard() {
  record("flush_keyboard");
  keyboard_.flush();
}

void HeadlessMachine::set_video_mode(std::uint8_t mode) {
  record("set_video_mode", field("mode", mode));
  mode_ = mode;
  // Each mode clears only its own storage: entering graphics leaves the text screen as it was, and
  // the reverse.
  if (mode == platform::kModeGraphics) frame_.fill(0);
  if (mode == platform::kModeText) text_.reset();
}

void HeadlessMachine::set_cursor_shape(std::uint8_t start, std::uint8_t end) {
  record("set_cursor_shape", field("start", start) + field("end", end));
  text_.set_cursor_shape(start, end);
}

bool HeadlessMachine::key_waiting() {
  if (keyboard_.key_waiting()) return true;
  // Everything typed ahead is in the BIOS buffer from the start, and scripted
  // key events arrive only with retraces, which a keystroke wait never calls:
  // no keystroke can come any more.
  std::fprintf(stderr, "musicdisk: no sound card chosen: input ended\n");
  // Returning false would leave the caller waiting forever, so the run ends here with exit code 1.
  throw platform::ProgramExit{1};
}

std::uint8_t HeadlessMachine::read_key() {
  return keyboard_.read_key();
}

void HeadlessMachine::load_dac(const platform::Palette& palette) {
  // Tested here as well as in record(), so the palette's hex text is not built when no trace is
  // wanted.
  if (tracing()) record("load_dac", ",\"palette\":\"" + hex(palette) + "\"");
  dac_ = palette;
}

void HeadlessMachine::wait_retrace() {
  // The count goes up first, so the hook and the key lines carry the new frame number. The hook
  // runs before this frame's keys arrive, and audio is rendered after them.
  ++frame_count_;
  if (retrace_hook_) retrace_hook_(*this);
  deliver_key_events();
  pull_audio();
  if (frame_count_ >= options_.max_frames && !close_read_as_esc_) {
    // A closed window: in the frame loop (keyboard line closed) it reads as
    // Esc from now on; anywhere else the wait cannot go on.
    if (!keyboard_.line_closed()) throw platform::CloseRequested{};
    close_read_as_esc_ = true;
  }
}

void HeadlessMachine::deliver_key_events() {
  const auto& events = options_.keys.events;
  // Only the front event is tested, so the list must be in frame order; an early event placed
  // after a later one waits behind it. Several due events are delivered in one retrace.
  while (next_event_ < events.size() && events[next_event_].frame <= frame_count_) {
    std::uint8_t code = events[next_event_++].scancode;
    record("key", field("scancode", code));
    bool release = (code & platform::kScanBreakBit) != 0;
    // A release carries the break bit and is passed with character 0.
    keyboard_.key_event(code, release ? 0 : platform::pc::bios_character(code));
  }
}

void HeadlessMachine::pull_audio() {
  // Audio starts with the first retrace after gp_select_device(), so frames before it add no
  // silence to the output.
  if (!sound_selected_) return;
  std::size_t frames = audio_schedule_.next_retrace(kit_.sample_rate());
  // A sample takes one byte per channel: 400 frames in stereo need 800 bytes.
  std::size_t bytes = frames * static_cast<std::size_t>(kit_.channels());
  // The kit plays on whether or not anyone listens, so it is always pulled.
  scratch_.resize(bytes);
  kit_.render(scratch_.data(), frames);
  if (options_.audio_sink) options_.audio_sink(scratch_);
  if (options_.keep_audio) audio_.insert(audio_.end(), scratch_.begin(), scratch_.end());
}

std::uint8_t HeadlessMachine::read_scancode() {
  std::uint8_t value = keyboard_.read_scancode();
  // Replaced after the read, so the keyboard's own read still takes place.
  if (close_read_as_esc_) value = platform::kScanEsc;
  // A polling loop would flood the trace, so a line is written only when the value differs from
  // the last one read.
  if (last_scancode_read_ != value) record("read_scancode", field("value", value));
  last_scancode_read_ = value;
  return value;
}

void HeadlessMachine::set_irq_mask(std::uint8_t mask) {
  record("set_irq_mask", field("mask", mask));
  irq_mask_ = mask;
  keyboard_.set_irq_mask(mask);
}

void HeadlessMachine::gp_select_device() {
  const kit::KitSettings& s = kit_.settings;
  record("gp_select_device", field("device", s.gp_device) +
                                 field("timer_divisor", s.gp_timer_divisor) +
                                 field("irq", s.gp_irq) + field("port", s.gp_port));
  kit_.gp_select_device();
  sound_selected_ = true;
}

bool HeadlessMachine::gp_load_module(const char* name) {
  std::string path = options_.tune_dir.empty() ? name : options_.tune_dir + "/" + name;
  bool ok = kit_.gp_load_module(path.c_str());
  // A failure's line carries the reason; a success's line stays as it was.
  record("gp_load_module",
         ",\"name\":" + json_string(name) + ",\"ok\":" +
             (ok ? "true" : "false,\"reason\":" + json_string(kit_.last_load().reason())));
  std::string message = kit_.last_load().message(name);
  // Each distinct message is kept once, so a tune that fails the same way on several loads is
  // listed a single time.
  if (!message.empty() && std::find(messages_.begin(), messages_.end(), message) == messages_.end())
    messages_.push_back(std::move(message));
  return ok;
}

void HeadlessMachine::gp_start() {
  record("gp_start");
  kit_.gp_start();
}

void HeadlessMachine::gp_stop() {
  record("gp_stop");
  kit_.gp_stop();
}

void HeadlessMachine::gp_free_module() {
  record("gp_free_module");
  kit_.gp_free_module();
}

void HeadlessMachine::finish() {
  std::string rows;
  for (int row = 0; row < platform::kTextRows; ++row) {
    if (row) rows += ',';
    rows += json_utf8(text_.row_utf8(row));
  }
  record("text_screen", ",\"rows\":[" + rows + "]");
}

int run(HeadlessMachine& machine, const std::function<int(platform::Machine&)>& program) {
  int code;
  try {
    code = program(machine);
  } catch (...) {
    std::string failure;
    code = platform::exit_code_of(std::current_exception(), failure);
    // After a ProgramExit or a closed window the text is empty, which sets those endings apart
    // from real failures.
    machine.set_failure(std::move(failure));
  }
  // Reached after a return and after a throw alike, so the final screen is recorded however the
  // program ended.
  machine.finish();
  return code;
}

}  // namespace platform::headless
