#include "platform/native/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/files/output_file.h"
#include "platform/native/folders.h"
#include "platform/png/png_writer.h"

namespace platform::native {

namespace {

constexpr int kLargeX = 5;  // 1600x1200: square pixels at 4:3
constexpr int kLargeY = 6;
constexpr int kMaxNumber = 9999;

// Creates the first musicdisk-NNNN.png that does not exist yet; O_EXCL makes
// sure nothing already there is overwritten.
std::FILE* create_numbered(const std::string& folder, std::string& path, std::string& error) {
  for (int n = 1; n <= kMaxNumber; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "musicdisk-%04d.png", n);
    path = (folder.empty() ? std::string() : folder + "/") + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      std::FILE* f = fdopen(fd, "wb");
      if (f == nullptr) ::close(fd);
      return f;
    }
    if (errno != EEXIST) {
      error = std::strerror(errno);
      return nullptr;
    }
  }
  error = "musicdisk-0001.png to musicdisk-9999.png all exist";
  return nullptr;
}

}  // namespace

ScreenshotResult save_screenshot(const std::string& tune_folder, const std::uint8_t* frame,
                                 const Palette& dac, bool four_by_three) {
  ScreenshotResult result;
  std::string folder = screenshot_folder(tune_folder, installed_tune_folder());
  std::FILE* file = create_numbered(folder, result.path, result.error);
  if (file == nullptr) return result;
  int failure = png::write_frame(frame, dac, four_by_three ? kLargeX : 1,
                                 four_by_three ? kLargeY : 1, png::file_sink(file));
  // What stdio still holds is written here: a full disk or a size limit shows now.
  if (std::fclose(file) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    result.error = "cannot write " + files::printable(result.path) + ": " + std::strerror(failure);
    std::remove(result.path.c_str());  // made by this call (O_EXCL): ours to remove
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace platform::native
