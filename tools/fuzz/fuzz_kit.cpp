// libFuzzer target: the kit's loader and player, fed from memory.
#include <cstddef>
#include <cstdint>

#include "tools/fuzz/fuzz_body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_one(data, size);
  return 0;
}
