#pragma once

// The driver's state and routines, shared by its two source files.

#include <cstdint>

#include "effects/palette.h"
#include "effects/scroller.h"
#include "effects/starfield.h"
#include "platform/machine.h"

namespace driver {

struct MusicDisk {
  explicit MusicDisk(platform::Machine& m) : machine(m) {}

  platform::Machine& machine;
  std::uint8_t last_scancode = 0;  // the scancode sampled in the current frame
  std::uint8_t sound_choice = 0;   // the player's device number, written once
  bool tune_started = false;       // from gp_start to gp_stop: a closed window must stop it
  effects::PaletteState palette;
  effects::Scroller scroller;
  effects::Starfield stars;
};

// program.cpp
[[noreturn]] void run_main(MusicDisk& disk);
void switch_tune(MusicDisk& disk, const char* name);
[[noreturn]] void load_error_exit(platform::Machine& machine);
void show_end_screen(platform::Display& display);
[[noreturn]] void close_window_exit(MusicDisk& disk);

// setup.cpp
void select_sound_card(MusicDisk& disk);
void show_setup_screen(platform::Display& display);

}  // namespace driver
