#pragma once

// How a window or a page names the tune that plays: the module's own song
// name with its file, or the file alone for a module without a name.

#include <string>

namespace platform::pc {

inline constexpr char kDiskName[] = "Stardust Memories";

// "MIDNIGHT CIRCUIT (tezo03.dat)"
inline std::string tune_label(const std::string& song_name, const std::string& file) {
  return song_name.empty() ? file : song_name + " (" + file + ")";
}

// "Stardust Memories - MIDNIGHT CIRCUIT (tezo03.dat)"; the disk's name alone
// before a tune plays.
inline std::string disk_title(const std::string& tune) {
  return tune.empty() ? std::string(kDiskName) : std::string(kDiskName) + " - " + tune;
}

}  // namespace platform::pc
