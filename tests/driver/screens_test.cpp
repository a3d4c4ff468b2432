// The two text screens against their layout tables.

#include "assets/screens.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Rows and columns count from 0 and both ends are included. A text must fill its column range
// exactly: "1 - PC Speaker" has 14 characters for columns 28 to 41. The charset is used just for
// art.
struct Item {
  int first_row, last_row, first_column, last_column;
  std::uint8_t attribute;
  const char* text;  // nullptr: art
  std::set<std::uint8_t> charset;
};

// Space is not listed here or in kBlocks, because check_layout lets blanks through in art before
// it looks at the charset.
const std::set<std::uint8_t> kBox = {0xB3, 0xB4, 0xBF, 0xC0, 0xC1, 0xC2,
                                     0xC3, 0xC4, 0xC5, 0xD9, 0xDA};
const std::set<std::uint8_t> kBlocks = {0xDB, 0xDC, 0xDF, 0xB1, 0xB2};
// The lambda is called on the spot, so the set can be const. It holds 0x20 to 0x7E.
const std::set<std::uint8_t> kPrintable = [] {
  std::set<std::uint8_t> s;
  for (int c = 0x20; c < 0x7F; ++c) s.insert(static_cast<std::uint8_t>(c));
  return s;
}();

template <std::size_t N>
using Screen = std::array<std::uint8_t, N>;  // N bytes: N / 160 rows

template <std::size_t N>
std::uint8_t ch(const Screen<N>& s, int row, int column) {
  // A cell is two bytes, the character first and its attribute after it. Row 1, column 28 is cell
  // 108, so its character is byte 216 and its attribute byte 217.
  return s[static_cast<std::size_t>(row * 80 + column) * 2];
}
template <std::size_t N>
std::uint8_t attr(const Screen<N>& s, int row, int column) {
  return s[static_cast<std::size_t>(row * 80 + column) * 2 + 1];
}

// Checks every item, and that every cell outside the items is a space on
// black; returns those cells' attributes by row.
template <std::size_t N>
std::vector<std::set<std::uint8_t>> check_layout(const Screen<N>& screen,
                                                 const std::vector<Item>& items) {
  constexpr std::size_t Rows = N / 160;
  // Marks the cells that belong to some item, so that the last pass can check the rest as blanks.
  std::vector<std::vector<bool>> covered(Rows, std::vector<bool>(80));
  for (const Item& it : items) {
    // Gathered over the item's rows: one row may reach the first column and another the last.
    // Together they show that the column range is no wider than the art.
    bool first_used = false, last_used = false;
    for (int r = it.first_row; r <= it.last_row; ++r) {
      std::string text;
      for (int c = it.first_column; c <= it.last_column; ++c) {
        covered[r][c] = true;
        std::uint8_t k = ch(screen, r, c);
        text += static_cast<char>(k);
        EXPECT_EQ(it.attribute, attr(screen, r, c)) << "row " << r << " column " << c;
        if (!it.text && k != ' ') {
          EXPECT_TRUE(it.charset.count(k)) << "row " << r << " column " << c << ": " << int(k);
        }
      }
      if (it.text) {
        EXPECT_EQ(it.text, text) << "row " << r;
      }
      first_used |= ch(screen, r, it.first_column) != ' ';
      last_used |= ch(screen, r, it.last_column) != ' ';
    }
    if (!it.text) {
      EXPECT_TRUE(first_used && last_used) << "art of row " << it.first_row << " fills its columns";
      // Art is legible only with a fair share of the cells drawn.
      int drawn = 0, cells = 0;
      for (int r = it.first_row; r <= it.last_row; ++r)
        for (int c = it.first_column; c <= it.last_column; ++c, ++cells)
          drawn += ch(screen, r, c) != ' ';
      // More than a third must be drawn, compared without division to avoid rounding. Three rows
      // of columns 27 to 49 are 69 cells, so 24 drawn pass and 23 do not.
      EXPECT_GT(drawn * 3, cells) << "art of row " << it.first_row;
    }
  }
  std::vector<std::set<std::uint8_t>> blank_attributes(Rows);
  for (int r = 0; r < static_cast<int>(Rows); ++r)
    for (int c = 0; c < 80; ++c)
      if (!covered[r][c]) {
        EXPECT_EQ(' ', ch(screen, r, c)) << "row " << r << " column " << c;
        // The high four bits hold the background and the blink bit. The foreground is not judged
        // here, since a space does not show it, but is returned for the caller to check.
        EXPECT_EQ(0, attr(screen, r, c) >> 4) << "black background, row " << r << " column " << c;
        blank_attributes[r].insert(attr(screen, r, c));
      }
  return blank_attributes;
}

// The credit is entered as art, so its wording is not pinned: it needs printable characters that
// reach both edge columns and fill over a third of the range.
TEST(Screens, SetupScreenLayout) {
  auto blanks =
      check_layout(assets::setup_screen,
                   {
                       {1, 1, 28, 49, 0x0F, "Quorvandelith Presents", {}},
                       {3, 5, 27, 49, 0x0C, nullptr, kBox},
                       {6, 8, 16, 60, 0x0C, nullptr, kBox},
                       {11, 11, 24, 53, 0x0E, "Please Select your Sound Card:", {}},
                       {13, 13, 28, 41, 0x0B, "1 - PC Speaker", {}},
                       {14, 14, 28, 44, 0x0B, "2 - Sound Blaster", {}},
                       {15, 15, 28, 48, 0x0B, "3 - Sound Blaster Pro", {}},
                       {18, 18, 18, 59, 0x0A, "Sound Blaster and Sound Blaster Pro should", {}},
                       {19, 19, 19, 57, 0x0A, "be configured at Port 220h, IRQ 7, DMA1", {}},
                       {23, 23, 25, 52, 0x0F, nullptr, kPrintable},  // the credit
                   });
  for (std::size_t r = 0; r < blanks.size(); ++r)
    for (std::uint8_t a : blanks[r]) EXPECT_EQ(0x0F, a) << "row " << r;
}

TEST(Screens, EndScreenLayout) {
  auto blanks =
      check_layout(assets::end_screen, {
                                           {1, 1, 28, 49, 0x0F, "Thank you for watching", {}},
                                           {3, 5, 4, 75, 0x0C, nullptr, kBox},
                                           {7, 7, 37, 40, 0x0F, "From", {}},
                                           {9, 12, 3, 74, 0x0A, nullptr, kBlocks},
                                       });
  // Row 13 has no item, so its set is gathered from all 80 cells, and a single cell with another
  // attribute would add a second member.
  EXPECT_EQ(std::set<std::uint8_t>{0x07}, blanks[13]) << "the row the prompt comes after";
}

TEST(Screens, FixedStrings) {
  // The closing $ is the end mark of DOS string output. The print_text lines that the driver tests
  // expect stop before it.
  EXPECT_EQ(std::string("\r\n\n\aError Reading Module !\r\n$"),
            std::string(assets::load_error_message.begin(), assets::load_error_message.end()));
  std::string line_feeds;
  // Fourteen line feeds take the cursor from the top row to row 14, just below the row checked
  // above.
  for (int i = 0; i < 14; ++i) line_feeds += "\r\n";
  EXPECT_EQ(line_feeds + "$",
            std::string(assets::exit_line_feed.begin(), assets::exit_line_feed.end()));
  for (std::size_t k = 0; k < assets::kTuneCount; ++k) {
    // Names sit in slots of equal width and are read as C strings, so each needs its own zero
    // byte. "tezo01.dat" has ten characters, which puts that byte at index 10.
    const char* slot = assets::tune_files.data() + k * assets::kTuneSlot;
    EXPECT_EQ("tezo0" + std::to_string(k + 1) + ".dat", std::string(slot)) << k;
    EXPECT_EQ('\0', slot[10]);
  }
}

}  // namespace
