// musicdisk-capture run, as a separate process.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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
  std::string command = std::string(MUSICDISK_CAPTURE) + " " + args + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The exit status and what the command wrote to stdout, or to stderr.
std::pair<int, std::string> capture_output(const std::string& args, bool errors = false) {
  std::string command =
      std::string(MUSICDISK_CAPTURE) + " " + args + (errors ? " 2>&1 >/dev/null" : " 2>/dev/null");
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

using test_support::le16;
using test_support::le32;

// A strict reader of 8-bit PCM WAV files: "" when `w` is one with `channels`
// at `rate` and every size agrees with the file, else what is wrong.
std::string strict_wav_error(const std::vector<std::uint8_t>& w, int channels, std::uint32_t rate) {
  if (w.size() < 44 || std::memcmp(w.data(), "RIFF", 4) != 0 ||
      std::memcmp(w.data() + 8, "WAVEfmt ", 8) != 0 || std::memcmp(w.data() + 36, "data", 4) != 0)
    return "not a RIFF WAVE file with fmt and data chunks";
  if (le32(w, 4) != w.size() - 8) return "RIFF size " + std::to_string(le32(w, 4));
  if (le32(w, 16) != 16 || le16(w, 20) != 1) return "not plain PCM";
  if (le16(w, 22) != channels) return "channels " + std::to_string(le16(w, 22));
  if (le32(w, 24) != rate) return "rate " + std::to_string(le32(w, 24));
  if (le16(w, 34) != 8) return "bits " + std::to_string(le16(w, 34));
  if (le32(w, 28) != rate * static_cast<std::uint32_t>(channels))
    return "byte rate " + std::to_string(le32(w, 28));
  if (le16(w, 32) != channels) return "block align " + std::to_string(le16(w, 32));
  const std::uint32_t data = le32(w, 40);
  if (data % static_cast<std::uint32_t>(channels) != 0) return "data cuts a frame";
  // A chunk of odd length is followed by a pad byte.
  if (44 + data + (data % 2) != w.size()) return "data size " + std::to_string(data);
  return "";
}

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
  for (const char* bad :
       {"", "run --bogus 1", "run --max-frames ten", "run --max-frames 0", "run --max-frames 3x",
        "run --keys '@x:esc'", "run --shots 9-3", "run --dir", "walk"})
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

// Mono and stereo, of even and odd lengths: the header a strict reader
// takes, for the tune command and for a run.
TEST(Capture, WavHeadersAreReadBackByAStrictReader) {
  TuneDir dir;
  const std::string wav = dir.path() + "/t.wav";
  struct Case {
    const char* device;
    const char* seconds;
    int channels;
    std::uint32_t rate;
  };
  for (const Case& c :
       {Case{"sb", "1", 1, 24350}, Case{"sb", "0.0001", 1, 24350}, Case{"sbpro", "1", 2, 24350},
        Case{"sbpro", "0.0001", 2, 24350}, Case{"speaker", "0.5", 1, 24350}}) {
    ASSERT_EQ(0, capture("tune " + dir.path() + "/tezo01.dat --device " + c.device + " --seconds " +
                         c.seconds + " --wav " + wav))
        << c.device;
    EXPECT_EQ("", strict_wav_error(test_support::read_file(wav), c.channels, c.rate))
        << c.device << " " << c.seconds << " s";
  }
  // "0.0001" s is 2 frames of mono: the odd case is the one with a pad byte.
  ASSERT_EQ(0, capture("tune " + dir.path() + "/tezo01.dat --seconds 0.00013 --wav " + wav));
  std::vector<std::uint8_t> odd = test_support::read_file(wav);
  ASSERT_EQ(3u, le32(odd, 40));
  EXPECT_EQ("", strict_wav_error(odd, 1, 24350));
  for (const char* keys : {"2 @400:esc", "3 @400:esc"}) {
    ASSERT_EQ(0, capture("run --dir " + dir.path() + " --keys '" + keys + "' --wav " + wav));
    EXPECT_EQ("", strict_wav_error(test_support::read_file(wav), keys[0] == '3' ? 2 : 1, 24350))
        << keys;
  }
}

TEST(Capture, HelpGoesToStdoutWithStatusZero) {
  for (const char* args : {"--help", "run --help", "tune --help"}) {
    auto [code, out] = capture_output(args);
    EXPECT_EQ(0, code) << args;
    EXPECT_EQ(0u, out.find("usage: musicdisk-capture")) << args << ": " << out;
  }
#ifdef MUSICDISK_HAVE_VERSION
  auto [version_code, version] = capture_output("--version");
  EXPECT_EQ(0, version_code);
  EXPECT_EQ(0u, version.find("musicdisk-capture ")) << version;
#endif
  auto [code, out] = capture_output("");
  EXPECT_EQ(2, code);
  EXPECT_EQ("", out);
}

// A full disk: told, and status 2 rather than the program's 0.
TEST(Capture, OutputsThatCannotBeWrittenExitWithTwo) {
  TuneDir dir;
  for (const char* output : {"--trace /dev/full", "--wav /dev/full"}) {
    auto [code, errors] =
        capture_output("run --dir " + dir.path() + " --keys '2 @400:esc' " + output, true);
    EXPECT_EQ(2, code) << output;
    EXPECT_NE(std::string::npos, errors.find("cannot write /dev/full: No space left on device"))
        << output << ": " << errors;
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
  // A size limit: the write fails with EFBIG (the signal is ignored), the
  // run stops and nothing is left.
  const std::string trace = dir.path() + "/t.jsonl";
  std::string command = "ulimit -f 8 && " + std::string(MUSICDISK_CAPTURE) + " run --dir " +
                        dir.path() + " --keys '2 @400:esc' --trace " + trace + " >/dev/null 2>&1";
  int status = std::system(("sh -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(2, WEXITSTATUS(status));
  EXPECT_FALSE(std::filesystem::exists(trace));
}

// What the capture writes never replaces what is not its own: a link is
// written through and stays, a name that is two outputs or an output and a
// tune is refused before the run, and a failed or empty run leaves nothing.
TEST(Capture, OutputsAreWrittenThroughAndNeverShared) {
  TuneDir dir;
  const std::string d = dir.path(), run = "run --dir " + d + " --keys '2 @400:esc' ";
  std::ofstream(d + "/target") << "old";
  std::filesystem::create_symlink("target", d + "/link");

  // No card chosen: nothing to write, and the link and its target stay.
  EXPECT_EQ(1, capture("run --dir " + d + " --keys '' --wav " + d + "/link"));
  EXPECT_TRUE(std::filesystem::is_symlink(d + "/link"));
  EXPECT_EQ("old", test_support::read_text(d + "/target"));
  // A run writes the link's target.
  for (const char* option : {"--wav", "--trace"}) {
    ASSERT_EQ(0, capture(run + option + " " + d + "/link")) << option;
    EXPECT_TRUE(std::filesystem::is_symlink(d + "/link")) << option;
    EXPECT_NE("old", test_support::read_text(d + "/target").substr(0, 3)) << option;
  }

  // One file for two things: status 2, and what was there is as it was.
  std::filesystem::create_symlink("tezo01.dat", d + "/tune_link");
  const auto tune = test_support::read_file(d + "/tezo01.dat");
  for (const std::string& args :
       {run + "--wav " + d + "/x.out --trace " + d + "/x.out",
        run + "--wav " + d + "/x.out --trace " + d + "/./x.out",
        run + "--trace " + d + "/tezo01.dat", run + "--wav " + d + "/tune_link",
        "run --keys '2 @400:esc' --dir " + d + "/ --wav " + d + "//tezo01.dat",
        run + "--trace " + d + "/frame_000341.png --shots 341 --out " + d,
        "tune " + d + "/tezo01.dat --wav " + d + "/tune_link"}) {
    auto [code, errors] = capture_output(args, true);
    EXPECT_EQ(2, code) << args << ": " << errors;
    EXPECT_NE(std::string::npos, errors.find(" is both the ")) << args << ": " << errors;
    EXPECT_FALSE(std::filesystem::exists(d + "/x.out")) << args;
    EXPECT_EQ(tune, test_support::read_file(d + "/tezo01.dat")) << args;
  }
  // /dev/null takes two outputs: nothing in it is lost.
  EXPECT_EQ(0, capture(run + "--wav /dev/null --trace /dev/null"));

  // A name with control characters is printed escaped, with the reason.
  auto [code, errors] = capture_output(run + "--wav '" + d + "/no/a\033[2Jb'", true);
  EXPECT_EQ(2, code);
  EXPECT_NE(std::string::npos, errors.find("a\\x1b[2Jb: No such file or directory")) << errors;
  for (const auto& entry : std::filesystem::directory_iterator(d))
    EXPECT_NE(".tmp", entry.path().extension()) << "left behind: " << entry.path();
}

// A pipe has no header to go back to: the WAV says "to the end of the
// stream", and the sound is all there.
TEST(Capture, AWavIntoAPipeIsStreamed) {
  TuneDir dir;
  const std::string fifo = dir.path() + "/pipe.wav", copy = dir.path() + "/copy.wav";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  ASSERT_EQ(0, std::system(("cat " + fifo + " >" + copy + " &").c_str()));
  ASSERT_EQ(0, capture("run --dir " + dir.path() + " --keys '3 @400:esc' --wav " + fifo));
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  std::vector<std::uint8_t> w;
  for (int tries = 0; tries < 100; ++tries) {
    w = test_support::read_file(copy);
    if (w.size() >= 44 + 463 * 24350 / 70 * 2) break;
    usleep(50000);
  }
  ASSERT_GE(w.size(), 44u);
  EXPECT_EQ(0xffffffffu, le32(w, 4));
  EXPECT_EQ(0xffffffffu, le32(w, 40));
  EXPECT_EQ(2, le16(w, 32));  // block align of stereo
  EXPECT_EQ(44u + 463u * 24350 / 70 * 2, w.size());
}

// A shot that cannot be written ends the run there, with the reason, and the
// shots this run made go with it.
TEST(Capture, AFailedShotStopsTheRunAndRemovesItsShots) {
  TuneDir dir;
  const std::string out = dir.path() + "/shots";
  std::filesystem::create_directories(out + "/frame_000343.png");  // a folder in the way
  auto [code, errors] = capture_output(
      "run --dir " + dir.path() + " --keys '2 @400:esc' --shots 340-360 --out " + out, true);
  EXPECT_EQ(2, code);
  EXPECT_EQ("musicdisk-capture run: cannot write " + out + "/frame_000343.png: Is a directory\n",
            errors);
  for (const char* name : {"frame_000340.png", "frame_000341.png", "frame_000344.png"})
    EXPECT_FALSE(std::filesystem::exists(out + "/" + name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(out + "/frame_000343.png"));
}

// The machine is a large object: a small stack still runs it.
TEST(Capture, ASmallStackIsEnough) {
  TuneDir dir;
  const std::string wav = dir.path() + "/x.wav";
  std::string command = "ulimit -s 64 && " + std::string(MUSICDISK_CAPTURE) + " run --dir " +
                        dir.path() + " --keys '2 @400:esc' --wav " + wav + " >/dev/null 2>&1";
  int status = std::system(("sh -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ("", strict_wav_error(test_support::read_file(wav), 1, 24350));
}

TEST(Capture, OutFolderIsCreated) {
  TuneDir dir;
  std::string out = dir.path() + "/new/deeper";
  ASSERT_EQ(0,
            capture("run --dir " + dir.path() + " --keys '2 @400:esc' --shots 341 --out " + out));
  EXPECT_TRUE(std::filesystem::exists(out + "/frame_000341.png"));
  // A folder where a file is cannot be made: a clear failure before the run.
  std::ofstream(dir.path() + "/file") << "x";
  EXPECT_EQ(2, capture("run --dir " + dir.path() + " --keys '2 @400:esc' --shots 341 --out " +
                       dir.path() + "/file/sub"));
}

// No sound at all: no card chosen in a run, or a tune too short for one
// sample. Under the sanitizers an empty write used to stop the tool.
TEST(Capture, NoSound) {
  TuneDir dir;
  std::string wav = dir.path() + "/x.wav";
  // Exit 1 is the program's (no card chosen), and a sanitizer's too: the
  // message tells them apart.
  auto [code, errors] =
      capture_output("run --dir " + dir.path() + " --keys '@400:esc' --wav " + wav, true);
  EXPECT_EQ(1, code);
  EXPECT_NE(std::string::npos, errors.find("no sound card was chosen")) << errors;
  EXPECT_EQ(std::string::npos, errors.find("runtime error")) << errors;
  EXPECT_FALSE(std::filesystem::exists(wav)) << "a WAV without a sound card";
  // /dev/null stays where it is.
  EXPECT_EQ(1, capture("run --dir " + dir.path() + " --keys '@400:esc' --wav /dev/null"));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

  ASSERT_EQ(0, capture("tune " + dir.path() + "/tezo01.dat --seconds 0.00001 --wav " + wav));
  std::vector<std::uint8_t> w = test_support::read_file(wav);
  ASSERT_EQ(44u, w.size());
  EXPECT_EQ(36u, le32(w, 4));
  EXPECT_EQ(0u, le32(w, 40));
}

TEST(Capture, ATuneThatIsNoFileIsRefused) {
  TuneDir dir;
  std::string fifo = dir.path() + "/fifo.mod";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  EXPECT_EQ(1, capture("tune " + fifo + " --seconds 1 --wav " + dir.path() + "/x.wav"));
  EXPECT_EQ(1, capture("tune " + dir.path() + " --seconds 1 --wav " + dir.path() + "/x.wav"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/x.wav"));
  // As the first tune of a run: the load error at once, not a wait for a
  // writer (timeout only bounds a regression).
  TuneDir without1({1});
  ASSERT_EQ(0, mkfifo((without1.path() + "/tezo01.dat").c_str(), 0600));
  std::string command = "timeout 30 " + std::string(MUSICDISK_CAPTURE) + " run --dir " +
                        without1.path() + " --keys '2 @400:esc' >/dev/null 2>&1";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(36, WEXITSTATUS(status)) << "124: it waited";
}

// Peak memory of a long run does not grow with its length: 200,000 frames
// with a tune key held restart the tune in every frame, and every output
// is asked for. Before the outputs were streamed this took 234 MB.
TEST(Capture, MemoryStaysFlatInALongRun) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' own memory would be measured";
#else
  TuneDir dir;
  std::string shots = dir.path() + "/shots";
  std::vector<std::string> args = {MUSICDISK_CAPTURE, "run",
                                   "--dir",           dir.path(),
                                   "--keys",          "2 @400:2:down",
                                   "--max-frames",    "200000",
                                   "--trace",         "/dev/null",
                                   "--wav",           "/dev/null",
                                   "--shots",         "1,199000-1000000",
                                   "--out",           shots};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(child, wait4(child, &status, 0, &usage));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_TRUE(std::filesystem::exists(shots + "/frame_199500.png"));
  constexpr long kBoundKb = 64 * 1024;
  EXPECT_LT(usage.ru_maxrss, kBoundKb) << "peak resident set in KB";
  std::printf("peak resident set of a 200,000-frame run: %ld KB\n", usage.ru_maxrss);
#endif
}

}  // namespace
}  // namespace driver_test
