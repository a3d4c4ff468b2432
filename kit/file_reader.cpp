#include "kit/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
        ended_ = true;  // end of file or a read error: the rest reads as zero
      }
    }
    return done;
  }
  void skip(std::size_t n) override {
    if (ended_ || n == 0) return;
    if (::lseek(fd_, static_cast<off_t>(n), SEEK_CUR) < 0) ended_ = true;
  }
  bool was_cancelled() const { return cancelled_; }

 private:
  void stop() {
    cancelled_ = true;
    ended_ = true;
  }
  int fd_;
  const std::atomic<bool>* cancel_;
  bool ended_ = false;
  bool cancelled_ = false;
};

}  // namespace

FileLoad load_song_file(const char* name, const std::atomic<bool>* cancel,
                        std::unique_ptr<Song>* song) {
  song->reset();
  if (!name) return FileLoad::kCannotOpen;
  // O_NONBLOCK: opening a FIFO must not wait for a writer. Only regular files
  // are taken, so the flag changes nothing for the reads that follow.
  int fd;
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR && !cancelled(cancel));
  if (fd < 0) return cancelled(cancel) ? FileLoad::kCancelled : FileLoad::kCannotOpen;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileLoad::kCannotOpen;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FileSource src(fd, cancel);
  std::unique_ptr<Song> loaded = load_song(src);
  if (src.was_cancelled()) return FileLoad::kCancelled;
  *song = std::move(loaded);
  return FileLoad::kLoaded;
}

}  // namespace kit
