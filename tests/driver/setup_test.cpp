// The sound card selection screen.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "assets/screens.h"
#include "tests/driver/fixture.h"

namespace driver_test {
namespace {

// Runs the whole driver on a headless machine with scripted keys and judges it by the operations
// it traced, its exit code and the machine's state. One test checks which key picks which device
// and what becomes of keys typed ahead; the other sends no valid choice, so the run ends on the
// selection screen, which is then compared with its asset. Both install their setup through the
// before hook, call run_disk on a TuneDir and read the returned DiskRun.
TEST(SelectionScreen, ChoiceTableIgnoredKeysAndTypeahead) {
  struct Case {
    const char* keys;
    int device;
  };
  const Case cases[] = {
      {"1", 4},    // PC speaker
      {"2", 3},    // Sound Blaster
      {"3", 6},    // Sound Blaster Pro
      {"kp3", 6},  // keypad digits give digit characters
      {"kp1", 4},
      // Everything else is taken and dropped; the first 1, 2 or 3 decides.
      {"a esc f1 4 5 6 7 8 9 0 space enter 2", 3},
      {"x 3 1 2", 6},
  };
  TuneDir dir;
  for (const Case& c : cases) {
    // Starts false, so a run that never reaches frame 1 fails the check below instead of passing
    // unnoticed.
    bool empty_after_choice = false;
    RunSetup setup{c.keys, 1};  // the first retrace closes the window
    setup.before = [&](platform::headless::HeadlessMachine& m) {
      m.set_retrace_hook([&](const platform::headless::HeadlessMachine& h) {
        if (h.frame() == 1) empty_after_choice = !h.keyboard().key_waiting();
      });
    };
    DiskRun run = run_disk(dir.path(), setup);
    std::vector<std::string> ops = run.ops();
    // Stops the test before begin() + 5 could run past the end of a shorter trace.
    ASSERT_GE(ops.size(), 5u) << c.keys;
    std::vector<std::string> first(ops.begin(), ops.begin() + 5);
    // The flush has to come between the cursor change and the device selection; operations after
    // the fifth are not compared.
    EXPECT_EQ((std::vector<std::string>{line(0, "shrink_memory"),
                                        line(0, "set_cursor_shape", "\"start\":8,\"end\":0"),
                                        line(0, "flush_keyboard"), select_device_line(c.device),
                                        line(0, "set_video_mode", "\"mode\":19")}),
              first)
        << c.keys;
    EXPECT_TRUE(empty_after_choice) << "typed after the choice is discarded: " << c.keys;
    EXPECT_EQ(0, run.code) << c.keys;
  }
}

TEST(SelectionScreen, CoversTheWholeScreenHidesTheCursorAndWaitsForAChoice) {
  TuneDir dir;
  RunSetup setup{"a esc 9"};  // no choice among them: input ends on the screen
  setup.before = [](platform::headless::HeadlessMachine& m) {
    // Whatever DOS showed before.
    for (std::size_t i = 0; i < m.text().cells.size(); i += 2) {
      m.text().cells[i] = '#';
      m.text().cells[i + 1] = 0x4E;
    }
    // A position away from the origin, so a cursor sent home would be noticed.
    m.text().cursor_row = 7;
    m.text().cursor_column = 12;
  };
  testing::internal::CaptureStderr();
  DiskRun run = run_disk(dir.path(), setup);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, run.code);
  EXPECT_NE(std::string::npos, err.find("no sound card chosen"));
  // The whole list is compared here: without a choice there is no flush, no device selection and
  // no change of video mode.
  EXPECT_EQ((std::vector<std::string>{line(0, "shrink_memory"),
                                      line(0, "set_cursor_shape", "\"start\":8,\"end\":0")}),
            run.ops());
  const platform::headless::HeadlessMachine& m = *run.machine;
  EXPECT_EQ(0, std::memcmp(m.text().cells.data(), assets::setup_screen.data(),
                           assets::setup_screen.size()));
  EXPECT_FALSE(m.text().cursor_visible);
  EXPECT_EQ(7, m.text().cursor_row);  // the cursor is not moved
  EXPECT_EQ(12, m.text().cursor_column);
}

}  // namespace
}  // namespace driver_test
