// Start-up, frame loop, tune switching, shutdown and load errors, as seen in
// the headless machine's trace.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "assets/screens.h"
#include "tests/driver/fixture.h"

namespace driver_test {
namespace {

constexpr std::uint64_t kTitleFrames = 339;  // the title sequence's retraces
constexpr std::uint64_t kFadeFrames = 63;

std::vector<std::string> start_up(int device) {
  return {
      line(0, "shrink_memory"),
      line(0, "set_cursor_shape", "\"start\":8,\"end\":0"),
      line(0, "flush_keyboard"),
      select_device_line(device),
      line(0, "set_video_mode", "\"mode\":19"),
      line(kTitleFrames, "gp_load_module", "\"name\":\"tezo01.dat\",\"ok\":true"),
      line(kTitleFrames, "gp_start"),
      line(kTitleFrames, "set_irq_mask", "\"mask\":122"),
  };
}

std::vector<std::string> end_screen_lines(std::uint64_t frame) {
  std::string line_feeds;
  for (int i = 0; i < 14; ++i) line_feeds += "\\r\\n";
  return {
      line(frame, "gp_stop"),
      line(frame, "gp_free_module"),
      line(frame, "flush_keyboard"),
      line(frame, "set_video_mode", "\"mode\":3"),
      line(frame, "set_cursor_shape", "\"start\":6,\"end\":7"),
      line(frame, "print_text", "\"text\":\"" + line_feeds + "\""),
      line(frame, "exit_program", "\"code\":0"),
  };
}

std::vector<std::string> esc_shutdown(std::uint64_t frame) {
  std::vector<std::string> out = {
      line(frame, "key", "\"scancode\":1"),
      line(frame, "read_scancode", "\"value\":1"),
      line(frame, "set_irq_mask", "\"mask\":0"),
      line(frame + 1, "key", "\"scancode\":129"),
  };
  for (const std::string& l : end_screen_lines(frame + kFadeFrames)) out.push_back(l);
  return out;
}

std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Puts lines of several sequences in frame order, keeping the order within a frame.
std::vector<std::string> by_frame(std::vector<std::string> lines) {
  auto frame = [](const std::string& l) { return std::stoull(l.substr(l.find(':') + 1)); };
  std::stable_sort(lines.begin(), lines.end(),
                   [&](const std::string& a, const std::string& b) { return frame(a) < frame(b); });
  return lines;
}

const std::string kLoadErrorText = "\"text\":\"\\r\\n\\n\\u0007Error Reading Module !\\r\\n\"";

void expect_end_screen(const platform::headless::HeadlessMachine& m) {
  const auto& cells = m.text().cells;
  EXPECT_EQ(0, std::memcmp(cells.data(), assets::end_screen.data(), assets::end_screen.size()));
  for (std::size_t i = assets::end_screen.size(); i < cells.size(); i += 2)
    ASSERT_EQ(' ', cells[i]) << "cell " << i / 2 << " below the end screen";
  EXPECT_EQ(14, m.text().cursor_row);
  EXPECT_EQ(0, m.text().cursor_column);
  EXPECT_TRUE(m.text().cursor_visible);
  EXPECT_EQ(platform::kModeText, m.video_mode());
}

TEST(Program, StartUpFrameLoopAndEscShutdown) {
  TuneDir dir;
  struct Seen {
    std::uint8_t mode, mask;
    bool playing;
  };
  std::map<std::uint64_t, Seen> seen;
  RunSetup setup{"2 @500:esc"};
  setup.before = [&](platform::headless::HeadlessMachine& m) {
    m.set_retrace_hook([&](const platform::headless::HeadlessMachine& h) {
      seen[h.frame()] = {h.video_mode(), h.irq_mask(), h.kit().playing()};
    });
  };
  DiskRun run = run_disk(dir.path(), setup);
  EXPECT_EQ(0, run.code);
  EXPECT_EQ(concat({start_up(3), {line(340, "read_scancode", "\"value\":0")}, esc_shutdown(500)}),
            run.ops());
  expect_end_screen(*run.machine);
  EXPECT_EQ(0, run.machine->bells());
  EXPECT_EQ(0x00, run.machine->irq_mask());  // all lines open at the end

  // The states, by what each retrace sees when it begins: title (mask as
  // found, silent), playing (keyboard line closed), fade (line open, music on).
  ASSERT_EQ(500 + kFadeFrames, seen.size());
  const std::uint8_t found = seen.at(1).mask;
  EXPECT_NE(found & 0x02, 0x02) << "the keyboard line starts open";
  for (std::uint64_t f = 1; f <= kTitleFrames; ++f) {
    EXPECT_EQ(platform::kModeGraphics, seen[f].mode);
    EXPECT_EQ(found, seen[f].mask) << "frame " << f;
    EXPECT_FALSE(seen[f].playing) << "frame " << f;
  }
  for (std::uint64_t f = kTitleFrames + 1; f <= 500; ++f) {
    EXPECT_EQ(0x7A, seen[f].mask) << "frame " << f;
    EXPECT_TRUE(seen[f].playing) << "frame " << f;
  }
  for (std::uint64_t f = 501; f <= 500 + kFadeFrames; ++f) {
    EXPECT_EQ(0x00, seen[f].mask) << "frame " << f;
    EXPECT_TRUE(seen[f].playing) << "the tune plays on during the fade, frame " << f;
  }
  // The fade ends black, before the music stops.
  auto dacs = run.lines_of("load_dac");
  ASSERT_FALSE(dacs.empty());
  EXPECT_EQ(line(500 + kFadeFrames, "load_dac", "\"palette\":\"" + std::string(1536, '0') + "\""),
            dacs.back());
}

TEST(Program, MissingFirstTuneEndsAfterTheMenuPicture) {
  TuneDir dir({1});
  // A keystroke typed during the title reaches DOS: nothing flushes it.
  DiskRun run = run_disk(dir.path(), {"1 @100:a"});
  EXPECT_EQ(36, run.code);
  std::vector<std::string> expected = start_up(4);
  expected.resize(5);
  expected = by_frame(concat(
      {expected,
       {line(100, "key", "\"scancode\":30"), line(101, "key", "\"scancode\":158"),
        line(kTitleFrames, "gp_load_module",
             "\"name\":\"tezo01.dat\",\"ok\":false,\"reason\":\"No such file or directory\""),
        line(kTitleFrames, "set_video_mode", "\"mode\":3"),
        line(kTitleFrames, "set_cursor_shape", "\"start\":6,\"end\":7"),
        line(kTitleFrames, "print_text", kLoadErrorText),
        line(kTitleFrames, "exit_program", "\"code\":36")}}));
  EXPECT_EQ(expected, run.ops());
  const platform::headless::HeadlessMachine& m = *run.machine;
  EXPECT_EQ("Error Reading Module !", m.text().row_utf8(2));
  for (int row : {0, 1, 3, 4, 24}) EXPECT_EQ("", m.text().row_utf8(row)) << "row " << row;
  EXPECT_EQ(3, m.text().cursor_row);
  EXPECT_EQ(0, m.text().cursor_column);
  EXPECT_EQ(1, m.bells());
  ASSERT_TRUE(m.keyboard().key_waiting());
  EXPECT_EQ('a', run.machine->keyboard().read_key());
}

TEST(Program, MissingTuneOnItsKeyStopsThePlayingTuneAndEnds) {
  TuneDir dir({3});
  DiskRun run = run_disk(dir.path(), {"2 @400:3"});
  EXPECT_EQ(36, run.code);
  std::vector<std::string> expected = concat(
      {start_up(3),
       {line(340, "read_scancode", "\"value\":0"), line(400, "key", "\"scancode\":4"),
        line(400, "read_scancode", "\"value\":4"), line(400, "set_irq_mask", "\"mask\":0"),
        line(400, "gp_stop"), line(400, "gp_free_module"),
        line(400, "gp_load_module",
             "\"name\":\"tezo03.dat\",\"ok\":false,\"reason\":\"No such file or directory\""),
        line(400, "set_video_mode", "\"mode\":3"),
        line(400, "set_cursor_shape", "\"start\":6,\"end\":7"),
        line(400, "print_text", kLoadErrorText), line(400, "exit_program", "\"code\":36")}});
  EXPECT_EQ(expected, run.ops());
  EXPECT_EQ("Error Reading Module !", run.machine->text().row_utf8(2));
}

TEST(Program, TuneKeysSwitchAndAHeldKeyRestartsInEveryFrame) {
  TuneDir dir;
  // Key 5 tapped; key 2 held for three frames; key 1 (the tune that plays) restarts it.
  DiskRun run = run_disk(dir.path(), {"3 @400:5 @420:2:down @423:2:up @430:1 @450:esc"});
  EXPECT_EQ(0, run.code);
  std::vector<std::string> expected =
      concat({start_up(6),
              {line(340, "read_scancode", "\"value\":0"), line(400, "key", "\"scancode\":6"),
               line(400, "read_scancode", "\"value\":6")},
              switch_tune_lines(400, "tezo05.dat"),
              {line(401, "key", "\"scancode\":134"), line(401, "read_scancode", "\"value\":134"),
               line(420, "key", "\"scancode\":3"), line(420, "read_scancode", "\"value\":3")},
              switch_tune_lines(420, "tezo02.dat"),
              switch_tune_lines(421, "tezo02.dat"),
              switch_tune_lines(422, "tezo02.dat"),
              {line(423, "key", "\"scancode\":131"), line(423, "read_scancode", "\"value\":131"),
               line(430, "key", "\"scancode\":2"), line(430, "read_scancode", "\"value\":2")},
              switch_tune_lines(430, "tezo01.dat"),
              {line(431, "key", "\"scancode\":130"), line(431, "read_scancode", "\"value\":130")},
              esc_shutdown(450)});
  EXPECT_EQ(expected, run.ops());
}

TEST(Program, ReleasesOtherKeysAndKeypadDigitsDoNothing) {
  TuneDir dir;
  // One key per frame, so that each is sampled: digits 6 and 0, keypad 1 to 5,
  // letters, function keys, space, enter; every release too.
  const char* keys[] = {"6",   "0", "kp1", "kp2", "kp3",   "kp4",
                        "kp5", "a", "q",   "f1",  "space", "enter"};
  std::string script = "2";
  std::uint64_t frame = 400;
  for (const char* k : keys) {
    script += " @" + std::to_string(frame) + ":" + k;
    frame += 2;
  }
  script += " @" + std::to_string(frame) + ":esc";
  DiskRun run = run_disk(dir.path(), {script});
  EXPECT_EQ(0, run.code);
  EXPECT_EQ(1u, run.lines_of("gp_load_module").size());
  EXPECT_EQ(1u, run.lines_of("gp_start").size());
  // Every make and break code was read in its frame and ignored.
  EXPECT_EQ(1 + 2 * std::size(keys) + 1, run.lines_of("read_scancode").size());
  EXPECT_EQ(line(frame, "set_irq_mask", "\"mask\":0"), run.lines_of("set_irq_mask").back());
}

TEST(Program, TheFirstFrameActsOnAKeyHeldBeforeTheLoop) {
  TuneDir dir;
  {
    // Pressed during the title and still held: a switch in every frame from
    // the first one on, until the window closes (which reads as Esc).
    DiskRun run = run_disk(dir.path(), {"2 @100:3:down", 345});
    EXPECT_EQ(0, run.code);
    auto loads = run.lines_of("gp_load_module");
    ASSERT_EQ(6u, loads.size());
    for (std::uint64_t f = 340; f < 345; ++f)
      EXPECT_EQ(line(f, "gp_load_module", "\"name\":\"tezo03.dat\",\"ok\":true"), loads[f - 339]);
    EXPECT_EQ(line(345, "read_scancode", "\"value\":1"), run.lines_of("read_scancode").back());
  }
  {
    // Esc held when the loop starts ends the program in the first frame.
    DiskRun run = run_disk(dir.path(), {"2 @100:esc:down"});
    EXPECT_EQ(0, run.code);
    EXPECT_EQ(by_frame(concat(
                  {start_up(3),
                   {line(100, "key", "\"scancode\":1"), line(340, "read_scancode", "\"value\":1"),
                    line(340, "set_irq_mask", "\"mask\":0")},
                   end_screen_lines(340 + kFadeFrames)})),
              run.ops());
  }
}

TEST(Program, WhichKeystrokesReachDos) {
  struct Case {
    const char* name;
    std::initializer_list<int> missing;
    const char* keys;
    std::string left_for_dos;
  };
  const Case cases[] = {
      // Typed after the choice: the selection screen's flush.
      {"after the choice", {}, "2 x y", ""},
      // Typed during the title: the shutdown's flush.
      {"title, then Esc", {}, "2 @100:a @500:esc", ""},
      // Taken by the BIOS when switch_tune opens the line: its own flush, seen
      // because the next switch fails and the error exit does not flush.
      {"queued behind a tune key", {4}, "2 @400:3 @400:b @450:4", ""},
      // The load error exit flushes nothing.
      {"title, then a load error", {1}, "2 @100:a @110:b", "ab"},
      {"behind the failing tune key", {4}, "2 @400:4 @400:c", "c"},
  };
  for (const Case& c : cases) {
    TuneDir dir(c.missing);
    DiskRun run = run_disk(dir.path(), {c.keys});
    std::string left;
    while (run.machine->keyboard().key_waiting())
      left += static_cast<char>(run.machine->keyboard().read_key());
    EXPECT_EQ(c.left_for_dos, left) << c.name;
  }
}

}  // namespace
}  // namespace driver_test
