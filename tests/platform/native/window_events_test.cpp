// The real machine's window side with SDL's dummy video driver: desktop key
// events through the PC keyboard path, and a closed window.

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/native/native_machine.h"

namespace {

using platform::Machine;

void push_key(SDL_Scancode scancode, bool down, Uint16 mod = KMOD_NONE, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = scancode;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

void push_close() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
}

class WindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
};

TEST_F(WindowEvents, KeysFollowTheKeyboardLine) {
  int code = platform::native::run_on_native_machine([](Machine& m) {
    m.set_video_mode(platform::kModeGraphics);
    // Line open: the BIOS takes the byte at once and keeps the character.
    push_key(SDL_SCANCODE_3, true);
    m.wait_retrace();
    EXPECT_TRUE(m.key_waiting());
    EXPECT_EQ(m.read_key(), '3');
    EXPECT_EQ(m.read_scancode(), 0x04);

    // Line closed: bytes wait and come one per read, in order, the last repeating.
    m.set_irq_mask(0x7A);
    push_key(SDL_SCANCODE_5, true);
    push_key(SDL_SCANCODE_5, false);
    push_key(SDL_SCANCODE_UP, true);
    m.wait_retrace();
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) seen.push_back(m.read_scancode());
    EXPECT_EQ(seen, (std::vector<int>{0x06, 0x86, 0xE0, 0x48, 0x48}));
    EXPECT_FALSE(m.key_waiting());  // nothing reached the BIOS

    // Desktop key repeat: the make code again.
    push_key(SDL_SCANCODE_1, true);
    push_key(SDL_SCANCODE_1, true);
    m.wait_retrace();
    EXPECT_EQ(m.read_scancode(), 0x02);
    EXPECT_EQ(m.read_scancode(), 0x02);

    // Keys pressed before the line opens arrive under the closed line.
    push_key(SDL_SCANCODE_4, true);
    m.set_irq_mask(0x00);
    EXPECT_TRUE(m.key_waiting());  // the BIOS took '4' when the line opened
    m.flush_keyboard();
    EXPECT_FALSE(m.key_waiting());
    m.set_video_mode(platform::kModeText);
    return 7;
  });
  EXPECT_EQ(code, 7);
}

// F12 is the machine's own key: it saves the frame (in --dir) and the PC's
// keyboard never sees it.
TEST_F(WindowEvents, F12SavesTheFrameAndIsNoKeyOfThePc) {
  std::string pattern = (std::filesystem::temp_directory_path() / "musicdisk-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  platform::native::NativeOptions options;
  options.dir = dir.string();
  int code = platform::native::run_on_native_machine(
      [](Machine& m) {
        m.set_video_mode(platform::kModeGraphics);
        m.set_irq_mask(0x7A);
        push_key(SDL_SCANCODE_5, true);
        push_key(SDL_SCANCODE_F12, true);
        push_key(SDL_SCANCODE_F12, true, KMOD_NONE, true);  // the desktop's repeat: no more
        push_key(SDL_SCANCODE_F12, false);
        push_key(SDL_SCANCODE_F12, true, KMOD_LSHIFT);
        push_key(SDL_SCANCODE_F12, false, KMOD_LSHIFT);
        m.wait_retrace();
        std::vector<int> seen;
        for (int i = 0; i < 3; ++i) seen.push_back(m.read_scancode());
        EXPECT_EQ(seen, (std::vector<int>{0x06, 0x06, 0x06}));  // only the 5, repeating
        m.set_video_mode(platform::kModeText);
        return 0;
      },
      options);
  EXPECT_EQ(code, 0);
  // The width in each PNG's header: the frame as it is, then 4:3.
  auto width = [&](const char* name) {
    std::ifstream file(dir / name, std::ios::binary);
    unsigned char header[24] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    return header[16] << 24 | header[17] << 16 | header[18] << 8 | header[19];
  };
  EXPECT_EQ(width("musicdisk-0001.png"), 320);
  EXPECT_EQ(width("musicdisk-0002.png"), 1600);
  EXPECT_FALSE(std::filesystem::exists(dir / "musicdisk-0003.png"));
  std::filesystem::remove_all(dir);
}

TEST_F(WindowEvents, ClosingTheWindowIsEscInTheFrameLoopAndEndsTheRestElsewhere) {
  bool closed_outside_loop = false;
  int code = platform::native::run_on_native_machine([&](Machine& m) {
    m.set_video_mode(platform::kModeGraphics);
    m.set_irq_mask(0x7A);
    push_close();
    m.wait_retrace();  // in the frame loop: no throw
    EXPECT_EQ(m.read_scancode(), 0x01);
    m.set_irq_mask(0x00);
    m.wait_retrace();  // the Esc's fade runs: the close was taken as that key
    push_close();      // closing again during the fade ends it at once
    try {
      m.wait_retrace();
    } catch (const platform::CloseRequested&) {
      closed_outside_loop = true;
    }
    m.set_video_mode(platform::kModeText);
    m.wait_retrace();  // the window is gone, and so is the request
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(closed_outside_loop);
}

// With standard input at its end only the window can answer, so key_waiting
// must wait for it rather than return at once: a caller that polls it (the
// sound card screen does) would otherwise spin.
TEST_F(WindowEvents, KeyWaitingWaitsWhenOnlyTheWindowCanAnswer) {
  int saved_stdin = dup(STDIN_FILENO);
  ASSERT_GE(saved_stdin, 0);
  int null_fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 0);
  dup2(null_fd, STDIN_FILENO);
  close(null_fd);
  constexpr int kPolls = 20;
  std::chrono::steady_clock::duration took{};
  int code = platform::native::run_on_native_machine([&](Machine& m) {
    m.set_video_mode(platform::kModeGraphics);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPolls; ++i) EXPECT_FALSE(m.key_waiting());
    took = std::chrono::steady_clock::now() - start;
    push_key(SDL_SCANCODE_2, true);
    EXPECT_TRUE(m.key_waiting());  // and the window's key does answer
    EXPECT_EQ(m.read_key(), '2');
    m.set_video_mode(platform::kModeText);
    return 0;
  });
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
  EXPECT_EQ(code, 0);
  // A lower bound only: a busy machine makes the calls slower, never faster.
  EXPECT_GE(took, kPolls * std::chrono::milliseconds(2));
}

TEST_F(WindowEvents, CtrlCInTheWindowInterrupts) {
  int calls_after = 0;
  int code = platform::native::run_on_native_machine([&](Machine& m) {
    m.set_video_mode(platform::kModeGraphics);
    m.set_irq_mask(0x7A);
    push_key(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
    push_key(SDL_SCANCODE_C, true, KMOD_LCTRL);
    m.wait_retrace();
    ++calls_after;
    m.read_scancode();
    ++calls_after;
    return 0;
  });
  EXPECT_EQ(code, 130);
  EXPECT_LE(calls_after, 1);
}

TEST_F(WindowEvents, AWindowResizedPastEveryDisplayIsBroughtBackBeforeItIsDrawn) {
  int code = platform::native::run_on_native_machine([](Machine& m) {
    m.set_video_mode(platform::kModeGraphics);
    SDL_Window* window = nullptr;
    for (Uint32 id = 1; id < 16 && window == nullptr; ++id) window = SDL_GetWindowFromID(id);
    EXPECT_NE(window, nullptr);
    if (window == nullptr) return 1;
    SDL_Rect display{};
    EXPECT_EQ(SDL_GetDisplayBounds(0, &display), 0);
    SDL_SetWindowSize(window, 16000, 16000);  // 1 GB of window surface
    m.wait_retrace();
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    EXPECT_LE(width, display.x + display.w);
    EXPECT_LE(height, display.y + display.h);
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    EXPECT_NE(surface, nullptr);
    if (surface != nullptr) {
      EXPECT_EQ(surface->w, width);
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
