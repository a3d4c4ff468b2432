// Every seed of the fuzzer and every input that ever found a fault, replayed
// through the fuzz target's own body (which aborts on a broken promise).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/fuzz/fuzz_body.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().filename() != "README.md") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void replay(const std::vector<fs::path>& files) {
  for (const fs::path& p : files) {
    SCOPED_TRACE(p.string());
    std::ifstream in(p, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    fuzz::run_one(bytes.data(), bytes.size());
  }
}

TEST(FuzzRegressions, SeedCorpus) {
  std::vector<fs::path> files = files_in(MUSICDISK_FUZZ_DIR "/corpus");
  ASSERT_FALSE(files.empty()) << "the seed corpus is missing";
  replay(files);
}

TEST(FuzzRegressions, InputsThatOnceFoundAFault) {
  std::vector<fs::path> files = files_in(MUSICDISK_FUZZ_DIR "/regressions");
  if (files.empty()) GTEST_SKIP() << "no input has found a fault yet (tools/fuzz/regressions)";
  replay(files);
}

}  // namespace
