#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/web/font.h"
#include "platform/web/keymap.h"
#include "platform/web/render.h"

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

}  // namespace
}  // namespace platform::web
