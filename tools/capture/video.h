#pragma once

// The capture as a video file with its sound, through FFmpeg's libraries: one
// video frame per retrace (70 a second), every sample the kit rendered, the
// 320x200 screen shown 4:3 at 1600x1200 by repeating each pixel 5 times across
// and 6 times down. Lossless by default (FFV1 and FLAC in Matroska: decoded,
// the frames are the screenshots' colours and the sound is the WAV's samples);
// H.264 and AAC in MP4 for sharing (the sound taken to 48 kHz).
//
// The caller's thread only copies each screen and its sound into a short
// queue; one thread scales and converts the pictures and another runs the
// encoders and writes the file, the encoders with a thread per core.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/files/output_file.h"
#include "platform/machine.h"

namespace capture {

enum class VideoCodec { kLossless, kH264 };

inline constexpr int kVideoWidth = 1600;
inline constexpr int kVideoHeight = 1200;
inline constexpr int kVideoRate = platform::kRetracesPerSecond;  // one frame per retrace
inline constexpr int kKeyFrameInterval = kVideoRate;             // a key frame a second, to seek by
inline constexpr const char* kH264Preset = "veryfast";
inline constexpr const char* kH264Crf = "18";

// The cores this process may run on (its affinity mask), at least 1.
int usable_cores();

// The encoders' threads for `cores`, and for FFV1 its slices: a count the
// encoder accepts, about two a thread so that uneven slices even out.
struct EncoderThreads {
  int threads = 1;
  int slices = 0;  // FFV1 only
};
EncoderThreads encoder_threads(VideoCodec codec, int cores);

// The screen as the video shows it: bgr0, 5 x 6 times, 6-bit DAC levels to 8
// bits as in the screenshots. `out` holds kVideoHeight rows of `stride` bytes.
void expand_screen(std::span<const std::uint8_t, platform::kFrameBytes> pixels,
                   const platform::Palette& dac, std::uint8_t* out, std::ptrdiff_t stride);

class VideoEncoder {
 public:
  VideoEncoder();
  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Writes to `out` (opened by the caller, who commits it after finish() or
  // abandons it) a video stream and a sound stream of unsigned 8-bit samples
  // at `rate`, `channels` interleaved, and starts the threads. An output that
  // cannot seek (a pipe) gets a form that needs none: Matroska without its
  // index, fragmented MP4. False, with `error` set, when an encoder cannot
  // be set up or the start of the file cannot be written.
  // `cores` 0: usable_cores().
  bool open(platform::files::OutputFile& out, VideoCodec codec, std::uint32_t rate, int channels,
            std::string& error, int cores = 0);
  // One retrace: the mode 13h screen and the DAC it is shown with. Waits
  // while the queue is full. False, with the reason, once a later stage has
  // failed.
  bool add_frame(std::span<const std::uint8_t, platform::kFrameBytes> pixels,
                 const platform::Palette& dac, std::string& error);
  // The sound of that retrace, as the kit rendered it.
  bool add_sound(std::span<const std::uint8_t> samples, std::string& error);
  // Drains the queue and the encoders and writes the end of the file, all
  // of it handed to the output.
  bool finish(std::string& error);

  // Frames encoded so far.
  std::uint64_t frames() const;
  // The failure reported was memory running out (an allocation in FFmpeg
  // or in the stages), not the output.
  bool out_of_memory() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace capture
