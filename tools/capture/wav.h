#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace capture {

// Writes 8-bit unsigned PCM (interleaved when stereo) as a RIFF WAVE file.
// Returns false, with `error` set, when the file cannot be written.
bool write_wav_u8(const std::string& path, const std::vector<std::uint8_t>& samples,
                  std::uint32_t rate, int channels, std::string& error);

}  // namespace capture
