// The keyboard path and the text screen, as a table: each case drives one
// model from a fresh state and reads back what the program would see.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/pc/keyboard.h"
#include "platform/pc/text_mode.h"

namespace {

using platform::pc::PcKeyboard;
using platform::pc::TextMode;

// Everything the BIOS buffer hands out, in order.
std::string drain(PcKeyboard& k) {
  // Reading takes each key out, so a second drain returns only what arrived after the first.
  std::string out;
  while (k.key_waiting()) out += static_cast<char>(k.read_key());
  return out;
}

// Passes characters with no scancode, for the cases that look at the buffer alone.
void type(PcKeyboard& k, const std::string& text) {
  for (char c : text) k.type_character(static_cast<std::uint8_t>(c));
}

// Key presses of 'a', 'b', ... (scancodes are arbitrary here).
void press(PcKeyboard& k, int n) {
  // Key i sends make code 0x10 + i and no release: press(k, 3) gives 16, 17, 18 with 'a', 'b',
  // 'c'.
  for (int i = 0; i < n; ++i)
    k.key_event(static_cast<std::uint8_t>(0x10 + i), static_cast<std::uint8_t>('a' + i));
}

// The rows that hold text, "|"-separated, and the cursor.
std::string screen(const TextMode& t) {
  std::string out;
  // Empty rows are left out but the numbers stay, so text on the wrong row still fails the
  // comparison.
  for (int r = 0; r < 25; ++r) {
    std::string row = t.row_utf8(r);
    if (!row.empty()) out += std::to_string(r) + ":" + row + "|";
  }
  return out + "@" + std::to_string(t.cursor_row) + "," + std::to_string(t.cursor_column);
}

// The '$' ends the string for print_text, so the text itself must not hold one.
std::string print(TextMode& t, const std::string& text) {
  t.print_text((text + "$").c_str());
  return screen(t);
}

// Both models report through a string, which lets one table and one test body serve them.
struct Case {
  const char* name;
  std::function<std::string()> run;
  std::string expected;
};

// Must stay above kCases, whose expected strings are built from it during start-up in order of
// definition.
const std::string k80(80, 'x');

const Case kCases[] = {
    // BIOS buffer: 15 keystrokes; the 16th and later are dropped.
    {"bios_buffer_holds_15",
     [] {
       PcKeyboard k;
       type(k, "abcdefghijklmnopqrst");
       return drain(k);
     },
     "abcdefghijklmno"},
    {"bios_buffer_full_after_wrapping",
     [] {
       PcKeyboard k;
       type(k, "abcdefghij");
       std::string got;
       for (int i = 0; i < 5; ++i) got += static_cast<char>(k.read_key());
       // Five keys are left after the reads, so ten of these thirteen fit (k to t) and u, v, w are
       // dropped.
       type(k, "klmnopqrstuvw");
       return got + "/" + drain(k);
     },
     "abcde/fghijklmnopqrst"},
    {"empty_buffer_reads_0",
     [] {
       PcKeyboard k;
       type(k, "a");
       k.flush();
       // Printed as a number, so that the 0 of an empty buffer shows in the result.
       return std::to_string(k.read_key()) + (k.key_waiting() ? " waiting" : " empty");
     },
     "0 empty"},
    {"releases_and_shift_keys_type_nothing",
     [] {
       PcKeyboard k;
       k.key_event(0x2A, 0);         // left shift
       k.key_event(0x1E, 'A');       // a, shifted
       k.key_event(0x1E | 0x80, 0);  // release
       // The last byte sent was the release, 0x1E | 0x80 = 158, and it can still be read after the
       // BIOS took it.
       return drain(k) + "/" + std::to_string(k.read_scancode());
     },
     "A/158"},
    {"closed_line_holds_the_keys_until_opened",
     [] {
       PcKeyboard k;
       // Bit 1 masks IRQ 1, the keyboard's line; a set bit closes it.
       k.set_irq_mask(0x02);
       press(k, 3);
       std::string held = drain(k);
       k.set_irq_mask(0x00);
       return "[" + held + "]" + drain(k);
     },
     "[]abc"},
    {"closed_line_port_60h_reads_the_queue_in_order",
     [] {
       PcKeyboard k;
       k.set_irq_mask(0x02);
       press(k, 3);
       std::string got;
       // The fourth read finds no new byte and gives 18 again.
       for (int i = 0; i < 4; ++i) got += std::to_string(k.read_scancode()) + " ";
       return got;
     },
     "16 17 18 18 "},
    {"keyboard_queue_overrun_and_bios_full",
     [] {
       PcKeyboard k;
       k.set_irq_mask(0x02);
       press(k, 20);  // 1 in the register, 16 queued, 3 lost
       k.set_irq_mask(0x00);
       return drain(k);  // of the 17, the BIOS keeps 15
     },
     "abcdefghijklmno"},
    // Teletype output.
    {"column_80_wraps_to_the_next_row",
     [] {
       TextMode t;
       t.reset();
       return print(t, k80 + "y");
     },
     "0:" + k80 + "|1:y|@1,1"},
    {"a_full_row_leaves_the_cursor_on_the_next",
     [] {
       TextMode t;
       t.reset();
       // The wrap comes with the 80th character, not the 81st: the cursor is on row 2 before
       // anything is written there.
       return print(t, "ab\r\n" + k80);
     },
     "0:ab|1:" + k80 + "|@2,0"},
    {"wrap_on_the_last_row_scrolls",
     [] {
       TextMode t;
       t.reset();
       t.print_text("top\r\n$");
       // The column is still 0, so 80 characters fill row 24 exactly; the one scroll moves them to
       // row 23 and pushes "top" off row 0.
       t.cursor_row = 24;
       return print(t, k80 + "z");
     },
     "23:" + k80 + "|24:z|@24,1"},
    {"line_feed_on_the_last_row_scrolls",
     [] {
       TextMode t;
       t.reset();
       std::string text;
       // The 24th line feed reaches row 24 and the last two scroll, so 1 and 2 are gone and row 0
       // holds 3.
       for (int i = 1; i <= 26; ++i) text += std::to_string(i) + "\r\n";
       t.print_text((text + "$").c_str());
       return t.row_utf8(0) + " " + t.row_utf8(23) + " " + std::to_string(t.cursor_row);
     },
     "3 26 24"},
    {"carriage_return_backspace_and_bell",
     [] {
       TextMode t;
       t.reset();
       // The second backspace stops at column 0, where Y replaces X; the bells are counted and
       // leave the cursor alone.
       int bells = t.print_text("abc\rX\b\bY\x07\x07$");
       return screen(t) + " bells " + std::to_string(bells);
     },
     "0:Ybc|@0,1 bells 2"},
};

// GoogleTest finds this by argument type, so it stays in Case's namespace; without it a failure
// would dump the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class PcModels : public testing::TestWithParam<Case> {};

TEST_P(PcModels, WhatTheProgramSees) {
  EXPECT_EQ(GetParam().run(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PcModels, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) {
                           // GoogleTest needs unique names of letters, digits and underscores
                           // here.
                           return std::string(i.param.name);
                         });

}  // namespace
