// The check that tells a tune file that is not a four-channel module, which
// the player would play as silence without a word.

#include "platform/native/module_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/mod_file.h"

namespace {

// Builds module files in memory, some sound and some damaged in one respect, and compares the
// reason that module_doubt gives for each with the expected sentence. An empty reason means that
// the file passes.
TEST(ModuleCheck, FilesThatAreNotFourChannelModulesAreNamedSo) {
  // Hands over at most kModuleHeadBytes from the start, but the size of the whole file, so the
  // check can tell a cut file from its size alone. The min keeps the span inside files shorter
  // than a head.
  auto doubt = [](const std::vector<std::uint8_t>& bytes) {
    std::size_t head = std::min(bytes.size(), platform::native::kModuleHeadBytes);
    return platform::native::module_doubt(std::span(bytes.data(), head), bytes.size());
  };
  mod_file::Module eight = mod_file::good_module();
  eight.tag = "8CHN";
  mod_file::Module no_tag = mod_file::good_module();
  no_tag.tag = "ABCD";
  std::vector<std::uint8_t> old = mod_file::serialize(mod_file::good_fifteen_sample_module());
  std::vector<std::uint8_t> old_loud = old;
  old_loud[20 + 22 + 3] = 65;  // the first sample's volume, past 64
  // A 15-sample header takes 600 bytes and one pattern 1024, so 1000 bytes keep the header whole
  // while the pattern it names runs past the end.
  std::vector<std::uint8_t> old_cut(old.begin(), old.begin() + 1000);  // its pattern cut short
  std::vector<std::uint8_t> text(3000, 'x');
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string doubt;
  };
  const Case cases[] = {
      {"31 samples, M.K.", mod_file::serialize(mod_file::good_module()), ""},
      {"15 samples", old, ""},
      {"empty", {}, "it is empty"},
      {"short", std::vector<std::uint8_t>(100, 0), "it is too short for a module (100 bytes)"},
      {"eight channels", mod_file::serialize(eight), "its signature '8CHN' is not four channels"},
      {"unknown signature", mod_file::serialize(no_tag), "it has no module's layout"},
      {"15 samples, a volume past 64", old_loud, "it has no module's layout"},
      {"15 samples, patterns past the end", old_cut, "it has no module's layout"},
      {"text", text, "it has no module's layout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(doubt(c.bytes), c.doubt);
  }
}

}  // namespace
