#pragma once

// Where a tap chooses: the sound card screen's three card lines and the
// menu's five tune names, found where the text screen and the menu picture
// put them, as fractions of the picture (0..1) with the key each one presses.

#include <cstdint>
#include <string>
#include <vector>

namespace programs::web {

struct HitBox {
  double left, top, right, bottom;  // fractions of the picture's width and height
  std::uint8_t make;                // the set-1 make code a tap presses
};

// "1 - PC Speaker" to "3 - Sound Blaster Pro": each line's cells.
std::vector<HitBox> card_boxes();
// "1 COSMIC DRIFT" to "5 ...": each line's ink on the menu picture.
std::vector<HitBox> tune_boxes();
// Both, and the key that ends the show, for the page:
// {"cards":[[l,t,r,b,make],...],"tunes":[...],"end":make}.
std::string hit_boxes_json();

}  // namespace programs::web
