// The real machine's parts that need no display: the key table, the terminal
// rendering of text mode, the 70 Hz schedule and the mode 13h scaling.

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "platform/native/ansi_screen.h"
#include "platform/native/frame_clock.h"
#include "platform/native/sdl/keymap.h"
#include "platform/native/sdl/scaler.h"
#include "platform/native/window_title.h"
#include "platform/pc/scancodes.h"
#include "screen_model.h"

namespace {

using platform::native::AnsiScreen;
using platform::native::ColourDepth;
using platform::pc::TextMode;
using real_test::ScreenModel;

// Checks the display-free parts by feeding them fixed input and comparing exact results. Key
// lookups are compared with literal codes and with the names in the scancode table. Text screens
// are written into a TextMode, turned into escape sequences by AnsiScreen and played into a
// ScreenModel, whose cells and cursor are then read back; since AnsiScreen sends only differences,
// one model has to receive its output in order. The clock, the title and the scaling take times
// and sizes as plain arguments, so no test waits or opens a window.
TEST(KeyMap, KeysGiveTheirSetOneCodes) {
  struct Case {
    SDL_Scancode sdl;
    int make;
    bool extended;
    int character;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01, false, 27},  {SDL_SCANCODE_1, 0x02, false, '1'},
      {SDL_SCANCODE_5, 0x06, false, '5'},      {SDL_SCANCODE_0, 0x0B, false, '0'},
      {SDL_SCANCODE_Q, 0x10, false, 'q'},      {SDL_SCANCODE_RETURN, 0x1C, false, 13},
      {SDL_SCANCODE_A, 0x1E, false, 'a'},      {SDL_SCANCODE_GRAVE, 0x29, false, '`'},
      {SDL_SCANCODE_M, 0x32, false, 'm'},      {SDL_SCANCODE_SPACE, 0x39, false, ' '},
      {SDL_SCANCODE_F1, 0x3B, false, 0},       {SDL_SCANCODE_F10, 0x44, false, 0},
      {SDL_SCANCODE_F11, 0x57, false, 0},      {SDL_SCANCODE_F12, 0x58, false, 0},
      {SDL_SCANCODE_KP_7, 0x47, false, '7'},   {SDL_SCANCODE_KP_0, 0x52, false, '0'},
      {SDL_SCANCODE_KP_ENTER, 0x1C, true, 13}, {SDL_SCANCODE_KP_DIVIDE, 0x35, true, '/'},
      {SDL_SCANCODE_UP, 0x48, true, 0},        {SDL_SCANCODE_RIGHT, 0x4D, true, 0},
      {SDL_SCANCODE_RCTRL, 0x1D, true, 0},     {SDL_SCANCODE_DELETE, 0x53, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetScancodeName(c.sdl));
    auto key = platform::native::sdl::pc_key(c.sdl);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->make, c.make);
    EXPECT_EQ(key->extended, c.extended);
    EXPECT_EQ(key->character, c.character);
  }
  // A key without a PC counterpart gives an empty optional, not a zero code.
  EXPECT_FALSE(platform::native::sdl::pc_key(SDL_SCANCODE_AUDIOPLAY).has_value());
  EXPECT_FALSE(platform::native::sdl::pc_key(SDL_SCANCODE_UNKNOWN).has_value());
}

TEST(KeyMap, AgreesWithTheNamedKeysAndGivesEachKeyItsOwnCode) {
  // Only the make code is compared below, as a name gives no prefix here. A name the scancode
  // table lacks fails the test through value().
  const std::pair<const char*, SDL_Scancode> named[] = {
      {"esc", SDL_SCANCODE_ESCAPE},    {"1", SDL_SCANCODE_1},
      {"2", SDL_SCANCODE_2},           {"3", SDL_SCANCODE_3},
      {"4", SDL_SCANCODE_4},           {"5", SDL_SCANCODE_5},
      {"6", SDL_SCANCODE_6},           {"9", SDL_SCANCODE_9},
      {"0", SDL_SCANCODE_0},           {"minus", SDL_SCANCODE_MINUS},
      {"equals", SDL_SCANCODE_EQUALS}, {"backspace", SDL_SCANCODE_BACKSPACE},
      {"tab", SDL_SCANCODE_TAB},       {"p", SDL_SCANCODE_P},
      {"enter", SDL_SCANCODE_RETURN},  {"ctrl", SDL_SCANCODE_LCTRL},
      {"l", SDL_SCANCODE_L},           {"lshift", SDL_SCANCODE_LSHIFT},
      {"z", SDL_SCANCODE_Z},           {"rshift", SDL_SCANCODE_RSHIFT},
      {"alt", SDL_SCANCODE_LALT},      {"space", SDL_SCANCODE_SPACE},
      {"f5", SDL_SCANCODE_F5},         {"f12", SDL_SCANCODE_F12},
      {"kp1", SDL_SCANCODE_KP_1},      {"kp5", SDL_SCANCODE_KP_5},
      {"kp9", SDL_SCANCODE_KP_9},      {"up", SDL_SCANCODE_UP},
      {"down", SDL_SCANCODE_DOWN},     {"left", SDL_SCANCODE_LEFT},
      {"right", SDL_SCANCODE_RIGHT},
  };
  for (const auto& [name, sdl] : named) {
    SCOPED_TRACE(name);
    auto key = platform::native::sdl::pc_key(sdl);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->make, platform::pc::scancode_for_name(name).value());
  }
  // Apart from the one key that has two names in SDL, no two keys send the same bytes.
  std::set<std::pair<int, bool>> seen;
  int keys = 0;
  for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
    // Left in, this second name would make the insert below fail, because it sends the same pair
    // as another key.
    if (s == SDL_SCANCODE_NONUSHASH) continue;
    auto key = platform::native::sdl::pc_key(static_cast<SDL_Scancode>(s));
    if (!key) continue;
    ++keys;
    // Set one marks a key's release by setting bit 7 of its make code, so a make code has to leave
    // that bit clear.
    EXPECT_LT(key->make, 0x80) << SDL_GetScancodeName(static_cast<SDL_Scancode>(s));
    // The prefix is part of the identity: keypad 8 and the up arrow share 0x48 and differ only in
    // the extended flag.
    EXPECT_TRUE(seen.insert({key->make, key->extended}).second)
        << SDL_GetScancodeName(static_cast<SDL_Scancode>(s));
  }
  EXPECT_GE(keys, 101);  // a full 101-key layout
}

// Writes straight into the cells, as a program writing to video memory would: the character byte
// first, its attribute after it, so column 28 starts 56 bytes into its row. The cursor does not
// move, and nothing checks the bounds, so the caller must keep the text inside the screen.
void put_text(TextMode& text, int row, int column, const char* s, std::uint8_t attribute) {
  for (int i = 0; s[i] != 0; ++i) {
    std::size_t at = static_cast<std::size_t>(row) * platform::kTextRowBytes +
                     static_cast<std::size_t>(column + i) * 2;
    // The cast keeps CP437 codes above 0x7F, such as 0xDA, as byte values where char is signed.
    text.cells[at] = static_cast<std::uint8_t>(s[i]);
    text.cells[at + 1] = attribute;
  }
}

// Draws the same cells at both colour depths. The glyphs and the cursor must come out alike, and
// only the colour values differ.
TEST(AnsiScreen, ShowsCellsInVgaColoursWithCp437MappedToUnicode) {
  TextMode text;
  text.reset();
  put_text(text, 1, 28, "Thank you", 0x0F);
  put_text(text, 3, 4, "\xDA\xC4\xBF\xB3\xC0\xD9", 0x0C);
  put_text(text, 9, 3, "\xDB\xDC\xDF\xB1\xB2", 0x1A);
  text.cursor_row = 14;
  // A start line past the end line hides the cursor, which the model must report below.
  text.set_cursor_shape(8, 0);

  for (ColourDepth depth : {ColourDepth::kAnsi16, ColourDepth::kTrueColour}) {
    AnsiScreen screen(depth);
    ScreenModel model(80, 25);
    // The first update has to wipe what the terminal held, or this text would still stand in row
    // 0.
    model.feed("junk that was on the terminal before");
    model.feed(screen.update(text, 80, 25));
    EXPECT_EQ(model.unknown_, "");
    EXPECT_EQ(model.row_text(0), "");
    EXPECT_EQ(model.row_text(1), std::string(28, ' ') + "Thank you");
    EXPECT_EQ(model.row_text(3), "    ┌─┐│└┘");
    EXPECT_EQ(model.row_text(9), "   █▄▀▒▓");
    EXPECT_EQ(model.cursor_row(), 14);
    EXPECT_EQ(model.cursor_column(), 0);
    EXPECT_FALSE(model.cursor_visible());
    // An attribute holds the foreground in its low four bits and the background above them. VGA
    // has blue in bit 0 and red in bit 2, ANSI the other way round, so light red 12 becomes 9 and
    // blue 1 becomes 4, while light green stays 10.
    if (depth == ColourDepth::kAnsi16) {
      EXPECT_EQ(model.at(1, 28).fg, 15);  // bright white
      EXPECT_EQ(model.at(1, 28).bg, 0);
      EXPECT_EQ(model.at(3, 4).fg, 9);   // VGA light red is ANSI bright red
      EXPECT_EQ(model.at(9, 3).fg, 10);  // light green
      EXPECT_EQ(model.at(9, 3).bg, 4);   // VGA blue is ANSI 4
    } else {
      // The model's true-colour values carry 0x1000000 above the 24-bit RGB, which keeps them
      // apart from palette numbers: 0x1FF5555 is FF5555.
      EXPECT_EQ(model.at(1, 28).fg, 0x1FFFFFF);
      EXPECT_EQ(model.at(3, 4).fg, 0x1FF5555);
      EXPECT_EQ(model.at(9, 3).bg, 0x10000AA);
      EXPECT_EQ(model.at(9, 3).fg, 0x155FF55);
    }
  }
}

// An AnsiScreen remembers what it last sent, so a second update with the same text returns an
// empty string.
TEST(AnsiScreen, RedrawsOnlyWhatChanged) {
  TextMode text;
  text.reset();
  AnsiScreen screen(ColourDepth::kAnsi16);
  ScreenModel model(80, 25);
  model.feed(screen.update(text, 80, 25));
  EXPECT_EQ(screen.update(text, 80, 25), "");  // nothing new: nothing written

  put_text(text, 7, 37, "From", 0x0F);
  std::string out = screen.update(text, 80, 25);
  // Terminal rows count from 1, so row 7 of the text is addressed as 8.
  EXPECT_NE(out.find("\x1b[8;1H"), std::string::npos);
  EXPECT_EQ(out.find("\x1b[9;1H"), std::string::npos);  // no other row
  model.feed(out);
  EXPECT_EQ(model.row_text(7), std::string(37, ' ') + "From");
  // Drawing in row 7 moved the terminal's cursor, and the update has to bring it back to where the
  // text has it.
  EXPECT_EQ(model.cursor_row(), 0);

  text.set_cursor_shape(6, 7);
  text.cursor_row = 3;
  out = screen.update(text, 80, 25);
  // The whole output is compared, so a repeated show-cursor sequence or a redrawn row would fail
  // here.
  EXPECT_EQ(out, "\x1b[4;1H");  // the cursor is already shown
}

TEST(AnsiScreen, ClipsToTheTerminalAndStartsOverWhenItsSizeChanges) {
  TextMode text;
  text.reset();
  // Each row is filled with its own letter, from 'A' in row 0 to 'Y' in row 24, so a shifted or
  // missing row shows.
  for (int row = 0; row < platform::kTextRows; ++row)
    put_text(text, row, 0, std::string(80, static_cast<char>('A' + row % 26)).c_str(), 0x07);
  text.cursor_row = 20;
  text.cursor_column = 70;
  AnsiScreen screen(ColourDepth::kAnsi16);
  ScreenModel small(40, 10);
  small.feed(screen.update(text, 40, 10));
  for (int row = 0; row < 10; ++row)
    EXPECT_EQ(small.row_text(row), std::string(40, static_cast<char>('A' + row))) << row;
  // The cursor at row 20, column 70 lies outside 40 by 10 and is held at the last row and column.
  EXPECT_EQ(small.cursor_row(), 9);
  EXPECT_EQ(small.cursor_column(), 39);

  // The text has not changed, but this model starts blank, so it fills only if the new size makes
  // the screen send the rows again.
  ScreenModel large(100, 30);
  large.feed(screen.update(text, 100, 30));
  EXPECT_EQ(large.row_text(24), std::string(80, 'Y'));
  EXPECT_EQ(large.row_text(25), "");
  EXPECT_EQ(large.cursor_row(), 20);
  EXPECT_EQ(large.cursor_column(), 70);
}

TEST(AnsiScreen, EndScreenStandsAboveThePromptLine) {
  // What the shutdown does: mode 3, the underline cursor, 14 line feeds, then
  // 14 rows copied in; the shell's prompt then comes where the cursor is.
  TextMode text;
  text.reset();
  AnsiScreen screen(ColourDepth::kAnsi16);
  ScreenModel model(80, 40);
  // Stands for the screen shown before the shutdown; it has to be gone from rows 14 to 39 at the
  // end.
  std::string setup(80 * 25, '#');
  for (int row = 0; row < 25; ++row) put_text(text, row, 0, setup.substr(0, 80).c_str(), 0x0E);
  model.feed(screen.update(text, 80, 40));

  // clear() returns the sequence instead of writing it, so the model must be fed it before the
  // next update.
  model.feed(screen.clear());
  text.reset();
  text.set_cursor_shape(6, 7);
  model.feed(screen.update(text, 80, 40));
  // The '$' ends the string and is not printed. Fourteen line feeds from row 0 leave the cursor in
  // row 14, just below the rows that are then copied in.
  text.print_text("\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n$");
  model.feed(screen.update(text, 80, 40));
  for (int row = 0; row < 14; ++row)
    put_text(text, row, 2, ("row " + std::to_string(row)).c_str(), 0x0A);
  model.feed(screen.update(text, 80, 40));
  for (int row = 0; row < 14; ++row) EXPECT_EQ(model.row_text(row), "  row " + std::to_string(row));
  for (int row = 14; row < 40; ++row) EXPECT_EQ(model.row_text(row), "") << row;
  EXPECT_EQ(model.cursor_row(), 14);
  EXPECT_EQ(model.cursor_column(), 0);
  EXPECT_TRUE(model.cursor_visible());
}

// On leaving, the cursor goes to the start of the row after the last one with text, so that later
// output does not overwrite the screen: text in row 5 gives row 6.
TEST(AnsiScreen, ParksTheCursorBelowTheLastUsedRow) {
  TextMode text;
  text.reset();
  put_text(text, 5, 0, "last", 0x07);
  AnsiScreen screen(ColourDepth::kAnsi16);
  EXPECT_EQ(screen.park_cursor(text), "");  // never drawn: the terminal is as found
  ScreenModel model(80, 25);
  model.feed(screen.update(text, 80, 25));
  model.feed(screen.park_cursor(text));
  EXPECT_EQ(model.cursor_row(), 6);
  EXPECT_EQ(model.cursor_column(), 0);

  // Row 24 is the last of this terminal, so there is no row below it. Parking has to scroll, which
  // moves the text to row 23 and leaves row 24 free.
  put_text(text, 24, 0, "bottom", 0x07);
  model.feed(screen.update(text, 80, 25));
  model.feed(screen.park_cursor(text));
  EXPECT_EQ(model.row_text(23), "bottom");  // scrolled up by one
  EXPECT_EQ(model.cursor_row(), 24);
}

TEST(PlainText, GivesTheRowsDownToTheLastUsedOneOrTheCursor) {
  struct Case {
    const char* what;
    int text_row;  // -1: no text
    int cursor_row, cursor_column;
    int lines;
  };
  // The line count is the larger of two: the rows down to the last text, and the rows above the
  // cursor, plus the cursor's own row if its column is not 0. Thus a cursor at row 14, column 0
  // gives 14 lines, and one at row 4, column 7 gives 5.
  const Case cases[] = {
      {"blank screen, cursor home", -1, 0, 0, 0},
      {"end screen with the cursor below it", 12, 14, 0, 14},
      {"error message, cursor on the next line", 2, 3, 0, 3},
      {"text below the cursor", 23, 0, 0, 24},
      {"cursor within a line", -1, 4, 7, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextMode text;
    text.reset();
    if (c.text_row >= 0) put_text(text, c.text_row, 1, "\xC4 ok", 0x0F);
    text.cursor_row = c.cursor_row;
    text.cursor_column = c.cursor_column;
    std::string out = platform::native::plain_text(text);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), c.lines);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    if (c.text_row >= 0) {
      // Leading blanks stay, trailing ones are dropped, and CP437 0xC4 comes out as a line
      // character in UTF-8.
      EXPECT_NE(out.find("\n ─ ok\n"), std::string::npos);
    }
  }
}

// The title names the tune by the module's own song name and its file, the
// file alone for a module without a name; a notice stands in for a doubt for
// as long as it lasts.
TEST(WindowTitle, NamesTheTuneByWhatTheModuleHolds) {
  using platform::native::WindowTitle;
  WindowTitle title;
  EXPECT_EQ(title.text(), "Stardust Memories");
  title.set_tune("MIDNIGHT CIRCUIT", "tezo03.dat");
  EXPECT_EQ(title.text(), "Stardust Memories - MIDNIGHT CIRCUIT (tezo03.dat)");
  title.set_tune("", "tezo04.dat");
  EXPECT_EQ(title.text(), "Stardust Memories - tezo04.dat");
  title.set_doubt("tezo04.dat is not a four-channel module");
  EXPECT_EQ(title.text(),
            "Stardust Memories - tezo04.dat - tezo04.dat is not a four-channel module");
  // The notice hides the doubt without erasing it, and the missing sound device is appended
  // independently of both.
  title.set_notice("saved musicdisk-0001.png", 1000);
  title.set_no_sound();
  EXPECT_EQ(title.text(),
            "Stardust Memories - tezo04.dat - saved musicdisk-0001.png - no sound device");
  // The end time itself counts as expired. The result tells whether the title changed, so a later
  // call with no notice left gives false.
  EXPECT_FALSE(title.expire(999));
  EXPECT_TRUE(title.expire(1000));
  EXPECT_FALSE(title.expire(2000));
  EXPECT_EQ(
      title.text(),
      "Stardust Memories - tezo04.dat - tezo04.dat is not a four-channel module - no sound device");
}

// Tick n lies n seventieths of a second after the start, and next_tick gives the first tick
// strictly later than the time passed in.
TEST(FrameClock, KeepsAnAbsoluteScheduleAndSkipsMissedTicks) {
  using platform::native::FrameClock;
  constexpr std::int64_t kStart = 5'000'000'000;
  FrameClock clock;
  auto tick = [&](std::int64_t n) { return clock.tick_time(n); };
  // This call has to come before the table below, whose times are worked out from the start it
  // sets.
  EXPECT_EQ(clock.next_tick(kStart), kStart + 14'285'714);  // the first call starts it
  struct Case {
    std::int64_t now;
    std::int64_t expect_tick;
  };
  const Case cases[] = {
      {kStart + 1, 1},                                   // early in the first period
      {tick(1) - 1, 1},                                  // just before a tick
      {tick(1), 2},                                      // at a tick: the next one
      {tick(2) + 3'000'000, 3},                          // a slow pass still makes the next tick
      {tick(5) + 1, 6},                                  // a late pass waits for the following tick
      {kStart + 3600 * 1'000'000'000LL, 70 * 3600 + 1},  // an hour on: no drift
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now - kStart);
    EXPECT_EQ(clock.next_tick(c.now), tick(c.expect_tick));
  }
  // 252000 ticks are exactly one hour. Adding up a rounded period of 14'285'714 ns instead would
  // fall 72'000 ns short by then.
  EXPECT_EQ(tick(70 * 3600), kStart + 3600 * 1'000'000'000LL);
  std::int64_t previous = 0;
  // Time goes back to the start after the hour-on case, so the answer may depend only on the time
  // given, not on the tick returned last.
  for (std::int64_t now = kStart; now < kStart + 100'000'000; now += 333'333) {
    std::int64_t t = clock.next_tick(now);
    EXPECT_GT(t, now);
    // The period is not a whole number of nanoseconds, so the limit is rounded up.
    EXPECT_LE(t - now, 14'285'715);
    EXPECT_GE(t, previous);
    previous = t;
  }
}

// Six bits become eight by shifting left by two and filling the low bits from the top two: 32
// gives 128 + 2 = 130, and 63 gives 252 + 3 = 255. Higher bits are ignored, so 0x45 counts as 5
// and gives 20.
TEST(DacLevel, ExpandsToFullRangeFromItsLowSixBits) {
  using platform::dac_level_8bit;
  const std::pair<int, int> cases[] = {{0, 0},    {1, 4},    {16, 65},  {32, 130},
                                       {62, 251}, {63, 255}, {0x45, 20}};
  for (auto [level, value] : cases)
    EXPECT_EQ(dac_level_8bit(static_cast<std::uint8_t>(level)), value);
  platform::Palette dac{};
  // The palette holds three bytes per colour, red, green and blue, so colour 7 starts at byte 21.
  dac[3 * 7] = 63;
  dac[3 * 7 + 1] = 32;
  dac[3 * 7 + 2] = 1;
  auto colours = platform::native::sdl::dac_colours(dac);
  // Packed with full alpha on top, then red, green and blue: 63, 32 and 1 become FF, 82 and 04.
  EXPECT_EQ(colours[7], 0xFFFF8204u);
  EXPECT_EQ(colours[0], 0xFF000000u);
}

TEST(Scaler, LetterboxKeepsFourByThree) {
  struct Case {
    int w, h;
    platform::native::sdl::Rect expect;
  };
  // The largest 4:3 rectangle that fits is centred. At 1920 by 1080 the height limits it: 1080 * 4
  // / 3 = 1440 wide, with 240 left on either side. At 800 by 800 the width does: 600 high, with
  // 100 above and below.
  const Case cases[] = {
      {960, 720, {0, 0, 960, 720}},       {320, 240, {0, 0, 320, 240}},
      {1920, 1080, {240, 0, 1440, 1080}}, {800, 800, {0, 100, 800, 600}},
      {1000, 720, {20, 0, 960, 720}},
  };
  for (const Case& c : cases) {
    auto r = platform::native::sdl::letterbox(c.w, c.h);
    EXPECT_EQ(r.x, c.expect.x) << c.w << "x" << c.h;
    EXPECT_EQ(r.y, c.expect.y) << c.w << "x" << c.h;
    EXPECT_EQ(r.w, c.expect.w) << c.w << "x" << c.h;
    EXPECT_EQ(r.h, c.expect.h) << c.w << "x" << c.h;
  }
}

}  // namespace
