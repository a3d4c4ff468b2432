// The sound card selection screen.

#include <cstring>

#include "assets/screens.h"
#include "driver/music_disk.h"

namespace driver {

namespace {

struct Choice {
  std::uint8_t character;
  std::uint8_t device;
};

constexpr Choice kChoices[] = {
    {'1', kit::kDeviceSpeaker},
    {'2', kit::kDeviceSoundBlaster},
    {'3', kit::kDeviceSoundBlasterPro},
};

}  // namespace

void show_setup_screen(platform::Display& display) {
  display.set_cursor_shape(8, 0);  // start below end: no cursor
  // No mode is set: DOS left the screen in 80x25 colour text.
  std::memcpy(display.text_buffer().data(), assets::setup_screen.data(),
              assets::setup_screen.size());
}

void select_sound_card(MusicDisk& disk) {
  platform::Machine& m = disk.machine;
  show_setup_screen(m);
  // Only the character decides, so the keypad digits choose too; every other
  // keystroke, Esc included, is taken and dropped.
  while (disk.sound_choice == 0) {
    // key_waiting waits a little by itself when nothing is there: no spin.
    while (!m.key_waiting()) {
    }
    std::uint8_t character = m.read_key();
    for (const Choice& choice : kChoices)
      if (character == choice.character) {
        disk.sound_choice = choice.device;
        break;
      }
  }
  m.flush_keyboard();  // what was typed after the choice
  m.gp_settings() = kit::program_settings(disk.sound_choice);
  m.gp_select_device();
}

}  // namespace driver
