#pragma once

// Writing a program's outputs without harming what is not ours. A regular
// file (new, or one that is there already) is written under a temporary name
// beside it and renamed over it only when complete, so it is either whole or
// as it was. Anything else named as an output (a device, a FIFO, a terminal)
// is written in place and never removed or replaced. A symbolic link is
// followed: the file it names is written, and the link stays.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform::files {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // abandons an output that was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False, with error() set, when `path` cannot be written (a folder, a
  // missing or read-only folder, ...).
  bool open(const std::string& path);
  bool is_open() const { return fd_ >= 0; }

  // Writes all of `bytes`; false (and every later call false) after the first
  // failure, whose reason error() keeps.
  bool write(const void* bytes, std::size_t size);
  bool write(std::string_view text) { return write(text.data(), text.size()); }
  // Moves the write position, for formats whose header is filled in last.
  // False where the output cannot seek (a FIFO, a terminal).
  bool seek(long long offset);
  bool seekable() const { return seekable_; }

  // Closes and, for a regular file, renames it into place. False with error()
  // when anything written did not reach the file; the output is then
  // abandoned.
  bool commit();
  // Removes the temporary file if there is one; an output written in place is
  // left as it is (it was never ours to remove).
  void abandon();

  // "cannot write PATH: reason" for the first failure, with the path's
  // control characters escaped.
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  // True when the output is written in place (not a regular file).
  bool in_place() const { return in_place_; }
  int fd() const { return fd_; }

 private:
  bool fail(int err);

  std::string path_;    // as given
  std::string target_;  // the regular file the rename lands on
  std::string temp_;    // our temporary name, while it exists
  std::string error_;
  int fd_ = -1;
  bool in_place_ = false;
  bool seekable_ = false;
  bool failed_ = false;
};

// Whether two paths name the same file: both exist and are one inode, or
// neither needs to exist and they resolve to the same name.
bool same_file(const std::string& a, const std::string& b);

// The text with control characters (and DEL, and bytes that are not valid
// UTF-8) written as \xNN, so a file name or an argument in a message cannot
// drive the terminal.
std::string printable(std::string_view text);

// Ignores SIGXFSZ, so that a write past the file size limit fails with EFBIG
// and is reported instead of ending the program.
void report_file_size_limit();

}  // namespace platform::files
