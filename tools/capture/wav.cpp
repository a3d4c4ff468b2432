#include "tools/capture/wav.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace capture {

namespace {
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
}  // namespace

bool write_wav_u8(const std::string& path, const std::vector<std::uint8_t>& samples,
                  std::uint32_t rate, int channels, std::string& error) {
  std::vector<std::uint8_t> h;
  auto data_bytes = static_cast<std::uint32_t>(samples.size());
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  put32(h, 36 + data_bytes);
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(h, 16);
  put16(h, 1);  // PCM
  put16(h, static_cast<std::uint16_t>(channels));
  put32(h, rate);
  put32(h, rate * static_cast<std::uint32_t>(channels));
  put16(h, static_cast<std::uint16_t>(channels));
  put16(h, 8);
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  put32(h, data_bytes);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size() &&
            std::fwrite(samples.data(), 1, samples.size(), f) == samples.size();
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) error = path + ": write failed";
  return ok;
}

}  // namespace capture
