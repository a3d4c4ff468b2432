#pragma once

// Reading a tune file: the kit's only contact with the operating system.

#include <atomic>
#include <memory>

#include "kit/module.h"

namespace kit {

enum class FileLoad : std::uint8_t {
  kLoaded,      // *song is whatever loaded (null only when memory ran out)
  kCannotOpen,  // missing, unreadable, or not a regular file (a FIFO, a device)
  kCancelled,   // *cancel turned true while a read was interrupted or came up short
};

// Opens `name` without blocking, takes only regular files and streams them
// through load_song(). `cancel` may be null.
FileLoad load_song_file(const char* name, const std::atomic<bool>* cancel,
                        std::unique_ptr<Song>* song);

}  // namespace kit
