#pragma once

// Replayer plus mixer for one song: runs the ticks at exact sample positions
// inside render(), whatever the size of the buffer asked for, and converts
// the mix into the chosen card's 8-bit format.

#include <array>
#include <cstddef>
#include <cstdint>

#include "kit/mixer.h"
#include "kit/module.h"
#include "kit/replayer.h"

namespace kit {

enum class OutputKind : std::uint8_t {
  kMono,     // Sound Blaster, one DAC: all four channels on one output
  kStereo,   // Sound Blaster Pro, stereo DACs: channels 1, 4 left and 2, 3 right
  kSpeaker,  // PC speaker: mono, quantised to the pulse widths it can make
};

struct OutputFormat {
  OutputKind kind = OutputKind::kMono;
  std::uint32_t rate = 24350;
  // Speaker only: distinct output levels (one per timer count).
  int speaker_levels = 49;
  int channels() const { return kind == OutputKind::kStereo ? 2 : 1; }
};

// Samples per tick at a tempo, truncated (rate * 2.5 / BPM).
std::uint32_t samples_per_tick(std::uint32_t rate, int bpm);

// Maps an unsigned 8-bit mono sample onto one of `levels` evenly spaced
// levels and back onto 0..255. 0x80 stays 0x80 when levels is odd.
std::uint8_t quantise_speaker(std::uint8_t value, int levels);

struct TickView;  // player_view.h

class Player {
 public:
  Player() { configure(OutputFormat{}); }
  void configure(const OutputFormat& format);
  const OutputFormat& format() const { return format_; }
  // Plays `song` from its start (null: silence). Resets all player state.
  void start(Song* song);
  // `frames` frames, interleaved when stereo. Never allocates.
  void render(std::uint8_t* out, std::size_t frames);

  const Replayer& replayer() const { return replayer_; }
  const Voices& voices() const { return voices_; }
  // Output samples of the tick that runs now.
  std::uint32_t tick_length() const { return tick_length_; }

 private:
  // Longest stretch mixed in one go (a tick at 125 BPM is 487 samples).
  static constexpr std::size_t kChunk = 1024;
  void mix(std::uint8_t* out, std::size_t frames);
  void begin_tick_if_due();
  // The tick-by-tick view for tests and tools steps the player itself.
  friend TickView step_tick(Player& player);

  OutputFormat format_;
  Replayer replayer_;
  Voices voices_{};
  std::uint32_t tick_left_ = 0;
  std::uint32_t tick_length_ = 0;
  std::array<std::uint8_t, 256> speaker_{};  // mono output byte -> speaker level
  // Sums of the voices' samples times volume: left (or mono), right.
  std::array<std::array<std::int16_t, kChunk>, 2> acc_{};
};

}  // namespace kit
