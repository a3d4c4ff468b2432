/*
 * Serializes one module and writes the same bytes under each tune name not listed as missing,
 * throwing at the first file that fails.
 */
#include "tests/support/tune_dir.h"

#include <algorithm>
#include <stdexcept>

namespace mod_file {

TuneDir::TuneDir(std::initializer_list<int> missing) {
  const std::vector<std::uint8_t> bytes = serialize(tiny_module());
  for (int n = 1; n <= 5; ++n) {
    if (std::find(missing.begin(), missing.end(), n) != missing.end()) continue;
    if (!write_file(dir_.file("tezo0" + std::to_string(n) + ".dat"), bytes))
      throw std::runtime_error("cannot write the tunes into " + path());
  }
}

}  // namespace mod_file
