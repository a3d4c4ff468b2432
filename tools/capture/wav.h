#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace capture {

// 8-bit unsigned PCM (interleaved when stereo) written to a RIFF WAVE file as
// it comes: the header's sizes are filled in by finish(), so the sound never
// has to be held in memory.
class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // Creates the file. False, with `error` set, when it cannot be created.
  bool open(const std::string& path, std::string& error);
  void write(std::span<const std::uint8_t> samples);
  // Writes the header for `rate` and `channels` and closes the file. False,
  // with `error` set, when anything could not be written.
  bool finish(std::uint32_t rate, int channels, std::string& error);
  // Closes and deletes the file (nothing worth keeping was written).
  void discard();

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  std::uint64_t bytes_ = 0;
  bool failed_ = false;
};

// The whole file at once. Returns false, with `error` set, when the file
// cannot be written.
bool write_wav_u8(const std::string& path, const std::vector<std::uint8_t>& samples,
                  std::uint32_t rate, int channels, std::string& error);

}  // namespace capture
