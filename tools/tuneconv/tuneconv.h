#pragma once

// tuneconv: a tune's text source (instrument recipes and a score in an MML
// dialect, see music/README.md) to a four-channel ProTracker "M.K." module.

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tuneconv {

// A fault in the source, at a line of it (1-based).
struct SourceError : std::runtime_error {
  SourceError(int line_, const std::string& message) : std::runtime_error(message), line(line_) {}
  int line;
};

// One instrument as written: its name and its key=value settings.
struct Recipe {
  std::string name;
  int line = 0;
  std::map<std::string, std::string> keys;
};

// A synthesised 8-bit sample with its header fields.
struct Sample {
  std::string name;
  std::vector<std::int8_t> data;  // even length
  int loop_start = 0;             // bytes
  int loop_length = 0;            // bytes; 0 for a one-shot
  int volume = 64;                // 0..64
  int finetune = 0;               // -8..7
};

// Renders a recipe; throws SourceError at the recipe's line for bad settings
// or a cost over the bound. A premix ("wave=mix") sums samples rendered
// `earlier`. Without `render`, only checks: the header and loop are filled in
// and the data is silence of the final length.
// SoundFont notes go through `gm` when given (one loaded SoundFont for
// every instrument), else through one made for the call.
class GmRenderer;
Sample synthesise(const Recipe& recipe, const std::vector<Sample>& earlier = {}, bool render = true,
                  GmRenderer* gm = nullptr);

struct Cell {
  int sample = 0;  // 1..31, 0 none
  int period = 0;  // 0 none
  int effect = 0;  // 0..15
  int param = 0;   // 0..255
  bool operator==(const Cell&) const = default;
};

using Pattern = std::array<std::array<Cell, 4>, 64>;

struct Module {
  std::string title;
  std::vector<Sample> samples;
  std::vector<Pattern> patterns;
  std::vector<int> orders;
  int speed = 6;
  int bpm = 125;
};

// Parses and sequences a whole source; throws SourceError.
Module compile(const std::string& text);

// The module's bytes, ready to be written as they are.
std::vector<std::uint8_t> write_mod(const Module& module);

// Playing time before the song comes back to its first position, in seconds,
// at the kit's output rate (ticks of rate * 2.5 / BPM samples, truncated).
double song_seconds(const Module& module, int rate = 24350);

// The whole conversion: bytes, or "file:line: message" in `error`.
struct Result {
  std::vector<std::uint8_t> bytes;
  Module module;
  std::string error;
  bool ok() const { return error.empty(); }
};
Result convert(const std::string& text, const std::string& file_name);

// ProTracker's finetune-0 period of a note, octave 1..3 and semitone 0..11.
int note_period(int octave, int semitone);

}  // namespace tuneconv
