#include "platform/native/sdl/audio_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/native/frame_clock.h"

namespace platform::native::sdl {

namespace {
// A power of two: SDL 2.26 overruns its buffer when it may change the sample
// count and gets one that is not. 256 frames at 24 kHz is about 10 ms, so a new
// tune is heard at once.
constexpr Uint16 kCallbackFrames = 256;

// Sound libraries (ALSA above all) print their failures straight to stderr,
// which on a terminal would scribble over the sound card screen. While a
// device is opened they write to /dev/null; SDL_GetError still tells us why.
class QuietTerminalStderr {
 public:
  QuietTerminalStderr() {
    if (!isatty(STDERR_FILENO)) return;
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) restore();
    if (null >= 0) close(null);
  }
  ~QuietTerminalStderr() { restore(); }
  QuietTerminalStderr(const QuietTerminalStderr&) = delete;
  QuietTerminalStderr& operator=(const QuietTerminalStderr&) = delete;

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
};

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::open(kit::Kit& kit, Timing& timing, std::string& error) {
  QuietTerminalStderr quiet;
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
