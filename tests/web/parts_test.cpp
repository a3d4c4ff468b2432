#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "assets/art.h"
#include "assets/screens.h"
#include "platform/web/font.h"
#include "platform/web/keymap.h"
#include "platform/web/render.h"
#include "programs/web/hit_boxes.h"

namespace platform::web {

// A font where each glyph row shows which glyph and row it is: glyph c, row r
// is c ^ (r * 17), so a cell drawn from the wrong glyph or row is seen.
const std::array<std::uint8_t, kFontBytes> kFont = [] {
  std::array<std::uint8_t, kFontBytes> f{};
  for (std::size_t c = 0; c < 256; ++c)
    for (std::size_t r = 0; r < kGlyphHeight; ++r)
      f[c * kGlyphHeight + r] = static_cast<std::uint8_t>(c ^ (r * 17));
  return f;
}();

namespace {

using Rgb = std::array<int, 3>;

Rgb pixel(const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
  const std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
  EXPECT_EQ(p[3], 255) << "opaque at " << x << "," << y;
  return {p[0], p[1], p[2]};
}

TEST(WebKeymap, KeyPositionsGiveSetOneMakeCodes) {
  struct Case {
    const char* code;
    std::uint8_t make;
    bool extended;
  };
  for (const Case& c :
       {Case{"Escape", 0x01, false}, Case{"Digit1", 0x02, false}, Case{"Digit5", 0x06, false},
        Case{"KeyA", 0x1E, false}, Case{"Enter", 0x1C, false}, Case{"NumpadEnter", 0x1C, true},
        Case{"Numpad1", 0x4F, false}, Case{"ArrowUp", 0x48, true}, Case{"AltRight", 0x38, true},
        Case{"F12", 0x58, false}}) {
    auto key = pc_key(c.code);
    ASSERT_TRUE(key) << c.code;
    EXPECT_EQ(key->make, c.make) << c.code;
    EXPECT_EQ(key->extended, c.extended) << c.code;
  }
  EXPECT_FALSE(pc_key("Unidentified"));
  EXPECT_FALSE(pc_key(""));
}

// Shortcuts held with Ctrl or Meta (reload, close, developer tools) stay the
// browser's; Ctrl and Meta themselves, and keys without them, reach the PC.
TEST(WebKeymap, CtrlAndMetaShortcutsAreLeftToTheBrowser) {
  struct Case {
    const char* code;
    bool ctrl_or_meta;
    std::optional<std::uint8_t> make;
  };
  for (const Case& c : {Case{"KeyR", false, 0x13}, Case{"KeyR", true, std::nullopt},
                        Case{"KeyW", true, std::nullopt}, Case{"F5", true, std::nullopt},
                        Case{"ArrowUp", true, std::nullopt}, Case{"ControlLeft", true, 0x1D},
                        Case{"ControlRight", true, 0x1D}, Case{"MetaLeft", true, 0x5B},
                        Case{"MetaRight", false, 0x5C}, Case{"Pause", false, std::nullopt}}) {
    SCOPED_TRACE(testing::Message() << c.code << (c.ctrl_or_meta ? " with Ctrl or Meta" : ""));
    auto key = pc_key_for_event(c.code, c.ctrl_or_meta);
    ASSERT_EQ(key.has_value(), c.make.has_value());
    if (key) {
      EXPECT_EQ(key->make, *c.make);
    }
  }
}

TEST(WebRender, GraphicsGoThroughTheDacWidenedToEightBits) {
  std::array<std::uint8_t, kFrameBytes> frame{};
  Palette dac{};
  // colour 1: levels 0, 1, 32; colour 2: 63, and a byte whose high bits the DAC ignores.
  dac[3] = 0, dac[4] = 1, dac[5] = 32;
  dac[6] = 63, dac[7] = 0xFF, dac[8] = 0x40;
  frame[0] = 1;
  frame[kScreenWidth * 199 + 319] = 2;
  std::vector<std::uint8_t> rgba(kRgbaBytes);
  render_graphics(frame, dac, rgba.data());
  EXPECT_EQ(pixel(rgba, kScreenWidth, 0, 0), (Rgb{0, 4, 130}));
  EXPECT_EQ(pixel(rgba, kScreenWidth, 319, 199), (Rgb{255, 255, 0}));
  EXPECT_EQ(pixel(rgba, kScreenWidth, 1, 0), (Rgb{0, 0, 0}));
}

TEST(WebRender, TextCellsUseTheirGlyphAndBothColourNibbles) {
  pc::TextMode text;
  text.reset();
  text.cursor_visible = false;
  auto put = [&](int row, int column, std::uint8_t ch, std::uint8_t attribute) {
    std::size_t at = static_cast<std::size_t>(row) * kTextRowBytes + column * 2;
    text.cells[at] = ch;
    text.cells[at + 1] = attribute;
  };
  put(2, 5, 'A', 0x1E);     // yellow on blue
  put(24, 79, 0xDB, 0xC7);  // light grey on light red: bit 7 is a bright background, not blink
  std::vector<std::uint8_t> rgba(kRgbaBytes);
  render_text(text, rgba.data());
  const Rgb yellow{255, 255, 85}, blue{0, 0, 170}, grey{170, 170, 170}, light_red{255, 85, 85};
  for (auto [row, column, ch, fg, bg] :
       {std::tuple{2, 5, 'A', yellow, blue},
        std::tuple{24, 79, static_cast<char>(0xDB), grey, light_red}}) {
    for (int r = 0; r < kGlyphHeight; ++r) {
      std::uint8_t bits = kFont[static_cast<std::uint8_t>(ch) * kGlyphHeight + r];
      for (int x = 0; x < kGlyphWidth; ++x)
        ASSERT_EQ(pixel(rgba, kTextWidth, column * 8 + x, row * 16 + r),
                  (bits & (0x80 >> x)) ? fg : bg)
            << "cell " << row << "," << column << " line " << r << " x " << x;
    }
  }
  // The cells around keep the reset's grey-on-black spaces.
  std::uint8_t space_row0 = kFont[' ' * kGlyphHeight];
  const Rgb black{0, 0, 0};
  EXPECT_EQ(pixel(rgba, kTextWidth, 4 * 8, 2 * 16), (space_row0 & 0x80) ? grey : black);
}

TEST(WebRender, TheCursorUnderlinesItsCellOnlyWhenShown) {
  pc::TextMode text;
  text.reset();
  text.cursor_row = 3;
  text.cursor_column = 4;
  const Rgb grey{170, 170, 170};
  std::vector<std::uint8_t> rgba(kRgbaBytes);
  for (bool shown : {true, false}) {
    text.cursor_visible = shown;
    render_text(text, rgba.data());
    for (int line = 0; line < kGlyphHeight; ++line) {
      std::uint8_t bits = kFont[' ' * kGlyphHeight + line];
      bool underline = shown && (line == 13 || line == 14);
      for (int x = 0; x < kGlyphWidth; ++x)
        ASSERT_EQ(pixel(rgba, kTextWidth, 4 * 8 + x, 3 * 16 + line),
                  underline || (bits & (0x80 >> x)) ? grey : (Rgb{0, 0, 0}))
            << "shown " << shown << " line " << line << " x " << x;
    }
  }
}

// The cells a card box covers read as that card's line, and nothing of the
// line is left outside it.
TEST(WebHitBoxes, CardBoxesCoverEachCardLineExactly) {
  const char* lines[] = {"1 - PC Speaker", "2 - Sound Blaster", "3 - Sound Blaster Pro"};
  auto boxes = programs::web::card_boxes();
  ASSERT_EQ(boxes.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& b = boxes[k];
    int row = static_cast<int>(b.top * kTextRows + 0.5);
    EXPECT_EQ(static_cast<int>(b.bottom * kTextRows + 0.5), row + 1) << lines[k];
    int first = static_cast<int>(b.left * kTextColumns + 0.5);
    int end = static_cast<int>(b.right * kTextColumns + 0.5);
    std::string text, outside;
    for (int c = 0; c < kTextColumns; ++c) {
      char ch = static_cast<char>(assets::setup_screen[(row * kTextColumns + c) * 2]);
      (c >= first && c < end ? text : outside) += ch;
    }
    EXPECT_EQ(text, lines[k]);
    EXPECT_EQ(outside.find_first_not_of(' '), std::string::npos) << lines[k];
    EXPECT_EQ(b.make, 0x02 + k);
  }
}

// Each tune box holds one line of the list's ink, all of it: the rows just
// outside it are black across its width, and the five lie in order.
TEST(WebHitBoxes, TuneBoxesHoldEachListLineOfTheMenuPicture) {
  auto boxes = programs::web::tune_boxes();
  ASSERT_EQ(boxes.size(), assets::kTuneCount);
  auto ink = [](int x, int y) {
    return assets::menu_picture[static_cast<std::size_t>(y) * kScreenWidth + x] != 0;
  };
  double previous_bottom = 0.3;  // below the heading
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const auto& b = boxes[k];
    int left = static_cast<int>(b.left * kScreenWidth + 0.5);
    int right = static_cast<int>(b.right * kScreenWidth + 0.5);
    int top = static_cast<int>(b.top * kScreenHeight + 0.5);
    int bottom = static_cast<int>(b.bottom * kScreenHeight + 0.5);
    EXPECT_GE(b.top, previous_bottom) << "tune " << k + 1;
    previous_bottom = b.bottom;
    EXPECT_EQ(b.make, 0x02 + k);
    // Line heights of a few pixels, widths of a name.
    EXPECT_GE(bottom - top, 4) << "tune " << k + 1;
    EXPECT_LE(bottom - top, 12) << "tune " << k + 1;
    EXPECT_GE(right - left, 60) << "tune " << k + 1;
    bool left_ink = false, right_ink = false;
    for (int y = top; y < bottom; ++y) {
      left_ink |= ink(left, y);
      right_ink |= ink(right - 1, y);
    }
    EXPECT_TRUE(left_ink && right_ink) << "tune " << k + 1 << ": the box is wider than its line";
    for (int x = 0; x < kScreenWidth; ++x) {
      EXPECT_FALSE(ink(x, top - 1)) << "tune " << k + 1 << " row above, x " << x;
      EXPECT_FALSE(ink(x, bottom)) << "tune " << k + 1 << " row below, x " << x;
    }
  }
  // The page reads all of it from one string.
  std::string json = programs::web::hit_boxes_json();
  EXPECT_EQ(json.rfind("{\"cards\":[[", 0), 0u) << json;
  EXPECT_NE(json.find("],\"tunes\":[["), std::string::npos) << json;
  EXPECT_NE(json.find("]],\"end\":1}"), std::string::npos) << json;
}

}  // namespace
}  // namespace platform::web
