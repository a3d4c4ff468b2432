/*
 * Builds the start tables for the 90 stars while compiling. One list of x, y pairs is split into
 * parallel arrays for x, y and colour, so an index names the same star in all three. The colour is
 * worked out from the star's place in the list, which makes the order of the entries matter.
 * Static assertions pin the extremes, the colour blocks and three single stars, so an edit that
 * moves any of these stops the compilation.
 */
#include "assets/stars.h"

#include <algorithm>
#include <utility>

namespace assets {
namespace {

struct StarPos {
  std::int16_t x;
  std::int16_t y;
};

// Positions in space, in table order; stars 0-29 are white, 30-59 grey,
// 60-89 blue.
// clang-format off
constexpr std::array<StarPos, kStarCount> kStarPositions{{
    // colour 253, stars 0 to 29
    {-104, 30}, {32, -5}, {106, 52}, {45, -53}, {-2, -18}, {-146, -69},
    {121, 93}, {42, 66}, {-138, -45}, {113, 72}, {-31, 98}, {140, -45},
    {-136, -53}, {102, 4}, {-71, 15}, {-69, 49}, {145, 11}, {-16, 76},
    {-71, 5}, {111, 72}, {39, 44}, {116, 7}, {42, 32}, {116, 90},
    {89, -43}, {-123, 0}, {145, -44}, {-42, 29}, {-103, 37}, {124, -85},
    // colour 254, stars 30 to 59
    {39, 15}, {-84, 95}, {40, 17}, {-85, 87}, {140, 94}, {-97, -4},
    {35, -66}, {83, -3}, {86, 34}, {10, -10}, {-114, -99}, {92, -12},
    {117, -64}, {-34, 5}, {106, 0}, {-142, 38}, {-89, 38}, {5, -4},
    {125, 85}, {40, -92}, {-13, -81}, {93, 93}, {62, 46}, {83, -52},
    {104, 74}, {-124, -77}, {36, -95}, {-66, 17}, {-119, 19}, {-64, -76},
    // colour 255, stars 60 to 89
    {-46, 45}, {142, 50}, {-107, -97}, {-66, 41}, {18, 87}, {-71, -54},
    {-85, -29}, {85, 68}, {-127, -57}, {28, -100}, {-123, 84}, {98, -25},
    {-37, 52}, {99, 59}, {30, 80}, {75, -45}, {149, 14}, {-106, 92},
    {30, -75}, {-29, -85}, {53, -14}, {-28, 8}, {63, -92}, {-78, 21},
    {-69, 78}, {82, -43}, {12, 28}, {-32, 97}, {-61, 59}, {102, 83},
}};
// clang-format on

constexpr auto by_x = [](const StarPos& a, const StarPos& b) { return a.x < b.x; };
constexpr auto by_y = [](const StarPos& a, const StarPos& b) { return a.y < b.y; };
// Each extreme is taken along one axis alone, so a pair of limits can come from two stars: -146 is
// star 5, 149 is star 76.
constexpr auto kMinX = (*std::min_element(kStarPositions.begin(), kStarPositions.end(), by_x)).x;
constexpr auto kMaxX = (*std::max_element(kStarPositions.begin(), kStarPositions.end(), by_x)).x;
constexpr auto kMinY = (*std::min_element(kStarPositions.begin(), kStarPositions.end(), by_y)).y;
constexpr auto kMaxY = (*std::max_element(kStarPositions.begin(), kStarPositions.end(), by_y)).y;
// At depth 256 the stars stand over columns 4 to 299 and rows 0 to 198.
static_assert(kMinX == -146 && kMaxX == 149);
// With 150 added to x and 100 to y, these limits give the columns and rows above: -146 + 150 = 4
// and 98 + 100 = 198.
static_assert(kMinY == -100 && kMaxY == 98);
// Far inside the range in which every projection quotient fits in 16 bits.
static_assert(kMinX >= -32384 && kMaxX <= 32383 && kMinY >= -32384 && kMaxY <= 32383);

// Calls f with each index from 0 to 89. f must work in a constant expression, because the results
// initialise constexpr arrays.
template <typename F>
constexpr std::array<std::int16_t, kStarCount> column(F f) {
  std::array<std::int16_t, kStarCount> out{};
  for (std::size_t i = 0; i < kStarCount; ++i) out[i] = f(i);
  return out;
}

constexpr auto kStartX = column([](std::size_t i) { return kStarPositions[i].x; });
constexpr auto kStartY = column([](std::size_t i) { return kStarPositions[i].y; });
// The integer division makes blocks of 30: star 29 gives 253 + 0, star 30 gives 253 + 1. Moving an
// entry across a block boundary therefore changes its colour.
constexpr auto kStartColour =
    column([](std::size_t i) { return static_cast<std::int16_t>(253 + i / 30); });

static_assert(kStartColour[0] == 253 && kStartColour[29] == 253 && kStartColour[30] == 254 &&
              kStartColour[59] == 254 && kStartColour[60] == 255 && kStartColour[89] == 255);
static_assert(kStartX[10] == -31 && kStartY[10] == 98);    // leaves at the bottom edge
// -114 + 150 = 36 and -99 + 100 = 1.
static_assert(kStartX[40] == -114 && kStartY[40] == -99);  // shows at (36, 1) only
static_assert(kStartX[69] == 28 && kStartY[69] == -100);   // row 0: never shown

}  // namespace

// The extern declarations in the header give these const arrays external linkage; without them
// they would be local to this file.
const std::array<std::int16_t, kStarCount> star_start_x = kStartX;
const std::array<std::int16_t, kStarCount> star_start_y = kStartY;
const std::array<std::int16_t, kStarCount> star_start_colour = kStartColour;

}  // namespace assets
