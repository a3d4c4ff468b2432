#include "platform/native/sdl/audio_output.h"

#include "platform/native/frame_clock.h"
#include "platform/native/quiet_stderr.h"

namespace platform::native::sdl {

namespace {
// A power of two: SDL 2.26 overruns its buffer when it may change the sample
// count and gets one that is not. 256 frames at 24 kHz is about 10 ms, so a new
// tune is heard at once.
constexpr Uint16 kCallbackFrames = 256;

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::open(kit::Kit& kit, Timing& timing, std::string& error) {
  QuietStderr quiet;  // ALSA explains a missing card at length
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  std::unique_ptr<AudioOutput> out(new AudioOutput(kit, timing));
  out->channels_ = kit.channels();
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(kit.sample_rate());
  want.format = AUDIO_U8;
  want.channels = static_cast<Uint8>(kit.channels());
  want.samples = kCallbackFrames;
  want.callback = &AudioOutput::callback;
  want.userdata = out.get();
  SDL_AudioSpec have{};
  // No changes allowed: the callback always gets the kit's format and SDL
  // resamples and converts for the device.
  out->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (out->device_ == 0) {
    error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  SDL_PauseAudioDevice(out->device_, 0);
  return out;
}

AudioOutput::~AudioOutput() {
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::callback(void* self, Uint8* stream, int length) {
  auto* out = static_cast<AudioOutput*>(self);
  auto frames = static_cast<std::size_t>(length / out->channels_);
  out->kit_.render(stream, frames);
  if (out->timing_.enabled()) {
    out->timing_.rendered(stream, static_cast<std::size_t>(length), monotonic_ns());
  }
}

}  // namespace platform::native::sdl
