// The headless machine: key scripts, the sound clock, a closed window and
// repeatability.

#include <gtest/gtest.h>

#include <string>

#include "platform/headless/key_script.h"
#include "tests/driver/fixture.h"

namespace driver_test {
namespace {

// A bare token goes to the typed text, while one with @frame: becomes scancode events. A tap gives
// the make code in its frame and the break code, make plus 0x80, one frame later: @3:1 gives 0x02
// in frame 3 and 0x82 in frame 4. With down or up there is just that half, so a is held from 3 to
// 9.
TEST(KeyScript, Tokens) {
  std::string error;
  auto script =
      platform::headless::parse_key_script("2  esc kp3 @5:esc @3:a:down @3:1 @9:a:up", error);
  ASSERT_TRUE(script) << error;
  // The literal is split because a hex escape takes in each hex digit that follows, so the 3 would
  // otherwise join the 1b.
  EXPECT_EQ(std::string("2\x1b"
                        "3"),
            script->typed);
  std::vector<std::pair<std::uint64_t, int>> events;
  for (const auto& e : script->events) events.emplace_back(e.frame, e.scancode);
  // By frame, script order within a frame.
  EXPECT_EQ((std::vector<std::pair<std::uint64_t, int>>{
                {3, 0x1E}, {3, 0x02}, {4, 0x82}, {5, 0x01}, {6, 0x81}, {9, 0x9E}}),
            events);
}

TEST(KeyScript, BadTokens) {
  for (const char* bad : {"@", "@x:esc", "@0:esc", "@5", "@5:nokey", "@5:a:sideways", "@5:a:up:x",
                          "@-1:a", "@5x:a", "hello"}) {
    std::string error;
    EXPECT_FALSE(platform::headless::parse_key_script(bad, error)) << bad;
    // The message must quote the token, since run_disk throws this text and nothing else.
    EXPECT_NE(std::string::npos, error.find(bad)) << bad;
  }
}

TEST(HeadlessMachine, SoundIsPulledAtTheKitRateFrameForFrame) {
  TuneDir dir;
  for (const char* keys : {"2 @400:esc", "3 @401:esc"}) {
    DiskRun run = run_disk(dir.path(), {keys, 42000, true});
    const platform::headless::HeadlessMachine& m = *run.machine;
    ASSERT_EQ(24350u, m.kit().sample_rate());
    std::uint64_t frames = m.frame();
    // Multiplying before dividing keeps the fraction of 347.857 samples per frame. Esc at 400 ends
    // the run in frame 463, which gives 161057 samples per channel; rounding each frame down to
    // 347 would give 160661.
    EXPECT_EQ(frames * 24350 / 70 * static_cast<std::uint64_t>(m.kit().channels()),
              m.audio().size())
        << keys;
  }
}

TEST(HeadlessMachine, RunsAreRepeatable) {
  TuneDir dir;
  RunSetup setup{"3 @350:2 @380:4:down @384:4:up @420:esc", 42000, true};
  DiskRun a = run_disk(dir.path(), setup);
  DiskRun b = run_disk(dir.path(), setup);
  EXPECT_EQ(a.machine->trace(), b.machine->trace());
  EXPECT_EQ(a.machine->audio(), b.machine->audio());
  EXPECT_EQ(a.machine->pixels(), b.machine->pixels());
  // The tune was heard, not silence.
  std::size_t loud = 0;
  // 0x80 is the resting level of unsigned 8-bit sound. Over a tenth of the samples must differ
  // from it, or two silent runs would pass as equal.
  for (std::uint8_t s : a.machine->audio()) loud += s != 0x80;
  EXPECT_GT(loud, a.machine->audio().size() / 10);
}

// Reaching max_frames plays the part of the window being closed. The program must still shut down
// in order and return 0.
TEST(HeadlessMachine, AClosedWindow) {
  TuneDir dir;
  struct Case {
    const char* name;
    const char* keys;
    std::uint64_t max_frames;
    std::vector<std::string> tail;  // the last lines of the trace, without load_dac
  };
  // With stop false there is no gp_stop line, as no tune has started, but gp_free_module is still
  // expected.
  auto ending = [](std::uint64_t f, bool stop) {
    std::string feeds;
    for (int i = 0; i < 14; ++i) feeds += "\\r\\n";
    std::vector<std::string> out;
    if (stop) out.push_back(line(f, "gp_stop"));
    for (std::string l : {line(f, "gp_free_module"), line(f, "flush_keyboard"),
                          line(f, "set_video_mode", "\"mode\":3"),
                          line(f, "set_cursor_shape", "\"start\":6,\"end\":7"),
                          line(f, "print_text", "\"text\":\"" + feeds + "\""),
                          line(f, "exit_program", "\"code\":0")})
      out.push_back(l);
    return out;
  };
  auto with = [](std::vector<std::string> head, const std::vector<std::string>& rest) {
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
  };
  // The full fade takes 63 frames, so the frame loop case ends at 463, past its limit of 400. In
  // the fade case Esc at 400 would also lead to 463, but the close at 420 ends it there.
  const Case cases[] = {
      // During the title: the wait gives up; nothing was started.
      {"title", "2", 100, with({line(0, "set_video_mode", "\"mode\":19")}, ending(100, false))},
      // In the frame loop it reads as Esc: the usual shutdown with its fade.
      {"frame loop", "2", 400,
       with({line(400, "read_scancode", "\"value\":1"), line(400, "set_irq_mask", "\"mask\":0")},
            ending(463, true))},
      // During the fade after Esc: the fade is cut short.
      {"fade", "2 @400:esc", 420,
       with({line(400, "set_irq_mask", "\"mask\":0"), line(401, "key", "\"scancode\":129")},
            ending(420, true))},
  };
  for (const Case& c : cases) {
    DiskRun run = run_disk(dir.path(), {c.keys, c.max_frames});
    EXPECT_EQ(0, run.code) << c.name;
    std::vector<std::string> ops = run.ops();
    // Stops the test here if the trace is too short, as the subtraction below would otherwise step
    // back past begin().
    ASSERT_GE(ops.size(), c.tail.size()) << c.name;
    EXPECT_EQ(c.tail,
              std::vector<std::string>(ops.end() - static_cast<long>(c.tail.size()), ops.end()))
        << c.name;
    EXPECT_EQ("                            Thank you for watching", run.machine->text().row_utf8(1))
        << c.name;
  }
}

}  // namespace
}  // namespace driver_test
