#pragma once

// One note of a General MIDI SoundFont, rendered by FluidSynth: the only
// part of tuneconv that knows the library.

#include <string>
#include <vector>

namespace tuneconv {

struct GmNote {
  int bank = 0;
  int program = 0;    // 0-based, as General MIDI lists them
  bool drum = false;  // the percussion channel (10), bank 128
  int key = 60;       // MIDI key
  int velocity = 100;
  double hold = 1;      // seconds before the note-off
  double length = 1;    // seconds rendered in all
  double rate = 44100;  // output frames per second
};

// A FluidSynth with the SoundFont loaded, kept for the notes of one
// conversion (loading and decoding a preset's samples is the slow part).
class GmRenderer {
 public:
  GmRenderer();
  ~GmRenderer();
  GmRenderer(const GmRenderer&) = delete;
  GmRenderer& operator=(const GmRenderer&) = delete;
  // The note, mono, dry (no reverb or chorus), or an empty vector and the
  // reason in `error`. The same request gives the same values every time:
  // the synthesiser is reset before each note.
  std::vector<double> render(const GmNote& note, std::string& error);

 private:
  struct State;
  State* state_;
};

// The SoundFont the build found.
const char* soundfont_path();

}  // namespace tuneconv
