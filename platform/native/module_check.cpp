#include "platform/native/module_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace platform::native {

namespace {

constexpr std::size_t kSignatureAt = 1080;
constexpr std::size_t kOldHeaderBytes = 600;  // 15 samples, no signature
constexpr std::size_t kOldLengthAt = 470;
constexpr std::size_t kOldOrdersAt = 472;
constexpr std::size_t kOrders = 128;
constexpr std::size_t kPatternBytes = 64 * 4 * 4;  // 64 rows of four 4-byte notes
constexpr int kMaxPatterns = 64;
constexpr int kMaxVolume = 64;

// The signatures of four-channel modules: ProTracker's, its 64-pattern
// variant, StarTrekker's and the generic one.
constexpr std::string_view kFourChannels[] = {"M.K.", "M!K!", "FLT4", "4CHN"};

bool has_channel_signature(std::string_view sig) {
  // "6CHN", "8CHN", "10CH", "32CH", "FLT8", "OCTA", "CD81": other trackers' layouts.
  bool digits_chn = sig.size() == 4 && sig[0] >= '1' && sig[0] <= '9' && sig.substr(1) == "CHN";
  bool digits_ch = sig.size() == 4 && sig[0] >= '1' && sig[0] <= '9' && sig[1] >= '0' &&
                   sig[1] <= '9' && sig.substr(2) == "CH";
  return digits_chn || digits_ch || sig == "FLT8" || sig == "OCTA" || sig == "CD81";
}

// A 15-sample module has no signature: its song length and order list must
// make sense, its volumes be in range, and its patterns fit in the file.
bool plausible_old_module(std::span<const std::uint8_t> head, std::uint64_t size) {
  if (head.size() < kOldHeaderBytes) return false;
  for (int s = 0; s < 15; ++s) {
    std::size_t at = 20 + static_cast<std::size_t>(s) * 30;
    if (head[at + 25] > kMaxVolume) return false;
  }
  int length = head[kOldLengthAt];
  if (length < 1 || length > static_cast<int>(kOrders)) return false;
  int highest = 0;
  for (std::size_t i = 0; i < kOrders; ++i) {
    int pattern = head[kOldOrdersAt + i];
    if (pattern >= kMaxPatterns) return false;
    highest = std::max(highest, pattern);
  }
  return size >= kOldHeaderBytes + static_cast<std::uint64_t>(highest + 1) * kPatternBytes;
}

}  // namespace

std::string module_doubt(std::span<const std::uint8_t> head, std::uint64_t size) {
  if (size == 0) return "it is empty";
  if (head.size() >= kSignatureAt + 4) {
    std::string_view sig(reinterpret_cast<const char*>(head.data() + kSignatureAt), 4);
    for (std::string_view four : kFourChannels)
      if (sig == four) return "";
    if (has_channel_signature(sig))
      return "its signature '" + std::string(sig) + "' is not four channels";
  }
  if (plausible_old_module(head, size)) return "";
  if (size < kOldHeaderBytes)
    return "it is too short for a module (" + std::to_string(size) + " bytes)";
  return "it has no module's layout";
}

// Why `path` (in `folder`) cannot be opened, in the words of the system.
std::string open_failure(const std::string& path, const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0)
    return errno == ENOENT ? "there is no such folder"
                           : std::string("the folder: ") + std::strerror(errno);
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "it could not be read";
}

// Why the file at `path` does not look like a four-channel module, or "".
std::string file_doubt(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";  // it was read a moment ago; nothing to say
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return "";
  }
  std::uint8_t head[kModuleHeadBytes];
  std::size_t got = 0;
  while (got < sizeof head) {
    ssize_t n = ::read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return module_doubt(std::span<const std::uint8_t>(head, got),
                      static_cast<std::uint64_t>(st.st_size));
}

}  // namespace platform::native
