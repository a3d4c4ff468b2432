/*
 * Derives the tap areas from the art itself, so they follow when a card line or tune name moves.
 * Card lines are found by searching the text screen's characters, tune names by grouping the menu
 * picture's inked rows. Both give edges as fractions, right and bottom exclusive, with a digit's
 * make code, and are joined into one JSON object.
 */
#include "programs/web/hit_boxes.h"

#include <cstdio>
#include <string_view>

#include "assets/art.h"
#include "assets/screens.h"
#include "platform/machine.h"
#include "platform/pc/scancodes.h"

namespace programs::web {

namespace {

std::uint8_t digit_key(std::size_t n) {
  return platform::pc::scancode_for_name(std::string(1, static_cast<char>('0' + n))).value();
}

// A cell takes two bytes, the character and then its attribute, so the doubled index reads the
// character.
std::uint8_t cell(std::size_t row, std::size_t column) {
  return assets::setup_screen[(row * platform::kTextColumns + column) * 2];
}

}  // namespace

std::vector<HitBox> card_boxes() {
  constexpr std::size_t kRows = assets::setup_screen.size() / platform::kTextRowBytes;
  constexpr std::size_t kColumns = platform::kTextColumns;
  std::vector<HitBox> boxes;
  for (std::size_t n = 1; n <= 3; ++n) {
    // The line that begins "n - ", from its digit to its last character.
    for (std::size_t row = 0; row < kRows; ++row) {
      std::size_t first = kColumns;
      // The space required before the digit keeps "11 - " from matching as 1, and c + 3 keeps the
      // look-ahead inside the row. A first still equal to kColumns means no match.
      for (std::size_t c = 0; c + 3 < kColumns && first == kColumns; ++c)
        if (cell(row, c) == '0' + n && cell(row, c + 1) == ' ' && cell(row, c + 2) == '-' &&
            cell(row, c + 3) == ' ' && (c == 0 || cell(row, c - 1) == ' '))
          first = c;
      if (first == kColumns) continue;
      std::size_t last = first;
      for (std::size_t c = first; c < kColumns; ++c)
        if (cell(row, c) != ' ') last = c;
      boxes.push_back({static_cast<double>(first) / kColumns,
                       static_cast<double>(row) / platform::kTextRows,
                       static_cast<double>(last + 1) / kColumns,
                       static_cast<double>(row + 1) / platform::kTextRows, digit_key(n)});
      break;
    }
  }
  return boxes;
}

std::vector<HitBox> tune_boxes() {
  // The picture's ink falls into bands of rows with black between them; the
  // list is the last five, below the heading.
  struct Band {
    int top, bottom, left, right;
  };
  std::vector<Band> bands;
  bool in_band = false;
  for (int y = 0; y < platform::kScreenHeight; ++y) {
    int left = platform::kScreenWidth, right = -1;
    for (int x = 0; x < platform::kScreenWidth; ++x)
      if (assets::menu_picture[static_cast<std::size_t>(y) * platform::kScreenWidth + x] != 0) {
        if (left > x) left = x;
        right = x;
      }
    if (right < 0) {
      in_band = false;
      continue;
    }
    if (!in_band) bands.push_back({y, y, left, right});
    // There is a band to extend here: in_band is set only after a push, and a blank row clears it
    // so that the next ink opens a new one.
    Band& b = bands.back();
    b.bottom = y;
    if (b.left > left) b.left = left;
    if (b.right < right) b.right = right;
    in_band = true;
  }
  std::vector<HitBox> boxes;
  if (bands.size() < assets::kTuneCount) return boxes;
  for (std::size_t k = 0; k < assets::kTuneCount; ++k) {
    // Counts from the end, which the size check above keeps from wrapping below zero: with 7 bands
    // and 5 tunes, k from 0 to 4 picks bands 2 to 6.
    const Band& b = bands[bands.size() - assets::kTuneCount + k];
    boxes.push_back({static_cast<double>(b.left) / platform::kScreenWidth,
                     static_cast<double>(b.top) / platform::kScreenHeight,
                     static_cast<double>(b.right + 1) / platform::kScreenWidth,
                     static_cast<double>(b.bottom + 1) / platform::kScreenHeight,
                     digit_key(k + 1)});
  }
  return boxes;
}

std::string hit_boxes_json() {
  auto list = [](const std::vector<HitBox>& boxes) {
    std::string s = "[";
    for (const HitBox& b : boxes) {
      char item[128];
      // A size above 1 means an item already follows the bracket, so the first one goes without a
      // comma.
      std::snprintf(item, sizeof item, "%s[%.6f,%.6f,%.6f,%.6f,%d]", s.size() > 1 ? "," : "",
                    b.left, b.top, b.right, b.bottom, b.make);
      s += item;
    }
    return s + "]";
  };
  return "{\"cards\":" + list(card_boxes()) + ",\"tunes\":" + list(tune_boxes()) +
         ",\"end\":" + std::to_string(platform::kScanEsc) + "}";
}

}  // namespace programs::web
