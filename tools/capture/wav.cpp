#include "tools/capture/wav.h"

#include <array>
#include <cstring>
#include <limits>

namespace capture {

namespace {

constexpr std::size_t kHeaderBytes = 44;
// The largest data chunk whose RIFF size (36 bytes more, and a pad byte)
// still fits 32 bits.
constexpr std::uint64_t kMaxDataBytes = std::numeric_limits<std::uint32_t>::max() - 37;
// The sizes of a stream whose length is not known when its header goes out.
constexpr std::uint32_t kUnknownSize = std::numeric_limits<std::uint32_t>::max();

void put32(std::uint8_t* b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::uint8_t* b, std::uint16_t v) {
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
}

// `riff_bytes` counts everything after the RIFF size field, the pad byte of
// an odd data chunk included.
std::array<std::uint8_t, kHeaderBytes> header(std::uint32_t riff_bytes, std::uint32_t data_bytes,
                                              std::uint32_t rate, int channels) {
  std::array<std::uint8_t, kHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  put32(&h[4], riff_bytes);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  put32(&h[16], 16);
  put16(&h[20], 1);  // PCM
  put16(&h[22], static_cast<std::uint16_t>(channels));
  put32(&h[24], rate);
  put32(&h[28], rate * static_cast<std::uint32_t>(channels));  // one byte a sample
  put16(&h[32], static_cast<std::uint16_t>(channels));         // a frame's bytes
  put16(&h[34], 8);
  std::memcpy(&h[36], "data", 4);
  put32(&h[40], data_bytes);
  return h;
}

}  // namespace

bool WavWriter::fail(std::string_view why) {
  if (!failed_) {
    failed_ = true;
    error_ = why.empty() ? out_.error()
                         : "cannot write " + platform::files::printable(out_.path()) + ": " +
                               std::string(why);
  }
  out_.abandon();
  return false;
}

bool WavWriter::open(const std::string& path) {
  error_.clear();
  failed_ = false;
  begun_ = false;
  bytes_ = 0;
  return out_.open(path) || fail();
}

bool WavWriter::begin(std::uint32_t rate, int channels) {
  if (failed_) return false;
  if (begun_) return true;
  begun_ = true;
  rate_ = rate;
  channels_ = channels;
  // A file's sizes are written for real by finish(); a pipe's never can be.
  const std::uint32_t size = out_.seekable() ? 0 : kUnknownSize;
  auto h = header(out_.seekable() ? 36 : size, size, rate, channels);
  return out_.write(h.data(), h.size()) || fail();
}

bool WavWriter::write(std::span<const std::uint8_t> samples) {
  if (failed_) return false;
  if (samples.empty()) return true;
  if (!begun_) return fail("no format yet");
  if (bytes_ + samples.size() > kMaxDataBytes && out_.seekable())
    return fail("too long for a WAV file (4 GB)");
  bytes_ += samples.size();
  return out_.write(samples.data(), samples.size()) || fail();
}

bool WavWriter::finish() {
  if (failed_) return false;
  if (!begun_) return fail("no format");
  if (out_.seekable()) {
    const bool odd = bytes_ % 2 != 0;
    if (odd && !out_.write("\0", 1)) return fail();
    auto h = header(static_cast<std::uint32_t>(36 + bytes_ + (odd ? 1 : 0)),
                    static_cast<std::uint32_t>(bytes_), rate_, channels_);
    if (!out_.seek(0) || !out_.write(h.data(), h.size())) return fail();
  }
  return out_.commit() || fail();
}

bool write_wav_u8(const std::string& path, const std::vector<std::uint8_t>& samples,
                  std::uint32_t rate, int channels, std::string& error) {
  WavWriter wav;
  bool ok = wav.open(path) && wav.begin(rate, channels) && wav.write(samples) && wav.finish();
  if (!ok) error = wav.error();
  return ok;
}

}  // namespace capture
