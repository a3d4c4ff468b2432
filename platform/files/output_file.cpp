/*
 * Sends output bytes to a path in one of two ways, chosen in open() by what the path leads to. A
 * regular or absent file gets a hidden temporary sibling that commit() renames over the target; a
 * device, FIFO or socket is opened directly. The order is open, then write and seek, then commit;
 * the destructor and the next open abandon whatever was not committed. The first failure sets a
 * flag that write, seek and commit obey until another open clears it.
 */
#include "platform/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace platform::files {

namespace {

// A slash at index 0 needs its own case, since substr would give an empty string for a file in the
// root. "/out/a.wav" gives "/out".
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows a chain of links to the name at its end, which need not exist.
// Empty when the chain loops or cannot be read.
std::string follow_links(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    // lstat examines the link itself, where stat would follow it. A name that cannot be examined
    // is returned as well, so a dangling link yields the name to create.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // The spare byte tells a whole target from a cut one: a 10-byte link gets 11 bytes, and
    // readlink filling all 11 means the link has grown since lstat.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) return "";
    target.resize(static_cast<std::size_t>(n));
    // A relative target counts from the folder that holds the link: /a/b pointing to c/d leads to
    // /a/c/d.
    path = target.front() == '/' ? target : folder_of(path) + "/" + target;
  }
  return "";
}

}  // namespace

OutputFile::~OutputFile() {
  abandon();
}

// Later errors, such as those met while cleaning up, do not replace the first reason.
bool OutputFile::fail(int err) {
  if (!failed_) {
    failed_ = true;
    error_ = "cannot write " + printable(path_) + ": " + std::strerror(err);
  }
  return false;
}

bool OutputFile::open(const std::string& path) {
  abandon();
  path_ = path;
  error_.clear();
  failed_ = false;
  in_place_ = false;
  if (path.empty()) return fail(ENOENT);

  const std::string name = follow_links(path);
  if (name.empty()) return fail(ELOOP);
  struct stat st {};
  const bool exists = ::stat(name.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return fail(errno);
  if (exists && S_ISDIR(st.st_mode)) return fail(EISDIR);

  if (exists && !S_ISREG(st.st_mode)) {
    // A device, FIFO or socket: written where it is, never replaced.
    fd_ = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) return fail(errno);
    in_place_ = true;
    seekable_ = ::lseek(fd_, 0, SEEK_CUR) >= 0;
    return true;
  }

  // A regular file, or none yet: ours is made beside it under a name nobody
  // else uses, with the permissions the file has or would get.
  if (exists && ::access(name.c_str(), W_OK) != 0) return fail(errno);
  // rename() cannot cross file systems, so the temporary file goes in the target's own folder. For
  // /out/tune.wav and process 42 the first name tried is /out/.tune.wav.42-0.tmp.
  const std::string folder = folder_of(name);
  const std::string stem = folder + "/." + base_of(name) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = stem + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
    // O_EXCL refuses a name that exists, even as a link, so a clash moves on to the next number
    // instead of opening someone else's file.
    fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      temp_ = std::move(temp);
      break;
    }
    if (errno != EEXIST) return fail(errno);
  }
  if (fd_ < 0) return fail(EEXIST);
  // The rename puts a new inode in the old one's place, so the old permission bits are copied
  // first. The mask drops the file type bits.
  if (exists) (void)::fchmod(fd_, st.st_mode & 07777);
  target_ = name;
  seekable_ = true;
  return true;
}

bool OutputFile::write(const void* bytes, std::size_t size) {
  if (failed_) return false;
  if (fd_ < 0) return fail(EBADF);
  const auto* p = static_cast<const char*>(bytes);
  // write() may take fewer bytes than offered, so the loop offers the rest again. A zero return
  // counts as an error, since retrying it could go on forever.
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) return fail(EIO);
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool OutputFile::seek(long long offset) {
  if (failed_) return false;
  if (fd_ < 0) return fail(EBADF);
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return fail(errno);
  return true;
}

bool OutputFile::commit() {
  if (fd_ < 0) return failed_ ? false : fail(EBADF);
  const int fd = fd_;
  // Forgotten before the close, so that abandon() cannot close the same number a second time.
  fd_ = -1;
  // close() can report a delayed write error, which must be known before the rename replaces the
  // old file.
  if (::close(fd) != 0 && !failed_) fail(errno);
  if (failed_) {
    abandon();
    return false;
  }
  if (!temp_.empty()) {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      fail(errno);
      abandon();
      return false;
    }
    temp_.clear();
  }
  return true;
}

void OutputFile::abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  const bool has_a = ::stat(a.c_str(), &sa) == 0;
  const bool has_b = ::stat(b.c_str(), &sb) == 0;
  // Inode numbers repeat between devices, so both numbers must match. Hard links to one file
  // compare equal.
  if (has_a && has_b) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (has_a != has_b) return false;
  // Neither is there yet: they are one output if their names resolve alike.
  std::error_code ea, eb;
  const auto na = std::filesystem::weakly_canonical(follow_links(a), ea);
  const auto nb = std::filesystem::weakly_canonical(follow_links(b), eb);
  if (ea || eb) return a == b;
  return na == nb;
}

std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7f) {
        escape(c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // A UTF-8 sequence passes whole when it is well formed and is not one of
    // the C1 controls (U+0080 to U+009F), which terminals also obey.
    const std::size_t len = c >= 0xf0 && c < 0xf5   ? 4
                            : c >= 0xe0             ? 3
                            : c >= 0xc2 && c < 0xe0 ? 2
                                                    : 0;
    // The length test comes first, so a sequence cut off by the end of the text is escaped and
    // never read past.
    bool ok = len > 0 && len <= 4 && i + len <= text.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      ok = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    }
    if (ok && len == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) ok = false;
    if (ok && len == 3) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      if ((c == 0xe0 && d < 0xa0) || (c == 0xed && d >= 0xa0)) ok = false;  // overlong, surrogate
    }
    if (ok && len == 4) {
      const auto d = static_cast<unsigned char>(text[i + 1]);
      if ((c == 0xf0 && d < 0x90) || (c == 0xf4 && d >= 0x90)) ok = false;
    }
    if (ok) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      // Only one byte is consumed, and the next is judged afresh: the pair c2 9b comes out as
      // \xc2\x9b in two rounds.
      escape(c);
      ++i;
    }
  }
  return out;
}

// The setting holds for the whole process, so one call before the first write covers every
// OutputFile.
void report_file_size_limit() {
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace platform::files
