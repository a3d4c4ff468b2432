#pragma once

// Files for the tests of every subsystem: scratch directories, reading what a
// program wrote, and where the build put the real-world tunes.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace test_support {

// A fresh directory under the system's temporary folder, unique even when
// ctest runs cases in parallel, removed with its contents with the object.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "musicdisk");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `bytes` to `name` in the directory and returns its path; throws
  // when it cannot.
  std::string write(const std::string& name, std::span<const std::uint8_t> bytes) const;

 private:
  std::string path_;
};

// The whole file; empty when it cannot be read.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);

// Little-endian words at `at` (WAV headers).
inline std::uint16_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
inline std::uint32_t le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The folder of MOD files from Debian's tecnoballz-data that the fetch_tunes
// test puts into the build tree; empty when they are not there (fetching was
// impossible), and the tests that need them then skip, saying so.
std::string tecnoballz_dir();
// The message such a test skips with.
std::string no_tecnoballz_message();

}  // namespace test_support
