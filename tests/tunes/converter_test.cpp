// tuneconv: faulty sources stop with the file and line of the fault, and a
// small source becomes exactly the module it describes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/tuneconv/tuneconv.h"

namespace {

// A complete, valid source; the faults below are variations of it.
const std::string kHeader =
    "title \"T\"\n"                                    // 1
    "tempo 120\n"                                      // 2
    "inst beep wave=square root=c5 cycles=8 vol=20\n"  // 3
    "inst tick wave=hat len=0.05\n"                    // 4
    "hit K tick C-3 30\n";                             // 5

struct Fault {
  const char* body;  // appended to kHeader, from line 6
  const char* message;
};

const Fault kFaults[] = {
    {"pattern p\n1 o2 @beep c1 c1 c1 c2\norder p\n",
     "t.tune:7: channel 1 of pattern p fills 56 of 64 rows"},
    {"pattern p\n1 o2 @beep c1 c1 c1 c1 c4\norder p\n",
     "t.tune:7: channel runs past row 64 of the pattern"},
    {"pattern p\n1 o2 @beep c2 c1 | c1 c1 c2\norder p\n",
     "t.tune:7: bar line at row 24, inside a bar"},
    {"pattern p\n1 o2 c1 c1 c1 c1\norder p\n", "t.tune:7: note before any @instrument"},
    {"pattern p\n1 o2 @bop c1 c1 c1 c1\norder p\n", "t.tune:7: unknown instrument '@bop'"},
    {"pattern p\n1 o4 @beep c1 c1 c1 c1\norder p\n", "t.tune:7: octave must be o1, o2 or o3"},
    {"pattern p\n1 o3 @beep b1 >c1 c1 c1\norder p\n", "t.tune:7: note outside C-1..B-3"},
    {"pattern p\n1 o3 @beep a1~047 a1 a1 a1\norder p\n", "t.tune:7: arpeggio reaches above B-3"},
    {"pattern p\n1 o2 @beep c1:801 c1 c1 c1\norder p\n",
     "t.tune:7: effect 801 is not played alike by every player"},
    {"pattern p\n1 o2 @beep c1:EF1 c1 c1 c1\norder p\n",
     "t.tune:7: effect EF1 is not played alike by every player"},
    {"pattern p\n1 o2 @beep c1:F00 c1 c1 c1\norder p\n", "t.tune:7: F00 would stop the song"},
    {"pattern p\n1 o2 @beep c1~A00 c1 c1 c1\norder p\n",
     "t.tune:7: effect A00 is not played alike by every player"},
    {"pattern p\n1 o2 @beep v30 c1:447 c1 c1 c1\norder p\n",
     "t.tune:7: the note's volume needs the effect slot its effect takes"},
    {"pattern p\n1 o2 @beep c3 c1 c1 c1\norder p\n",
     "t.tune:7: length 3 is not a whole number of rows"},
    {"pattern p\n1 o2 @beep [c1 c1 c1 c1\norder p\n", "t.tune:7: '[' without its ']'"},
    {"pattern p\n1 $nothing\norder p\n", "t.tune:7: unknown macro '$nothing'"},
    {"def a = $b\ndef b = $a\npattern p\n1 $a\norder p\n",
     "t.tune:9: macros nested more than 16 deep (a macro uses itself?)"},
    {"pattern p\n1 | K...K...K...K...K...K...K...K...K...K...K...K...K...K...K...Q...\norder p\n",
     "t.tune:7: no hit 'Q' (define it with hit)"},
    {"pattern p\n1 echo 1 3 10\norder p\n", "t.tune:7: a channel cannot echo itself"},
    {"pattern p\n1 o2 @beep c1 c1 c1 c1\norder q\n", "t.tune:8: unknown pattern 'q'"},
    {"pattern p\n1 o2 @beep c1 c1 c1 c1\n", "t.tune:7: no order line"},
    {"pattern p\n1 o2 @beep c1 c1 c1 c1\npattern unused\norder p\n",
     "t.tune:8: pattern unused is never played"},
    {"1 o2 @beep c1\n", "t.tune:6: channel line outside a pattern"},
    {"inst x wave=saw root=h4\n", "t.tune:6: instrument x: root=h4 is not a pitch"},
    {"inst x wave=saw colour=red\n", "t.tune:6: instrument x: unknown setting 'colour'"},
    {"inst x wave=organ\n", "t.tune:6: instrument x: unknown wave 'organ'"},
    {"inst x wave=saw len=9\n", "t.tune:6: instrument x: len=9 is outside 0.01..4"},
    {"inst x wave=saw cycles=7 chord=10:12:15\n",
     "t.tune:6: instrument x: chord 10:12:15 needs cycles to be a multiple of 10"},
    {"inst x wave=saw vol=50\n", "t.tune:6: instrument x: vol=50 is not a hex volume 00..40"},
    {"inst x wave=mix of=beep+tick\n",
     "t.tune:6: instrument x: of=: 'beep' is not a one-shot defined above"},
    {"inst x wave=tom click=2\n", "t.tune:6: instrument x: click=2 is outside 0..1"},
    {"inst x wave=snare click=x\n", "t.tune:6: instrument x: click=x is not a number"},
    {"inst x wave=saw cycles=8 lp=800~2400 bright=1\n",
     "t.tune:6: instrument x: bright= and hiss= need head="},
    {"inst x wave=saw cycles=8 bright=1 head=0.1\n",
     "t.tune:6: instrument x: bright= needs lp= to open"},
    {"inst x wave=saw cycles=8 lp=800~1200>3000\n",
     "t.tune:6: instrument x: lp=800~1200>3000: write A>B~C"},
    {"inst x wave=saw cycles=8 lfo=1.5\n",
     "t.tune:6: instrument x: lfo= is a whole number of periods per loop"},
    {"inst x wave=saw cycles=8 vib=200\n", "t.tune:6: instrument x: vib=200 is outside 0..100"},
    {"inst x wave=gm note=c4\n", "t.tune:6: instrument x: wave=gm needs program="},
    {"inst x wave=gm program=128\n", "t.tune:6: instrument x: program=128 is outside 0..127"},
    {"inst x wave=gm program=0 loop=1\n",
     "t.tune:6: instrument x: loop=1 is not START:END in seconds"},
    {"inst x wave=gm program=0 loop=1:0.5\n",
     "t.tune:6: instrument x: loop=1:0.5 ends before it starts"},
    {"inst x wave=gm program=0 loop=0.1:0.5 len=1\n",
     "t.tune:6: instrument x: takes len= or loop=, not both"},
    {"inst x wave=gm program=0 note=c8 root=c1\n",
     "t.tune:6: instrument x: root is too far from note for FluidSynth's rates"},
    {"inst x wave=gmdrum key=300\n", "t.tune:6: instrument x: key=300 is outside 0..127"},
    {"inst x wave=gm program=0 bank=5\npattern p\n1 o2 @x c1 @beep c1 c1 c1\n2 | "
     "K...............................................................\norder p\n",
     "t.tune:6: instrument x: the SoundFont has no preset at bank 5 program 0"},
    {"pattern p\n1 o2 @beep c8~5=447 c8 c1 c1 c1\norder p\n",
     "t.tune:7: '~5=' starts after the note ends"},
    {"pattern p\n1 o2 @beep c16:ED2;102 c1 c1 c1\norder p\n",
     "t.tune:7: a one-row note has one effect slot for ':' and ';'"},
    {"pattern p\n1 o2 @beep c1~2= c1 c1 c1\norder p\n",
     "t.tune:7: effect ' c1' is not three hex digits"},
    {"pattern p\n1 o2 @beep c1;E50 c1 c1 c1\norder p\n",
     "t.tune:7: effect E50 is not played alike by every player"},
    {"swing 7 5\n", "t.tune:6: swing belongs inside a pattern"},
    {"pattern p\nswing 7\n", "t.tune:7: swing needs: swing SPEED SPEED"},
    {"pattern p\nswing 7 5\n1 o2 @beep c1~447 c1~447 c1~447 c1~447\n2 o2 @beep c1~447 c1 c1 c1\n"
     "3 o2 @beep c1~447 c1 c1 c1\n4 o2 @beep c1~447 c1 c1 c1\npattern q\n1 o2 @beep c1 c1 c1 c1\n"
     "2 | K...............................................................\norder q p\n",
     "t.tune:7: row 0 of pattern p has no free effect slot for its speed"},
    {"pattern p\n1 [[[[[[c]64]64]64]64]64]64\norder p\n",
     "t.tune:7: the line expands to more than 16384 characters, far more than 64 rows need"},
    {"def a = cccccccccccccccc\ndef b = $a$a$a$a$a$a$a$a\ndef c = $b$b$b$b$b$b$b$b\n"
     "def d = $c$c$c$c$c$c$c$c\ndef e = $d$d$d$d$d$d$d$d\npattern p\n1 $e\norder p\n",
     "t.tune:12: the line expands to more than 16384 characters, far more than 64 rows need"},
    {"def a =\ndef b = $a$a$a$a$a$a$a$a\ndef c = $b$b$b$b$b$b$b$b\ndef d = $c$c$c$c$c$c$c$c\n"
     "def e = $d$d$d$d$d$d$d$d\ndef f = $e$e$e$e$e$e$e$e\npattern p\n1 $f\norder p\n",
     "t.tune:13: the line's macros and repeats expand more than 10000 times"},
    {"inst x wave=saw cycles=8 loop=0.5\n",
     "t.tune:6: instrument x: takes cycles= or loop=, not both"},
    {"inst x wave=saw loop=9\n", "t.tune:6: instrument x: loop=9 is outside 0.01..7.5"},
    {"inst x wave=saw root=c1 loop=7 head=1\n",
     "t.tune:6: instrument x: is 132634 bytes, more than a sample may hold"},
    {"inst x wave=pulse root=c2 loop=7 chord=1:2:3:4:5:6:7:8 voices=7 chorus=2 lp=200~4000\n",
     "t.tune:6: instrument x: would take 106533376 steps to render, over the bound of 30000000 "
     "(fewer voices, chord tones or seconds)"},
    {"inst x wave=saw root=c4 cycles=2 voices=7 detune=1\n",
     "t.tune:6: instrument x: voices and detune reach below one cycle per loop"},
    {"inst x wave=fm cycles=15 ratio=3.5\n",
     "t.tune:6: instrument x: the modulator must complete whole cycles in the loop: ratio times "
     "each voice's cycles must be whole"},
    {"inst beep wave=sine\n", "t.tune:6: instrument beep is defined twice"},
    {"wobble 3\n", "t.tune:6: unknown statement 'wobble'"},
    {"tempo 20\n", "t.tune:6: tempo 20 is outside its range"},
    // Trailing junk after a number is refused wherever a number is read.
    {"tempo 90x\n", "t.tune:6: tempo '90x' is not a number"},
    {"hit Q tick C-3 3G\n", "t.tune:6: volume '3G' is not a number"},
    {"pattern p\n1 o2 @beep c*16x c1 c1 c1\norder p\n", "t.tune:7: unexpected 'x' in the score"},
    {"pattern p\n1 o2 @beep v3G c1 c1 c1 c1\norder p\n", "t.tune:7: unexpected 'G' in the score"},
    {"pattern p\n1 o2 @beep c1:44G c1 c1 c1\norder p\n",
     "t.tune:7: effect '44G' is not three hex digits"},
    {"pattern p\n1 o2 @beep c1 c1 c1 c1\n2 echo 1 3x 20\norder p\n",
     "t.tune:8: delay '3x' is not a number"},
    {"inst x wave=saw vol=3Z\n", "t.tune:6: instrument x: vol=3Z is not a hex volume 00..40"},
    {"inst x wave=saw vol=-1\n", "t.tune:6: instrument x: vol=-1 is not a hex volume 00..40"},
    {"inst x wave=saw cycles=8x\n", "t.tune:6: instrument x: cycles=8x is not a number"},
    {"inst x wave=saw cycles=8 lp=800~2400Hz\n",
     "t.tune:6: instrument x: lp=2400Hz is not a number"},
    // Whole-number settings take no fraction.
    {"inst x wave=saw cycles=8.5\n", "t.tune:6: instrument x: cycles=8.5 is not a whole number"},
    {"inst x wave=saw cycles=8 voices=2.5\n",
     "t.tune:6: instrument x: voices=2.5 is not a whole number"},
    {"inst x wave=saw cycles=8 ft=-3.5\n", "t.tune:6: instrument x: ft=-3.5 is not a whole number"},
    {"inst x wave=saw cycles=20 chord=10:12.5:15\n",
     "t.tune:6: instrument x: chord=12.5 is not a whole number"},
    {"inst x wave=gm program=48.5\n", "t.tune:6: instrument x: program=48.5 is not a whole number"},
    {"pattern p\n1 o2 @beep c1:C00 c1 c1 c1\n2 | "
     "K...............................................................\n"
     "3 o2 @beep c1:C10 c1 c1 c1\norder p\n",
     "t.tune:6: row 0 of the first pattern needs two free effect slots for speed and tempo"},
};

TEST(Tuneconv, FaultsNameTheirLine) {
  for (const Fault& f : kFaults) {
    tuneconv::Result r = tuneconv::convert(kHeader + f.body, "t.tune");
    EXPECT_EQ(r.error, f.message) << f.body;
    EXPECT_TRUE(r.bytes.empty()) << f.body;
  }
}

std::uint16_t be16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

// Cell `c` of row `r` of pattern `p`: sample, period, effect, parameter.
struct RawCell {
  int sample, period, effect, param;
  bool operator==(const RawCell&) const = default;
};
RawCell cell(const std::vector<std::uint8_t>& b, int p, int r, int c) {
  std::size_t at = 1084 + p * 1024 + r * 16 + c * 4;
  return {(b[at] & 0xF0) | b[at + 2] >> 4, (b[at] & 0x0F) << 8 | b[at + 1], b[at + 2] & 0x0F,
          b[at + 3]};
}
std::ostream& operator<<(std::ostream& o, const RawCell& c) {
  return o << "{" << c.sample << ", " << c.period << ", " << c.effect << ", " << c.param << "}";
}

TEST(Tuneconv, SmallSourceFieldByField) {
  const std::string src =
      kHeader +
      "gain 50\n"
      "def two = c8 e8\n"
      "pattern a\n"
      "1 | K.......K.......\n"
      "1 | ................................................\n"
      "2 o2 @beep v10$two _4 [g4:.~447]2 | r*2 ^*6 >c2< | b2 a-2 | @beep d1~037 |\n"
      "3 echo 2 3 20\n"
      "pattern b like a\n"
      "2 o2 @beep c*64:302\n"
      "order a b a\n";
  tuneconv::Result r = tuneconv::convert(src, "t.tune");
  ASSERT_TRUE(r.ok()) << r.error;
  const auto& b = r.bytes;
  ASSERT_EQ(b.size(),
            1084u + 2 * 1024 + r.module.samples[0].data.size() + r.module.samples[1].data.size());
  EXPECT_EQ(b[0], 'T');
  EXPECT_EQ(b[1], 0);
  // Sample 1: "beep", looped whole: 8 cycles of C5 in 254 bytes (127 words).
  EXPECT_EQ(std::string(b.begin() + 20, b.begin() + 24), "beep");
  EXPECT_EQ(be16(b, 42), 127);
  EXPECT_EQ(b[44], 0);     // finetune
  EXPECT_EQ(b[45], 0x10);  // vol=20 at gain 50
  EXPECT_EQ(be16(b, 46), 0);
  EXPECT_EQ(be16(b, 48), 127);
  // Sample 2: the hat, a one-shot whose first word is silent.
  EXPECT_EQ(be16(b, 50 + 28), 1);
  EXPECT_EQ(b[50 + 25], 0x20);  // no vol=: 40, halved
  std::size_t hat_data = 1084 + 2048 + 254;
  EXPECT_EQ(b[hat_data], 0);
  EXPECT_EQ(b[hat_data + 1], 0);
  // Unused slots are empty with the no-loop length of 1 word.
  EXPECT_EQ(be16(b, 20 + 30 * 30 + 22), 0);
  EXPECT_EQ(be16(b, 20 + 30 * 30 + 28), 1);
  EXPECT_EQ(b[950], 3);
  EXPECT_EQ(b[951], 0x7F);
  EXPECT_EQ(b[952], 0);
  EXPECT_EQ(b[953], 1);
  EXPECT_EQ(b[954], 0);
  EXPECT_EQ(std::string(b.begin() + 1080, b.begin() + 1084), "M.K.");

  // Channel 1: hits with their volume (30 at gain 50), speed and tempo on row 0.
  EXPECT_EQ(cell(b, 0, 0, 0), (RawCell{2, 214, 0xC, 0x18}));
  EXPECT_EQ(cell(b, 0, 8, 0), (RawCell{2, 214, 0xC, 0x18}));
  EXPECT_EQ(cell(b, 0, 1, 0), (RawCell{0, 0, 0, 0}));
  EXPECT_EQ(cell(b, 0, 0, 3), (RawCell{0, 0, 0xF, 6}));
  EXPECT_EQ(cell(b, 0, 0, 2), (RawCell{0, 0, 0xF, 120}));
  // Channel 2: C-2 and E-2 with v10 (8 at gain 50), then a wait.
  EXPECT_EQ(cell(b, 0, 0, 1), (RawCell{1, 428, 0xC, 8}));
  EXPECT_EQ(cell(b, 0, 2, 1), (RawCell{1, 339, 0xC, 8}));
  EXPECT_EQ(cell(b, 0, 4, 1), (RawCell{0, 0, 0, 0}));
  // Two G-2 quarters with a plain first row, then vibrato.
  EXPECT_EQ(cell(b, 0, 8, 1), (RawCell{1, 285, 0xC, 8}));
  EXPECT_EQ(cell(b, 0, 9, 1), (RawCell{0, 0, 4, 0x47}));
  EXPECT_EQ(cell(b, 0, 12, 1), (RawCell{1, 285, 0xC, 8}));
  // A rest cuts; the tie after it continues the vibrato.
  EXPECT_EQ(cell(b, 0, 16, 1), (RawCell{0, 0, 0xC, 0}));
  EXPECT_EQ(cell(b, 0, 18, 1), (RawCell{0, 0, 4, 0x47}));
  EXPECT_EQ(cell(b, 0, 24, 1), (RawCell{1, 214, 0xC, 8}));  // C-3
  EXPECT_EQ(cell(b, 0, 32, 1), (RawCell{1, 226, 0xC, 8}));  // B-2
  EXPECT_EQ(cell(b, 0, 40, 1), (RawCell{1, 269, 0xC, 8}));  // A-flat 2
  // The arpeggio takes every row of its note; "@beep" put the volume back
  // to the sample's own, so no Cxx is needed.
  EXPECT_EQ(cell(b, 0, 48, 1), (RawCell{1, 381, 0, 0x37}));
  EXPECT_EQ(cell(b, 0, 63, 1), (RawCell{0, 0, 0, 0x37}));
  // Channel 3 echoes channel 2 three rows later at v20 (0x10 at gain 50).
  EXPECT_EQ(cell(b, 0, 3, 2), (RawCell{1, 428, 0xC, 0x10}));
  EXPECT_EQ(cell(b, 0, 11, 2), (RawCell{1, 285, 0xC, 0x10}));
  EXPECT_EQ(cell(b, 0, 12, 2), (RawCell{0, 0, 4, 0x47}));
  EXPECT_EQ(cell(b, 0, 19, 2), (RawCell{0, 0, 0xC, 0}));
  // Pattern b: channel 2 replaced; a tone portamento leaves the sample out.
  EXPECT_EQ(cell(b, 1, 0, 1), (RawCell{0, 428, 3, 2}));
  EXPECT_EQ(cell(b, 1, 1, 1), (RawCell{0, 0, 0, 0}));
  EXPECT_EQ(cell(b, 1, 3, 2), (RawCell{0, 428, 3, 2}));  // the echo follows its new source
  // Speed and tempo only where the song starts.
  EXPECT_EQ(cell(b, 1, 0, 3), (RawCell{0, 0, 0, 0}));
  EXPECT_NEAR(tuneconv::song_seconds(r.module), 3 * 64 * 6 * 507 / 24350.0, 1e-9);
}

// The first looped sample of a one-instrument source that plays it.
tuneconv::Sample render_one(const std::string& recipe) {
  tuneconv::Result r = tuneconv::convert(
      "inst x " + recipe + "\npattern p\n1 o2 @x c1 c1 c1 c1\norder p\n", "t.tune");
  EXPECT_TRUE(r.ok()) << r.error;
  return r.ok() ? r.module.samples[0] : tuneconv::Sample{};
}

// Long loops render (the recipe that once took seconds is one of them), hold
// whole cycles near the length asked, and their seam is no larger a step than
// the steps inside them: every voice, movement and wobble comes back to where
// it started.
TEST(Tuneconv, LongLoopsAreSeamless) {
  struct Case {
    const char* recipe;
    double seconds;  // the loop asked for (0: by cycles)
  };
  const Case kCases[] = {
      {"wave=saw root=c0 cycles=120 voices=3 top=7 chord=10:12:15 lp=2600", 0},
      {"wave=saw root=c4 loop=1 voices=5 detune=1 lp=3000>1200~2400 lfo=2 head=0.2 bright=1.5 "
       "hiss=0.3 chorus=3 vib=12 top=7",
       1},
      {"wave=pulse root=c3 loop=0.4 pw=0.15~0.5 head=0.05 lp=1500", 0.4},
      {"wave=fm root=c5 loop=0.3 voices=3 ratio=2 index=2 chorus=2 vib=20", 0.3},
      {"wave=saw root=c4 chord=10:12:15 loop=0.7 voices=3 sub=0.3 lp=800~2600 q=3 top=7", 0.7},
      {"wave=square root=e3 loop=1.5 voices=2 detune=3 vib=8 vibhz=3.3", 1.5},
      {"wave=tri root=a2 loop=0.2 chorus=5 chorushz=2", 0.2},
      {"wave=gm program=48 note=c4 loop=0.4:1.4 attack=0.02", 1},
      {"wave=gm program=52 note=g3 loop=0.5:0.9 lp=3000 hp=120", 0.4},
  };
  const double rate = 3546895.0 / 214.0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.recipe);
    tuneconv::Sample s = render_one(c.recipe);
    ASSERT_GT(s.loop_length, 2);
    EXPECT_EQ(s.loop_length % 2, 0);
    EXPECT_EQ(static_cast<std::size_t>(s.loop_start + s.loop_length), s.data.size());
    if (c.seconds > 0) {
      EXPECT_NEAR(s.loop_length / rate, c.seconds, 0.01 + c.seconds * 0.01);
    }
    const std::int8_t* loop = s.data.data() + s.loop_start;
    int inner = 0;
    for (int i = 1; i < s.loop_length; ++i)
      inner = std::max(inner, std::abs(loop[i] - loop[i - 1]));
    int seam = std::abs(loop[0] - loop[s.loop_length - 1]);
    EXPECT_LE(seam, inner);
    EXPECT_GT(inner, 0);
  }
}

// Brightness of a stretch: RMS of the first difference over RMS of the value.
double brightness(const std::int8_t* x, int n) {
  double d = 0, e = 0;
  for (int i = 1; i < n; ++i) d += (x[i] - x[i - 1]) * (x[i] - x[i - 1]), e += x[i] * x[i];
  return std::sqrt(d / e);
}

// The movements are heard: a loop's low-pass opens in its middle and closes
// again at its end; a head made bright is brighter than the loop it settles
// into; a still recipe stays still.
TEST(Tuneconv, MovementsMoveAndReturn) {
  struct Case {
    const char* recipe;
    double middle_over_start;  // brightness in the loop's middle over its start: about
    double head_over_loop;     // brightness of the head's start over the loop's start: about
  };
  const Case kCases[] = {
      {"wave=saw root=c3 loop=1 lp=300", 1, 1},
      {"wave=saw root=c3 loop=1 lp=300~2400", 3, 1},
      {"wave=pulse root=c3 loop=1 pw=0.5~0.1", 1.5, 1},
      {"wave=saw root=c3 loop=1 head=0.3 lp=300 bright=3 lpt=0.1", 1, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.recipe);
    tuneconv::Sample s = render_one(c.recipe);
    const int w = 800, mid = s.loop_start + s.loop_length / 2 - w / 2;
    double start = brightness(s.data.data() + s.loop_start, w);
    double middle = brightness(s.data.data() + mid, w);
    double end = brightness(s.data.data() + s.loop_start + s.loop_length - w, w);
    double ratio = middle / start;
    if (c.middle_over_start > 1.2) {
      EXPECT_GT(ratio, 1 + (c.middle_over_start - 1) / 2);
    } else {
      EXPECT_NEAR(ratio, 1, 0.1);
    }
    EXPECT_NEAR(end / start, 1, 0.15) << "comes back by the loop's end";
    double head = brightness(s.data.data() + 2, w);
    if (c.head_over_loop > 1.2) {
      EXPECT_GT(head / start, 1 + (c.head_over_loop - 1) / 2);
    }
  }
}

// SoundFont notes are the same bytes on every conversion, whatever was
// rendered before them in the same run.
TEST(Tuneconv, SoundFontNotesAreDeterministic) {
  const std::string body = "pattern p\n1 o2 @a c1 @b c1 @c c1 @a c1\norder p\n";
  const std::string insts =
      "inst a wave=gm program=0 note=c4 len=0.6\n"
      "inst b wave=gmdrum key=38 len=0.3\n"
      "inst c wave=gm program=48 note=c4 loop=0.3:0.8\n";
  tuneconv::Result one = tuneconv::convert(insts + body, "t.tune");
  tuneconv::Result two = tuneconv::convert(insts + body, "t.tune");
  ASSERT_TRUE(one.ok()) << one.error;
  EXPECT_EQ(one.bytes, two.bytes);
  // The drum rendered first, with nothing before it: the same sample.
  tuneconv::Result alone = tuneconv::convert(
      "inst b wave=gmdrum key=38 len=0.3\npattern p\n1 o2 @b c1 c1 c1 c1\norder p\n", "t.tune");
  ASSERT_TRUE(alone.ok()) << alone.error;
  EXPECT_EQ(alone.module.samples[0].data, one.module.samples[1].data);
  // Not silence, and the first word of a one-shot is silent.
  const auto& piano = one.module.samples[0].data;
  EXPECT_EQ(piano[0], 0);
  int peak = 0;
  for (std::int8_t x : piano) peak = std::max(peak, std::abs(static_cast<int>(x)));
  EXPECT_GE(peak, 120);
}

// Per-note effects beyond the first row, and speeds that change per pattern
// and per row, with the song's length counted row by row.
TEST(Tuneconv, NoteEffectsAndSpeeds) {
  const std::string src = kHeader +
                          "pattern a\n"
                          "speed 3\n"
                          "1 o2 @beep c4~2=447;102 c4:ED2 c4~037 c4:A01~A01;EC2 r*48\n"
                          "2 | K...............................................................\n"
                          "pattern b\n"
                          "swing 7 5\n"
                          "1 o2 @beep c1 c1 c1 c1\n"
                          "pattern c\n"
                          "1 o2 @beep c1 c1 c1 c1\n"
                          "order a b c\n";
  tuneconv::Result r = tuneconv::convert(src, "t.tune");
  ASSERT_TRUE(r.ok()) << r.error;
  const auto& b = r.bytes;
  const int beep = 1, c2 = 428;
  struct Expect {
    int p, row, ch;
    RawCell cell;
  };
  const Expect kExpect[] = {
      // ~2=447 from the note's third row, ;102 on its last
      {0, 0, 0, {beep, c2, 0, 0}},
      {0, 1, 0, {0, 0, 0, 0}},
      {0, 2, 0, {0, 0, 4, 0x47}},
      {0, 3, 0, {0, 0, 1, 0x02}},
      // a note delay on the first row only
      {0, 4, 0, {beep, c2, 0xE, 0xD2}},
      {0, 5, 0, {0, 0, 0, 0}},
      // ~ without a row starts on the first
      {0, 8, 0, {beep, c2, 0, 0x37}},
      {0, 11, 0, {0, 0, 0, 0x37}},
      // first, every later row, and the last one
      {0, 12, 0, {beep, c2, 0xA, 0x01}},
      {0, 13, 0, {0, 0, 0xA, 0x01}},
      {0, 15, 0, {0, 0, 0xE, 0xC2}},
      // speed 3 and the tempo where the song starts
      {0, 0, 3, {0, 0, 0xF, 3}},
      {0, 0, 2, {0, 0, 0xF, 120}},
      // the swing on every row, the next pattern back to the tune's speed
      {1, 0, 3, {0, 0, 0xF, 7}},
      {1, 1, 3, {0, 0, 0xF, 5}},
      {1, 63, 3, {0, 0, 0xF, 5}},
      {2, 0, 3, {0, 0, 0xF, 6}},
      {2, 1, 3, {0, 0, 0, 0}},
  };
  for (const Expect& e : kExpect)
    EXPECT_EQ(cell(b, e.p, e.row, e.ch), e.cell) << "pattern " << e.p << " row " << e.row;
  const double spt = 507;  // 24350 * 2.5 / 120, truncated
  EXPECT_NEAR(tuneconv::song_seconds(r.module), (64 * 3 + 32 * 7 + 32 * 5 + 64 * 6) * spt / 24350,
              1e-9);
}

// Gain scales every volume (an instrument's own, v, a hit's, an echo's) to the
// nearest step, halves upwards, and never past 40 hex.
TEST(Tuneconv, GainRoundsAndClamps) {
  struct Case {
    int gain;
    std::string vol;  // hex, as written
    int scaled;
  };
  const Case kCases[] = {
      {50, "21", 17},  {50, "01", 1},   {50, "03", 2},   {150, "01", 2},
      {10, "05", 1},   {125, "22", 43}, {90, "1F", 28},  {100, "2A", 42},
      {110, "3A", 64}, {110, "40", 64}, {150, "2B", 64}, {400, "40", 64},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("gain " + std::to_string(c.gain) + " vol " + c.vol);
    const std::string src = "gain " + std::to_string(c.gain) +
                            "\ninst beep wave=square root=c5 cycles=8 vol=" + c.vol +
                            "\ninst tick wave=hat len=0.05 vol=00\nhit K tick C-3 " + c.vol +
                            "\npattern p\n1 | K" + std::string(63, '.') + "\n2 o2 @tick v" + c.vol +
                            " c1 @beep c1 c1 c1\n3 echo 2 1 " + c.vol + "\norder p\n";
    tuneconv::Result r = tuneconv::convert(src, "t.tune");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.bytes[45], c.scaled) << "the instrument's own volume";
    EXPECT_EQ(cell(r.bytes, 0, 0, 0), (RawCell{2, 214, 0xC, c.scaled})) << "the hit";
    EXPECT_EQ(cell(r.bytes, 0, 0, 1), (RawCell{2, 428, 0xC, c.scaled})) << "v";
    EXPECT_EQ(cell(r.bytes, 0, 1, 2), (RawCell{2, 428, 0xC, c.scaled})) << "the echo";
  }
}

// Flats and sharps cross octave edges; a note past either end of the table
// is refused. An arpeggio may reach B-3 but not above it, on a note's first,
// later or last row, a tie, or a drum hit.
TEST(Tuneconv, NoteEdges) {
  struct Case {
    std::string channel1;
    int period;         // on row 0 of channel 1 when accepted
    std::string error;  // else
    std::string hit = "hit A tick C-3";
  };
  const std::string grid = "| A" + std::string(63, '.');
  const std::string outside = "t.tune:5: note outside C-1..B-3";
  const std::string above = "t.tune:5: arpeggio reaches above B-3";
  const Case kCases[] = {
      {"o2 @beep c-*64", 453, ""},  // B-1
      {"o2 @beep b+*64", 214, ""},  // C-3
      {"o1 @beep b+*64", 428, ""},  // C-2
      {"o3 @beep c-*64", 226, ""},  // B-2
      {"o1 @beep c*64", 856, ""},
      {"o3 @beep b*64", 113, ""},
      {"o1 @beep c-*64", 0, outside},
      {"o3 @beep b+*64", 0, outside},
      {"o3 @beep a*64~002", 127, ""},
      {"o3 @beep a*64~003", 0, above},
      {"o3 @beep a*64~020", 127, ""},
      {"o3 @beep a*64~030", 0, above},
      {"o3 @beep b-*64:001", 120, ""},
      {"o3 @beep b-*64:002", 0, above},
      {"o3 @beep a*64;002", 127, ""},
      {"o3 @beep a*64;003", 0, above},
      {"o3 @beep g*32 ^*32~004", 143, ""},
      {"o3 @beep g*32 ^*32~005", 0, above},
      {grid, 127, "", "hit A tick A-3 - 002"},
      {grid, 0, above, "hit A tick A-3 - 003"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.channel1 + " / " + c.hit);
    const std::string src =
        "inst beep wave=square root=c5 cycles=8\ninst tick wave=hat len=0.05\n" + c.hit +
        "\npattern p\n1 " + c.channel1 + "\n2 o2 @beep c*64\n4 o2 @tick c*64\norder p\n";
    tuneconv::Result r = tuneconv::convert(src, "t.tune");
    if (!c.error.empty()) {
      EXPECT_EQ(r.error, c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(cell(r.bytes, 0, 0, 0).period, c.period);
  }
}

// Finetune -8..7 is the header's low nibble, negative values as 8..15.
TEST(Tuneconv, FinetuneNibble) {
  struct Case {
    std::string ft;
    int stored;  // -1: refused
  };
  const Case kCases[] = {{"-8", 8}, {"-3", 13}, {"-1", 15}, {"0", 0},
                         {"7", 7},  {"-9", -1}, {"8", -1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ft);
    tuneconv::Result r = tuneconv::convert(
        "inst x wave=sine cycles=8 ft=" + c.ft + "\npattern p\n1 o2 @x c1 c1 c1 c1\norder p\n",
        "t.tune");
    if (c.stored < 0) {
      EXPECT_EQ(r.error, "t.tune:1: instrument x: ft=" + c.ft + " is outside -8..7");
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.bytes[44], c.stored);
  }
}

// Samples 16 to 31 keep their high bit in the first byte of a cell; a 32nd
// instrument is refused.
TEST(Tuneconv, ThirtyOneSamples) {
  std::string insts, score = "o2";
  for (int i = 1; i <= 31; ++i) {
    insts += "inst s" + std::to_string(i) + " wave=hat len=0.01\n";
    score += " @s" + std::to_string(i) + " c*2";
  }
  const std::string body = "pattern p\n1 " + score + " r*2\norder p\n";
  tuneconv::Result r = tuneconv::convert(insts + body, "t.tune");
  ASSERT_TRUE(r.ok()) << r.error;
  for (int i = 1; i <= 31; ++i)
    EXPECT_EQ(cell(r.bytes, 0, 2 * (i - 1), 0), (RawCell{i, 428, 0, 0})) << "sample " << i;
  EXPECT_EQ(r.bytes[1084] >> 4, 0);            // sample 1
  EXPECT_EQ(r.bytes[1084 + 30 * 16] >> 4, 1);  // sample 16, row 30
  EXPECT_EQ(std::string(r.bytes.begin() + 20 + 30 * 30, r.bytes.begin() + 23 + 30 * 30), "s31");
  EXPECT_EQ(tuneconv::convert(insts + "inst s32 wave=hat\n" + body, "t.tune").error,
            "t.tune:32: more than 31 instruments");
}

// Magnitude of the loop's harmonic that completes k cycles in it.
double loop_bin(const tuneconv::Sample& s, int k) {
  const std::int8_t* x = s.data.data() + s.loop_start;
  const int n = s.loop_length;
  std::complex<double> acc = 0;
  for (int i = 0; i < n; ++i)
    acc += static_cast<double>(x[i]) * std::polar(1.0, -2 * M_PI * k * i / n);
  return std::abs(acc) * 2 / n;
}

// Resonance lifts the harmonic at the cutoff against the fundamental, by
// about q over the default's 0.707.
TEST(Tuneconv, ResonanceLiftsTheCutoff) {
  auto at_cutoff = [](const char* q) {
    tuneconv::Sample s = render_one(std::string("wave=saw root=a4 cycles=64 lp=1760 q=") + q);
    return loop_bin(s, 4 * 64) / loop_bin(s, 64);
  };
  const double lift = at_cutoff("4") / at_cutoff("0.707");
  EXPECT_GT(lift, 4.5);
  EXPECT_LT(lift, 6.5);
}

// A loop sounds its root on C-3: its strongest harmonic is the fundamental at
// the root (within a word of rounding in the loop's length); a synthesised loop
// holds whole cycles, so that harmonic is not smeared across its neighbours.
TEST(Tuneconv, LoopsSoundTheirRoot) {
  struct Case {
    const char* recipe;
    double root_hz;
    bool whole = true;  // a SoundFont loop is snapped to whole cycles, its sound is not pure
  };
  const Case kCases[] = {
      {"wave=sine root=a4 cycles=64", 440.0},
      {"wave=saw root=c3 loop=0.5", 130.8128},
      {"wave=square root=e2 loop=1 head=0.1 lp=2000", 82.4069},
      {"wave=tri root=g5 cycles=24", 783.9909},
      {"wave=pulse root=a3 loop=0.3 pw=0.3", 220.0},
      {"wave=gm program=48 note=c4 loop=0.4:1.4", 261.6256, false},
  };
  const double rate = 3546895.0 / 214.0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.recipe);
    tuneconv::Sample s = render_one(c.recipe);
    ASSERT_GT(s.loop_length, 0);
    int best = 1;
    double best_mag = 0;
    std::vector<double> mag(s.loop_length / 8);
    for (int k = 1; k < static_cast<int>(mag.size()); ++k)
      if ((mag[k] = loop_bin(s, k)) > best_mag) best_mag = mag[k], best = k;
    const double hz = best * rate / s.loop_length;
    EXPECT_NEAR(hz, c.root_hz, c.root_hz * 2.0 / s.loop_length);
    if (!c.whole) continue;
    double near = 0;
    for (int k = std::max(1, best - 4); k <= best + 4 && k < static_cast<int>(mag.size()); ++k)
      near += mag[k] * mag[k];
    EXPECT_GT(best_mag * best_mag / near, 0.98) << "share of the fundamental's neighbourhood";
  }
}

// What loops plays for long: no DC in it, even where a drive or an uneven
// pulse would make some, or the head differs from the loop.
TEST(Tuneconv, LoopsHaveNoDc) {
  const char* kCases[] = {
      "wave=pulse root=c3 loop=0.5 pw=0.15 drive=3",
      "wave=pulse root=c2 loop=0.5 pw=0.15 head=0.3 attack=0.3 drive=3",
      "wave=saw root=c2 loop=0.5 sub=0.8 drive=4",
      "wave=fm root=c4 loop=0.3 ratio=2 index=4 drive=2",
      "wave=gm program=48 note=c4 loop=0.4:1.4 drive=3",
  };
  for (const char* recipe : kCases) {
    SCOPED_TRACE(recipe);
    tuneconv::Sample s = render_one(recipe);
    ASSERT_GT(s.loop_length, 0);
    double sum = 0;
    for (int i = 0; i < s.loop_length; ++i) sum += s.data[s.loop_start + i];
    EXPECT_LT(std::abs(sum / s.loop_length), 0.5);
  }
}

}  // namespace
