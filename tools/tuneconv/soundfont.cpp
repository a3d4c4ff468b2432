// FluidSynth, set up for one dry note at a time: reset before each note, so
// that no state carries from one instrument to the next, and single
// threaded, so that the result is the same on every run.
#include "tools/tuneconv/soundfont.h"

#include <fluidsynth.h>

#include <algorithm>
#include <memory>

namespace tuneconv {

namespace {

// FluidSynth's own messages would interleave with ours; its failures are
// reported through the return values instead.
void quiet(int, const char*, void*) {}

}  // namespace

const char* soundfont_path() {
  return MUSICDISK_SOUNDFONT;
}

struct GmRenderer::State {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  int sfont = -1;
  double rate = 0;
  std::string error;
  void close() {
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
    synth = nullptr;
    settings = nullptr;
  }
  // A synthesiser at `r` frames per second with the SoundFont loaded; kept
  // while the rate stays the same.
  bool open(double r) {
    if (synth && r == rate) return true;
    close();
    rate = r;
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, quiet, nullptr);
    settings = new_fluid_settings();
    if (!settings) return fail("FluidSynth could not start");
    fluid_settings_setnum(settings, "synth.sample-rate", r);
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_settings_setint(settings, "synth.cpu-cores", 1);
    fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
    fluid_settings_setnum(settings, "synth.gain", 1.0);
    synth = new_fluid_synth(settings);
    if (!synth) return fail("FluidSynth could not start");
    sfont = fluid_synth_sfload(synth, soundfont_path(), 1);
    if (sfont == FLUID_FAILED)
      return fail(std::string("the SoundFont ") + soundfont_path() + " cannot be loaded");
    return true;
  }
  bool fail(const std::string& why) {
    close();
    error = why;
    return false;
  }
};

GmRenderer::GmRenderer() : state_(new State) {}
GmRenderer::~GmRenderer() {
  state_->close();
  delete state_;
}

std::vector<double> GmRenderer::render(const GmNote& note, std::string& error) {
  if (!state_->open(note.rate)) {
    error = state_->error;
    return {};
  }
  fluid_synth_t* synth = state_->synth;
  fluid_synth_system_reset(synth);
  int sfont = state_->sfont;
  int chan = note.drum ? 9 : 0;
  fluid_synth_set_interp_method(synth, chan, FLUID_INTERP_HIGHEST);
  if (fluid_synth_program_select(synth, chan, sfont, note.drum ? 128 : note.bank, note.program) !=
      FLUID_OK) {
    error = "the SoundFont has no " + std::string(note.drum ? "drum kit" : "preset") + " at bank " +
            std::to_string(note.drum ? 128 : note.bank) + " program " +
            std::to_string(note.program);
    return {};
  }
  if (fluid_synth_noteon(synth, chan, note.key, note.velocity) != FLUID_OK) {
    error = "the SoundFont does not play key " + std::to_string(note.key);
    return {};
  }
  // Whole blocks of FluidSynth's 64 frames, so that nothing of this note is
  // left in its buffer for the next one.
  auto blocks = [](double frames) { return (static_cast<int>(frames) + 63) / 64 * 64; };
  const int total = blocks(note.length * note.rate);
  const int held = std::min(total, blocks(note.hold * note.rate));
  std::vector<float> left(total), right(total);
  fluid_synth_write_float(synth, held, left.data(), 0, 1, right.data(), 0, 1);
  fluid_synth_noteoff(synth, chan, note.key);
  if (total > held)
    fluid_synth_write_float(synth, total - held, left.data() + held, 0, 1, right.data() + held, 0,
                            1);
  // Silence the note and let the synthesiser run until it is quiet, so the
  // next note starts from the same state as the first one did.
  fluid_synth_all_sounds_off(synth, chan);
  std::vector<float> l(64), r(64);
  for (int b = 0; b < 4096; ++b) {
    fluid_synth_write_float(synth, 64, l.data(), 0, 1, r.data(), 0, 1);
    if (fluid_synth_get_active_voice_count(synth) == 0 &&
        std::all_of(l.begin(), l.end(), [](float x) { return x == 0; }))
      break;
  }
  std::vector<double> out(total);
  for (int i = 0; i < total; ++i) out[i] = 0.5 * (static_cast<double>(left[i]) + right[i]);
  return out;
}

}  // namespace tuneconv
