// render() on an audio thread while the main thread stops, frees, loads and
// starts tunes, as the program does on every tune switch.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kit/kit.h"
#include "tests/support/files.h"
#include "tests/support/mod_file.h"

namespace kit_test {

using namespace mod_file;  // ModBuilder, SampleSpec, the note periods
namespace {

// The test takes no lock of its own, so render() can overlap any of the gp_ calls in the switching
// loop. It passes when every load succeeds, the kit reports playing after every start, and some
// rendered buffer held sound.
TEST(KitThreaded, TuneSwitchesWhileTheAudioThreadRenders) {
  test_support::TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    ModBuilder b;
    // Sample 1 is 500, 800 or 1100 words long and loops over its whole length, so a switch also
    // changes the size of the sample data.
    b.sample(1, {.length = static_cast<std::uint16_t>(500 + 300 * i),
                 .loop_start = 0,
                 .loop_length = static_cast<std::uint16_t>(500 + 300 * i)});
    b.sample(2, {.length = 900, .square = 0});
    for (int r = 0; r < 64; r += 4) b.cell(0, r, r % 4, kC2, 1 + (r / 4) % 2, 0xA, 0x01);
    std::vector<std::uint8_t> bytes = b.build();
    names.push_back(dir.write("tune" + std::to_string(i) + ".mod", bytes));
  }

  kit::Kit k;
  k.settings = kit::program_settings(kit::kDeviceSoundBlasterPro);
  k.gp_select_device();
  ASSERT_TRUE(k.gp_load_module(names[0].c_str()));
  k.gp_start();

  std::atomic<bool> done{false};
  std::atomic<long> sounding{0};
  std::thread audio([&] {
    std::vector<std::uint8_t> buf(2 * 512);
    while (!done.load()) {
      k.render(buf.data(), 512);
      for (std::uint8_t s : buf) {
        // 0x80 is silence in unsigned 8-bit audio; one other byte is enough to count the buffer as
        // sounding.
        if (s != 0x80) {
          sounding.fetch_add(1);
          break;
        }
      }
    }
  });
  for (int i = 0; i < 300; ++i) {
    k.gp_stop();
    k.gp_free_module();
    ASSERT_TRUE(k.gp_load_module(names[i % 3].c_str()));
    k.gp_start();
    EXPECT_TRUE(k.playing());
    std::this_thread::yield();
  }
  // Leaves the last tune playing for 20 ms, so the audio thread gets time to render without a
  // switch in between.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Must come before join(): the thread leaves its loop only on this flag.
  done = true;
  audio.join();
  k.gp_stop();
  k.gp_free_module();
  EXPECT_FALSE(k.playing());
  EXPECT_GT(sounding.load(), 0);
}

}  // namespace
}  // namespace kit_test
