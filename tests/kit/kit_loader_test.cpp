// The loader: layouts, what it reads, and how it makes any file safe to play.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/module.h"
#include "kit/player.h"
#include "tests/support/files.h"
#include "tests/support/mod_file.h"

namespace kit_test {

using namespace mod_file;  // ModBuilder, SampleSpec, the note periods
namespace {

namespace fs = std::filesystem;

std::unique_ptr<kit::Song> parse(const std::vector<std::uint8_t>& bytes) {
  return kit::parse_song(bytes.data(), bytes.size());
}

// A stream of `size` bytes (a pattern, not stored) that counts what is read.
class CountingSource final : public kit::ByteSource {
 public:
  explicit CountingSource(std::vector<std::uint8_t> head, std::size_t size)
      : head_(std::move(head)), size_(size) {}
  std::size_t read(void* dst, std::size_t n) override {
    std::size_t got = std::min(n, size_ - pos_);
    auto* out = static_cast<std::uint8_t*>(dst);
    for (std::size_t i = 0; i < got; ++i, ++pos_) {
      out[i] = pos_ < head_.size() ? head_[pos_] : static_cast<std::uint8_t>(pos_ * 7);
    }
    read_ += got;
    return got;
  }
  void skip(std::size_t n) override { pos_ += std::min(n, size_ - pos_); }
  std::size_t bytes_read() const { return read_; }
  std::size_t position() const { return pos_; }

 private:
  std::vector<std::uint8_t> head_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::size_t read_ = 0;
};

// The tag at 1080 chooses the layout or refuses the file; without one the
// 15-sample layout is taken. Loaded through the kit, from files, so that the
// report every machine shows is the one checked.
TEST(KitLoader, TagChoosesTheLayoutOrTheReason) {
  struct Case {
    std::string tag;   // 4 bytes, or "" for a 15-sample file
    std::size_t size;  // cut to this many bytes; 0: as built
    bool ok;
    const char* text;  // found() when it loads, reason() when it does not
  } cases[] = {
      {"M.K.", 0, true, "a 31-sample four-channel module (M.K.)"},
      {"M!K!", 0, true, "a 31-sample four-channel module (M!K!)"},
      {"FLT4", 0, true, "a 31-sample four-channel module (FLT4)"},
      {"4CHN", 0, true, "a 31-sample four-channel module (4CHN)"},
      {"", 0, true, "a 15-sample four-channel module (no tag)"},
      {"6CHN", 0, false, "it is a 6-channel module (6CHN), not a four-channel one"},
      {"8CHN", 0, false, "it is an 8-channel module (8CHN), not a four-channel one"},
      {"2CHN", 0, false, "it is a 2-channel module (2CHN), not a four-channel one"},
      {"12CH", 0, false, "it is a 12-channel module (12CH), not a four-channel one"},
      {"32CH", 0, false, "it is a 32-channel module (32CH), not a four-channel one"},
      {"16CN", 0, false, "it is a 16-channel module (16CN), not a four-channel one"},
      {"FLT8", 0, false, "it is an 8-channel module (FLT8), not a four-channel one"},
      {"OCTA", 0, false, "it is an 8-channel module (OCTA), not a four-channel one"},
      {"CD81", 0, false, "it is an 8-channel module (CD81), not a four-channel one"},
      {"TDZ3", 0, false, "it is a 3-channel module (TDZ3), not a four-channel one"},
      {"M.K.", 1083, true, "a 15-sample four-channel module (no tag)"},  // cut before its tag
      {"", 600, true, "a 15-sample four-channel module (no tag)"},
      {"", 599, false, "it is too short for a module (599 bytes)"},
      {"M.K.", 5, false, "it is too short for a module (5 bytes)"},
      {"", 0, false, "it is empty"},  // size 0 below
  };
  test_support::TempDir dir{"kit-tags"};
  kit::Kit k;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag + " " + std::to_string(c.size));
    ModBuilder b(c.tag.empty());
    if (!c.tag.empty()) b.tag(c.tag.c_str());
    b.sample(1, {.length = 100, .loop_length = 100}).cell(0, 0, 0, kC2, 1);
    std::vector<std::uint8_t> bytes = b.build();
    if (c.size) bytes.resize(c.size);
    if (std::string(c.text) == "it is empty") bytes.clear();
    const std::string path = dir.path() + "/t" + std::to_string(n++) + ".mod";
    ASSERT_TRUE(mod_file::write_file(path, bytes));
    EXPECT_EQ(k.gp_load_module(path.c_str()), c.ok);
    const kit::LoadReport& r = k.last_load();
    EXPECT_EQ(r.ok(), c.ok);
    EXPECT_EQ(c.ok ? r.found() : r.reason(), c.text);
    EXPECT_EQ(r.size, bytes.size());
    if (c.ok) {
      EXPECT_EQ(r.reason(), "");
      EXPECT_EQ(r.layout, c.tag.empty() || c.size == 1083 ? kit::Layout::kSoundTracker
                                                          : kit::Layout::kProTracker);
      // The same bytes from memory give the same report.
      kit::LoadReport mem;
      auto song = kit::load_song(std::span<const std::uint8_t>(bytes), mem);
      ASSERT_TRUE(song);
      EXPECT_EQ(mem.found(), c.text);
      EXPECT_EQ(song->layout, r.layout);
      EXPECT_EQ(song->speed_only, r.layout == kit::Layout::kSoundTracker);
    } else {
      EXPECT_EQ(r.found().empty(), r.status != kit::LoadStatus::kOtherChannels);
      EXPECT_FALSE(k.gp_load_module_bytes(bytes));
      EXPECT_EQ(k.last_load().reason(), c.text);
    }
  }
}

// The four-channel tags are one layout: an M!K! and a 4CHN copy of a real
// tune play byte for byte as the M.K. original.
TEST(KitLoader, FourChannelTagsPlayTheSameAsMK) {
  const std::string dir = test_support::tecnoballz_dir();
  if (dir.empty()) GTEST_SKIP() << test_support::no_tecnoballz_message();
  std::vector<std::uint8_t> original = test_support::read_file(dir + "/tecnoballz.mod");
  ASSERT_GT(original.size(), 1084u);
  ASSERT_EQ(std::string(original.begin() + 1080, original.begin() + 1084), "M.K.");
  auto play = [](const std::vector<std::uint8_t>& bytes) {
    kit::Kit k;
    EXPECT_TRUE(k.gp_load_module_bytes(bytes)) << k.last_load().reason();
    k.gp_start();
    std::vector<std::uint8_t> out(24350 * 20);
    k.render(out.data(), out.size());
    return out;
  };
  const std::vector<std::uint8_t> expected = play(original);
  EXPECT_GT(
      std::count_if(expected.begin(), expected.end(), [](std::uint8_t s) { return s != 0x80; }),
      24350);
  for (const char* tag : {"M!K!", "4CHN", "FLT4"}) {
    std::vector<std::uint8_t> copy = original;
    std::memcpy(copy.data() + 1080, tag, 4);
    EXPECT_TRUE(play(copy) == expected) << tag;
  }
}

// Other trackers' formats are refused by their magic bytes, and a file that
// loads says what is odd about it.
TEST(KitLoader, OtherFormatsAreRefusedAndOddFilesDoubted) {
  std::vector<std::uint8_t> xm(4000, 0);
  std::memcpy(xm.data(), "Extended Module: ", 17);
  std::vector<std::uint8_t> it(4000, 0);
  std::memcpy(it.data(), "IMPM", 4);
  std::vector<std::uint8_t> s3m(4000, 0);
  std::memcpy(s3m.data() + 44, "SCRM", 4);
  kit::Kit k;
  EXPECT_FALSE(k.gp_load_module_bytes(xm));
  EXPECT_EQ(k.last_load().reason(), "it is an extended module (XM), not a four-channel MOD");
  EXPECT_FALSE(k.gp_load_module_bytes(it));
  EXPECT_EQ(k.last_load().reason(), "it is an Impulse Tracker module (IT), not a four-channel MOD");
  EXPECT_FALSE(k.gp_load_module_bytes(s3m));
  EXPECT_EQ(k.last_load().reason(),
            "it is a Scream Tracker 3 module (S3M), not a four-channel MOD");

  std::vector<std::uint8_t> good = ModBuilder().sample(1, {.length = 100}).build();
  ASSERT_TRUE(k.gp_load_module_bytes(good));
  EXPECT_EQ(k.last_load().doubt(), "");
  std::vector<std::uint8_t> cut(good.begin(), good.end() - 150);
  ASSERT_TRUE(k.gp_load_module_bytes(cut));
  EXPECT_EQ(k.last_load().doubt(), "it ends 150 bytes early");
  ASSERT_TRUE(k.gp_load_module_bytes(std::vector<std::uint8_t>(4096, 0xFF)));
  EXPECT_EQ(k.last_load().doubt(), "it has no tag and no plausible 15-sample header");
  // Tags are shown with control bytes escaped.
  EXPECT_EQ(kit::printable_tag({'\x1b', '[', '2', 'J'}), "\\x1b[2J");
}

// The song name is the first 20 bytes, shown as a tracker would: it ends at a
// NUL, loses its trailing spaces and shows other bytes as '?'.
TEST(KitLoader, SongNameIsTheFirstTwentyBytesMadePrintable) {
  struct Case {
    std::string bytes;  // written into the 20 bytes, NUL-padded
    const char* name;
  } cases[] = {{"tezo01", "tezo01"},
               {"exactly twenty bytes", "exactly twenty bytes"},
               {"spaces after   ", "spaces after"},
               {"  lead kept", "  lead kept"},
               {std::string("cut\0here", 8), "cut"},
               {"tab\there\x1b[2J\x7f\xe9", "tab?here?[2J??"},
               {"", ""},
               {"                    ", ""}};
  kit::Kit k;
  EXPECT_EQ(k.song_name(), "");
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = ModBuilder().build();
    std::fill_n(bytes.begin(), 20, 0);
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin());
    auto song = parse(bytes);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->name(), c.name) << c.bytes;
    ASSERT_TRUE(k.gp_load_module_bytes(bytes));
    EXPECT_EQ(k.song_name(), c.name) << c.bytes;
  }
  k.gp_free_module();
  EXPECT_EQ(k.song_name(), "");
}

TEST(KitLoader, ReadsHeaderPatternsAndSamplesInOrder) {
  ModBuilder b;
  b.orders({0, 3, 1});
  b.order_entry(100, 5);  // beyond the song length, still counted: 6 patterns
  b.sample(1, {.length = 100, .volume = 40});
  b.sample(3, {.length = 50, .volume = 20, .square = 0});
  b.cell(5, 63, 3, kC2, 3, 0xC, 0x10);
  std::vector<std::uint8_t> bytes = b.build();
  auto song = parse(bytes);
  ASSERT_EQ(song->num_patterns, 6);
  EXPECT_EQ(song->length, 3);
  EXPECT_EQ(std::memcmp(song->cell(5, 63, 3), bytes.data() + 1084 + 5 * 1024 + 63 * 16 + 12, 4), 0);
  std::size_t data = 1084 + 6 * 1024;
  // Sample 1 is one-shot: its first word is cleared; sample 3 follows it.
  EXPECT_EQ(song->samples[0].data[0], 0);
  EXPECT_EQ(std::memcmp(song->samples[0].data.get() + 2, bytes.data() + data + 2, 198), 0);
  EXPECT_EQ(std::memcmp(song->samples[2].data.get() + 2, bytes.data() + data + 202, 98), 0);
  EXPECT_FALSE(song->samples[1].data);  // empty slots get no memory
  EXPECT_EQ(song->samples[0].volume, 40);
}

TEST(KitLoader, HeaderValuesAreMadeSafe) {
  struct Case {
    SampleSpec raw;
    std::uint16_t loop_start, loop_length;
  } cases[] = {
      {{.length = 100, .loop_start = 10, .loop_length = 50}, 10, 50},  // as stored
      {{.length = 100, .loop_start = 80, .loop_length = 50}, 80, 20},  // cut at the end
      {{.length = 100, .loop_start = 100, .loop_length = 50}, 0, 1},   // starts past the end
      {{.length = 100, .loop_start = 0, .loop_length = 0}, 0, 1},      // length 0: no loop
      {{.length = 100, .loop_start = 30, .loop_length = 1}, 30, 1},    // kept, as ProTracker
      {{.length = 0, .loop_start = 5, .loop_length = 9}, 0, 1},        // empty slot
      {{.length = 65535, .loop_start = 65534, .loop_length = 65535}, 65534, 1},
  };
  for (const Case& c : cases) {
    ModBuilder b;
    SampleSpec s = c.raw;
    s.volume = 200;
    s.finetune = 0xF7;
    b.sample(1, s);
    auto song = parse(b.build());
    const kit::Sample& got = song->samples[0];
    EXPECT_EQ(got.loop_start, c.loop_start) << c.raw.length << "/" << c.raw.loop_start;
    EXPECT_EQ(got.loop_length, c.loop_length) << c.raw.length << "/" << c.raw.loop_start;
    EXPECT_EQ(got.volume, 64);
    EXPECT_EQ(got.finetune, 7);
    EXPECT_LE(got.loop_start + got.loop_length, std::max<int>(got.length, 1));
  }
  for (auto [stored, expected] : {std::pair{0, 1}, {1, 1}, {128, 128}, {129, 128}, {255, 128}}) {
    auto song = parse(ModBuilder().song_length(stored).build());
    EXPECT_EQ(song->length, expected) << stored;
  }
}

TEST(KitLoader, HighPatternNumbersPlayAsEmptyPatterns) {
  // 128 is the first number that cannot be stored.
  for (int high : {128, 200, 255}) {
    SCOPED_TRACE(high);
    ModBuilder b;
    b.orders({0, 1});
    b.cell(0, 0, 0, kC2, 1).cell(1, 0, 0, kC2, 1);
    b.sample(1, {.length = 100, .loop_start = 0, .loop_length = 100});
    b.order_entry(1, high);
    std::vector<std::uint8_t> bytes = b.build();
    auto song = parse(bytes);
    EXPECT_EQ(song->num_patterns, 1);  // only pattern 0 is stored
    const std::uint8_t* c = song->cell(high, 0, 0);
    EXPECT_EQ(c[0] | c[1] | c[2] | c[3], 0);
    // Sample data sits right after pattern 0.
    EXPECT_EQ(song->samples[0].data[5], static_cast<std::int8_t>(bytes[1084 + 1024 + 5]));
  }
}

TEST(KitLoader, ShortFileLeavesTheMissingBytesSilent) {
  ModBuilder b;
  b.sample(1, {.length = 1000, .loop_start = 0, .loop_length = 1000});
  b.sample(2, {.length = 1000});
  std::vector<std::uint8_t> bytes = b.build();
  std::size_t data = 1084 + 1024;
  bytes.resize(data + 500);  // half of sample 1, none of sample 2
  auto song = parse(bytes);
  EXPECT_EQ(song->samples[0].length, 1000);
  EXPECT_EQ(song->samples[0].data[499], static_cast<std::int8_t>(bytes[data + 499]));
  for (int i = 500; i < 2000; ++i) ASSERT_EQ(song->samples[0].data[i], 0) << i;
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(song->samples[1].data[i], 0) << i;
  // Nothing at all is no module.
  EXPECT_FALSE(kit::parse_song(nullptr, 0));
}

TEST(KitLoader, HugeFileIsReadOnlyAsFarAsTheLayoutNeeds) {
  ModBuilder b;
  b.orders({0, 1, 2});
  b.sample(1, {.length = 1000}).sample(31, {.length = 300});
  std::vector<std::uint8_t> head = b.build();
  CountingSource src(head, std::size_t{1} << 32);  // a 4 GiB file
  kit::LoadReport report;
  auto song = kit::load_song(src, report);
  ASSERT_TRUE(song);
  EXPECT_EQ(src.bytes_read(), head.size());
  EXPECT_EQ(src.position(), head.size());
}

TEST(KitLoader, LargestLayoutStaysWithinItsMaximum) {
  // Every header field at its maximum: 31 samples of 65535 words and pattern
  // numbers up to 127, with a 4 GiB stream behind it.
  std::vector<std::uint8_t> head(1084, 0xFF);
  std::memcpy(head.data() + 1080, "M.K.", 4);
  for (int i = 0; i < 128; ++i) head[952 + i] = static_cast<std::uint8_t>(i);
  CountingSource src(head, std::size_t{1} << 32);
  kit::LoadReport report;
  auto song = kit::load_song(src, report);
  ASSERT_TRUE(song);
  EXPECT_EQ(report.needed, 1084 + 128u * 1024 + 31u * 131070);
  std::size_t total = static_cast<std::size_t>(song->num_patterns) * kit::kPatternBytes;
  for (const kit::Sample& s : song->samples) total += s.bytes();
  EXPECT_EQ(song->num_patterns, 128);
  EXPECT_EQ(total, 128u * 1024 + 31u * 131070);
  EXPECT_EQ(src.bytes_read(), 1084 + 128u * 1024 + 31u * 131070);
}

TEST(KitLoader, SoundTrackerLoopsCountBytesAndKeepOnlyTheLoop) {
  ModBuilder b(true);
  b.sample(1, {.length = 100, .loop_start = 40, .loop_length = 30});  // bytes 40..99 looped
  b.sample(2, {.length = 100, .loop_start = 0, .loop_length = 1});
  b.sample(3, {.length = 50, .loop_start = 20, .loop_length = 70});  // loop past the end
  std::vector<std::uint8_t> bytes = b.build();
  auto song = parse(bytes);
  ASSERT_EQ(song->layout, kit::Layout::kSoundTracker);
  const kit::Sample& s1 = song->samples[0];
  EXPECT_EQ(s1.length, 30);
  EXPECT_EQ(s1.loop_start, 0);
  EXPECT_EQ(s1.loop_length, 30);
  std::size_t data = 600 + 1024;
  EXPECT_EQ(std::memcmp(s1.data.get(), bytes.data() + data + 40, 60), 0);
  EXPECT_EQ(song->samples[1].length, 100);
  EXPECT_EQ(song->samples[1].loop_length, 1);
  // Sample 3 keeps what is left after byte 20: 80 bytes, all looped.
  EXPECT_EQ(song->samples[2].length, 40);
  EXPECT_EQ(song->samples[2].loop_length, 40);
  EXPECT_EQ(std::memcmp(song->samples[2].data.get(), bytes.data() + data + 400 + 20, 80), 0);
}

TEST(KitLoader, UltimateSoundTrackerEffectsBecomeProTrackerOnes) {
  auto cell_of = [](const std::vector<std::uint8_t>& bytes, int row) {
    auto song = kit::parse_song(bytes.data(), bytes.size());
    const std::uint8_t* c = song->cell(0, row, 0);
    return std::pair<int, int>{c[2] & 0x0F, c[3]};
  };
  ModBuilder ust(true);
  ust.sample(1, {.length = 100}).restart(0x78);
  ust.fx(0, 0, 0, 1, 0x37).fx(0, 1, 0, 2, 0x05).fx(0, 2, 0, 2, 0x30);
  std::vector<std::uint8_t> u = ust.build();
  EXPECT_EQ(cell_of(u, 0), (std::pair{0, 0x37}));  // arpeggio
  EXPECT_EQ(cell_of(u, 1), (std::pair{1, 0x05}));  // slide up by y
  EXPECT_EQ(cell_of(u, 2), (std::pair{2, 0x03}));  // slide down by x
  // Any later effect (here C) marks a later Soundtracker: effects stay.
  ModBuilder later = ust;
  later.fx(0, 3, 0, 0xC, 0x20);
  std::vector<std::uint8_t> l = later.build();
  EXPECT_EQ(cell_of(l, 0), (std::pair{1, 0x37}));
  // So does a tempo byte below 0x40.
  ModBuilder low = ust;
  low.restart(0x20);
  EXPECT_EQ(cell_of(low.build(), 1), (std::pair{2, 0x05}));
}

struct TempDir {
  fs::path path = fs::temp_directory_path() / ("kit_loader_" + std::to_string(::getpid()));
  TempDir() { fs::create_directories(path); }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path / "locked.mod", fs::perms::owner_all, ec);
    fs::remove_all(path, ec);
  }
};

// A file that cannot be had fails with the system's reason; a failed load
// leaves the loaded song in place.
TEST(KitLoader, FilesThatCannotBeReadFailWithTheReason) {
  TempDir dir;
  std::string good = (dir.path / "good.mod").string();
  ASSERT_TRUE(mod_file::write_file(good, ModBuilder().build()));
  std::string locked = (dir.path / "locked.mod").string();
  ASSERT_TRUE(mod_file::write_file(locked, ModBuilder().build()));
  ::chmod(locked.c_str(), 0);

  kit::Kit k;
  ASSERT_TRUE(k.gp_load_module(good.c_str()));
  EXPECT_EQ(k.song_name(), "kit test");
  struct Case {
    std::string name;
    const char* reason;
  } cases[] = {{(dir.path / "missing.mod").string(), "No such file or directory"},
               {(dir.path / "missing/x.mod").string(), "No such file or directory"},
               {"", "No such file or directory"},
               {dir.path.string(), "it is a folder"},
               {"/dev/null", "it is not a regular file"},
               {locked, ::geteuid() != 0 ? "Permission denied" : nullptr}};
  for (const Case& c : cases) {
    if (!c.reason) continue;  // root reads everything
    EXPECT_FALSE(k.gp_load_module(c.name.c_str())) << c.name;
    EXPECT_EQ(k.last_load().reason(), c.reason) << c.name;
    EXPECT_EQ(k.song_name(), "kit test") << "the loaded song went away";
  }
  EXPECT_FALSE(k.gp_load_module(nullptr));
  k.gp_free_module();
}

// Only regular files are tunes. A FIFO without a writer would block an
// ordinary open() for ever; a device never ends.
TEST(KitLoader, FifosAndDevicesCannotBeOpenedAndDoNotBlock) {
  TempDir dir;
  std::string fifo = (dir.path / "tezo01.dat").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  kit::Kit k;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(k.gp_load_module(fifo.c_str()));
  EXPECT_FALSE(k.gp_load_module("/dev/zero"));
  EXPECT_FALSE(k.gp_load_module("/dev/null"));
  // Generous: a blocked open would never return at all.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}

// The cancel flag is looked at when a read comes up short or is interrupted:
// a set flag stops a load there, and only there.
TEST(KitLoader, CancelFlagStopsALoadAtAShortRead) {
  TempDir dir;
  std::vector<std::uint8_t> bytes = ModBuilder().sample(1, {.length = 500}).build();
  std::string whole = (dir.path / "whole.mod").string();
  std::string cut = (dir.path / "cut.mod").string();
  ASSERT_TRUE(mod_file::write_file(whole, bytes));
  bytes.resize(bytes.size() - 10);
  ASSERT_TRUE(mod_file::write_file(cut, bytes));

  std::atomic<bool> cancel{false};
  kit::Kit k;
  k.set_cancel_flag(&cancel);
  EXPECT_TRUE(k.gp_load_module(cut.c_str()));
  cancel = true;
  EXPECT_TRUE(k.gp_load_module(whole.c_str()));  // every read was whole
  EXPECT_FALSE(k.gp_load_module(cut.c_str()));
  k.set_cancel_flag(nullptr);
  EXPECT_TRUE(k.gp_load_module(cut.c_str()));
}

// Random bytes of many sizes, and real headers with random bodies, load and
// play without harm (run under the sanitizers in CI).
TEST(KitLoader, ForeignBytesLoadAndPlay) {
  std::mt19937 rng(1234);
  kit::Player player;
  std::vector<std::uint8_t> out(4096);
  for (int round = 0; round < 60; ++round) {
    std::size_t size = round < 30 ? rng() % 4000 : 1084 + rng() % 60000;
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    if (round % 2 && size >= 1084) std::memcpy(bytes.data() + 1080, "M.K.", 4);
    kit::LoadReport report;
    auto song = kit::load_song(std::span<const std::uint8_t>(bytes), report);
    ASSERT_EQ(song != nullptr, size >= 600) << report.reason();
    ASSERT_EQ(report.reason().empty(), song != nullptr);
    player.start(song.get());
    for (int i = 0; i < 40; ++i) player.render(out.data(), out.size());
  }
}

}  // namespace
}  // namespace kit_test
