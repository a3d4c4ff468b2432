#pragma once

// Indexed 8-bit PNGs through libpng, written to whatever takes the bytes: the
// window's screenshots, the capture's shots and the tools' pictures are all
// made here, with libpng's default compression, so one picture always gives
// the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>

#include "platform/machine.h"

namespace platform::png {

struct Colour {
  std::uint8_t red, green, blue;
};

// Takes the next bytes of the file; false, with errno set, when they could
// not be written.
using ByteSink = std::function<bool(const std::uint8_t* bytes, std::size_t size)>;

// Row y (0 = top) of the picture: `width` palette indices.
using RowSource = std::function<const std::uint8_t*(int y)>;

// A width x height picture whose pixels index `palette` (1 to 256 colours).
// 0 when all of it went to `sink`; otherwise the errno the sink failed with
// (EIO when it gave none), or ENOMEM when libpng itself gave up.
int write_indexed(int width, int height, std::span<const Colour> palette, const RowSource& rows,
                  const ByteSink& sink);

// The mode 13h frame with the DAC's colours as the palette, each pixel
// repeated `scale_x` times across and `scale_y` times down.
int write_frame(const std::uint8_t* frame, const Palette& dac, int scale_x, int scale_y,
                const ByteSink& sink);

// A sink that appends to `file` (which the caller closes, and whose close
// can still fail).
ByteSink file_sink(std::FILE* file);

}  // namespace platform::png
