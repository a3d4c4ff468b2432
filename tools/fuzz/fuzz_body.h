#pragma once

// One fuzzing input: any byte string must load from memory and play on one of
// the program's three devices without a fault. Aborts when the kit breaks one
// of a sound player's promises. Called by the libFuzzer target and by the
// regression test, which replays every input that ever found a fault.

#include <cstddef>
#include <cstdint>

namespace fuzz {

void run_one(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
