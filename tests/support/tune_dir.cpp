#include "tests/support/tune_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace mod_file {

TuneDir::TuneDir(std::initializer_list<int> missing) {
  std::string pattern = std::filesystem::temp_directory_path() / "musicdisk-tunes-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  const std::vector<std::uint8_t> bytes = serialize(tiny_module());
  for (int n = 1; n <= 5; ++n) {
    if (std::find(missing.begin(), missing.end(), n) != missing.end()) continue;
    if (!write_file(path_ + "/tezo0" + std::to_string(n) + ".dat", bytes))
      throw std::runtime_error("cannot write the tunes into " + path_);
  }
}

TuneDir::~TuneDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace mod_file
