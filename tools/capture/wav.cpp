#include "tools/capture/wav.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

namespace capture {

namespace {

constexpr std::size_t kHeaderBytes = 44;

void put32(std::uint8_t* b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::uint8_t* b, std::uint16_t v) {
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
}

std::array<std::uint8_t, kHeaderBytes> header(std::uint32_t data_bytes, std::uint32_t rate,
                                              int channels) {
  std::array<std::uint8_t, kHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  put32(&h[4], 36 + data_bytes);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  put32(&h[16], 16);
  put16(&h[20], 1);  // PCM
  put16(&h[22], static_cast<std::uint16_t>(channels));
  put32(&h[24], rate);
  put32(&h[28], rate * static_cast<std::uint32_t>(channels));
  put16(&h[32], static_cast<std::uint16_t>(channels));
  put16(&h[34], 8);
  std::memcpy(&h[36], "data", 4);
  put32(&h[40], data_bytes);
  return h;
}

}  // namespace

WavWriter::~WavWriter() {
  if (file_) std::fclose(file_);
}

bool WavWriter::open(const std::string& path, std::string& error) {
  path_ = path;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // Room for the header, written for real by finish().
  std::array<std::uint8_t, kHeaderBytes> blank{};
  failed_ = std::fwrite(blank.data(), 1, blank.size(), file_) != blank.size();
  return true;
}

void WavWriter::write(std::span<const std::uint8_t> samples) {
  // An empty span may have no storage at all, and fwrite takes no null pointer.
  if (!file_ || samples.empty()) return;
  failed_ = failed_ || std::fwrite(samples.data(), 1, samples.size(), file_) != samples.size();
  bytes_ += samples.size();
}

bool WavWriter::finish(std::uint32_t rate, int channels, std::string& error) {
  if (!file_) {
    error = path_ + ": not open";
    return false;
  }
  // RIFF sizes are 32 bits.
  bool fits = bytes_ <= std::numeric_limits<std::uint32_t>::max() - 36;
  auto h = header(static_cast<std::uint32_t>(fits ? bytes_ : 0), rate, channels);
  bool ok = fits && !failed_ && std::fseek(file_, 0, SEEK_SET) == 0 &&
            std::fwrite(h.data(), 1, h.size(), file_) == h.size();
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok) error = path_ + (fits ? ": write failed" : ": too long for a WAV file");
  return ok;
}

void WavWriter::discard() {
  if (!file_) return;
  // Only a file of our own making goes: never a device such as /dev/null.
  struct stat st {};
  bool regular = fstat(fileno(file_), &st) == 0 && S_ISREG(st.st_mode);
  std::fclose(file_);
  file_ = nullptr;
  if (regular) std::remove(path_.c_str());
}

bool write_wav_u8(const std::string& path, const std::vector<std::uint8_t>& samples,
                  std::uint32_t rate, int channels, std::string& error) {
  WavWriter wav;
  if (!wav.open(path, error)) return false;
  wav.write(samples);
  return wav.finish(rate, channels, error);
}

}  // namespace capture
