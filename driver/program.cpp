// Start-up, the frame loop, tune switching and the two ways out.

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "assets/screens.h"
#include "driver/driver.h"
#include "driver/music_disk.h"
#include "effects/palette.h"
#include "effects/pictures.h"
#include "effects/scroller.h"
#include "effects/starfield.h"

namespace driver {

namespace {

// Master 8259 masks: in the frame loop only the timer, the cascade and the
// Sound Blaster's line 7 stay open, so the keyboard's bytes wait at port 60h.
constexpr std::uint8_t kMaskPolling = 0x7A;
constexpr std::uint8_t kMaskAllOpen = 0x00;

// The main-row digits 1 to 5 have make codes 2 to 6.
constexpr std::uint8_t kScanFirstTune = 0x02;
constexpr std::uint8_t kScanLastTune = 0x06;

const char* tune_file(std::size_t slot) {
  return assets::tune_files.data() + slot * assets::kTuneSlot;
}

void start_tune(MusicDisk& disk) {
  disk.machine.gp_start();
  disk.tune_started = true;
}

void stop_tune(MusicDisk& disk) {
  disk.machine.gp_stop();
  disk.tune_started = false;
}

// exit_program ends the run by throwing; GCC does not see [[noreturn]] through
// a virtual call, hence the abort that is never reached.
[[noreturn]] void exit_with(platform::Machine& machine, std::uint8_t code) {
  machine.exit_program(code);
  std::abort();
}

// Back to text mode with the underline cursor, as both exits leave the screen.
void text_mode(platform::Machine& machine) {
  machine.set_video_mode(platform::kModeText);
  machine.set_cursor_shape(6, 7);
}

// Runs until Esc. Each test is on the whole byte of the latest sample, so a
// held tune key restarts its tune in every frame and releases do nothing.
void frame_loop(MusicDisk& disk) {
  platform::Machine& m = disk.machine;
  for (;;) {
    m.wait_retrace();
    effects::scroll_step(disk.scroller, m.frame_buffer());
    effects::stars_step(disk.stars, m.frame_buffer());
    disk.last_scancode = m.read_scancode();
    if (disk.last_scancode == platform::kScanEsc) return;
    if (disk.last_scancode >= kScanFirstTune && disk.last_scancode <= kScanLastTune)
      switch_tune(disk, tune_file(disk.last_scancode - kScanFirstTune));
  }
}

[[noreturn]] void leave_to_end_screen(platform::Machine& machine) {
  machine.flush_keyboard();
  text_mode(machine);
  machine.print_text(assets::exit_line_feed.data());
  show_end_screen(machine);
  exit_with(machine, 0);
}

[[noreturn]] void shutdown(MusicDisk& disk) {
  disk.machine.set_irq_mask(kMaskAllOpen);
  effects::fade_out(disk.machine, disk.palette);  // the tune plays on during the fade
  stop_tune(disk);
  disk.machine.gp_free_module();
  leave_to_end_screen(disk.machine);
}

}  // namespace

void run_main(MusicDisk& disk) {
  platform::Machine& m = disk.machine;
  m.shrink_memory();
  select_sound_card(disk);
  m.set_video_mode(platform::kModeGraphics);
  effects::stars_init(disk.stars);
  effects::show_title(m, disk.palette);
  effects::show_menu_picture(m, disk.palette);
  effects::scroll_reset(disk.scroller);
  if (!m.gp_load_module(tune_file(0))) load_error_exit(m);
  start_tune(disk);
  m.set_irq_mask(kMaskPolling);
  frame_loop(disk);
  shutdown(disk);
}

void switch_tune(MusicDisk& disk, const char* name) {
  platform::Machine& m = disk.machine;
  m.set_irq_mask(kMaskAllOpen);
  stop_tune(disk);
  m.gp_free_module();
  if (!m.gp_load_module(name)) load_error_exit(m);  // the old tune is not resumed
  // Keystrokes the BIOS took while the line was open must not reach DOS later.
  m.flush_keyboard();
  start_tune(disk);
  m.set_irq_mask(kMaskPolling);
}

// No flush here: what the BIOS collected before the error reaches DOS.
void load_error_exit(platform::Machine& machine) {
  text_mode(machine);
  machine.print_text(assets::load_error_message.data());
  exit_with(machine, 36);
}

void show_end_screen(platform::Display& display) {
  std::memcpy(display.text_buffer().data(), assets::end_screen.data(), assets::end_screen.size());
}

// The window was closed outside the frame loop (inside it a close reads as
// Esc): end as after Esc, without the fade.
void close_window_exit(MusicDisk& disk) {
  if (disk.tune_started) stop_tune(disk);
  disk.machine.gp_free_module();
  leave_to_end_screen(disk.machine);
}

int run_music_disk(platform::Machine& machine) {
  MusicDisk disk(machine);
  try {
    try {
      run_main(disk);
    } catch (const platform::CloseRequested&) {
      close_window_exit(disk);
    }
  } catch (const platform::ProgramExit& exit) {
    return exit.code;
  }
}

std::vector<std::string> tune_file_names() {
  std::vector<std::string> names;
  for (std::size_t slot = 0; slot < assets::kTuneCount; ++slot) names.emplace_back(tune_file(slot));
  return names;
}

}  // namespace driver
