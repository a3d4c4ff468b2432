// Synthetic modules, one group of effects at a time, played by our kit and by
// libxmp 4.5.0 at 24,350 Hz and compared tick by tick and channel by channel:
// volume exactly, the sample playing, and the period within 0.5% (libxmp
// computes periods from a formula, up to 0.34% off ProTracker's table).
//
// Cases where libxmp 4.5.0 does not play as ProTracker does are listed with
// the reason and pinned: on the ticks given, the kit must play exactly what
// ProTracker plays, and on at least one of them libxmp must differ (so the
// entry stays a known difference).

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/kit/trace.h"
#include "tests/support/mod_file.h"

namespace kit_test {

using namespace mod_file;  // ModBuilder, SampleSpec, the note periods
namespace {

// Sample slots shared by the cases.
constexpr int kLong = 1;     // looped over its whole length: never ends
constexpr int kShort = 2;    // one-shot, ~0.2 s at C-2
constexpr int kLoopMid = 3;  // loop starting in the middle
// Stored in the header as the nibble 3; the -4 of the next slot is stored as 16 - 4 = 12.
constexpr int kFinePos = 4;  // finetune +3, looped
constexpr int kFineNeg = 5;  // finetune -4, looped
constexpr int kOneLoop = 6;  // loop from 0, shorter than the sample

// Fills the slots that the cases play. Each slot has its own volume, so a wrong sample also shows
// up as a wrong volume. kShort keeps the default loop length of one word, which means no loop. The
// old 15-sample layout gets finetune 0 throughout.
ModBuilder base(bool fifteen = false) {
  ModBuilder b(fifteen);
  b.sample(kLong, {.length = 3000, .volume = 64, .loop_start = 0, .loop_length = 3000});
  b.sample(kShort, {.length = 700, .volume = 48, .square = 20});
  b.sample(kLoopMid, {.length = 1500, .volume = 32, .loop_start = 900, .loop_length = 300});
  b.sample(kFinePos, {.length = 2000,
                      .finetune = static_cast<std::uint8_t>(fifteen ? 0 : 3),
                      .volume = 40,
                      .loop_start = 0,
                      .loop_length = 2000});
  b.sample(kFineNeg, {.length = 2000,
                      .finetune = static_cast<std::uint8_t>(fifteen ? 0 : 12),
                      .volume = 56,
                      .loop_start = 0,
                      .loop_length = 2000});
  b.sample(kOneLoop, {.length = 1400, .volume = 60, .loop_start = 0, .loop_length = 100});
  return b;
}

// One value of the kit's trace on a tick: a channel's period, volume or
// sample slot, or the position or row playing.
struct Pin {
  // Sample slots count from 0 in the trace, one below the constants above: kLong is pinned as 0,
  // kShort as 1.
  enum What { kPeriod, kVolume, kSample, kPosition, kRow } what;
  // Counted from the start of the song, not of the row: at speed 6, tick 13 is tick 1 of row 2.
  int tick;
  int channel;  // ignored for kPosition, kRow
  double value;
};

double pinned(const TickTrace& t, const Pin& p) {
  switch (p.what) {
    case Pin::kPeriod:
      return t.ch[p.channel].period;
    case Pin::kVolume:
      return t.ch[p.channel].volume;
    case Pin::kSample:
      return t.ch[p.channel].sample;
    case Pin::kPosition:
      return t.position;
    case Pin::kRow:
      return t.row;
  }
  return -1;
}

// For a channel pin the whole channel is compared through channel_agrees(), not just the pinned
// value. An exact test on the period would report libxmp's formula rounding as a difference even
// where both play the same note.
bool xmp_differs(const TickTrace& kit, const TickTrace& xmp, const Pin& p) {
  if (p.what == Pin::kPosition || p.what == Pin::kRow) return pinned(kit, p) != pinned(xmp, p);
  return !channel_agrees(kit.ch[p.channel], xmp.ch[p.channel]);
}

// One row of the table below. The fields with defaults come last, so a case on which both players
// agree can end after its tick count.
struct OracleCase {
  const char* name;
  // Gets the builder that base() has already filled, so it only adds cells and, where needed, an
  // order list.
  std::function<void(ModBuilder&)> build;
  int ticks;
  // Empty: both follow ProTracker and must agree exactly. Otherwise why
  // libxmp 4.5.0 plays it differently, and what ProTracker plays.
  const char* known_difference = "";
  bool fifteen = false;  // the old 15-sample layout
  std::vector<Pin> pins = {};
};

using P = Pin;

// The list is built on the first call and lives until the program ends, so references to it stay
// valid.
const std::vector<OracleCase>& cases() {
  static const std::vector<OracleCase> list = {
      {"notes_and_instruments",
       [](ModBuilder& b) {
         b.cell(0, 0, 0, kC2, kLong).cell(0, 0, 1, kE2, kShort).cell(0, 0, 2, kG2, kLoopMid);
         b.cell(0, 0, 3, kC3, kOneLoop);
         b.cell(0, 4, 0, kD2, 0);  // note without instrument: current volume
         b.cell(0, 4, 1, 0, kShort, 0xC, 20).cell(0, 5, 1, kG1, 0);  // Cxx then note
         b.cell(0, 8, 2, kA1, kLong);                                // other sample
         // C-1 and B-3 are the ends of the period table; both are played with a positive and a
         // negative finetune.
         b.cell(0, 12, 0, kC1, kFinePos).cell(0, 12, 1, kC1, kFineNeg);
         b.cell(0, 14, 0, kB3, kFinePos).cell(0, 14, 1, kB3, kFineNeg);
         b.cell(0, 16, 3, kA2, kOneLoop);
       },
       17 * 6},
      {"one_shot_and_loops",
       [](ModBuilder& b) {
         // At C-1 the one-shot lasts about a third of a second, some 17 ticks, so it has long
         // ended when row 10 starts it again on tick 60.
         b.cell(0, 0, 0, kC1, kShort).cell(0, 0, 1, kC3, kLoopMid).cell(0, 0, 2, kC3, kOneLoop);
         b.cell(0, 10, 0, kC3, kShort);
       },
       32 * 6},
      {"arpeggio",
       [](ModBuilder& b) {
         b.cell(0, 0, 0, kC2, kLong, 0, 0x37).fx(0, 1, 0, 0, 0x47).fx(0, 2, 0, 0, 0xC0);
         b.cell(0, 0, 1, kE1, kFinePos, 0, 0x59).fx(0, 1, 1, 0, 0x12);
         b.cell(0, 0, 2, kA1, kFineNeg, 0, 0x3A);
         // Speed 5 cuts the three-tick arpeggio cycle short: a row plays base, first, second,
         // base, first, and the next row starts again at the base.
         b.fx(0, 0, 3, 0xF, 5).cell(0, 3, 3, kD2, kLong, 0, 0x25);  // speed 5
       },
       8 * 5},
      {"portamento_up_down_and_limits",
       [](ModBuilder& b) {
         // 428 drops by 4 on five ticks to 408 and by 32 to 248. Steps of 64 then give 184 and
         // 120, and the next one would pass the limit.
         b.cell(0, 0, 0, kC2, kLong, 1, 4).fx(0, 1, 0, 1, 0x20).fx(0, 2, 0, 1, 0x40);
         b.fx(0, 3, 0, 1, 0x40).fx(0, 4, 0, 1, 0x30);  // clamps at 113
         // The other way, 428 rises to 458 and then by 80 a tick to 858, which is held at 856.
         b.cell(0, 0, 1, kC2, kShort, 2, 6).fx(0, 1, 1, 2, 0x50).fx(0, 2, 1, 2, 0x50);
         b.cell(0, 5, 1, kG2, kLong, 2, 0).fx(0, 6, 1, 1, 0);  // 100/200 do nothing
       },
       8 * 6},
      {"fine_portamento_and_fine_volume",
       [](ModBuilder& b) {
         // Fine slides act once per row, on its first tick: 425, 410, then back down in pitch to
         // 414 and 429.
         b.cell(0, 0, 0, kC2, kLong, 0xE, 0x13).fx(0, 1, 0, 0xE, 0x1F).fx(0, 2, 0, 0xE, 0x24);
         b.fx(0, 3, 0, 0xE, 0x2F);
         // From 32 the volume goes to 36, 51, 43, 28 and 13; the last slide of 15 must stop at 0.
         b.cell(0, 0, 1, kE2, kLoopMid, 0xE, 0xA4).fx(0, 1, 1, 0xE, 0xAF).fx(0, 2, 1, 0xE, 0xB8);
         b.fx(0, 3, 1, 0xE, 0xBF).fx(0, 4, 1, 0xE, 0xBF).fx(0, 5, 1, 0xE, 0xBF);
       },
       7 * 6},
      {"tone_portamento",
       [](ModBuilder& b) {
         // Row 1 slides towards 214 by 16 a tick and ends at 348. Parameter 0 keeps that step, so
         // row 2 ends at 268. With step 64 the first move of row 3 would reach 204, so it stops on
         // 214.
         b.cell(0, 0, 0, kC2, kLong).cell(0, 1, 0, kC3, 0, 3, 0x10).fx(0, 2, 0, 3, 0);
         b.fx(0, 3, 0, 3, 0x40).fx(0, 4, 0, 3, 0);            // reaches the target, stops
         b.cell(0, 5, 0, kA1, 0, 3, 0x08).fx(0, 6, 0, 3, 0);  // downwards
         b.cell(0, 0, 1, kE2, kFinePos).cell(0, 1, 1, kG2, 0, 3, 0x05);  // finetune target
         b.cell(0, 0, 2, kE2, kFineNeg).cell(0, 1, 2, kC2, 0, 3, 0x03);  // negative finetune
         b.fx(0, 2, 2, 3, 0).fx(0, 3, 2, 3, 0).fx(0, 4, 2, 3, 0);
         b.cell(0, 0, 3, kC2, kLong).cell(0, 1, 3, kG2, 0, 3, 0x06);
         b.fx(0, 2, 3, 5, 0x02).fx(0, 3, 3, 5, 0x20);  // 5xy: porta + volume slide
       },
       8 * 6},
      {"vibrato_sine_square",
       [](ModBuilder& b) {
         // A zero digit keeps its old value: 480 changes only the speed and 403 only the depth.
         b.cell(0, 0, 0, kC2, kLong, 4, 0x48).fx(0, 1, 0, 4, 0).fx(0, 2, 0, 4, 0x80);
         b.fx(0, 3, 0, 4, 0x03).fx(0, 4, 0, 0, 0);  // then a plain row: period restored
         b.cell(0, 0, 1, kE2, kFinePos, 0xE, 0x42).fx(0, 1, 1, 4, 0x6F).fx(0, 2, 1, 4, 0);
         b.cell(0, 0, 2, kG2, kLong, 4, 0x2C).fx(0, 1, 2, 6, 0x02).fx(0, 2, 2, 6, 0x30);
         b.cell(0, 6, 0, kA2, kLong, 4, 0);  // new note: position reset
       },
       8 * 6},
      {"tremolo",
       [](ModBuilder& b) {
         // Depth 15 can move the volume by up to 59 around kLoopMid's 32, which runs into both
         // limits, 0 and 64.
         b.cell(0, 0, 0, kC2, kLoopMid, 7, 0x48).fx(0, 1, 0, 7, 0).fx(0, 2, 0, 7, 0x8F);
         b.fx(0, 3, 0, 0, 0);  // tick 0 restores the channel volume
         b.cell(0, 0, 1, kE2, kLong, 0xE, 0x72).fx(0, 1, 1, 7, 0x3C).fx(0, 2, 1, 7, 0);
         b.cell(0, 0, 2, kG2, kLong, 0xC, 0x20).fx(0, 1, 2, 7, 0x6A);
       },
       6 * 6},
      {"sample_offset",
       [](ModBuilder& b) {
         // 9xx skips xx * 256 bytes: 902 starts at byte 512 and 904 at byte 1024 of kShort's 1400.
         b.cell(0, 0, 0, kC2, kShort, 9, 0x02).cell(0, 0, 1, kC2, kShort, 9, 0x04);
         b.cell(0, 0, 2, kC2, kShort, 9, 0x08);  // beyond the end: one word, then the tail
         // Byte 1792, just ahead of the loop, which starts at word 900, byte 1800.
         b.cell(0, 0, 3, kC2, kLoopMid, 9, 0x07);
         b.cell(0, 4, 0, kC2, 0, 0, 0);  // note without sample: starts from the doubled offset
         b.cell(0, 8, 3, kC2, kLoopMid, 9, 0x0C);  // beyond the loop end: the loop
       },
       12 * 6},
      {"volume_slide_and_set_volume",
       [](ModBuilder& b) {
         // 64 falls to 44 and on to 0, climbs to 15 and then back to 64. A34 on row 4 must leave
         // it there; a slide by y would take it down to 44.
         b.cell(0, 0, 0, kC2, kLong, 0xA, 0x04).fx(0, 1, 0, 0xA, 0x0F).fx(0, 2, 0, 0xA, 0x30);
         b.fx(0, 3, 0, 0xA, 0xF0).fx(0, 4, 0, 0xA, 0x34);  // x wins over y
         b.cell(0, 0, 1, kE2, kLong, 0xC, 0x30).fx(0, 1, 1, 0xC, 0x7F).fx(0, 2, 1, 0xC, 0);
         // 0x41 is 65, one above the highest volume, so it must act as 64.
         b.cell(0, 3, 1, kE2, kLong, 0xC, 0x41);
       },
       6 * 6},
      {"speed_and_tempo",
       [](ModBuilder& b) {
         // Values below 0x20 set the speed, the others the tempo; 0x1F and 0x20 test both sides of
         // that border. Row 2 alone lasts 31 ticks.
         b.cell(0, 0, 0, kC2, kLong, 0xF, 3).fx(0, 2, 0, 0xF, 0x1F).fx(0, 3, 0, 0xF, 2);
         b.fx(0, 4, 1, 0xF, 0x7D).fx(0, 4, 2, 0xF, 4);  // tempo and speed on one row
         b.fx(0, 6, 3, 0xF, 0x20).fx(0, 8, 3, 0xF, 0xFF);
       },
       80},
      {"position_jump_and_pattern_break",
       [](ModBuilder& b) {
         b.orders({0, 1, 2, 3});
         b.cell(0, 0, 0, kC2, kLong).fx(0, 2, 0, 0xD, 0x12);  // D12 -> row 12 of pattern 1
         b.cell(1, 12, 1, kE2, kLong).fx(1, 13, 1, 0xB, 3);   // to position 3
         // Effects run from channel 0 upwards. B02 clears the break row and D05 after it sets it
         // again, so play goes to row 5 of position 2.
         b.cell(3, 0, 2, kG2, kLong).fx(3, 1, 2, 0xB, 2).fx(3, 1, 3, 0xD, 0x05);  // B then D
         // Here B01 comes after D30 and clears its row, so position 1 starts at row 0, not 30.
         b.cell(2, 5, 0, kA2, kLong).fx(2, 6, 0, 0xD, 0x30).fx(2, 6, 1, 0xB, 1);  // D then B
         b.cell(1, 0, 3, kC3, kShort).fx(1, 1, 3, 0xD, 0x70);                     // > 63: row 0
       },
       200},
      {"song_end_wraps_to_first_position",
       [](ModBuilder& b) {
         // Pattern 1 plays first. Its break leads to pattern 0, whose B09 points beyond a song of
         // two positions.
         b.orders({1, 0});
         b.cell(1, 0, 0, kC2, kLong).fx(1, 1, 0, 0xD, 0);
         b.cell(0, 0, 1, kE2, kLong).fx(0, 1, 1, 0xB, 9);  // past the song end: position 0
       },
       60},
      {"pattern_loop",
       [](ModBuilder& b) {
         b.fx(0, 0, 0, 0xF, 2).cell(0, 1, 0, kC2, kLong, 0xE, 0x60);
         b.cell(0, 2, 1, kE2, kShort).fx(0, 3, 0, 0xE, 0x62);
         b.fx(0, 4, 1, 0xE, 0x60).cell(0, 5, 2, kG2, kLong).fx(0, 6, 1, 0xE, 0x61);
         // Each channel has its own loop start and count. Channel 3 never set a start, so its loop
         // goes back to row 0, and being handled last it decides over channel 1's loop.
         b.fx(0, 6, 3, 0xE, 0x61);  // nested on another channel
       },
       60},
      {"retrigger",
       [](ModBuilder& b) {
         // In ProTracker E9x restarts the sample on the ticks that x divides: 0, 2 and 4 for E92,
         // 0 and 3 for E93, every tick for E91.
         b.cell(0, 0, 0, kC2, kShort, 0xE, 0x92).fx(0, 1, 0, 0xE, 0x93).fx(0, 2, 0, 0xE, 0x91);
         b.cell(0, 0, 1, kC3, kShort, 0xE, 0x90).cell(0, 1, 1, kC3, 0, 0xE, 0x94);
         // At speed 8 there is room for a second restart, on tick 6. This longer row is the + 8 in
         // the tick count.
         b.fx(0, 4, 0, 0xF, 8).cell(0, 4, 2, kE2, kShort, 0xE, 0x93);
       },
       6 * 4 + 8},
      {"note_cut",
       [](ModBuilder& b) {
         // A cut only sets the volume to 0 while the sample runs on, so C30 on the next row makes
         // the same note audible again.
         b.cell(0, 0, 0, kC2, kLong, 0xE, 0xC3).fx(0, 1, 0, 0xC, 0x30).fx(0, 2, 0, 0xE, 0xC0);
         b.cell(0, 0, 1, kE2, kLong, 0xE, 0xC9);  // never: the row is shorter
         b.cell(0, 3, 0, kC2, kLong, 0xA, 0x40);
       },
       5 * 6},
      {"note_delay",
       [](ModBuilder& b) {
         // The delayed note uses kLong again, so taking the sample's volume early or late makes no
         // difference here. note_delay_with_sample_number covers the case where it does.
         b.cell(0, 0, 0, kC2, kLong).cell(0, 1, 0, kE2, kLong, 0xE, 0xD3);
         b.cell(0, 0, 1, kC2, kShort).cell(0, 1, 1, kG2, 0, 0xE, 0xD2);
         b.cell(0, 2, 2, kC3, kLoopMid, 0xE, 0xD1);
         b.cell(0, 4, 3, kA2, kLong, 0xE, 0xD0);
       },
       6 * 6},
      {"pattern_delay",
       [](ModBuilder& b) {
         // EE2 adds two repetitions, so row 1 lasts 18 ticks. Row 2 lasts 24, because EE3 replaces
         // EE1.
         b.cell(0, 0, 0, kC2, kLong).fx(0, 1, 0, 0xE, 0xE2).cell(0, 1, 1, kE2, kShort);
         b.cell(0, 2, 2, kG2, kLong, 0xE, 0xE1).fx(0, 2, 3, 0xE, 0xE3);   // rightmost wins
         b.cell(0, 3, 0, kC3, kShort, 0xE, 0x91).fx(0, 3, 3, 0xE, 0xE1);  // retrig repeats
       },
       25 * 6},
      {"pattern_delay_with_break",
       [](ModBuilder& b) {
         b.orders({0, 1});
         b.cell(0, 0, 0, kC2, kLong).fx(0, 1, 0, 0xE, 0xE2).fx(0, 1, 1, 0xD, 0x04);
         // Rows 4 and 5 hold notes on different channels, so the row on which play goes on after
         // the delay shows in the channels as well.
         b.cell(1, 4, 2, kE2, kLong).cell(1, 5, 3, kG2, kLong);
       },
       14 * 6},
      {"set_finetune",
       [](ModBuilder& b) {
         b.cell(0, 0, 0, kC2, kLong, 0xE, 0x53).cell(0, 1, 0, kC2, 0, 0xE, 0x5C);
         b.cell(0, 2, 0, kC2, kLong);                           // sample number: its finetune again
         b.cell(0, 0, 1, kC2, kFinePos).cell(0, 1, 1, kE2, 0);  // note without sample
         b.cell(0, 3, 1, kD2, kFineNeg, 0, 0x47);               // arpeggio in its row
       },
       5 * 6},
      {"instrument_without_note",
       [](ModBuilder& b) {
         b.cell(0, 0, 0, kC2, kLong, 0xC, 0x20).cell(0, 2, 0, 0, kLong);  // volume reset
         b.cell(0, 0, 1, kC2, kLoopMid).cell(0, 2, 1, 0, kLoopMid, 0xA, 0x02);
       },
       5 * 6},
      {"pattern_loop_then_jump",
       [](ModBuilder& b) {
         b.orders({0, 1});
         b.cell(0, 0, 0, kC2, kLong).fx(0, 1, 0, 0xD, 0x03);
         // No E60 has run, so E62 goes back to row 0 of pattern 1, above row 3 where the break
         // entered. After 15 rows B00 starts the song again, within the 20 rows compared.
         b.cell(1, 3, 3, kG2, kLong).fx(1, 4, 3, 0xE, 0x62).fx(1, 5, 3, 0xB, 0);
       },
       20 * 6},
      {"porta_with_sample_number",
       [](ModBuilder& b) {
         // The sample number beside the slide does not restart the note, but it does bring the
         // volume from 16 back to 64.
         b.cell(0, 0, 0, kC2, kLong, 0xC, 0x10).cell(0, 1, 0, kG2, kLong, 3, 0x10);
         b.cell(0, 2, 0, 0, 0, 3, 0);
       },
       3 * 6},
      {"empty_sample_number_mutes",
       [](ModBuilder& b) { b.cell(0, 0, 0, kC2, kLoopMid).cell(0, 1, 0, 0, 9); }, 3 * 6},
      {"tremolo_then_plain_rows",
       [](ModBuilder& b) {
         // Tremolo changes the volume that is heard, not the channel's stored one, so the slide on
         // row 1 starts from 64.
         b.cell(0, 0, 0, kC2, kLong, 7, 0x8F).fx(0, 1, 0, 0xA, 0x01).fx(0, 2, 0, 0xE, 0xA1);
         b.fx(0, 3, 0, 0, 0);
       },
       5 * 6},
      {"soundtracker_notes_and_loops",
       [](ModBuilder& b) {
         b.cell(0, 0, 0, kC2, kLong).cell(0, 0, 1, kE2, kShort).cell(0, 0, 2, kG2, kLoopMid);
         b.cell(0, 4, 0, kD2, 0).cell(0, 8, 1, kA1, kLong).cell(0, 9, 3, kC3, kOneLoop);
       },
       16 * 6, "", true},
      {"ultimate_soundtracker_arpeggio_and_slides",
       [](ModBuilder& b) {
         // In this dialect effect 1 is the arpeggio, not a slide up: 0x37 means three and seven
         // semitones.
         b.cell(0, 0, 0, kC2, kLong, 1, 0x37).fx(0, 1, 0, 1, 0x47);
         b.cell(0, 0, 1, kC2, kLong, 2, 0x03).fx(0, 1, 1, 2, 0x20);
       },
       3 * 6, "", true},
      {"later_soundtracker_volume_and_speed",
       [](ModBuilder& b) {
         b.cell(0, 0, 0, kC2, kLong, 0xC, 0x20).fx(0, 1, 0, 0xF, 3).fx(0, 2, 0, 0xF, 0x21);
         b.cell(0, 0, 1, kE2, kLong, 0xA, 0x02);
       },
       3 * 34, "", true},
      // ----- known differences -----
      {"arpeggio_past_the_table",
       [](ModBuilder& b) { b.cell(0, 0, 0, kG3, kLong, 0, 0x5F); },
       6,
       "ProTracker reads past the row's end (period 0, then the next finetune row); libxmp "
       "has its own wrap",
       false,
       {{P::kPeriod, 1, 0, 0}, {P::kPeriod, 2, 0, 505}, {P::kPeriod, 5, 0, 505}}},
      {"vibrato_without_retrigger_flag",
       [](ModBuilder& b) {
         // Row 1 advances the vibrato by 4 on five ticks, to position 20. Without a reset, tick 13
         // adds 235 * 8 / 128 = 14 to E-2's 339, the pinned 353; after a reset it would still be
         // 339.
         b.cell(0, 0, 0, kC2, kLong, 0xE, 0x44).fx(0, 1, 0, 4, 0x48).cell(0, 2, 0, kE2, 0, 4, 0);
       },
       3 * 6,
       "libxmp 4.5.0 ignores E4x bit 2 and resets the vibrato on every note",
       false,
       {{P::kPeriod, 13, 0, 353}}},
      {"slides_during_pattern_delay",
       [](ModBuilder& b) { b.cell(0, 0, 0, kC2, kLong, 0xA, 0x01).fx(0, 0, 1, 0xE, 0xE2); },
       3 * 6,
       "ProTracker runs normal slides on each repetition's tick 0 too; libxmp does not",
       false,
       {{P::kVolume, 5, 0, 59}, {P::kVolume, 6, 0, 58}, {P::kVolume, 17, 0, 47}}},
      {"porta_target_kept_after_slide",
       [](ModBuilder& b) {
         // Row 1 slides 428 down to 408 and 102 on row 2 takes it to 398. Row 3 must go on towards
         // C-3 by 4 a tick, to 394 and finally 378.
         b.cell(0, 0, 0, kC2, kLong).cell(0, 1, 0, kC3, 0, 3, 0x04).fx(0, 2, 0, 1, 0x02);
         b.fx(0, 3, 0, 3, 0);
       },
       4 * 6,
       "libxmp 4.5.0 resets the portamento target after 1xx; ProTracker keeps sliding",
       false,
       {{P::kPeriod, 17, 0, 398}, {P::kPeriod, 19, 0, 394}, {P::kPeriod, 23, 0, 378}}},
      {"period_between_table_notes",
       [](ModBuilder& b) { b.cell(0, 0, 0, 850, kLong).cell(0, 1, 0, 436, kLong); },
       2 * 6,
       "ProTracker takes the first table period not above the note (850 plays C#-1); "
       "libxmp the nearest note",
       false,
       {{P::kPeriod, 0, 0, 808}, {P::kPeriod, 6, 0, 428}}},
      {"pattern_loop_and_break_on_one_row",
       [](ModBuilder& b) {
         b.orders({0, 1});
         // E61 has no loop start of its own and uses row 0. Tick 18 begins the fourth row played,
         // already in position 1; the note on row 3 there marks where a plain break would have
         // landed.
         b.cell(0, 0, 0, kC2, kLong).cell(0, 2, 1, kE2, kShort, 0xE, 0x61).fx(0, 2, 2, 0xD, 0x03);
         b.cell(1, 0, 3, kG2, kLong).cell(1, 3, 3, kA2, kLong);
       },
       6 * 6,
       "In ProTracker the loop takes the break row, so play goes on at row 0 of the next "
       "pattern; libxmp 4.5.0 goes to the break row",
       false,
       {{P::kPosition, 18, 0, 1}, {P::kRow, 18, 0, 0}}},
      {"porta_to_new_sample_finetune",
       [](ModBuilder& b) {
         // From 285 five steps of 16 give 365. On tick 16 the slide would reach 429 and stops at
         // 419, C-2 at finetune +3; with the old finetune it would stop at 428.
         b.cell(0, 0, 0, kG2, kLong).cell(0, 1, 0, kC2, kFinePos, 3, 0x10).fx(0, 2, 0, 3, 0);
       },
       3 * 6,
       "ProTracker aims the slide with the new sample's finetune at once; libxmp 4.5.0 "
       "with the old one",
       false,
       {{P::kPeriod, 11, 0, 365}, {P::kPeriod, 16, 0, 419}}},
      {"vibrato_period_kept_by_other_effects",
       [](ModBuilder& b) {
         // On tick 5 the vibrato is at position 24 and adds 180 * 15 / 128 = 21 to 428. Ticks 6
         // and 11 are the ends of the E row, and the plain row from tick 12 restores the note.
         b.cell(0, 0, 0, kC2, kLong, 4, 0x6F).fx(0, 1, 0, 0xE, 0xA1).fx(0, 2, 0, 0, 0);
       },
       3 * 6,
       "ProTracker keeps the vibrato's last period through a row of E commands; libxmp "
       "4.5.0 goes back to the note",
       false,
       {{P::kPeriod, 5, 0, 449},
        {P::kPeriod, 6, 0, 449},
        {P::kPeriod, 11, 0, 449},
        {P::kPeriod, 12, 0, 428}}},

      {"sample_swap_without_note",
       [](ModBuilder& b) {
         // kShort's 1400 bytes last about 8.5 ticks at C-2. The sample number on row 1 changes
         // nothing at once; kLong takes over when the old sample ends, between ticks 8 and 9.
         b.cell(0, 0, 0, kC2, kShort).cell(0, 1, 0, 0, kLong);
         // A looped sample is left at its loop end: byte 2400 is reached after about 14.5 ticks,
         // hence the pins on 14 and 15.
         b.cell(0, 0, 1, kC2, kLoopMid).cell(0, 1, 1, 0, kLong);
       },
       30 * 6,
       "libxmp 4.5.0 has no ProTracker sample swap: the old sample keeps playing",
       false,
       {{P::kSample, 8, 0, 1},
        {P::kSample, 9, 0, 0},
        {P::kVolume, 9, 0, 64},
        {P::kSample, 14, 1, 2},
        {P::kSample, 15, 1, 0}}},
      {"ramp_vibrato",
       [](ModBuilder& b) { b.cell(0, 0, 0, kC2, kLong, 0xE, 0x41).fx(0, 1, 0, 4, 0x4F); },
       3 * 6,
       "libxmp 4.5.0 runs the ramp waveform the other way round",
       false,
       {{P::kPeriod, 7, 0, 428}, {P::kPeriod, 8, 0, 431}, {P::kPeriod, 11, 0, 443}}},
      {"random_vibrato_waveform",
       [](ModBuilder& b) { b.cell(0, 0, 0, kC2, kLong, 0xE, 0x43).fx(0, 1, 0, 4, 0x4F); },
       3 * 6,
       "libxmp 4.5.0 plays waveform 3 as random; ProTracker as square",
       false,
       {{P::kPeriod, 7, 0, 457}, {P::kPeriod, 8, 0, 457}}},
      {"fine_portamento_without_parameter",
       [](ModBuilder& b) {
         // Fine slides act on a row's first tick, so those ticks are pinned. A player that
         // remembered the 2 would go on to 424 and 422.
         b.cell(0, 0, 0, kC2, kLong, 0xE, 0x12).fx(0, 1, 0, 0xE, 0x10).fx(0, 2, 0, 0xE, 0x10);
       },
       3 * 6,
       "libxmp 4.5.0 keeps memory for E10/E20; in ProTracker they do nothing",
       false,
       {{P::kPeriod, 0, 0, 426}, {P::kPeriod, 6, 0, 426}, {P::kPeriod, 12, 0, 426}}},
      {"slide_limits_with_finetune",
       [](ModBuilder& b) {
         // The finetuned C-1 is 838 and must still slide down to 843. The finetuned B-3 is 117 and
         // reaches 113 on tick 4, where the limit holds it on tick 5.
         b.cell(0, 0, 0, kC1, kFinePos, 2, 1).cell(0, 0, 1, kB3, kFineNeg, 1, 1);
       },
       2 * 6,
       "libxmp 4.5.0 stops slides at the finetuned note range; ProTracker at 113 and 856",
       false,
       {{P::kPeriod, 1, 0, 839},
        {P::kPeriod, 5, 0, 843},
        {P::kPeriod, 1, 1, 116},
        {P::kPeriod, 4, 1, 113},
        {P::kPeriod, 5, 1, 113}}},
      {"slide_up_past_zero",
       [](ModBuilder& b) { b.cell(0, 0, 0, kB3, kLong, 1, 0xF0); },
       2 * 6,
       "ProTracker's up-slide tests only the low 12 bits, so a slide past 0 wraps to a low "
       "pitch; libxmp stops at 113",
       false,
       {{P::kPeriod, 1, 0, 3969}, {P::kPeriod, 2, 0, 3729}}},
      {"glissando",
       [](ModBuilder& b) {
         // The slide itself runs 421, 414, 407, 400, 393. Tick 7 plays 404, the first table period
         // not above 421, and tick 10 plays 381 for 400. Tick 12 shows the bare 393.
         b.cell(0, 0, 0, kC2, kLong, 0xE, 0x31).cell(0, 1, 0, kC3, 0, 3, 0x07).fx(0, 2, 0, 3, 0);
         b.fx(0, 3, 0, 3, 0).fx(0, 4, 0, 0xE, 0x30).cell(0, 5, 0, kC2, 0, 3, 0x07);
       },
       7 * 6,
       "libxmp 4.5.0 rounds to the nearest semitone; ProTracker to the first table period not "
       "above the slide's, and writes the unrounded period on tick 0",
       false,
       {{P::kPeriod, 7, 0, 404}, {P::kPeriod, 10, 0, 381}, {P::kPeriod, 12, 0, 393}}},
      {"retrigger_on_tick_0_without_note",
       [](ModBuilder& b) { b.cell(0, 0, 1, kC3, kShort).fx(0, 1, 1, 0xE, 0x94); },
       2 * 6,
       "libxmp 4.5.0 does not retrigger on tick 0 of a row without a note",
       false,
       {{P::kSample, 6, 1, 1}, {P::kVolume, 6, 1, 48}, {P::kPeriod, 6, 1, 214}}},
      {"note_delay_with_sample_number",
       [](ModBuilder& b) { b.cell(0, 0, 0, kC2, kLong).cell(0, 1, 0, kE2, kShort, 0xE, 0xD3); },
       2 * 6,
       "ProTracker takes the new sample's volume on tick 0, before the delayed note; libxmp "
       "4.5.0 only with the note",
       false,
       {{P::kVolume, 6, 0, 48},
        {P::kSample, 6, 0, 0},
        {P::kSample, 9, 0, 1},
        {P::kPeriod, 9, 0, 339}}},
      {"restart_byte_ignored",
       [](ModBuilder& b) {
         // Both patterns break after two rows, so a position lasts 12 ticks and the song ends at
         // tick 24. Honouring the restart byte would give position 1 there instead of 0.
         b.orders({0, 1}).restart(1);
         b.cell(0, 0, 0, kC2, kLong).fx(0, 1, 0, 0xD, 0);
         b.cell(1, 0, 1, kE2, kLong).fx(1, 1, 1, 0xD, 0);
       },
       40,
       "libxmp 4.5.0 takes this for a NoiseTracker file and restarts at the restart byte",
       false,
       {{P::kPosition, 12, 0, 1}, {P::kPosition, 24, 0, 0}}},
      {"stop_on_f00",
       [](ModBuilder& b) { b.cell(0, 0, 0, kC2, kLong).fx(0, 2, 0, 0xF, 0); },
       5 * 6,
       "libxmp 4.5.0 ignores F00; ProTracker stops the song",
       false,
       {{P::kVolume, 11, 0, 64}, {P::kVolume, 12, 0, 0}, {P::kVolume, 29, 0, 0}}},
  };
  return list;
}

// GoogleTest finds this through the namespace of OracleCase and prints the name in failure
// messages instead of the object's raw bytes.
void PrintTo(const OracleCase& c, std::ostream* os) {
  *os << c.name;
}

class OracleEffects : public testing::TestWithParam<OracleCase> {};

// Plays one case through both players. An agreeing case compares the complete traces; a known
// difference checks the kit against the pins and requires libxmp to disagree on at least one of
// them.
TEST_P(OracleEffects, AgreesWithLibxmpTickByTick) {
  const OracleCase& c = GetParam();
  ModBuilder b = base(c.fifteen);
  c.build(b);
  std::vector<std::uint8_t> mod = b.build();
  std::string type;
  Trace xmp = xmp_trace(mod, c.ticks, 24350, false, &type);
  // Has to stop the test here, since the code below indexes the libxmp trace by tick.
  ASSERT_EQ(static_cast<int>(xmp.size()), c.ticks) << "libxmp did not play the module";
  if (*c.known_difference == '\0') {
    // libxmp chooses its playing rules by the tracker it detects, so agreement means little if it
    // took the module for another format. The rfind() call with position 0 tests for a prefix.
    bool right = c.fifteen ? type.find("Soundtracker") != std::string::npos ||
                                 type.find("15 instrument") != std::string::npos
                           : type.rfind("Protracker", 0) == 0;
    ASSERT_TRUE(right) << "libxmp took it for " << type;
  }
  Trace kit = kit_trace(mod, c.ticks);
  std::string diff = first_difference(kit, xmp);
  // Setting KIT_TRACE in the environment prints both traces side by side, for passing cases too.
  if (std::getenv("KIT_TRACE")) {
    for (std::size_t i = 0; i < kit.size(); ++i) {
      std::printf("%3zu kit %s\n    xmp %s\n", i, describe(kit[i]).c_str(),
                  describe(xmp[i]).c_str());
    }
  }
  if (*c.known_difference == '\0') {
    EXPECT_EQ(diff, "");
  } else {
    // Without pins the loop below would check nothing of what the kit plays.
    ASSERT_FALSE(c.pins.empty()) << "a known difference must pin what ProTracker plays";
    bool differs = false;
    for (const Pin& p : c.pins) {
      // Keeps the tick inside both traces before they are indexed.
      ASSERT_LT(p.tick, c.ticks);
      EXPECT_EQ(pinned(kit[p.tick], p), p.value)
          << "tick " << p.tick << " channel " << p.channel << "\n  kit: " << describe(kit[p.tick]);
      // One disagreeing pin is enough. Some pins only frame the difference, such as tick 5 of
      // vibrato_period_kept_by_other_effects, where both still play the vibrato.
      differs = differs || xmp_differs(kit[p.tick], xmp[p.tick], p);
    }
    EXPECT_TRUE(differs) << "listed as a known difference (" << c.known_difference
                         << ") but libxmp now agrees on every pinned tick";
  }
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Groups, OracleEffects, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<OracleCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace kit_test
