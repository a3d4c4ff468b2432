/*
 * Gives tests scratch directories and reads whole files back. TempDir makes its directory when
 * constructed, writes files below it and deletes it all when destroyed; the readers take any path
 * and keep no state.
 */
#include "tests/support/files.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test_support {

TempDir::TempDir(const std::string& prefix) {
  // mkdtemp() replaces the six X in place, so it needs a string it may change, which then holds
  // the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a directory like " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken its own permissions away (an unreadable file).
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, std::span<const std::uint8_t> bytes) const {
  std::string path = file(name);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes may fail only on their way out, so flush before testing; a failed open is
  // caught here as well.
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string tecnoballz_dir() {
  const std::string dir = MUSICDISK_TECNOBALLZ_DIR;
  std::error_code ec;
  // One tune stands for the whole set, and an error while looking counts as absent.
  return std::filesystem::exists(dir + "/tecnoballz.mod", ec) ? dir : std::string();
}

std::string no_tecnoballz_message() {
  return std::string("the tecnoballz tunes are not in ") + MUSICDISK_TECNOBALLZ_DIR +
         " (the fetch_tunes test could not fetch them)";
}

}  // namespace test_support
