#pragma once

#include <initializer_list>
#include <string>

#include "tests/support/files.h"
#include "tests/support/mod_file.h"

namespace mod_file {

// A fresh temporary directory holding the program's tune files, tezo01.dat to
// tezo05.dat, each a copy of tiny_module(), except the numbers (1 to 5) in
// `missing`; removed again with the object.
class TuneDir {
 public:
  explicit TuneDir(std::initializer_list<int> missing = {});
  const std::string& path() const { return dir_.path(); }

 private:
  test_support::TempDir dir_{"musicdisk-tunes"};
};

}  // namespace mod_file
