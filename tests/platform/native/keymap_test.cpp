// The window's and the browser's key maps against the one key table: each
// key gives the same make code, E0h prefix and character on both, and no map
// knows a key the table does not.

#include "platform/native/sdl/keymap.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "platform/pc/key_positions.h"
#include "platform/web/keymap.h"

namespace {

using platform::pc::key_positions;
using platform::pc::KeyPosition;

TEST(KeyMaps, TheWindowAndTheBrowserSendWhatTheKeyTableSays) {
  std::set<int> usages;
  std::set<std::string_view> codes;
  for (const KeyPosition& k : key_positions()) {
    SCOPED_TRACE(testing::Message() << "usage " << k.usage << " " << k.dom_code);
    EXPECT_TRUE(usages.insert(k.usage).second) << "a usage twice";
    auto sdl = platform::native::sdl::pc_key(static_cast<SDL_Scancode>(k.usage));
    ASSERT_TRUE(sdl);
    EXPECT_EQ(sdl->make, k.make);
    EXPECT_EQ(sdl->extended, k.extended);
    EXPECT_EQ(sdl->character, platform::pc::key_character(k.make, k.extended));
    if (k.dom_code.empty()) continue;
    EXPECT_TRUE(codes.insert(k.dom_code).second) << "a DOM code twice";
    auto web = platform::web::pc_key(k.dom_code);
    ASSERT_TRUE(web);
    EXPECT_EQ(web->make, k.make);
    EXPECT_EQ(web->extended, k.extended);
  }
  // Nothing outside the table: every scancode the window maps is a row of it.
  for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
    if (platform::native::sdl::pc_key(static_cast<SDL_Scancode>(s))) {
      EXPECT_TRUE(usages.count(s)) << "scancode " << s;
    }
  for (std::string_view code : {"", "Unidentified", "Pause", "AudioVolumeUp", "Fn", "IntlHash"}) {
    EXPECT_FALSE(platform::web::pc_key(code)) << code;
  }
}

// The keys the 101-key keyboard added send E0h first; their twins on the
// keypad and the left modifiers send the same make code without it.
TEST(KeyMaps, TheGreyKeysAloneHaveTheE0Prefix) {
  const std::set<std::string_view> grey = {
      "NumpadEnter", "ControlRight", "NumpadDivide", "PrintScreen", "AltRight",  "Home",
      "ArrowUp",     "PageUp",       "ArrowLeft",    "ArrowRight",  "End",       "ArrowDown",
      "PageDown",    "Insert",       "Delete",       "MetaLeft",    "MetaRight", "ContextMenu"};
  for (const KeyPosition& k : key_positions())
    if (!k.dom_code.empty()) {
      EXPECT_EQ(k.extended, grey.count(k.dom_code) == 1) << k.dom_code;
    }
  struct Twin {
    SDL_Scancode grey, plain;
    std::uint8_t make;
    std::uint8_t grey_character, plain_character;
  };
  for (const Twin& t : {Twin{SDL_SCANCODE_UP, SDL_SCANCODE_KP_8, 0x48, 0, '8'},
                        Twin{SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD, 0x53, 0, '.'},
                        Twin{SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_RETURN, 0x1C, '\r', '\r'},
                        Twin{SDL_SCANCODE_KP_DIVIDE, SDL_SCANCODE_SLASH, 0x35, '/', '/'},
                        Twin{SDL_SCANCODE_RCTRL, SDL_SCANCODE_LCTRL, 0x1D, 0, 0},
                        Twin{SDL_SCANCODE_RALT, SDL_SCANCODE_LALT, 0x38, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "scancode " << t.grey);
    auto g = platform::native::sdl::pc_key(t.grey), p = platform::native::sdl::pc_key(t.plain);
    ASSERT_TRUE(g && p);
    EXPECT_EQ(g->make, t.make);
    EXPECT_EQ(p->make, t.make);
    EXPECT_TRUE(g->extended);
    EXPECT_FALSE(p->extended);
    EXPECT_EQ(g->character, t.grey_character);
    EXPECT_EQ(p->character, t.plain_character);
  }
}

}  // namespace
