#pragma once

// The sound card: an SDL audio device in the kit's own format (unsigned 8-bit,
// mono or stereo, at the kit's mixing rate); SDL converts to what the device
// plays. Its callback asks the kit for samples.

#include <SDL.h>

#include <memory>
#include <string>

#include "kit/kit.h"
#include "platform/native/timing.h"

namespace platform::native::sdl {

class AudioOutput {
 public:
  // Opens and starts the default device; nullptr, with the reason in `error`,
  // when there is none.
  static std::unique_ptr<AudioOutput> open(kit::Kit& kit, Timing& timing, std::string& error);
  // Stops the callback (SDL waits for a running one to return) and closes the device.
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

 private:
  AudioOutput(kit::Kit& kit, Timing& timing) : kit_(kit), timing_(timing) {}
  static void callback(void* self, Uint8* stream, int length);

  kit::Kit& kit_;
  Timing& timing_;
  int channels_ = 1;
  SDL_AudioDeviceID device_ = 0;
};

}  // namespace platform::native::sdl
