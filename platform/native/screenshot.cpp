#include "platform/native/screenshot.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/native/folders.h"
#include "platform/native/sdl/scaler.h"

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

// What the write callbacks need: the file, and the reason the first failed
// write gave (errno is not kept across libpng's way out).
struct PngSink {
  std::FILE* file;
  volatile int error = 0;  // set after the setjmp that reads it
};

void sink_write(png_structp png, png_bytep data, png_size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, size, sink->file) != size) {
    sink->error = errno;
    png_error(png, "write");
  }
}

void sink_flush(png_structp) {}

// libpng would print its own message on the terminal the program has in raw mode.
[[noreturn]] void png_failed(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// 0 when written, else the errno of the failure (ENOMEM when libpng itself failed).
int write_png(std::FILE* file, const std::uint8_t* frame, const Palette& dac, int sx, int sy) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
  if (png == nullptr) return ENOMEM;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return ENOMEM;
  }
  const int width = kScreenWidth * sx, height = kScreenHeight * sy;
  std::vector<png_byte> row(static_cast<std::size_t>(width));
  PngSink sink{file};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return sink.error != 0 ? sink.error : ENOMEM;
  }
  png_set_write_fn(png, &sink, sink_write, sink_flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i) {
    colours[i].red = dac_level_8bit(dac[i * 3]);
    colours[i].green = dac_level_8bit(dac[i * 3 + 1]);
    colours[i].blue = dac_level_8bit(dac[i * 3 + 2]);
  }
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = frame + (y / sy) * kScreenWidth;
    for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = src[x / sx];
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return 0;
}

}  // namespace

ScreenshotResult save_screenshot(const std::string& tune_folder, const std::uint8_t* frame,
                                 const Palette& dac, bool four_by_three) {
  ScreenshotResult result;
  std::string folder = screenshot_folder(tune_folder, installed_tune_folder());
  std::FILE* file = create_numbered(folder, result.path, result.error);
  if (file == nullptr) return result;
  int failure =
      write_png(file, frame, dac, four_by_three ? kLargeX : 1, four_by_three ? kLargeY : 1);
  // What stdio still holds is written here: a full disk or a size limit shows now.
  if (std::fclose(file) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    result.error = "cannot write " + result.path + ": " + std::strerror(failure);
    std::remove(result.path.c_str());  // made by this call (O_EXCL): ours to remove
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace platform::native
