#pragma once

// Whether a tune file looks like a four-channel module. The player plays
// whatever it is given (silence, for most files that are not modules); this
// is what lets the machine tell the user why nothing is heard.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform::native {

// The bytes needed: the 31-sample header up to its signature.
inline constexpr std::size_t kModuleHeadBytes = 1084;

// "" when `head` (the file's first bytes, up to kModuleHeadBytes) of a file of
// `size` bytes looks like a four-channel module, with 31 samples and a
// signature or with 15 samples and a plausible header; otherwise why not, as
// a short phrase ("it is empty").
std::string module_doubt(std::span<const std::uint8_t> head, std::uint64_t size);

// Why the tune file `path` (in `folder`) cannot be opened, in the words of the
// system.
std::string open_failure(const std::string& path, const std::string& folder);

// Why the file at `path` does not look like a four-channel module, or "": it
// reads the file's head again.
std::string file_doubt(const std::string& path);

}  // namespace platform::native
