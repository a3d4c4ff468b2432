#pragma once

// The ProTracker 2 replay routine: one call of tick() per tick, driving the
// four voices through their registers (period, volume, latched sample start
// and length) the way ProTracker drives the Amiga's audio chip.

#include <array>
#include <cstdint>

#include "kit/mixer.h"
#include "kit/module.h"

namespace kit {

using Voices = std::array<Voice, kChannels>;

class Replayer {
 public:
  // Channel state, as ProTracker keeps it. Offsets count bytes into the data
  // of sample slot `smp`; lengths count words.
  struct Channel {
    std::uint16_t note = 0;  // its period, 0 = none
    std::uint8_t cmd = 0;    // effect 0..15
    std::uint8_t param = 0;
    std::uint16_t period = 0;  // 16 bits wide: slides can wrap it, as in ProTracker
    std::uint8_t finetune = 0;
    std::uint8_t volume = 0;
    int smp = -1;  // sample slot loaded by the last sample number
    std::uint32_t start = 0;
    std::uint16_t length = 0;
    std::uint32_t loop_start = 0;
    std::uint16_t replen = 0;
    bool dma_pending = false;
    // A lone number of a one-shot on a voice going round a loop: the one-shot
    // is latched whole (kWanted, at the row's latch), then held until the
    // voice has taken it (kQueued).
    enum class Swap : std::uint8_t { kNone, kWanted, kQueued };
    Swap swap = Swap::kNone;
    std::uint16_t wanted_period = 0;
    bool porta_up = false;  // tone portamento towards a smaller period
    std::uint8_t porta_speed = 0;
    std::uint8_t gliss = 0;
    std::uint8_t vib_cmd = 0;
    std::uint8_t vib_pos = 0;
    std::uint8_t trem_cmd = 0;
    std::uint8_t trem_pos = 0;
    std::uint8_t wave_control = 0;
    std::uint8_t sample_offset = 0;
    std::uint8_t loop_row = 0;
    std::uint8_t loop_count = 0;
    std::uint8_t funk_speed = 0;
    std::uint8_t funk_counter = 0;
    std::uint32_t funk_pos = 0;  // byte offset of the last inverted byte
  };

  // Rewinds to position 0, row 0, speed 6, 125 BPM with all channels clear.
  // `song` may be null (nothing plays).
  void reset(Song* song);
  // Runs one tick. Does nothing once the song has stopped (F00).
  void tick(Voices& voices);

  int speed() const { return speed_; }
  int bpm() const { return bpm_; }
  bool stopped() const { return stopped_; }
  // The row the last tick played.
  int played_position() const { return played_pos_; }
  int played_pattern() const { return played_pattern_; }
  int played_row() const { return played_row_; }
  int played_tick() const { return played_tick_; }
  const Channel& channel(int c) const { return ch_[c]; }

 private:
  void new_row(Voices& voices);
  void play_voice(Channel& ch, Voice& v, const std::uint8_t* cell);
  void load_sample(Channel& ch, int slot);
  void set_period_and_trigger(Channel& ch, Voice& v);
  void tick0_effects(Channel& ch, Voice& v);
  void tick_effects(Channel& ch, Voice& v);
  void extended(Channel& ch, Voice& v);
  void next_position();
  void silence(Voices& voices);

  void arpeggio(Channel& ch, Voice& v);
  void slide_up(Channel& ch, Voice& v, int amount);
  void slide_down(Channel& ch, Voice& v, int amount);
  void set_tone_porta(Channel& ch);
  void tone_porta(Channel& ch, Voice& v);
  void vibrato(Channel& ch, Voice& v);
  void tremolo(Channel& ch, Voice& v);
  void volume_slide(Channel& ch);
  void sample_offset(Channel& ch);
  void set_speed(Channel& ch);
  void retrigger(Channel& ch, Voice& v);
  void update_funk(Channel& ch);

  // Pointer and byte count for `words` words at `offset` in slot `smp`,
  // clamped to the sample's data.
  void regs(const Channel& ch, std::uint32_t offset, std::uint32_t words, const std::int8_t** data,
            std::uint32_t* bytes) const;
  void latch(const Channel& ch, Voice& v, std::uint32_t offset, std::uint32_t words) const;
  void latch_row_end(Channel& ch, Voice& v) const;

  Song* song_ = nullptr;
  std::array<Channel, kChannels> ch_{};
  int speed_ = 6;
  int bpm_ = 125;
  int pending_bpm_ = 0;
  int counter_ = 0;
  int row_ = 0;
  int position_ = 0;
  int pattern_ = 0;
  int break_row_ = 0;
  bool jump_ = false;       // Bxx/Dxx: go to the next position
  bool loop_jump_ = false;  // E6x: go to the loop row
  int delay_ = 0;           // EEx requested
  int delay_running_ = 0;   // repetitions left
  bool stopped_ = false;
  int played_pos_ = 0;
  int played_pattern_ = 0;
  int played_row_ = 0;
  int played_tick_ = 0;
};

}  // namespace kit
