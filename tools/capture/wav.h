#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/output_file.h"

namespace capture {

// 8-bit unsigned PCM (interleaved when stereo) written to a RIFF WAVE file as
// it comes, so the sound never has to be held in memory. A file (or a
// seekable device) gets its header's sizes at the end, and only a complete
// file takes the output's name; a pipe gets a header whose sizes say "to the
// end of the stream", as players of streamed WAV expect.
class WavWriter {
 public:
  // Opens the output. False, with error() set, when it cannot be written.
  bool open(const std::string& path);
  // The sound's format, known once a card is chosen: writes the header
  // (sizes to come). False, with error(), when it could not be written.
  bool begin(std::uint32_t rate, int channels);
  // False, with error(), from the first failure on: a write that failed, or
  // sound past what a WAV file's 32-bit sizes can hold.
  bool write(std::span<const std::uint8_t> samples);
  // Pads the data to an even length, fills in the header and gives the file
  // its name. False, with error(), when anything could not be written (the
  // output is then abandoned).
  bool finish();
  // Nothing worth keeping was written: our temporary file goes, and a device
  // stays as it is.
  void discard() { out_.abandon(); }

  const std::string& error() const { return error_; }
  std::uint64_t data_bytes() const { return bytes_; }

 private:
  // Records the first failure: `why` in this file's words, or the output's own error.
  bool fail(std::string_view why = {});
  platform::files::OutputFile out_;
  std::string error_;
  std::uint32_t rate_ = 0;
  int channels_ = 1;
  std::uint64_t bytes_ = 0;
  bool begun_ = false;
  bool failed_ = false;
};

// The whole file at once. Returns false, with `error` set, when the file
// cannot be written.
bool write_wav_u8(const std::string& path, const std::vector<std::uint8_t>& samples,
                  std::uint32_t rate, int channels, std::string& error);

}  // namespace capture
