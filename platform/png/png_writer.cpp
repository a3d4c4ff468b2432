/*
 * Encodes palette pictures as PNG and streams the bytes to a caller's sink. write_frame widens the
 * DAC colours and supplies scaled rows; write_indexed checks the arguments and owns libpng's
 * structs; encode makes the libpng calls that write the picture. A failure during encoding jumps
 * back to encode's setjmp and comes out as an errno value, with 0 for success.
 */
#include "platform/png/png_writer.h"

#include <png.h>

#include <cerrno>
#include <vector>

namespace platform::png {

namespace {

// What libpng's callbacks share: the sink and the reason its first failure
// gave (errno does not survive libpng's way out).
struct Output {
  const ByteSink* sink;
  int error = 0;
};

void write_bytes(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<Output*>(png_get_io_ptr(png));
  // Cleared first, so an older errno is not taken for the sink's reason.
  errno = 0;
  if (!(*out->sink)(data, size)) {
    out->error = errno != 0 ? errno : EIO;
    // Does not return: libpng calls failed(), which jumps to encode.
    png_error(png, "write");
  }
}

// With a null flush function libpng would use its default, which treats the io pointer as a FILE*.
void flush_bytes(png_structp) {}

// libpng's own messages would land on a terminal that may be in raw mode;
// the caller reports the failure in its own words.
[[noreturn]] void failed(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
void warned(png_structp, png_const_charp) {}

// The setjmp lives alone here, with nothing that needs destroying on the way out.
int encode(png_structp png, png_infop info, Output& out, int width, int height,
           const std::vector<png_color>& colours, const RowSource& rows) {
  // Must come before the calls below, which may jump here. `out` belongs to the caller, so the
  // error recorded in it survives the jump.
  if (setjmp(png_jmpbuf(png))) return out.error != 0 ? out.error : ENOMEM;
  png_set_write_fn(png, &out, write_bytes, flush_bytes);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
  png_write_info(png, info);
  // libpng copies each row during the call, so rows() may hand back the same buffer every time.
  for (int y = 0; y < height; ++y) png_write_row(png, rows(y));
  png_write_end(png, nullptr);
  return 0;
}

}  // namespace

int write_indexed(int width, int height, std::span<const Colour> palette, const RowSource& rows,
                  const ByteSink& sink) {
  // Pixels are 8-bit indices, so more than 256 colours could not be addressed.
  if (width <= 0 || height <= 0 || palette.empty() || palette.size() > 256) return EINVAL;
  std::vector<png_color> colours;
  colours.reserve(palette.size());
  for (const Colour& c : palette) colours.push_back({c.red, c.green, c.blue});
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failed, warned);
  if (png == nullptr) return ENOMEM;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return ENOMEM;
  }
  Output out{&sink};
  int result = encode(png, info, out, width, height, colours, rows);
  // Reached on success and failure alike, because encode catches the jump and returns normally.
  png_destroy_write_struct(&png, &info);
  return result;
}

int write_frame(const std::uint8_t* frame, const Palette& dac, int scale_x, int scale_y,
                const ByteSink& sink) {
  // Both scales are divisors below, so zero must be turned away here.
  if (scale_x <= 0 || scale_y <= 0) return EINVAL;
  Colour colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = {dac_level_8bit(dac[i * 3]), dac_level_8bit(dac[i * 3 + 1]),
                  dac_level_8bit(dac[i * 3 + 2])};
  const int width = kScreenWidth * scale_x, height = kScreenHeight * scale_y;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  auto rows = [&](int y) -> const std::uint8_t* {
    // With scale_y 2, picture rows 0 and 1 both read frame row 0.
    const std::uint8_t* src = frame + (y / scale_y) * kScreenWidth;
    if (scale_x == 1) return src;
    // Overwrites the one shared row buffer, so a returned row lasts only until the next call.
    for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = src[x / scale_x];
    return row.data();
  };
  return write_indexed(width, height, colours, rows, sink);
}

ByteSink file_sink(std::FILE* file) {
  // Holds the pointer only, so the file must stay open while the sink is in use. A short write
  // counts as failure.
  return [file](const std::uint8_t* bytes, std::size_t size) {
    return std::fwrite(bytes, 1, size, file) == size;
  };
}

}  // namespace platform::png
