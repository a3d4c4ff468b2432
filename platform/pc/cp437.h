#pragma once

#include <cstdint>
#include <string>

namespace platform::pc {

// Unicode code point of a CP437 character as the VGA's font draws it (the
// graphic glyphs for 1..31 and 127; NUL shows as a space).
char32_t cp437_to_unicode(std::uint8_t c);

// Appends `cp` to `out` as UTF-8.
void append_utf8(std::string& out, char32_t cp);

}  // namespace platform::pc
