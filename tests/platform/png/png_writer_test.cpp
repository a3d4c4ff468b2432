/*
 * Writes pictures through the PNG writer and checks the bytes that come out with libpng. into()
 * makes a sink that collects a stream in memory, decode() turns that stream into a Picture, and
 * the tests compare the Picture with what they handed to the writer. One test covers whole frames
 * at two scales, the other the error codes of a sink that refuses and a small two-colour picture.
 */
#include "platform/png/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

struct Picture {
  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, colour_type = 0;
  std::vector<png_color> palette;
  std::vector<std::uint8_t> pixels;  // one index a pixel, rows top to bottom
};

Picture decode(const std::vector<std::uint8_t>& bytes) {
  Picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // The simplified reader checks the stream; the raw reader gives indices and palette.
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
  // Nothing calls png_image_finish_read(), so what the begin call allocated has to be released by
  // hand.
  png_image_free(&image);

  struct Reader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
  } reader{&bytes};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so a broken stream ends as a test failure and an
  // empty Picture.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    ADD_FAILURE() << "libpng could not read it back";
    return Picture{};
  }
  png_set_read_fn(png, &reader, [](png_structp s, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(s));
    // libpng expects exactly n bytes and knows no short read, so running out has to be raised as
    // an error.
    if (r->at + n > r->bytes->size()) png_error(s, "past the end");
    std::memcpy(out, r->bytes->data() + r->at, n);
    r->at += n;
  });
  png_read_info(png, info);
  p.width = png_get_image_width(png, info);
  p.height = png_get_image_height(png, info);
  p.bit_depth = png_get_bit_depth(png, info);
  p.colour_type = png_get_color_type(png, info);
  // Without a PLTE chunk these stay null and 0, and the palette comes out empty.
  png_colorp colours = nullptr;
  int count = 0;
  png_get_PLTE(png, info, &colours, &count);
  p.palette.assign(colours, colours + count);
  // No unpacking is asked for, so a row fills one byte a pixel only at a depth of 8; packed
  // indices would fail the comparisons.
  p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
  for (png_uint_32 y = 0; y < p.height; ++y) png_read_row(png, &p.pixels[y * p.width], nullptr);
  // Reads on to IEND, so that a stream cut off after its last row fails too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return p;
}

// The sink keeps a reference: the vector has to outlive it.
platform::png::ByteSink into(std::vector<std::uint8_t>& bytes) {
  return [&bytes](const std::uint8_t* b, std::size_t n) {
    bytes.insert(bytes.end(), b, b + n);
    return true;
  };
}

// Every pixel a different neighbour's colour, and a DAC whose three guns
// differ, so a swapped gun, a wrong widening or a shifted row or column shows.
TEST(PngWriter, FramesKeepTheirIndicesTheDacWidenedAndTheirScale) {
  std::vector<std::uint8_t> frame(platform::kFrameBytes);
  // A step to the right adds 1, or 6 modulo 256 where i % 251 wraps from 250 to 0, so neighbours
  // in a row differ.
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<std::uint8_t>(i % 251 + i / platform::kScreenWidth);
  platform::Palette dac{};
  // Entry 70, for example, gets red 6, green 57 and blue 209, whose low six bits are 17.
  for (int i = 0; i < 256; ++i) {
    dac[i * 3] = static_cast<std::uint8_t>(i & 0x3F);
    dac[i * 3 + 1] = static_cast<std::uint8_t>(63 - (i & 0x3F));
    dac[i * 3 + 2] = static_cast<std::uint8_t>(0xC0 | (i >> 2));  // high bits the DAC ignores
  }
  struct Case {
    int sx, sy;
  };
  // Unequal factors, so that exchanging the two scales shows in the size.
  for (const Case& c : {Case{1, 1}, Case{5, 6}}) {
    SCOPED_TRACE(testing::Message() << c.sx << "x" << c.sy);
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(platform::png::write_frame(frame.data(), dac, c.sx, c.sy, into(bytes)), 0);
    Picture p = decode(bytes);
    // The sizes have to hold before going on, as the loops below index the frame by them.
    ASSERT_EQ(p.width, static_cast<png_uint_32>(platform::kScreenWidth * c.sx));
    ASSERT_EQ(p.height, static_cast<png_uint_32>(platform::kScreenHeight * c.sy));
    EXPECT_EQ(p.bit_depth, 8);
    EXPECT_EQ(p.colour_type, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(p.palette.size(), 256u);
    for (int i = 0; i < 256; ++i) {
      EXPECT_EQ(p.palette[i].red, platform::dac_level_8bit(dac[i * 3])) << i;
      EXPECT_EQ(p.palette[i].green, platform::dac_level_8bit(dac[i * 3 + 1])) << i;
      EXPECT_EQ(p.palette[i].blue, platform::dac_level_8bit(dac[i * 3 + 2])) << i;
    }
    // Counted, so that a broken picture gives one failure and not one for each pixel. At 5x6,
    // pixel (7, 13) must equal column 1, row 2 of the frame.
    int wrong = 0;
    for (png_uint_32 y = 0; y < p.height; ++y)
      for (png_uint_32 x = 0; x < p.width; ++x)
        wrong += p.pixels[y * p.width + x] != frame[(y / c.sy) * platform::kScreenWidth + x / c.sx];
    EXPECT_EQ(wrong, 0);
  }
}

// The errno a sink leaves becomes the writer's result; a sink that leaves 0 gives EIO, so that the
// failure is not taken for success.
TEST(PngWriter, ASinkThatFailsGivesItsReason) {
  std::vector<std::uint8_t> pixels(16 * 4, 1);
  const platform::png::Colour palette[2] = {{0, 0, 0}, {255, 128, 1}};
  auto rows = [&](int y) { return &pixels[static_cast<std::size_t>(y) * 16]; };
  struct Case {
    std::size_t room;  // bytes taken before the sink fails
    int error;         // what the sink leaves in errno
    int expected;
  };
  // Room 0 refuses the first write; 40 lies past the 33 bytes of signature and IHDR, so the
  // failure comes later in the stream.
  for (const Case& c : {Case{0, ENOSPC, ENOSPC}, Case{40, EFBIG, EFBIG}, Case{40, 0, EIO}}) {
    std::size_t taken = 0;
    auto sink = [&](const std::uint8_t*, std::size_t n) {
      if (taken + n > c.room) {
        errno = c.error;
        return false;
      }
      taken += n;
      return true;
    };
    EXPECT_EQ(platform::png::write_indexed(16, 4, palette, rows, sink), c.expected) << c.room;
  }
  // The same picture with a willing sink succeeds, which puts the failures above down to the sink.
  std::vector<std::uint8_t> bytes;
  ASSERT_EQ(platform::png::write_indexed(16, 4, palette, rows, into(bytes)), 0);
  Picture p = decode(bytes);
  ASSERT_EQ(p.palette.size(), 2u);
  EXPECT_EQ(p.palette[1].green, 128);
  EXPECT_EQ(p.pixels, pixels);
}

}  // namespace
