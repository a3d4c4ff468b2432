#include "kit/replayer.h"

#include <algorithm>

namespace kit {
namespace {

constexpr int kNotes = 36;
constexpr int kRowStride = 37;  // 36 notes and a 0 per finetune row

// ProTracker's period table: 16 finetune rows of C-1..B-3, each closed by a
// 0, followed by the 15 words that sit behind it in ProTracker's memory (an
// arpeggio past the last row reads them).
// clang-format off
constexpr std::uint16_t kPeriods[16 * kRowStride + 15] = {
    // finetune +0
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113, 0,
    // finetune +1
    850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450,
    425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 239, 225,
    213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113, 0,
    // finetune +2
    844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447,
    422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237, 224,
    211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112, 0,
    // finetune +3
    838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444,
    419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235, 222,
    209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111, 0,
    // finetune +4
    832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441,
    416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233, 220,
    208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110, 0,
    // finetune +5
    826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437,
    413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232, 219,
    206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109, 0,
    // finetune +6
    820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434,
    410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230, 217,
    205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109, 0,
    // finetune +7
    814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431,
    407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228, 216,
    204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108, 0,
    // finetune -8
    907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480,
    453, 428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240,
    226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 0,
    // finetune -7
    900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477,
    450, 425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 238,
    225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119, 0,
    // finetune -6
    894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474,
    447, 422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237,
    223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 0,
    // finetune -5
    887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470,
    444, 419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235,
    222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 0,
    // finetune -4
    881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467,
    441, 416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233,
    220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117, 0,
    // finetune -3
    875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463,
    437, 413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232,
    219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 0,
    // finetune -2
    868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460,
    434, 410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230,
    217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 0,
    // finetune -1
    862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457,
    431, 407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228,
    216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 0,
    // behind the table
    774, 1800, 2314, 3087, 4113, 4627, 5400, 6426, 6940, 7713, 8739, 9253, 24625, 12851, 13365,
};
// clang-format on

constexpr std::uint8_t kVibratoSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                           224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                           212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

const Sample kEmptySample;

constexpr std::uint8_t kFunkSpeeds[16] = {0,  5,  6,  7,  8,  10, 11, 13,
                                          16, 19, 22, 26, 32, 43, 64, 128};

const std::uint16_t* finetune_row(int finetune) {
  return kPeriods + (finetune & 15) * kRowStride;
}

// Index of the first entry of the row that is <= period; the closing 0
// guarantees a match. So a period between two notes rounds up in pitch (850
// plays C#-1); libxmp takes the nearest note instead.
int first_not_above(const std::uint16_t* row, std::uint16_t period) {
  int i = 0;
  while (i < kNotes && row[i] > period) ++i;
  return i;
}

// Waveform value 0..255 at a vibrato or tremolo position. Ramp takes its
// half from `ramp_sign_pos` (ProTracker's tremolo looks at the vibrato
// position here); 2 and 3 are square. libxmp 4.5.0 runs the ramp the other
// way and plays 3 as random.
int wave_value(int type, std::uint8_t pos, std::uint8_t ramp_sign_pos) {
  int idx = (pos >> 2) & 31;
  switch (type & 3) {
    case 0:
      return kVibratoSine[idx];
    case 1:
      return (ramp_sign_pos & 0x80) ? 255 - idx * 8 : idx * 8;
    default:
      return 255;
  }
}

}  // namespace

void Replayer::reset(Song* song) {
  song_ = song;
  ch_ = {};
  speed_ = 6;
  bpm_ = 125;
  pending_bpm_ = 0;
  counter_ = speed_ - 1;  // the first tick is tick 0 of row 0
  row_ = 0;
  position_ = 0;
  pattern_ = song ? song->orders[0] : 0;
  break_row_ = 0;
  jump_ = false;
  loop_jump_ = false;
  delay_ = 0;
  delay_running_ = 0;
  stopped_ = false;
  played_pos_ = 0;
  played_pattern_ = pattern_;
  played_row_ = 0;
  played_tick_ = 0;
}

void Replayer::tick(Voices& voices) {
  if (!song_ || stopped_) return;
  // A tempo set on the previous tick takes effect from this one.
  if (pending_bpm_) {
    bpm_ = pending_bpm_;
    pending_bpm_ = 0;
  }
  if (++counter_ >= speed_) {
    counter_ = 0;
    played_tick_ = 0;
    if (delay_running_ == 0) {
      // A pattern delay keeps the delayed row as the one playing, even when a
      // break on it has already moved the row counter on.
      played_pos_ = position_;
      played_pattern_ = song_->orders[position_ & 0x7F];
      played_row_ = row_;
      new_row(voices);
    } else {
      // Pattern delay: the row is not read again, but every effect runs with
      // the tick counter at 0, so tick-0 effects repeat, and so do normal
      // slides (libxmp 4.5.0 runs no slides there).
      for (int c = 0; c < kChannels; ++c) tick_effects(ch_[c], voices[c]);
    }
    if (stopped_) {
      silence(voices);
      return;
    }
    ++row_;
    if (delay_) {
      delay_running_ = delay_;
      delay_ = 0;
    }
    if (delay_running_ && --delay_running_) --row_;
    if (loop_jump_) {
      loop_jump_ = false;
      row_ = break_row_;
      break_row_ = 0;
    }
    if (row_ >= kRows) next_position();
  } else {
    played_tick_ = counter_;
    for (int c = 0; c < kChannels; ++c) tick_effects(ch_[c], voices[c]);
  }
  if (jump_) next_position();
}

void Replayer::silence(Voices& voices) {
  for (Voice& v : voices) v.stop();
}

// After the last position the song goes on from the first; the restart byte
// is ignored (libxmp honours it in files it takes for NoiseTracker ones).
void Replayer::next_position() {
  row_ = break_row_;
  break_row_ = 0;
  jump_ = false;
  position_ = (position_ + 1) & 0x7F;
  if (position_ >= song_->length) position_ = 0;
}

void Replayer::new_row(Voices& voices) {
  pattern_ = song_->orders[position_ & 0x7F];
  for (int c = 0; c < kChannels; ++c) {
    play_voice(ch_[c], voices[c], song_->cell(pattern_, row_, c));
    voices[c].volume = ch_[c].volume;
  }
  if (stopped_) return;
  // Start the triggered voices, then latch every channel's loop so that it
  // is what each voice plays once its current pass ends.
  for (int c = 0; c < kChannels; ++c) {
    if (ch_[c].dma_pending) {
      voices[c].start();
      ch_[c].dma_pending = false;
    }
  }
  for (int c = 0; c < kChannels; ++c) latch_row_end(ch_[c], voices[c]);
}

void Replayer::latch_row_end(Channel& ch, Voice& v) const {
  switch (ch.swap) {
    case Channel::Swap::kWanted: {
      // The whole one-shot follows the loop's current pass, then its loop.
      const std::int8_t* data;
      std::uint32_t bytes;
      regs(ch, ch.loop_start, ch.replen, &data, &bytes);
      latch(ch, v, ch.start, ch.length);
      v.queue(data, bytes, ch.smp);
      ch.swap = Channel::Swap::kQueued;
      return;
    }
    case Channel::Swap::kQueued:
      if (v.queued) return;  // not taken yet: keep it
      ch.swap = Channel::Swap::kNone;
      break;
    case Channel::Swap::kNone:
      break;
  }
  latch(ch, v, ch.loop_start, ch.replen);
}

void Replayer::regs(const Channel& ch, std::uint32_t offset, std::uint32_t words,
                    const std::int8_t** data, std::uint32_t* bytes) const {
  *data = nullptr;
  *bytes = 0;
  if (ch.smp < 0) return;
  const Sample& s = song_->samples[ch.smp];
  std::uint32_t size = s.bytes();
  if (offset >= size) return;
  *data = s.data.get() + offset;
  *bytes = std::min(words * 2, size - offset);
}

void Replayer::latch(const Channel& ch, Voice& v, std::uint32_t offset, std::uint32_t words) const {
  const std::int8_t* data;
  std::uint32_t bytes;
  regs(ch, offset, words, &data, &bytes);
  v.latch(data, bytes, ch.smp);
}

void Replayer::load_sample(Channel& ch, int slot) {
  // Numbers past the layout's samples name empty slots.
  const Sample& smp = slot < kSampleSlots ? song_->samples[slot] : kEmptySample;
  ch.smp = slot < kSampleSlots ? slot : -1;
  ch.swap = Channel::Swap::kNone;
  ch.start = 0;
  ch.length = smp.length;
  ch.finetune = smp.finetune;
  ch.volume = smp.volume;
  ch.replen = smp.loop_length;
  ch.loop_start = 2u * smp.loop_start;
  ch.funk_pos = ch.loop_start;
  // A loop that starts later cuts the sample at the loop's end; a loop from
  // 0 lets the first pass play the whole sample.
  if (smp.loop_start > 0) ch.length = static_cast<std::uint16_t>(smp.loop_start + smp.loop_length);
}

void Replayer::play_voice(Channel& ch, Voice& v, const std::uint8_t* cell) {
  // ProTracker also writes the period after a completely empty cell; here the
  // empty cell's own tick 0 has already done so (tick0_effects), so no copy of
  // the last cell is kept for it.
  ch.note = static_cast<std::uint16_t>(((cell[0] & 0x0F) << 8) | cell[1]);
  ch.cmd = cell[2] & 0x0F;
  ch.param = cell[3];
  int number = (cell[0] & 0xF0) | (cell[2] >> 4);
  // Without a note, a one-shot's number on a voice going round a loop is heard
  // whole once the loop's pass ends (the bare registers would give it only its
  // silent loop word); a voice resting on a played-out one-shot stays silent.
  const bool looping = v.on && v.latch_bytes > 2;
  // Volume, finetune and sample pointers come with the number alone; without
  // a note the voice keeps playing and picks the new loop up at its next
  // pass (the sample swap; libxmp 4.5.0 has none). This also holds under a
  // note delay (the volume changes on tick 0, libxmp waits for the note) and
  // under 3xx/5xx (the new finetune aims the slide at once).
  if (number != 0) {
    load_sample(ch, number - 1);
    const bool one_shot = ch.smp >= 0 && song_->samples[ch.smp].data && ch.replen <= 1;
    if (ch.note == 0 && looping && one_shot) ch.swap = Channel::Swap::kWanted;
  }

  if (ch.note == 0) {
    tick0_effects(ch, v);
    return;
  }
  if (ch.cmd == 0xE && (ch.param & 0xF0) == 0x50) {
    ch.finetune = ch.param & 0x0F;
    set_period_and_trigger(ch, v);
  } else if (ch.cmd == 3 || ch.cmd == 5) {
    set_tone_porta(ch);
    tick0_effects(ch, v);
  } else if (ch.cmd == 9) {
    // The offset is applied here and once more after the trigger: ProTracker
    // moves the start by twice the offset.
    tick0_effects(ch, v);
    set_period_and_trigger(ch, v);
  } else {
    set_period_and_trigger(ch, v);
  }
}

void Replayer::set_period_and_trigger(Channel& ch, Voice& v) {
  int i = first_not_above(finetune_row(0), ch.note);
  ch.period = finetune_row(ch.finetune)[i];
  // A delayed note (EDx, also ED0) starts later through the retrigger. The
  // vibrato position is reset unless E4x bit 2 says not to (libxmp 4.5.0
  // always resets it).
  // (ProTracker turns the DMA off first; the start in new_row() begins the
  // pass afresh either way, and nothing is mixed in between.)
  if (!(ch.cmd == 0xE && (ch.param & 0xF0) == 0xD0)) {
    if (!(ch.wave_control & 0x04)) ch.vib_pos = 0;
    if (!(ch.wave_control & 0x40)) ch.trem_pos = 0;
    latch(ch, v, ch.start, ch.length);
    v.period = ch.period;
    ch.dma_pending = true;
    ch.swap = Channel::Swap::kNone;
  }
  tick0_effects(ch, v);
}

void Replayer::tick0_effects(Channel& ch, Voice& v) {
  switch (ch.cmd) {
    case 0x9:
      sample_offset(ch);
      break;
    case 0xB:
      // Position jump: the position byte becomes xx - 1, then the usual
      // advance follows.
      position_ = (ch.param - 1) & 0xFF;
      break_row_ = 0;
      jump_ = true;
      break;
    case 0xD: {
      int r = (ch.param >> 4) * 10 + (ch.param & 0x0F);
      break_row_ = r > 63 ? 0 : r;
      jump_ = true;
      break;
    }
    case 0xE:
      extended(ch, v);
      break;
    case 0xF:
      set_speed(ch);
      break;
    case 0xC:
      ch.volume = std::min<std::uint8_t>(ch.param, 64);
      break;
    default:
      v.period = ch.period;
      break;
  }
}

void Replayer::tick_effects(Channel& ch, Voice& v) {
  update_funk(ch);
  // No effect: the voice keeps the volume new_row() gave it.
  if (ch.cmd == 0 && ch.param == 0) return;
  switch (ch.cmd) {
    case 0x0:
      arpeggio(ch, v);
      break;
    case 0x1:
      slide_up(ch, v, ch.param);
      break;
    case 0x2:
      slide_down(ch, v, ch.param);
      break;
    case 0x3:
      if (ch.param) ch.porta_speed = ch.param;
      tone_porta(ch, v);
      break;
    case 0x4:
      if (ch.param & 0x0F) ch.vib_cmd = (ch.vib_cmd & 0xF0) | (ch.param & 0x0F);
      if (ch.param & 0xF0) ch.vib_cmd = (ch.vib_cmd & 0x0F) | (ch.param & 0xF0);
      vibrato(ch, v);
      break;
    case 0x5:
      tone_porta(ch, v);
      volume_slide(ch);
      break;
    case 0x6:
      vibrato(ch, v);
      volume_slide(ch);
      break;
    case 0xE:
      // No period write for extended effects: a period left by vibrato or
      // arpeggio stays for the row (libxmp goes back to the note).
      extended(ch, v);
      break;
    default:
      v.period = ch.period;
      if (ch.cmd == 0x7) {
        if (ch.param & 0x0F) ch.trem_cmd = (ch.trem_cmd & 0xF0) | (ch.param & 0x0F);
        if (ch.param & 0xF0) ch.trem_cmd = (ch.trem_cmd & 0x0F) | (ch.param & 0xF0);
        tremolo(ch, v);
        return;  // the tremolo wrote its own volume
      }
      if (ch.cmd == 0xA) volume_slide(ch);
      break;
  }
  v.volume = ch.volume;
}

void Replayer::extended(Channel& ch, Voice& v) {
  const int x = ch.param & 0x0F;
  switch (ch.param >> 4) {
    case 0x0:  // filter: no such thing here
    case 0x8:  // sync marker / Karplus-Strong: ignored by the replayer
      break;
    case 0x1:
      // E10 and E20 slide by 0: no memory (libxmp 4.5.0 reuses the last one).
      if (counter_ == 0) slide_up(ch, v, x);
      break;
    case 0x2:
      if (counter_ == 0) slide_down(ch, v, x);
      break;
    case 0x3:
      ch.gliss = static_cast<std::uint8_t>(x);
      break;
    case 0x4:
      ch.wave_control = static_cast<std::uint8_t>((ch.wave_control & 0xF0) | x);
      break;
    case 0x5:
      ch.finetune = static_cast<std::uint8_t>(x);
      break;
    case 0x6:
      // The loop row goes through the break row, which a Dxx on the same row
      // also sets: loop plus break continue at row 0 of the next pattern
      // (libxmp 4.5.0 goes to the break row).
      if (counter_ != 0) break;
      if (x == 0) {
        ch.loop_row = static_cast<std::uint8_t>(row_);
      } else if (ch.loop_count == 0 || --ch.loop_count != 0) {
        if (ch.loop_count == 0) ch.loop_count = static_cast<std::uint8_t>(x);
        break_row_ = ch.loop_row;
        loop_jump_ = true;
      }
      break;
    case 0x7:
      ch.wave_control = static_cast<std::uint8_t>((ch.wave_control & 0x0F) | (x << 4));
      break;
    case 0x9:
      if (x == 0) break;
      // Tick 0 of a row with a note has already triggered it; without a note
      // tick 0 retriggers too (libxmp 4.5.0 does not).
      if (counter_ == 0 && ch.note != 0) break;
      if (counter_ % x == 0) retrigger(ch, v);
      break;
    case 0xA:
      if (counter_ == 0) ch.volume = static_cast<std::uint8_t>(std::min(ch.volume + x, 64));
      break;
    case 0xB:
      if (counter_ == 0) ch.volume = static_cast<std::uint8_t>(std::max(ch.volume - x, 0));
      break;
    case 0xC:
      if (counter_ == x) ch.volume = 0;
      break;
    case 0xD:
      if (counter_ == x && ch.note != 0) retrigger(ch, v);
      break;
    case 0xE:
      if (counter_ == 0 && delay_running_ == 0) delay_ = x + 1;
      break;
    case 0xF:
      if (counter_ != 0) break;
      ch.funk_speed = static_cast<std::uint8_t>(x);
      if (x) update_funk(ch);
      break;
  }
}

void Replayer::arpeggio(Channel& ch, Voice& v) {
  int phase = counter_ % 3;
  if (phase == 0) {
    v.period = ch.period;
    return;
  }
  int n = phase == 1 ? ch.param >> 4 : ch.param & 0x0F;
  const std::uint16_t* row = finetune_row(ch.finetune);
  // The table is read flat: past the row's closing 0 come the next row's
  // periods, as in ProTracker (libxmp wraps its own way).
  int i = first_not_above(row, ch.period);
  v.period = row[i + n];
}

void Replayer::slide_up(Channel& ch, Voice& v, int amount) {
  ch.period = static_cast<std::uint16_t>(ch.period - amount);
  // ProTracker tests only the low 12 bits, so a slide through 0 wraps. The
  // limits are 113 and 856 whatever the finetune (libxmp stops at 113 and at
  // the finetuned note range).
  if ((ch.period & 0x0FFF) < 113)
    ch.period = static_cast<std::uint16_t>((ch.period & 0xF000) | 113);
  v.period = ch.period & 0x0FFF;
}

void Replayer::slide_down(Channel& ch, Voice& v, int amount) {
  ch.period = static_cast<std::uint16_t>(ch.period + amount);
  if ((ch.period & 0x0FFF) >= 856)
    ch.period = static_cast<std::uint16_t>((ch.period & 0xF000) | 856);
  v.period = ch.period & 0x0FFF;
}

void Replayer::set_tone_porta(Channel& ch) {
  const std::uint16_t* row = finetune_row(ch.finetune);
  int i = first_not_above(row, ch.note);
  if ((ch.finetune & 8) && i > 0) --i;
  ch.wanted_period = row[i];
  ch.porta_up = false;
  if (ch.wanted_period == ch.period) {
    ch.wanted_period = 0;
  } else if (static_cast<std::int16_t>(ch.wanted_period) < static_cast<std::int16_t>(ch.period)) {
    ch.porta_up = true;
  }
}

// The target stays until reached, across rows and 1xx/2xx slides (libxmp
// 4.5.0 drops it after a slide).
void Replayer::tone_porta(Channel& ch, Voice& v) {
  if (ch.wanted_period == 0) return;
  auto wanted = static_cast<std::int16_t>(ch.wanted_period);
  if (ch.porta_up) {
    ch.period = static_cast<std::uint16_t>(ch.period - ch.porta_speed);
    if (wanted >= static_cast<std::int16_t>(ch.period)) {
      ch.period = ch.wanted_period;
      ch.wanted_period = 0;
    }
  } else {
    ch.period = static_cast<std::uint16_t>(ch.period + ch.porta_speed);
    if (wanted <= static_cast<std::int16_t>(ch.period)) {
      ch.period = ch.wanted_period;
      ch.wanted_period = 0;
    }
  }
  std::uint16_t out = ch.period;
  // Glissando rounds to the first table period not above the slide's
  // (libxmp 4.5.0: the nearest note).
  if (ch.gliss) {
    const std::uint16_t* row = finetune_row(ch.finetune);
    out = row[first_not_above(row, ch.period)];
  }
  v.period = out;
}

void Replayer::vibrato(Channel& ch, Voice& v) {
  int value = wave_value(ch.wave_control, ch.vib_pos, ch.vib_pos);
  int delta = (value * (ch.vib_cmd & 0x0F)) >> 7;
  v.period =
      static_cast<std::uint16_t>((ch.vib_pos & 0x80) ? ch.period - delta : ch.period + delta);
  ch.vib_pos = static_cast<std::uint8_t>(ch.vib_pos + ((ch.vib_cmd >> 2) & 0x3C));
}

void Replayer::tremolo(Channel& ch, Voice& v) {
  int value = wave_value(ch.wave_control >> 4, ch.trem_pos, ch.vib_pos);
  int delta = (value * (ch.trem_cmd & 0x0F)) >> 6;
  int vol = (ch.trem_pos & 0x80) ? ch.volume - delta : ch.volume + delta;
  v.volume = static_cast<std::uint8_t>(std::clamp(vol, 0, 64));
  ch.trem_pos = static_cast<std::uint8_t>(ch.trem_pos + ((ch.trem_cmd >> 2) & 0x3C));
}

void Replayer::volume_slide(Channel& ch) {
  int up = ch.param >> 4;
  int down = ch.param & 0x0F;
  if (up) {
    ch.volume = static_cast<std::uint8_t>(std::min(ch.volume + up, 64));
  } else {
    ch.volume = static_cast<std::uint8_t>(std::max(ch.volume - down, 0));
  }
}

void Replayer::sample_offset(Channel& ch) {
  if (ch.param) ch.sample_offset = ch.param;
  std::uint32_t off = static_cast<std::uint32_t>(ch.sample_offset) << 7;  // words
  // ProTracker compares signed, which breaks samples over 32767 words; the
  // unsigned comparison is what it means.
  if (off < ch.length) {
    ch.length = static_cast<std::uint16_t>(ch.length - off);
    ch.start += off * 2;
  } else {
    ch.length = 1;
  }
}

void Replayer::set_speed(Channel& ch) {
  if (ch.param == 0) {
    if (song_->speed_only) return;
    // F00 ends the song, as in ProTracker: the voices fall silent and stay
    // so until the next start (libxmp ignores F00).
    stopped_ = true;
    return;
  }
  if (ch.param < 0x20 || song_->speed_only) {
    speed_ = ch.param;  // only ever set on tick 0, so the count goes on from 0
  } else {
    // Heard from the next tick on, as in ProTracker (libxmp: at once).
    pending_bpm_ = ch.param;
  }
}

void Replayer::retrigger(Channel& ch, Voice& v) {
  ch.swap = Channel::Swap::kNone;
  latch(ch, v, ch.start, ch.length);
  v.period = ch.period;
  v.start();
  latch(ch, v, ch.loop_start, ch.replen);
}

void Replayer::update_funk(Channel& ch) {
  if (ch.funk_speed == 0) return;
  ch.funk_counter = static_cast<std::uint8_t>(ch.funk_counter + kFunkSpeeds[ch.funk_speed]);
  if (!(ch.funk_counter & 0x80)) return;
  ch.funk_counter = 0;
  if (ch.smp < 0) return;
  Sample& s = song_->samples[ch.smp];
  std::uint32_t loop_end = ch.loop_start + 2u * ch.replen;
  std::uint32_t pos = ch.funk_pos + 1;
  if (pos >= loop_end) pos = ch.loop_start;
  ch.funk_pos = pos;
  // Invert Loop rewrites the sample itself, for every channel that plays it.
  if (pos < s.bytes()) s.data[pos] = static_cast<std::int8_t>(~s.data[pos]);
}

}  // namespace kit
