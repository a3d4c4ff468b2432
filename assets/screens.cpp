// The two text screens are drawn below as they look, in UTF-8, and turned into
// code page 437 cells while compiling. Every character must lie in one of the
// screen's regions, and each region's text or art must fill its columns
// exactly, so an edit that shifts a line by one column does not compile.

#include "assets/screens.h"

#include <string_view>

namespace assets {

namespace {

enum class Charset { kText, kBoxDrawing, kBlocks };

struct Region {
  int first_row, last_row, first_column, last_column;
  std::uint8_t attribute;
  Charset charset;
};

struct Glyph {
  char32_t code_point;
  std::uint8_t cp437;
};

// The characters the screens may use beyond printable ASCII.
constexpr Glyph kGlyphs[] = {
    {U'│', 0xB3}, {U'┤', 0xB4}, {U'┐', 0xBF}, {U'└', 0xC0}, {U'┴', 0xC1}, {U'┬', 0xC2},
    {U'├', 0xC3}, {U'─', 0xC4}, {U'┼', 0xC5}, {U'┘', 0xD9}, {U'┌', 0xDA}, {U'█', 0xDB},
    {U'▄', 0xDC}, {U'▀', 0xDF}, {U'▒', 0xB1}, {U'▓', 0xB2},
};

// Anything else stops the compilation (a throw is not a constant expression).
constexpr std::uint8_t to_cp437(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<std::uint8_t>(c);
  for (const Glyph& g : kGlyphs)
    if (g.code_point == c) return g.cp437;
  throw "character outside the screens' set";
}

constexpr bool in_charset(std::uint8_t c, Charset set) {
  switch (set) {
    case Charset::kText:
      return c >= 0x20 && c < 0x7F;
    case Charset::kBoxDrawing:
      return c == 0xB3 || c == 0xB4 || c == 0xBF || (c >= 0xC0 && c <= 0xC5) || c == 0xD9 ||
             c == 0xDA;
    case Charset::kBlocks:
      return c == 0xDB || c == 0xDC || c == 0xDF || c == 0xB1 || c == 0xB2;
  }
  return false;
}

// Decodes one UTF-8 sequence at `i` and moves `i` past it.
constexpr char32_t next_code_point(std::u8string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<char32_t>(s[k]); };
  char32_t b = byte(i);
  if (b < 0x80) {
    ++i;
    return b;
  }
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  char32_t cp = b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
  i += extra + 1;
  return cp;
}

constexpr bool inside(const Region& r, int row, int column) {
  return row >= r.first_row && row <= r.last_row && column >= r.first_column &&
         column <= r.last_column;
}

// `art` holds one line per row (the first line break after the opening quote
// is skipped; short lines are padded with spaces). Cells outside every region
// get `blank_attribute(row)`.
template <std::size_t Rows, std::size_t RegionCount, typename BlankAttribute>
constexpr TextScreen<Rows> build_screen(std::u8string_view art,
                                        const Region (&regions)[RegionCount],
                                        BlankAttribute blank_attribute) {
  constexpr int kRows = static_cast<int>(Rows);
  TextScreen<Rows> screen{};
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < platform::kTextColumns; ++column) {
      std::size_t cell = static_cast<std::size_t>(row * platform::kTextColumns + column) * 2;
      screen[cell] = ' ';
      screen[cell + 1] = blank_attribute(row);
    }
  for (const Region& r : regions)
    for (int row = r.first_row; row <= r.last_row; ++row)
      for (int column = r.first_column; column <= r.last_column; ++column)
        screen[static_cast<std::size_t>(row * platform::kTextColumns + column) * 2 + 1] =
            r.attribute;

  if (!art.empty() && art[0] == u8'\n') art.remove_prefix(1);
  int row = 0, column = 0;
  for (std::size_t i = 0; i < art.size();) {
    char32_t cp = next_code_point(art, i);
    if (cp == U'\n') {
      ++row;
      column = 0;
      continue;
    }
    if (row >= kRows || column >= platform::kTextColumns) throw "art larger than the screen";
    std::uint8_t c = to_cp437(cp);
    if (c != ' ') {
      const Region* home = nullptr;
      for (const Region& r : regions)
        if (inside(r, row, column)) home = &r;
      if (home == nullptr) throw "character outside every region";
      if (!in_charset(c, home->charset)) throw "character not of its region's set";
    }
    screen[static_cast<std::size_t>(row * platform::kTextColumns + column) * 2] = c;
    ++column;
  }

  // Each region is filled from its first to its last column.
  for (const Region& r : regions) {
    bool first_used = false, last_used = false;
    for (int y = r.first_row; y <= r.last_row; ++y) {
      auto at = [&](int x) {
        return screen[static_cast<std::size_t>(y * platform::kTextColumns + x) * 2];
      };
      first_used |= at(r.first_column) != ' ';
      last_used |= at(r.last_column) != ' ';
    }
    if (!first_used || !last_used) throw "region not filled to its edges";
  }
  return screen;
}

constexpr Region kSetupRegions[] = {
    {1, 1, 28, 49, 0x0F, Charset::kText},        // "Quorvandelith Presents"
    {3, 5, 27, 49, 0x0C, Charset::kBoxDrawing},  // title, first line
    {6, 8, 16, 60, 0x0C, Charset::kBoxDrawing},  // title, second line
    {11, 11, 24, 53, 0x0E, Charset::kText},      // "Please Select your Sound Card:"
    {13, 13, 28, 41, 0x0B, Charset::kText},      // the three choices
    {14, 14, 28, 44, 0x0B, Charset::kText},      //
    {15, 15, 28, 48, 0x0B, Charset::kText},      //
    {18, 18, 18, 59, 0x0A, Charset::kText},      // the card settings, two lines
    {19, 19, 19, 57, 0x0A, Charset::kText},      //
    {23, 23, 25, 52, 0x0F, Charset::kText},      // credit
};

constexpr std::u8string_view kSetupArt =
    u8R"(

                            Quorvandelith Presents

                           ┌─┌┬┐┌─┐┬─┐ ┬─┐┬ ┬┌─┌┬┐
                           └┐ │ ├─┤├┬┘ │ ││ │└┐ │
                           ─┘ ┴ ┴ ┴┴└─ ┴─┘└─┘─┘ ┴
                ┬┐ ┌┬ ┌──── ┬┐ ┌┬ ┌───┐ ┬───┐ ─┬─ ┌──── ┌────
                │└─┘│ ├───  │└─┘│ │   │ ├─┬─┘  │  ├───  └───┐
                ┴   ┴ └──── ┴   ┴ └───┘ ┴ └── ─┴─ └──── ────┘


                        Please Select your Sound Card:

                            1 - PC Speaker
                            2 - Sound Blaster
                            3 - Sound Blaster Pro


                  Sound Blaster and Sound Blaster Pro should
                   be configured at Port 220h, IRQ 7, DMA1



                         Code & Design: Quorvandelith
)";

constexpr Region kEndRegions[] = {
    {1, 1, 28, 49, 0x0F, Charset::kText},       // "Thank you for watching"
    {3, 5, 4, 75, 0x0C, Charset::kBoxDrawing},  // title
    {7, 7, 37, 40, 0x0F, Charset::kText},       // "From"
    {9, 12, 3, 74, 0x0A, Charset::kBlocks},     // the maker's logo
};

constexpr std::u8string_view kEndArt =
    u8R"(

                            Thank you for watching

    ┌── ─┬─ ┌──┐ ┬──┐ ┬──┐ ┬  ┬ ┌── ─┬─    ┬┐┌┬ ┌── ┬┐┌┬ ┌──┐ ┬──┐ ┬ ┌── ┌──
    └─┐  │  ├──┤ ├─┬┘ │  │ │  │ └─┐  │     │└┘│ ├─  │└┘│ │  │ ├─┬┘ │ ├─  └─┐
    ──┘  ┴  ┴  ┴ ┴ └─ ┴──┘ └──┘ ──┘  ┴     ┴  ┴ └── ┴  ┴ └──┘ ┴ └─ ┴ └── ──┘

                                     From

   ▄▀▀▀▄ █   █ ▄▀▀▀▄ █▀▀▀▄ █   █ ▄▀▀▀▄ █▄  █ █▀▀▀▄ █▀▀▀▀ █    █ ▀▀█▀▀ █   █
   █   █ █   █ █   █ █▄▄▄▀ █   █ █▄▄▄█ █▀▄ █ █   █ █▄▄▄  █    █   █   █▄▄▄█
   █ ▄ █ █   █ █   █ █ ▀▄  ▀▄ ▄▀ █   █ █ ▀▄█ █   █ █     █    █   █   █   █
   ▀▄▄▀▄ ▀▄▄▄▀ ▀▄▄▄▀ █   █  ▀▄▀  █   █ █  ▀█ █▄▄▄▀ █▄▄▄▄ █▄▄▄ █   █   █   █
)";

constexpr auto kSetupScreen =
    build_screen<25>(kSetupArt, kSetupRegions, [](int) -> std::uint8_t { return 0x0F; });
// The last row's spaces are light grey: it is the row the DOS prompt scrolls into.
constexpr auto kEndScreen = build_screen<14>(
    kEndArt, kEndRegions, [](int row) -> std::uint8_t { return row == 13 ? 0x07 : 0x0F; });

template <std::size_t N>
constexpr std::array<char, N - 1> dos_string(const char (&text)[N]) {
  std::array<char, N - 1> out{};
  for (std::size_t i = 0; i + 1 < N; ++i) out[i] = text[i];
  if (out[N - 2] != '$') throw "DOS strings end with $";
  return out;
}

constexpr std::array<char, kTuneCount* kTuneSlot> kTuneFiles = [] {
  constexpr std::string_view names[kTuneCount] = {"tezo01.dat", "tezo02.dat", "tezo03.dat",
                                                  "tezo04.dat", "tezo05.dat"};
  std::array<char, kTuneCount * kTuneSlot> slots{};
  for (std::size_t k = 0; k < kTuneCount; ++k) {
    if (names[k].size() != kTuneSlot - 1) throw "a tune name is 10 characters";
    for (std::size_t i = 0; i < names[k].size(); ++i) slots[k * kTuneSlot + i] = names[k][i];
  }
  return slots;
}();

constexpr auto kLoadErrorMessage = dos_string("\r\n\n\aError Reading Module !\r\n$");
constexpr auto kExitLineFeed = dos_string(
    "\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
    "\r\n\r\n\r\n\r\n\r\n\r\n\r\n$");
static_assert(kLoadErrorMessage.size() == 29 && kExitLineFeed.size() == 29);
static_assert(std::string_view(kTuneFiles.data() + 2 * kTuneSlot) == "tezo03.dat");

}  // namespace

const TextScreen<25> setup_screen = kSetupScreen;
const TextScreen<14> end_screen = kEndScreen;
const std::array<char, kTuneCount* kTuneSlot> tune_files = kTuneFiles;

const std::array<char, 29> load_error_message = kLoadErrorMessage;
const std::array<char, 29> exit_line_feed = kExitLineFeed;

}  // namespace assets
