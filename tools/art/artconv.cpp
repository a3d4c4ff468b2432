// artconv: turns the art sources in assets/ into the program's built-in data.
//
//   artconv --palette palette.txt --title title.png --menu menu.png
//           --font font.txt --text scroll_text.txt --out art_data.cpp
//
// Reads a text palette, two 8-bit indexed PNG pictures, a text-art font and a
// text message; checks every size; writes one C++ file that defines the arrays
// declared in assets/art.h. Any bad input stops it with a message naming the
// file and line, and no output is left behind, so the build fails there.

#include <png.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "assets/art.h"
#include "platform/files/output_file.h"
#include "version.h"

namespace {

// The message is followed by a band's width of spaces (320 pixels, 8 a
// character), so its end leaves the screen before its start comes back.
constexpr std::size_t kGapSpaces = platform::kScreenWidth / 8;
constexpr int kGlyphColumns = 8;
constexpr int kGlyphRows = 9;
constexpr int kFirstCode = 32;
static_assert(kGlyphColumns * kGlyphRows == assets::kGlyphBytes);

struct Failure {
  std::string message;
};

[[noreturn]] void fail(const std::string& file, int line, const std::string& what) {
  std::ostringstream s;
  s << file;
  if (line > 0) s << ":" << line;
  s << ": " << what;
  throw Failure{s.str()};
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, 0, std::string("cannot be opened: ") + std::strerror(errno));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string trim(std::string_view s) {
  std::size_t a = 0;
  std::size_t b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// palette.txt: one entry a line, "index red green blue", in order, '#' comments.
platform::Palette read_palette(const std::string& path) {
  platform::Palette pal{};
  int count = 0;
  const auto lines = read_lines(path);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const int line_no = static_cast<int>(n) + 1;
    std::string text = lines[n].substr(0, lines[n].find('#'));
    if (trim(text).empty()) continue;
    std::istringstream s(text);
    int index = 0, r = 0, g = 0, b = 0;
    std::string rest;
    if (!(s >> index >> r >> g >> b) || (s >> rest)) {
      fail(path, line_no, "expected \"index red green blue\"");
    }
    if (count == 256) fail(path, line_no, "more than 256 entries");
    if (index != count) {
      fail(path, line_no,
           "entry " + std::to_string(index) + " where " + std::to_string(count) +
               " was due (entries go in order from 0)");
    }
    for (int v : {r, g, b}) {
      if (v < 0 || v > 63) fail(path, line_no, "level " + std::to_string(v) + " is not in 0..63");
    }
    pal[count * 3] = static_cast<std::uint8_t>(r);
    pal[count * 3 + 1] = static_cast<std::uint8_t>(g);
    pal[count * 3 + 2] = static_cast<std::uint8_t>(b);
    ++count;
  }
  if (count != 256) fail(path, 0, "has " + std::to_string(count) + " entries, needs 256");
  return pal;
}

// --- PNG -------------------------------------------------------------------

struct PngError {
  std::jmp_buf jump;
  char message[256];
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* err = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(err->message, sizeof err->message, "%s", message);
  std::longjmp(err->jump, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

struct PngPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int colour_type = 0;
  int bit_depth = 0;
  std::vector<png_color> palette;
  std::vector<std::uint8_t> pixels;
};

// Plain C-style reading: nothing with a destructor is created between the
// setjmp and a libpng call that may jump back to it.
bool read_png_file(std::FILE* file, PngPicture* out, PngError* err) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, err, on_png_error, on_png_warning);
  if (png == nullptr) {
    std::snprintf(err->message, sizeof err->message, "libpng could not start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(err->message, sizeof err->message, "out of memory");
    return false;
  }
  png_bytep* volatile rows = nullptr;
  if (setjmp(err->jump)) {
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->colour_type = png_get_color_type(png, info);
  out->bit_depth = png_get_bit_depth(png, info);
  if (out->colour_type != PNG_COLOR_TYPE_PALETTE ||
      out->width * out->height != platform::kFrameBytes ||
      out->width != static_cast<std::uint32_t>(platform::kScreenWidth)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return true;  // the caller reports what is wrong
  }
  png_colorp plte = nullptr;
  int plte_size = 0;
  if (png_get_PLTE(png, info, &plte, &plte_size) == PNG_INFO_PLTE) {
    out->palette.assign(plte, plte + plte_size);
  }
  if (out->bit_depth < 8) png_set_packing(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->pixels.resize(platform::kFrameBytes);
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * out->height));
  if (rows == nullptr) png_error(png, "out of memory");
  for (std::uint32_t y = 0; y < out->height; ++y) rows[y] = out->pixels.data() + y * out->width;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  std::free(rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Levels 0..63 stand for 0..255 in the PNG's palette (level * 255 / 63,
// rounded); this maps such a byte back to its level.
int level_of(int byte) {
  return (byte * 63 + 127) / 255;
}

assets::Picture read_picture(const std::string& path, const platform::Palette& pal) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) fail(path, 0, std::string("cannot be opened: ") + std::strerror(errno));
  PngPicture png;
  PngError err{};
  const bool ok = read_png_file(file, &png, &err);
  std::fclose(file);
  if (!ok) fail(path, 0, std::string("is not a readable PNG file: ") + err.message);
  if (png.colour_type != PNG_COLOR_TYPE_PALETTE) {
    fail(path, 0, "must be an indexed (palette) PNG, 8 bits a pixel");
  }
  if (png.width != static_cast<std::uint32_t>(platform::kScreenWidth) ||
      png.height != static_cast<std::uint32_t>(platform::kScreenHeight)) {
    fail(path, 0,
         "is " + std::to_string(png.width) + "x" + std::to_string(png.height) +
             " pixels; a picture must be " + std::to_string(platform::kScreenWidth) + "x" +
             std::to_string(platform::kScreenHeight));
  }
  // The picture is drawn in the one built-in palette; the PNG carries it so
  // that it looks right in any viewer, and an editor that reorders or changes
  // it would change the picture, so the two must agree.
  for (std::size_t i = 0; i < png.palette.size(); ++i) {
    const png_color c = png.palette[i];
    const int got[3] = {level_of(c.red), level_of(c.green), level_of(c.blue)};
    for (int k = 0; k < 3; ++k) {
      if (got[k] != pal[i * 3 + k]) {
        fail(path, 0,
             "palette entry " + std::to_string(i) + " is (" + std::to_string(got[0]) + ", " +
                 std::to_string(got[1]) + ", " + std::to_string(got[2]) +
                 ") in DAC levels, but the palette has (" + std::to_string(pal[i * 3]) + ", " +
                 std::to_string(pal[i * 3 + 1]) + ", " + std::to_string(pal[i * 3 + 2]) +
                 "); save it with the palette of assets/palette.txt");
      }
    }
  }
  assets::Picture pic{};
  for (std::size_t i = 0; i < pic.size(); ++i) {
    if (png.pixels[i] >= png.palette.size()) {
      fail(path, 0,
           "pixel (" + std::to_string(i % platform::kScreenWidth) + ", " +
               std::to_string(i / platform::kScreenWidth) + ") uses colour " +
               std::to_string(png.pixels[i]) + ", past the end of the PNG's palette");
    }
    pic[i] = png.pixels[i];
  }
  return pic;
}

// --- font ------------------------------------------------------------------

// font.txt: for each code from 32 to 90 in order a line "code N" (anything may
// follow), then 9 rows of 8 characters. '#' lines outside glyphs are comments.
const std::map<char, std::uint8_t> kFontInk = {
    {'.', 0}, {'a', 224}, {'b', 225}, {'c', 226}, {'d', 227}};

std::array<std::uint8_t, assets::kGlyphCount * assets::kGlyphBytes> read_font(
    const std::string& path) {
  std::array<std::uint8_t, assets::kGlyphCount * assets::kGlyphBytes> font{};
  const auto lines = read_lines(path);
  std::size_t glyph = 0;
  std::size_t n = 0;
  while (n < lines.size()) {
    const int line_no = static_cast<int>(n) + 1;
    const std::string head = trim(lines[n]);
    ++n;
    if (head.empty() || head[0] == '#') continue;
    std::istringstream s(head);
    std::string word;
    int code = -1;
    if (!(s >> word >> code) || word != "code") {
      fail(path, line_no, "expected \"code N\" to start a glyph");
    }
    if (glyph == assets::kGlyphCount) fail(path, line_no, "more than 59 glyphs (codes 32 to 90)");
    if (code != static_cast<int>(glyph) + kFirstCode) {
      fail(path, line_no,
           "glyph for code " + std::to_string(code) + " where code " +
               std::to_string(glyph + kFirstCode) + " was due");
    }
    for (int r = 0; r < kGlyphRows; ++r, ++n) {
      if (n >= lines.size()) fail(path, static_cast<int>(n), "file ends inside a glyph");
      const std::string& row = lines[n];
      if (row.size() != kGlyphColumns) {
        fail(path, static_cast<int>(n) + 1,
             "a glyph row has 8 characters, this one " + std::to_string(row.size()));
      }
      for (int c = 0; c < kGlyphColumns; ++c) {
        const auto ink = kFontInk.find(row[c]);
        if (ink == kFontInk.end()) {
          fail(path, static_cast<int>(n) + 1,
               std::string("'") + row[c] + "' is none of . a b c d (colours 0, 224 to 227)");
        }
        font[glyph * assets::kGlyphBytes + c * kGlyphRows + r] = ink->second;
      }
    }
    ++glyph;
  }
  if (glyph != assets::kGlyphCount) {
    fail(path, 0, "has " + std::to_string(glyph) + " glyphs, needs 59 (codes 32 to 90)");
  }
  return font;
}

// --- message ---------------------------------------------------------------

// scroll_text.txt: the message wrapped over lines, which are joined with one
// space; '#' lines are comments. The gap of spaces is added here.
std::array<std::uint8_t, assets::kScrollTextLength> read_text(const std::string& path) {
  const auto lines = read_lines(path);
  std::string text;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string line = trim(lines[n]);
    if (line.empty() || line[0] == '#') continue;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto ch = static_cast<unsigned char>(line[i]);
      if (ch < kFirstCode || ch >= kFirstCode + assets::kGlyphCount) {
        fail(path, static_cast<int>(n) + 1,
             "character code " + std::to_string(ch) + " in column " + std::to_string(i + 1) +
                 " has no glyph (the font has codes 32 to 90: no lower case)");
      }
    }
    if (!text.empty()) text += ' ';
    text += line;
  }
  const std::size_t want = assets::kScrollTextLength - kGapSpaces;
  if (text.size() != want) {
    fail(path, 0,
         "the message has " + std::to_string(text.size()) + " characters; it must have " +
             std::to_string(want) + " (with the " + std::to_string(kGapSpaces) +
             " spaces after it, " + std::to_string(assets::kScrollTextLength) + ")");
  }
  text.append(kGapSpaces, ' ');
  std::array<std::uint8_t, assets::kScrollTextLength> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(text[i]);
  return out;
}

// --- output ----------------------------------------------------------------

template <std::size_t N>
void write_array(std::ostream& out, const char* type, const char* name,
                 const std::array<std::uint8_t, N>& data) {
  out << "const " << type << " " << name << " = {";
  for (std::size_t i = 0; i < N; ++i) {
    if (i % 20 == 0) out << "\n   ";
    out << " " << static_cast<int>(data[i]) << ",";
  }
  out << "\n};\n\n";
}

struct Options {
  std::map<std::string, std::string> files;
};

constexpr char kUsage[] =
    "usage: artconv --palette FILE --title FILE --menu FILE --font FILE --text FILE --out FILE\n";

constexpr char kHelp[] =
    "Turns the art sources (a text palette, the title and menu pictures as\n"
    "8-bit indexed PNG, a text-art font, the scroller's message) into one C++\n"
    "file of built-in data. The build runs it; any bad input stops it with a\n"
    "message naming the file and line, and leaves no output behind.\n"
    "  -h, --help     show this text and exit\n"
    "  --version      show the version and exit\n";

// A bad command line, as against bad art: it gets the usage and status 2.
struct UsageError {
  std::string message;
};

Options parse_args(int argc, char** argv) {
  Options opt;
  const char* names[] = {"--palette", "--title", "--menu", "--font", "--text", "--out"};
  for (int i = 1; i < argc; i += 2) {
    const std::string name = argv[i];
    bool known = false;
    for (const char* n : names) known = known || name == n;
    if (!known || i + 1 >= argc) throw UsageError{"unknown or incomplete option " + name};
    opt.files[name.substr(2)] = argv[i + 1];
  }
  for (const char* n : names) {
    if (!opt.files.count(n + 2)) throw UsageError{std::string("missing option ") + n};
  }
  return opt;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::printf("%s%s", kUsage, kHelp);
      return 0;
    }
    if (arg == "--version") {
      std::printf("artconv %s\n", kVersion);
      return 0;
    }
  }
  std::string out_path;
  try {
    const Options opt = parse_args(argc, argv);
    out_path = opt.files.at("out");
    for (const auto& [key, path] : opt.files) {
      if (key != "out" && platform::files::same_file(path, out_path)) {
        throw UsageError{"--out " + platform::files::printable(out_path) + " is also the --" + key +
                         " input"};
      }
    }
    const platform::Palette pal = read_palette(opt.files.at("palette"));
    const assets::Picture title = read_picture(opt.files.at("title"), pal);
    const assets::Picture menu = read_picture(opt.files.at("menu"), pal);
    const auto font = read_font(opt.files.at("font"));
    const auto text = read_text(opt.files.at("text"));

    std::ostringstream out;
    out << "// Generated by artconv from the art in assets/: do not edit, edit the sources.\n"
        << "#include \"assets/art.h\"\n\nnamespace assets {\n\n";
    write_array(out, "platform::Palette", "target_palette", pal);
    write_array(out, "Picture", "title_picture", title);
    write_array(out, "Picture", "menu_picture", menu);
    write_array(out, "std::array<std::uint8_t, kGlyphCount * kGlyphBytes>", "font", font);
    write_array(out, "std::array<std::uint8_t, kScrollTextLength>", "scroll_text", text);
    out << "}  // namespace assets\n";

    // Written whole or not at all, through a link or onto a device as given.
    platform::files::OutputFile file;
    if (!file.open(out_path) || !file.write(out.str()) || !file.commit()) {
      std::fprintf(stderr, "artconv: %s\n", file.error().c_str());
      return 1;
    }
  } catch (const UsageError& u) {
    std::fprintf(stderr, "artconv: %s\n%s", platform::files::printable(u.message).c_str(), kUsage);
    return 2;
  } catch (const Failure& f) {
    std::fprintf(stderr, "artconv: %s\n", platform::files::printable(f.message).c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "artconv: %s\n", platform::files::printable(e.what()).c_str());
    return 1;
  }
  return 0;
}
