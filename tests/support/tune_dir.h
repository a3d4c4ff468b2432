#pragma once

#include <initializer_list>
#include <string>

#include "tests/support/mod_file.h"

namespace mod_file {

// A fresh temporary directory holding the program's tune files, tezo01.dat to
// tezo05.dat, each a copy of tiny_module(), except the numbers (1 to 5) in
// `missing`; removed again with the object.
class TuneDir {
 public:
  explicit TuneDir(std::initializer_list<int> missing = {});
  ~TuneDir();
  TuneDir(const TuneDir&) = delete;
  TuneDir& operator=(const TuneDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace mod_file
