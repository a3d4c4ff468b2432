// musicdisk-capture run, as a separate process.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/driver/fixture.h"
#include "tests/support/files.h"

namespace driver_test {
namespace {

int capture(const std::string& args) {
  std::string command = std::string(MUSICDISK_CAPTURE) + " " + args + " 2>/dev/null";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

using test_support::le32;

TEST(Capture, RunEscTraceHasTheStartUpAndShutdownOrders) {
  TuneDir dir;
  std::string trace = dir.path() + "/t.jsonl";
  ASSERT_EQ(0, capture("run --dir " + dir.path() + " --keys '2 @500:esc' --trace " + trace));
  std::vector<std::string> ops;
  std::string screen;
  for (const std::string& l : read_lines(trace)) {
    if (l.find("\"op\":\"text_screen\"") != std::string::npos)
      screen = l;
    else if (l.find("\"op\":\"load_dac\"") == std::string::npos)
      ops.push_back(l);
  }
  std::string feeds;
  for (int i = 0; i < 14; ++i) feeds += "\\r\\n";
  EXPECT_EQ((std::vector<std::string>{
                line(0, "shrink_memory"),
                line(0, "set_cursor_shape", "\"start\":8,\"end\":0"),
                line(0, "flush_keyboard"),
                select_device_line(3),
                line(0, "set_video_mode", "\"mode\":19"),
                line(339, "gp_load_module", "\"name\":\"tezo01.dat\",\"ok\":true"),
                line(339, "gp_start"),
                line(339, "set_irq_mask", "\"mask\":122"),
                line(340, "read_scancode", "\"value\":0"),
                line(500, "key", "\"scancode\":1"),
                line(500, "read_scancode", "\"value\":1"),
                line(500, "set_irq_mask", "\"mask\":0"),
                line(501, "key", "\"scancode\":129"),
                line(563, "gp_stop"),
                line(563, "gp_free_module"),
                line(563, "flush_keyboard"),
                line(563, "set_video_mode", "\"mode\":3"),
                line(563, "set_cursor_shape", "\"start\":6,\"end\":7"),
                line(563, "print_text", "\"text\":\"" + feeds + "\""),
                line(563, "exit_program", "\"code\":0"),
            }),
            ops);
  EXPECT_NE(std::string::npos, screen.find("Thank you for watching"));
}

TEST(Capture, ExitCodes) {
  TuneDir full;
  TuneDir without3({3});
  EXPECT_EQ(36, capture("run --dir " + without3.path() + " --keys '2 @400:3'"));
  EXPECT_EQ(0, capture("run --dir " + without3.path() + " --keys '2 @400:2 @450:esc'"));
  EXPECT_EQ(1, capture("run --dir " + full.path() + " --keys 'x'"));
  for (const char* bad : {"", "run --bogus 1", "run --max-frames ten", "run --keys '@x:esc'",
                          "run --shots 9-3", "run --dir", "walk"})
    EXPECT_EQ(2, capture(bad)) << bad;
}

TEST(Capture, ShotsAndSound) {
  TuneDir dir;
  std::string out = dir.path() + "/shots";
  std::filesystem::create_directory(out);
  std::string wav = dir.path() + "/run.wav";
  ASSERT_EQ(0, capture("run --dir " + dir.path() + " --keys '3 @400:esc' --shots 1,340-341 --out " +
                       out + " --wav " + wav));
  for (const char* name : {"frame_000001.png", "frame_000340.png", "frame_000341.png"}) {
    std::vector<std::uint8_t> png = test_support::read_file(out + "/" + name);
    ASSERT_GT(png.size(), 33u) << name;
    EXPECT_EQ(0, std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8)) << name;
    // IHDR: 320 x 200, 8 bits, palette.
    EXPECT_EQ(0, std::memcmp(png.data() + 12, "IHDR\0\0\x01\x40\0\0\0\xc8\x08\x03", 14)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(out + "/frame_000002.png"));

  std::vector<std::uint8_t> w = test_support::read_file(wav);
  ASSERT_GE(w.size(), 44u);
  EXPECT_EQ(2, w[22]);             // Sound Blaster Pro: stereo
  EXPECT_EQ(24350u, le32(w, 24));  // the kit's rate
  const std::uint64_t frames = 400 + 63;
  EXPECT_EQ(frames * 24350 / 70 * 2, le32(w, 40));
  EXPECT_EQ(w.size() - 44, le32(w, 40));
}

}  // namespace
}  // namespace driver_test
