/*
 * Answers two separate questions about set-1 make codes from tables built at compile time: which
 * code a key name stands for, and which unshifted character a code gives. Names are found by
 * scanning a list of pairs, characters by indexing an array with the code. Nothing here changes at
 * run time, so calls may come in any order.
 */
#include "platform/pc/scancodes.h"

#include <array>
#include <string>

namespace platform::pc {

namespace {

struct NamedKey {
  std::string_view name;
  std::uint8_t code;
};

// The arrows share their codes with keypad digits: "up" and "kp8" both give 0x48. No prefix is
// stored, so bios_character turns either into '8'.
constexpr NamedKey kNamedKeys[] = {
    {"esc", 0x01},   {"1", 0x02},      {"2", 0x03},      {"3", 0x04},         {"4", 0x05},
    {"5", 0x06},     {"6", 0x07},      {"7", 0x08},      {"8", 0x09},         {"9", 0x0A},
    {"0", 0x0B},     {"minus", 0x0C},  {"equals", 0x0D}, {"backspace", 0x0E}, {"tab", 0x0F},
    {"q", 0x10},     {"w", 0x11},      {"e", 0x12},      {"r", 0x13},         {"t", 0x14},
    {"y", 0x15},     {"u", 0x16},      {"i", 0x17},      {"o", 0x18},         {"p", 0x19},
    {"enter", 0x1C}, {"ctrl", 0x1D},   {"a", 0x1E},      {"s", 0x1F},         {"d", 0x20},
    {"f", 0x21},     {"g", 0x22},      {"h", 0x23},      {"j", 0x24},         {"k", 0x25},
    {"l", 0x26},     {"lshift", 0x2A}, {"z", 0x2C},      {"x", 0x2D},         {"c", 0x2E},
    {"v", 0x2F},     {"b", 0x30},      {"n", 0x31},      {"m", 0x32},         {"rshift", 0x36},
    {"alt", 0x38},   {"space", 0x39},  {"f1", 0x3B},     {"f2", 0x3C},        {"f3", 0x3D},
    {"f4", 0x3E},    {"f5", 0x3F},     {"f6", 0x40},     {"f7", 0x41},        {"f8", 0x42},
    {"f9", 0x43},    {"f10", 0x44},    {"kp7", 0x47},    {"kp8", 0x48},       {"kp9", 0x49},
    {"kp4", 0x4B},   {"kp5", 0x4C},    {"kp6", 0x4D},    {"kp1", 0x4F},       {"kp2", 0x50},
    {"kp3", 0x51},   {"kp0", 0x52},    {"f11", 0x57},    {"f12", 0x58},       {"up", 0x48},
    {"left", 0x4B},  {"right", 0x4D},  {"down", 0x50},
};

// Unshifted characters of the main block and keypad, indexed by make code.
constexpr std::array<std::uint8_t, 0x59> kCharacters = [] {
  // Slots left at zero mean "no character". The last index is 0x58, the code of "f12".
  std::array<std::uint8_t, 0x59> t{};
  const char* row1 = "1234567890-=";
  for (int i = 0; i < 12; ++i) t[0x02 + i] = static_cast<std::uint8_t>(row1[i]);
  const char* row2 = "qwertyuiop[]";
  for (int i = 0; i < 12; ++i) t[0x10 + i] = static_cast<std::uint8_t>(row2[i]);
  const char* row3 = "asdfghjkl;'`";
  for (int i = 0; i < 12; ++i) t[0x1E + i] = static_cast<std::uint8_t>(row3[i]);
  const char* row4 = "\\zxcvbnm,./";
  // Starts at 0x2B because 0x2A, just after row3's last slot 0x29, is the left shift.
  for (int i = 0; i < 11; ++i) t[0x2B + i] = static_cast<std::uint8_t>(row4[i]);
  t[0x01] = 27;
  t[0x0E] = 8;
  t[0x0F] = 9;
  t[0x1C] = 13;
  t[0x37] = '*';
  t[0x39] = ' ';
  const char* keypad = "789-456+1230.";
  // Runs from 0x47 to 0x53, in code order: '-' falls on 0x4A and '+' on 0x4E.
  for (int i = 0; i < 13; ++i) t[0x47 + i] = static_cast<std::uint8_t>(keypad[i]);
  return t;
}();

}  // namespace

std::optional<std::uint8_t> scancode_for_name(std::string_view name) {
  for (const auto& key : kNamedKeys)
    if (key.name == name) return key.code;
  return std::nullopt;
}

std::uint8_t bios_character(std::uint8_t make_code) {
  // Break codes, 128 and up, lie past the table's end and give 0 here.
  if (make_code >= kCharacters.size()) return 0;
  return kCharacters[make_code];
}

}  // namespace platform::pc
