// The kit against broken, foreign and random files: every file that opens must
// load, play and stop cleanly on each of the program's three devices, and leave
// the kit fit to play a good module afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/module.h"
#include "kit/settings.h"
#include "tests/support/files.h"
#include "tests/support/mod_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kDevices[] = {kit::kDeviceSpeaker, kit::kDeviceSoundBlaster,
                                      kit::kDeviceSoundBlasterPro};
constexpr std::uint8_t kSilence = 0x80;

using test_support::TempDir;

void configure(kit::Kit& kit, std::uint16_t device) {
  kit.settings = kit::program_settings(device);
  kit.gp_select_device();
}

// Renders `seconds` of output in blocks of varying size, each into a scratch
// buffer followed by guard bytes, so a write past the requested length shows
// even without AddressSanitizer.
Bytes render(kit::Kit& kit, double seconds) {
  static constexpr std::size_t kBlocks[] = {1, 487, 4096, 13, 2048, 333};
  constexpr std::size_t kGuard = 64;
  constexpr std::uint8_t kGuardByte = 0xA5;
  const auto channels = static_cast<std::size_t>(kit.channels());
  const auto frames = static_cast<std::size_t>(seconds * kit.sample_rate());
  Bytes out;
  out.reserve(frames * channels);
  Bytes scratch(4096 * channels + kGuard);
  std::size_t block = 0;
  for (std::size_t done = 0; done < frames; ++block) {
    std::size_t n = std::min(kBlocks[block % std::size(kBlocks)], frames - done);
    std::fill(scratch.begin(), scratch.end(), kGuardByte);
    kit.render(scratch.data(), n);
    bool guard_intact = std::all_of(scratch.begin() + static_cast<std::ptrdiff_t>(n * channels),
                                    scratch.end(), [](std::uint8_t b) { return b == kGuardByte; });
    if (!guard_intact) {
      ADD_FAILURE() << "render(" << n << ") wrote past its " << n * channels << " bytes";
      return out;
    }
    out.insert(out.end(), scratch.begin(),
               scratch.begin() + static_cast<std::ptrdiff_t>(n * channels));
    done += n;
  }
  return out;
}

// The loudest a file can play: four voices (two per stereo side) of its
// loudest sample byte at volume 64 come out as that byte (mixer scaling), and
// Invert Loop can turn a byte v into ~v, one step louder. A file with no
// sample bytes at all has a peak of 0: it must be silent.
int peak_of(const Bytes& file) {
  std::unique_ptr<kit::Song> song = kit::load_song(std::span<const std::uint8_t>(file));
  int peak = 0;
  for (const kit::Sample& s : song->samples) {
    for (std::uint32_t i = 0; i < s.bytes(); ++i) peak = std::max(peak, std::abs(s.data[i]) + 1);
  }
  return peak;
}

// How far the output strays from silence (0x80).
int loudest(const Bytes& b) {
  int most = 0;
  for (std::uint8_t v : b) most = std::max(most, std::abs(v - 0x80));
  return most;
}

bool all_silent(const Bytes& b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == kSilence; });
}

Bytes good_module_bytes() {
  return mod_file::serialize(mod_file::good_module());
}

// What a case must sound like: silent when the file holds no sample data the
// song could reach (or no note that plays it), sounding when it keeps a
// reachable good sample. kAny only for files made elsewhere. Every case is
// also held to its samples' peak level and to playing the same twice.
enum class Expect { kSilent, kSound, kAny };

struct HostileCase {
  std::string name;
  std::function<Bytes()> bytes;
  Expect expect;
};

Bytes truncated(Bytes b, std::size_t size) {
  b.resize(std::min(b.size(), size));
  return b;
}

// The good module with one change.
Bytes good_with(const std::function<void(mod_file::Module&)>& change) {
  mod_file::Module m = mod_file::good_module();
  change(m);
  return mod_file::serialize(m);
}

// The good module with `effect` `param` on every row of channel 2, which also
// plays a note on row 0.
Bytes good_with_effect(std::uint8_t effect, std::uint8_t param) {
  return good_with([=](mod_file::Module& m) {
    for (auto& row : m.patterns[0]) row[2] = {0, 0, effect, param};
    m.patterns[0][0][2] = {1, 428, effect, param};
  });
}

// A deterministic byte generator (xorshift), so the random cases are stable.
struct Random {
  std::uint32_t state;
  explicit Random(std::uint32_t seed) : state(seed ? seed : 1) {}
  std::uint32_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 24); }
};

Bytes random_bytes(std::size_t size, std::uint32_t seed) {
  Random r(seed);
  Bytes out(size);
  for (auto& b : out) b = r.byte();
  return out;
}

// A good header and sample block with two patterns of random cells.
Bytes random_patterns(std::uint32_t seed) {
  return good_with([=](mod_file::Module& m) {
    Random r(seed);
    for (int i = 1; i < 4; ++i) {
      auto& s = m.samples[static_cast<std::size_t>(i)];
      s.length = static_cast<std::uint16_t>(1 + r.next() % 600);
      s.volume = r.byte();
      s.finetune = r.byte();
      s.loop_start = static_cast<std::uint16_t>(r.next() % 700);
      s.loop_length = static_cast<std::uint16_t>(r.next() % 700);
      s.data = mod_file::square_wave(s.length, static_cast<std::size_t>(3 + i));
    }
    m.song_length = 3;
    m.orders[1] = 1;
    m.patterns.resize(2);
    for (auto& p : m.patterns) {
      for (auto& row : p) {
        for (auto& c : row) {
          c.sample = static_cast<std::uint8_t>(r.next() % 6);
          c.period = static_cast<std::uint16_t>(r.next() % 3 ? 113 + r.next() % 744 : r.next());
          c.effect = static_cast<std::uint8_t>(r.next() % 16);
          c.param = r.byte();
        }
      }
    }
  });
}

std::vector<HostileCase> hostile_cases() {
  using M = mod_file::Module;
  const std::size_t header = 1084;
  std::vector<HostileCase> cases = {
      {"HeaderOnly", [=] { return truncated(good_module_bytes(), header); }, Expect::kSilent},
      {"TruncatedInPatterns", [=] { return truncated(good_module_bytes(), header + 500); },
       Expect::kSilent},
      {"TruncatedInSamples", [=] { return truncated(good_module_bytes(), header + 1024 + 900); },
       Expect::kSound},
      {"LoopBeyondEnd",
       [] {
         return good_with([](M& m) {
           m.samples[0].loop_start = 900;
           m.samples[0].loop_length = 500;
         });
       },
       Expect::kSound},
      {"LoopStartBeyondEnd",
       [] {
         return good_with([](M& m) {
           m.samples[0].loop_start = 60000;
           m.samples[0].loop_length = 10;
         });
       },
       Expect::kSound},
      {"LoopLength0", [] { return good_with([](M& m) { m.samples[0].loop_length = 0; }); },
       Expect::kSound},
      {"LoopLength1", [] { return good_with([](M& m) { m.samples[0].loop_length = 1; }); },
       Expect::kSound},
      {"SampleLongerThanFile", [] { return good_with([](M& m) { m.samples[0].length = 0xFFFF; }); },
       Expect::kSound},
      {"VolumeAndFinetuneFF",
       [] {
         return good_with([](M& m) {
           m.samples[0].volume = 0xFF;
           m.samples[0].finetune = 0xFF;
         });
       },
       Expect::kSound},
      {"SongLength0", [] { return good_with([](M& m) { m.song_length = 0; }); }, Expect::kSound},
      {"SongLength255", [] { return good_with([](M& m) { m.song_length = 255; }); },
       Expect::kSound},
      // Every order names a pattern the file does not hold: no note is ever played.
      {"Orders127",
       [] {
         return good_with([](M& m) {
           m.orders.fill(127);
           m.song_length = 128;
         });
       },
       Expect::kSilent},
      {"Orders255",
       [] {
         return good_with([](M& m) {
           m.orders.fill(255);
           m.song_length = 128;
         });
       },
       Expect::kSilent},
      {"SampleNumbersAbove31",
       [] {
         return good_with([](M& m) {
           for (auto& row : m.patterns[0]) row[3] = {0xFF, 428, 0, 0};
         });
       },
       Expect::kSound},
      {"PeriodsExtreme",
       [] {
         return good_with([](M& m) {
           for (std::size_t r = 0; r < 64; ++r) {
             m.patterns[0][r][3] = {1, static_cast<std::uint16_t>(r % 2 ? 1 : 0xFFF), 0, 0};
           }
         });
       },
       Expect::kSound},
      {"PatternLoopTangle",
       [] {
         return good_with([](M& m) {
           m.patterns[0][0][2] = {0, 0, 0xE, 0x60};
           m.patterns[0][2][2] = {0, 0, 0xE, 0x6F};
           m.patterns[0][1][3] = {0, 0, 0xE, 0x60};
           m.patterns[0][3][3] = {0, 0, 0xE, 0x6F};
           m.patterns[0][3][1] = {0, 0, 0xD, 0x01};
         });
       },
       Expect::kSound},
      {"JumpAndBreakEveryRow",
       [] {
         return good_with([](M& m) {
           for (auto& row : m.patterns[0]) {
             row[2] = {0, 0, 0xB, 0x00};
             row[3] = {0, 0, 0xD, 0x00};
           }
         });
       },
       Expect::kSound},
      {"AllZero", [] { return Bytes(4096, 0x00); }, Expect::kSilent},
      // Orders of 255 name no stored pattern: no note at all.
      {"AllFF", [] { return Bytes(4096, 0xFF); }, Expect::kSilent},
      {"AllFFWithTag",
       [] {
         Bytes b(8192, 0xFF);
         std::copy_n("M.K.", 4, b.begin() + 1080);
         return b;
       },
       Expect::kSilent},
      // Random headers name up to 128 patterns, which swallow the file: no
      // sample data is left to play.
      {"Random600", [] { return random_bytes(600, 1); }, Expect::kSilent},
      {"Random1084", [] { return random_bytes(1084, 2); }, Expect::kSilent},
      {"Random70000", [] { return random_bytes(70000, 3); }, Expect::kSilent},
      {"RandomWithTag",
       [] {
         Bytes b = random_bytes(20000, 4);
         std::copy_n("M.K.", 4, b.begin() + 1080);
         return b;
       },
       Expect::kSilent},
      {"RandomPatterns1", [] { return random_patterns(11); }, Expect::kSound},
      {"RandomPatterns2", [] { return random_patterns(12); }, Expect::kSound},
      {"Soundtracker", [] { return mod_file::serialize(mod_file::good_fifteen_sample_module()); },
       Expect::kSound},
      {"SoundtrackerLoopInBytesBeyondEnd",
       [] {
         mod_file::Module m = mod_file::good_fifteen_sample_module();
         m.samples[0].loop_start = 1900;
         m.samples[0].loop_length = 400;
         return mod_file::serialize(m);
       },
       Expect::kSound},
      {"SoundtrackerTempoFF",
       [] {
         mod_file::Module m = mod_file::good_fifteen_sample_module();
         m.restart = 0xFF;
         return mod_file::serialize(m);
       },
       Expect::kSound},
  };
  // Effects whose parameters invite a division by zero, an endless loop, an
  // out-of-range table index or a write into sample memory.
  struct EffectCase {
    const char* name;
    std::uint8_t effect, param;
  };
  const EffectCase effects[] = {
      {"Arpeggio", 0x0, 0xFF},     {"PortaUp", 0x1, 0xFF},       {"PortaDown", 0x2, 0xFF},
      {"TonePorta", 0x3, 0xFF},    {"Vibrato", 0x4, 0xFF},       {"ToneVolSlide", 0x5, 0xFF},
      {"VibVolSlide", 0x6, 0xFF},  {"Tremolo", 0x7, 0xFF},       {"SampleOffsetFF", 0x9, 0xFF},
      {"VolSlideBoth", 0xA, 0xFF}, {"JumpFF", 0xB, 0xFF},        {"VolumeFF", 0xC, 0xFF},
      {"BreakRow99", 0xD, 0x99},   {"BreakRow64", 0xD, 0x64},    {"RetriggerZero", 0xE, 0x90},
      {"NoteCutZero", 0xE, 0xC0},  {"NoteDelayLong", 0xE, 0xDF}, {"PatternDelayF", 0xE, 0xEF},
      {"InvertLoop", 0xE, 0xFF},   {"LoopEveryRow", 0xE, 0x6F},  {"FineSlides", 0xE, 0x1F},
      {"VibWaveform", 0xE, 0x4F},  {"SpeedZero", 0xF, 0x00},     {"SpeedOne", 0xF, 0x01},
      {"TempoFF", 0xF, 0xFF},
  };
  for (const EffectCase& e : effects) {
    // The good notes of channels 1 and 2 play on, except where F00 ends
    // the song on its first row.
    bool stops = e.effect == 0xF && e.param == 0;
    cases.push_back({std::string("Effect") + e.name,
                     [=] { return good_with_effect(e.effect, e.param); },
                     stops ? Expect::kSilent : Expect::kSound});
  }
  return cases;
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

class KitHostile : public ::testing::TestWithParam<HostileCase> {};

// Loads `path` on a fresh kit for each device, plays 10 seconds, then checks
// that the same kit is silent after stopping and plays a good module exactly
// as a fresh kit does.
void play_on_every_device(const std::string& path, Expect expect, const std::string& good_path) {
  std::ifstream in(path, std::ios::binary);
  const int peak = peak_of(Bytes(std::istreambuf_iterator<char>(in), {}));
  for (std::uint16_t device : kDevices) {
    SCOPED_TRACE("device " + std::to_string(device));
    kit::Kit kit;
    configure(kit, device);
    ASSERT_EQ(kit.channels(), device == kit::kDeviceSoundBlasterPro ? 2 : 1);
    ASSERT_TRUE(kit.gp_load_module(path.c_str()));
    kit.gp_start();
    Bytes played = render(kit, 10.0);
    // Negative sums round down by one more; the speaker's levels lie up to
    // half a step (255 / 48 / 2) off.
    const int slack = device == kit::kDeviceSpeaker ? 3 : 1;
    EXPECT_LE(loudest(played), peak == 0 ? 0 : peak + slack) << "louder than the file's samples";
    if (expect == Expect::kSilent) {
      EXPECT_TRUE(all_silent(played)) << "sound from no sample data";
    } else if (expect == Expect::kSound) {
      EXPECT_FALSE(all_silent(played)) << "a good sample stayed silent";
    }
    kit.gp_stop();
    EXPECT_TRUE(all_silent(render(kit, 0.1))) << "sound after gp_stop";
    kit.gp_free_module();

    // The same file again on the same kit gives the same output: nothing read
    // from uninitialised memory, nothing left over from the first run.
    ASSERT_TRUE(kit.gp_load_module(path.c_str()));
    kit.gp_start();
    Bytes again = render(kit, 2.0);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), played.begin()))
        << "second run of the same file differs";
    kit.gp_stop();
    kit.gp_free_module();

    ASSERT_TRUE(kit.gp_load_module(good_path.c_str()));
    kit.gp_start();
    Bytes good_after = render(kit, 1.0);
    kit.gp_stop();
    kit.gp_free_module();
    kit::Kit fresh;
    configure(fresh, device);
    ASSERT_TRUE(fresh.gp_load_module(good_path.c_str()));
    fresh.gp_start();
    Bytes good_fresh = render(fresh, 1.0);
    fresh.gp_stop();
    fresh.gp_free_module();
    EXPECT_FALSE(all_silent(good_fresh)) << "the good module is silent";
    EXPECT_EQ(good_after, good_fresh) << "the hostile file left state behind";
  }
}

TEST_P(KitHostile, OpensPlaysAndLeavesACleanKit) {
  TempDir dir;
  std::string good = dir.write("good.mod", good_module_bytes());
  std::string path = dir.write("hostile.mod", GetParam().bytes());
  play_on_every_device(path, GetParam().expect, good);
}

INSTANTIATE_TEST_SUITE_P(Files, KitHostile, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& info) { return info.param.name; });

// Files that are clearly no four-channel module are refused with the reason,
// and leave the kit as usable as before: an extended module (XM) under a .mod
// name, as one of the tecnoballz tunes is, an empty file, a lone byte.
TEST(KitHostileFiles, NoModulesAreRefusedAndLeaveTheKitUsable) {
  TempDir dir;
  std::string good = dir.write("good.mod", good_module_bytes());
  struct Case {
    std::string path;
    const char* reason;
  };
  std::vector<Case> cases = {
      {dir.write("empty.mod", Bytes{}), "it is empty"},
      {dir.write("one.mod", Bytes{'M'}), "it is too short for a module (1 byte)"},
      {dir.write("8chn.mod", good_with([](mod_file::Module& m) { m.tag = "8CHN"; })),
       "it is an 8-channel module (8CHN), not a four-channel one"}};
  const std::string tunes = test_support::tecnoballz_dir();
  if (!tunes.empty() && fs::exists(fs::path(tunes) / "area1-game2.mod")) {
    std::string xm = (fs::path(tunes) / "area1-game2.mod").string();
    std::ifstream f(xm, std::ios::binary);
    char magic[17] = {};
    f.read(magic, 17);
    ASSERT_EQ(std::string(magic, 17), "Extended Module: ") << "expected an XM file";
    cases.push_back({xm, "it is an extended module (XM), not a four-channel MOD"});
  }
  kit::Kit kit;
  configure(kit, kit::kDeviceSoundBlaster);
  ASSERT_TRUE(kit.gp_load_module(good.c_str()));
  kit.gp_start();
  const Bytes before = render(kit, 0.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(kit.gp_load_module(c.path.c_str()));
    EXPECT_EQ(kit.last_load().reason(), c.reason);
    // The song playing goes on; a fresh start plays it as the first time.
    EXPECT_TRUE(kit.playing());
    kit.gp_start();
    EXPECT_EQ(render(kit, 0.5), before);
  }
  kit.gp_stop();
  kit.gp_free_module();
}

// Only a file that cannot be opened fails to load; the kit stays usable.
TEST(KitHostileFiles, UnopenableNamesFailAndLeaveTheKitUsable) {
  TempDir dir;
  std::string good = dir.write("good.mod", good_module_bytes());
  fs::create_directories(dir.file("a_directory"));
  const std::string names[] = {dir.file("no_such_file.mod"), dir.file("a_directory"),
                               dir.file("no_such_dir/x.mod"), ""};
  kit::Kit kit;
  configure(kit, kit::kDeviceSoundBlaster);
  for (const std::string& name : names) {
    SCOPED_TRACE("'" + name + "'");
    EXPECT_FALSE(kit.gp_load_module(name.c_str()));
    ASSERT_TRUE(kit.gp_load_module(good.c_str()));
    kit.gp_start();
    EXPECT_FALSE(all_silent(render(kit, 0.5)));
    kit.gp_stop();
    kit.gp_free_module();
  }
}

// Every prefix of a good file (both layouts) that holds a header loads and
// plays without fault, and in silence while it holds no sample byte; shorter
// ones are refused as too short.
TEST(KitHostileFiles, EveryTruncationLoadsAndPlays) {
  TempDir dir;
  struct File {
    Bytes bytes;
    std::size_t first_sample_byte;  // header and one pattern before it
  };
  const File files[] = {{good_module_bytes(), 1084 + 1024},
                        {mod_file::serialize(mod_file::good_fifteen_sample_module()), 600 + 1024}};
  kit::Kit kit;
  configure(kit, kit::kDeviceSoundBlasterPro);
  for (const File& full : files) {
    for (std::size_t size = 0; size <= full.bytes.size(); size += 37) {
      SCOPED_TRACE("size " + std::to_string(size));
      std::string path = dir.write("cut.mod", truncated(full.bytes, size));
      if (size < 600) {
        EXPECT_FALSE(kit.gp_load_module(path.c_str()));
        EXPECT_EQ(kit.last_load().reason(), size == 0 ? std::string("it is empty")
                                                      : "it is too short for a module (" +
                                                            std::to_string(size) +
                                                            (size == 1 ? " byte)" : " bytes)"));
        continue;
      }
      ASSERT_TRUE(kit.gp_load_module(path.c_str()));
      kit.gp_start();
      Bytes played = render(kit, 0.2);
      if (size <= full.first_sample_byte) {
        EXPECT_TRUE(all_silent(played));
      }
      kit.gp_stop();
      kit.gp_free_module();
    }
  }
}

}  // namespace
