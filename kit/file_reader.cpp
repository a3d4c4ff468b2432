#include "kit/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace kit {
namespace {

bool cancelled(const std::atomic<bool>* cancel) {
  return cancel && cancel->load(std::memory_order_relaxed);
}

class FileSource final : public ByteSource {
 public:
  FileSource(int fd, const std::atomic<bool>* cancel) : fd_(fd), cancel_(cancel) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::size_t read(void* dst, std::size_t n) override {
    auto* out = static_cast<std::uint8_t*>(dst);
    std::size_t done = 0;
    while (done < n && !ended_) {
      ssize_t got = ::read(fd_, out + done, n - done);
      if (got > 0) {
        done += static_cast<std::size_t>(got);
        // A short read is where a slow file system hands back control: the
        // user's Ctrl+C is honoured there.
        if (done < n && cancelled(cancel_)) stop();
      } else if (got < 0 && errno == EINTR) {
        if (cancelled(cancel_)) stop();
      } else {
        // End of file, or a read error that fails the load: the rest reads
        // as zero either way.
        if (got < 0) error_ = errno;
        ended_ = true;
      }
    }
    return done;
  }
  void skip(std::size_t n) override {
    if (ended_ || n == 0) return;
    if (::lseek(fd_, static_cast<off_t>(n), SEEK_CUR) < 0) ended_ = true;
  }
  bool was_cancelled() const { return cancelled_; }
  int error() const { return error_; }

 private:
  void stop() {
    cancelled_ = true;
    ended_ = true;
  }
  int fd_;
  const std::atomic<bool>* cancel_;
  bool ended_ = false;
  bool cancelled_ = false;
  int error_ = 0;
};

}  // namespace

std::unique_ptr<Song> load_song_file(const char* name, const std::atomic<bool>* cancel,
                                     LoadReport& report) {
  report = LoadReport{};
  if (!name || !*name) {
    report.status = LoadStatus::kCannotOpen;
    report.error = ENOENT;
    return nullptr;
  }
  // O_NONBLOCK: opening a FIFO must not wait for a writer. Only regular files
  // are taken, so the flag changes nothing for the reads that follow.
  int fd;
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR && !cancelled(cancel));
  if (fd < 0) {
    report.error = errno;
    report.status = cancelled(cancel) ? LoadStatus::kCancelled : LoadStatus::kCannotOpen;
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    report.error = errno;
    report.status = LoadStatus::kCannotRead;
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    report.status = LoadStatus::kNotRegularFile;
    report.is_folder = S_ISDIR(st.st_mode);
    ::close(fd);
    return nullptr;
  }
  report.size = static_cast<std::uint64_t>(st.st_size);
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FileSource src(fd, cancel);
  std::unique_ptr<Song> song = load_song(src, report);
  if (src.was_cancelled()) {
    report.status = LoadStatus::kCancelled;
    return nullptr;
  }
  if (src.error() != 0) {
    report.status = LoadStatus::kCannotRead;
    report.error = src.error();
    return nullptr;
  }
  return song;
}

}  // namespace kit
