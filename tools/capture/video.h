#pragma once

// The capture as a video file with its sound, through FFmpeg's libraries: one
// video frame per retrace (70 a second), every sample the kit rendered, the
// 320x200 screen shown 4:3 at 1600x1200 by repeating each pixel 5 times across
// and 6 times down. Lossless by default (FFV1 and FLAC in Matroska: decoded,
// the frames are the screenshots' colours and the sound is the WAV's samples);
// H.264 and AAC in MP4 for sharing (the sound taken to 48 kHz).

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/machine.h"

namespace capture {

enum class VideoCodec { kLossless, kH264 };

inline constexpr int kVideoWidth = 1600;
inline constexpr int kVideoHeight = 1200;

class VideoEncoder {
 public:
  VideoEncoder();
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Creates `path` with a video stream and a sound stream of unsigned 8-bit
  // samples at `rate`, `channels` interleaved. False, with `error` set, when
  // the file or an encoder cannot be set up.
  bool open(const std::string& path, VideoCodec codec, std::uint32_t rate, int channels,
            std::string& error);
  // One retrace: the mode 13h screen and the DAC it is shown with.
  bool add_frame(std::span<const std::uint8_t, platform::kFrameBytes> pixels,
                 const platform::Palette& dac, std::string& error);
  // The sound of that retrace, as the kit rendered it.
  bool add_sound(std::span<const std::uint8_t> samples, std::string& error);
  // Drains the encoders and completes the file.
  bool finish(std::string& error);

  std::uint64_t frames() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace capture
