#pragma once

// Reading a tune file: the kit's only contact with the operating system.

#include <atomic>
#include <memory>

#include "kit/module.h"

namespace kit {

// Opens `name` without blocking, takes only regular files and streams them
// through load_song(), saying in `report` what it found or why it failed (a
// read error fails the load; the end of the file does not). `cancel` may be
// null. Null when the load failed.
std::unique_ptr<Song> load_song_file(const char* name, const std::atomic<bool>* cancel,
                                     LoadReport& report);

}  // namespace kit
