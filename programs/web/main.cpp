// The program in a web page. The page calls main once the tunes are in the
// in-memory file system and the user has clicked; it may call it again for
// "run again". The exported functions are the page's view of the machine,
// for the deterministic test mode.

#include <emscripten.h>

#include <exception>
#include <memory>
#include <string>

#include "driver/driver.h"
#include "platform/exit.h"
#include "platform/web/web_machine.h"
#include "programs/web/hit_boxes.h"

namespace {

// The one machine of the page; the exported functions below reach it here.
std::unique_ptr<platform::web::WebMachine> current;
std::string text_rows_copy;
std::string hit_boxes_copy;

// clang-format off
EM_JS(int, page_step_mode, (), { return Module.machine.stepMode ? 1 : 0; });
EM_JS(void, page_exited, (int code), { Module.machine.exited(code); });
EM_JS(void, page_failed, (const char* what), { Module.machine.failed(UTF8ToString(what)); });
// clang-format on

}  // namespace

extern "C" {

// The page paces its retraces by the program's own rate.
EMSCRIPTEN_KEEPALIVE int md_retraces_per_second() {
  return platform::kRetracesPerSecond;
}
EMSCRIPTEN_KEEPALIVE double md_frame() {
  return current ? static_cast<double>(current->frame()) : 0;
}
EMSCRIPTEN_KEEPALIVE int md_video_mode() {
  return current ? current->video_mode() : 0;
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* md_frame_buffer() {
  return current ? current->pixels().data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* md_dac() {
  return current ? current->dac().data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* md_samples() {
  return current ? current->audio().data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE int md_sample_bytes() {
  return current ? static_cast<int>(current->audio().size()) : 0;
}
EMSCRIPTEN_KEEPALIVE const char* md_text_rows() {
  text_rows_copy = current ? current->text_rows() : std::string();
  return text_rows_copy.c_str();
}

// Where taps choose, and the keys they press (programs/web/hit_boxes.h).
EMSCRIPTEN_KEEPALIVE const char* md_hit_boxes() {
  if (hit_boxes_copy.empty()) hit_boxes_copy = programs::web::hit_boxes_json();
  return hit_boxes_copy.c_str();
}
// A tap or click pressing (down != 0) or releasing a key.
EMSCRIPTEN_KEEPALIVE void md_key(int make, int down) {
  if (current && make > 0 && make < 0x80)
    current->pointer_key(static_cast<std::uint8_t>(make), down != 0);
}

}  // extern "C"

int main() {
  current.reset();  // a run before this one: its key listeners go first
  current = std::make_unique<platform::web::WebMachine>(page_step_mode() != 0);
  int code = 0;
  try {
    code = driver::run_music_disk(*current);
  } catch (...) {
    std::string failure;
    code = platform::exit_code_of(std::current_exception(), failure);
    if (!failure.empty()) page_failed(failure.c_str());
  }
  current->present();  // the end screen stays
  page_exited(code);
  return code;
}
