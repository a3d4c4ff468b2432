#include "platform/web/web_machine.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <string_view>

#include "platform/pc/key_positions.h"
#include "platform/pc/scancodes.h"
#include "platform/pc/tune_title.h"
#include "platform/web/render.h"

namespace platform::web {

namespace {

constexpr char kCanvas[] = "#screen";

// The page's side; Module.machine is set up by page.js before the program runs.
// clang-format off
EM_JS(void, page_present, (const std::uint8_t* rgba, int width, int height), {
  Module.machine.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
// How many retraces the page's clock lets pass so far.
EM_JS(double, page_retraces_passed, (), { return Module.machine.retracesPassed(); });
// Sleeps until retrace `frame` may pass.
EM_ASYNC_JS(void, page_wait_retrace, (double frame), {
  await Module.machine.waitRetrace(frame);
});
// Sleeps until a key event arrives (or a moment has gone by).
EM_ASYNC_JS(void, page_wait_key, (), { await Module.machine.waitKey(); });
EM_JS(void, page_audio_open, (int rate, int channels), {
  Module.machine.audioOpen(rate, channels);
});
EM_JS(void, page_audio_push, (const std::uint8_t* samples, int frames, int channels), {
  Module.machine.audioPush(HEAPU8.subarray(samples, samples + frames * channels), channels);
});
EM_JS(void, page_toggle_fullscreen, (), { Module.machine.toggleFullscreen(); });
EM_JS(void, page_key_arrived, (), { Module.machine.keyArrived(); });
// The page's title, as the native window's.
EM_JS(void, page_title, (const char* title), { Module.machine.title(UTF8ToString(title)); });
// A tune file the kit could not open: the page knows why (it fetched it).
EM_JS(void, page_load_failed, (const char* file), {
  Module.machine.loadFailed(UTF8ToString(file));
});
// clang-format on

EM_BOOL on_key(int type, const EmscriptenKeyboardEvent* event, void* user) {
  auto* machine = static_cast<WebMachine*>(user);
  return machine->dom_key(event->code, type == EMSCRIPTEN_EVENT_KEYDOWN, event->repeat,
                          event->altKey, event->ctrlKey || event->metaKey);
}

}  // namespace

WebMachine::WebMachine(bool keep_audio) : rgba_(kRgbaBytes), keep_audio_(keep_audio) {
  text_.reset();
  emscripten_set_keydown_callback(kCanvas, this, true, on_key);
  emscripten_set_keyup_callback(kCanvas, this, true, on_key);
}

WebMachine::~WebMachine() {
  emscripten_set_keydown_callback(kCanvas, nullptr, true, nullptr);
  emscripten_set_keyup_callback(kCanvas, nullptr, true, nullptr);
}

bool WebMachine::dom_key(const char* code, bool down, bool repeat, bool alt, bool ctrl_or_meta) {
  std::string_view name = code;
  if (alt && name == "Enter") {
    if (down && !repeat) page_toggle_fullscreen();
    return true;
  }
  std::optional<PcKey> key = pc_key_for_event(name, ctrl_or_meta);
  if (!key) return false;
  // A held key repeats its make code, like the keyboard's typematic.
  queue_key(*key, down);
  return true;
}

void WebMachine::pointer_key(std::uint8_t make, bool down) {
  queue_key(PcKey{make, false}, down);
}

void WebMachine::queue_key(PcKey key, bool down) {
  pending_keys_.push_back({key, down, mode_ == kModeText});
  page_key_arrived();
}

void WebMachine::deliver_keys() {
  while (!pending_keys_.empty()) {
    KeyEvent e = pending_keys_.front();
    pending_keys_.pop_front();
    std::uint8_t character = pc::key_character(e.key.make, e.key.extended);
    if (e.typed) {
      // Text mode is the terminal: only characters reach the BIOS buffer.
      if (e.down && character != 0) keyboard_.type_character(character);
      continue;
    }
    if (e.key.extended) keyboard_.key_event(kExtendedPrefix, 0);
    keyboard_.key_event(e.down ? e.key.make : static_cast<std::uint8_t>(e.key.make | kScanBreakBit),
                        e.down ? character : 0);
  }
}

void WebMachine::present() {
  if (mode_ == kModeGraphics) {
    render_graphics(frame_, dac_, rgba_.data());
    page_present(rgba_.data(), kScreenWidth, kScreenHeight);
  } else {
    render_text(text_, rgba_.data());
    page_present(rgba_.data(), kTextWidth, kTextHeight);
  }
}

void WebMachine::print_text(const char* text) {
  text_.print_text(text);
  if (mode_ == kModeText) present();
}

void WebMachine::exit_program(std::uint8_t code) {
  throw ProgramExit{code};
}

void WebMachine::flush_keyboard() {
  deliver_keys();
  keyboard_.flush();
}

void WebMachine::set_video_mode(std::uint8_t mode) {
  if (mode == kModeGraphics) {
    mode_ = kModeGraphics;
    frame_.fill(0);
  } else if (mode == kModeText) {
    mode_ = kModeText;
    text_.reset();
    present();
  }
}

void WebMachine::set_cursor_shape(std::uint8_t start, std::uint8_t end) {
  text_.set_cursor_shape(start, end);
  if (mode_ == kModeText) present();
}

bool WebMachine::key_waiting() {
  deliver_keys();
  if (keyboard_.key_waiting()) return true;
  if (mode_ == kModeText) present();
  page_wait_key();
  deliver_keys();
  return keyboard_.key_waiting();
}

std::uint8_t WebMachine::read_key() {
  deliver_keys();
  return keyboard_.read_key();
}

void WebMachine::wait_retrace() {
  ++frame_count_;
  // Only the last of the retraces that pass in one animation frame is drawn.
  if (static_cast<double>(frame_count_) > page_retraces_passed()) {
    present();
    page_wait_retrace(static_cast<double>(frame_count_));
  }
  deliver_keys();
  pull_audio();
}

void WebMachine::set_irq_mask(std::uint8_t mask) {
  // Keys pressed so far arrive under the old mask.
  deliver_keys();
  keyboard_.set_irq_mask(mask);
}

bool WebMachine::gp_load_module(const char* name) {
  std::string file = name != nullptr ? name : "";
  const bool ok = kit_.gp_load_module(name);
  // In the kit's words, as every machine says it; the page shows stderr in
  // the console.
  if (std::string message = kit_.last_load().message(file); !message.empty())
    std::fprintf(stderr, "musicdisk: %s\n", message.c_str());
  if (!ok) {
    page_load_failed(file.c_str());
    return false;
  }
  std::string title = pc::disk_title(pc::tune_label(kit_.song_name(), file));
  page_title(title.c_str());
  return true;
}

void WebMachine::gp_select_device() {
  kit_.gp_select_device();
  page_audio_open(static_cast<int>(kit_.sample_rate()), kit_.channels());
}

// On the headless machine's schedule, so both render the same samples.
void WebMachine::pull_audio() {
  std::uint32_t rate = kit_.sample_rate();
  if (rate == 0) return;
  std::size_t frames = audio_schedule_.next_retrace(rate);
  auto channels = static_cast<std::size_t>(kit_.channels());
  std::vector<std::uint8_t>& out = keep_audio_ ? audio_ : scratch_;
  std::size_t at = keep_audio_ ? audio_.size() : 0;
  out.resize(at + frames * channels);
  kit_.render(out.data() + at, frames);
  page_audio_push(out.data() + at, static_cast<int>(frames), kit_.channels());
}

std::string WebMachine::text_rows() const {
  std::string rows;
  for (int row = 0; row < kTextRows; ++row) rows += text_.row_utf8(row) + "\n";
  return rows;
}

}  // namespace platform::web
