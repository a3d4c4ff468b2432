#include "kit/module.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kit {
namespace {

constexpr std::size_t kTagOffset = 1080;
constexpr std::size_t kHeader31 = 1084;
constexpr std::size_t kHeader15 = 600;
constexpr std::size_t kSampleHeaderBytes = 30;

constexpr std::uint8_t kEmptyCell[kCellBytes] = {0, 0, 0, 0};

std::uint16_t be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Reads exactly n bytes; what the source does not have reads as zero.
void read_full(ByteSource& src, std::uint8_t* dst, std::size_t n) {
  std::size_t got = src.read(dst, n);
  if (got < n) std::memset(dst + got, 0, n - got);
}

struct RawSampleHeader {
  std::uint16_t length;      // words
  std::uint8_t finetune;     // the whole byte
  std::uint8_t volume;       // the whole byte
  std::uint16_t loop_start;  // words (31) or bytes (15)
  std::uint16_t loop_length;
};

RawSampleHeader parse_sample_header(const std::uint8_t* p) {
  return {be16(p + 22), p[24], p[25], be16(p + 26), be16(p + 28)};
}

// Loops are kept as stored where they fit. A loop running past the end is cut
// at the end (ProTracker would play on into the next sample's memory); one
// starting at or past the end is dropped. A non-looped sample keeps its loop
// start: ProTracker then plays only up to loop start + 1 word and stays on
// that word, and so do we (libxmp plays such a sample to its end).
void set_loop(Sample& s, std::uint32_t loop_start, std::uint32_t loop_length) {
  if (loop_length == 0) loop_length = 1;
  if (loop_start + loop_length > s.length) {
    if (loop_start >= s.length) {
      loop_start = 0;
      loop_length = 1;
    } else {
      loop_length = s.length - loop_start;
    }
  }
  s.loop_start = static_cast<std::uint16_t>(loop_start);
  s.loop_length = static_cast<std::uint16_t>(loop_length);
}

// Allocates and fills a sample's data with `bytes` bytes from the stream
// (2 * length of them are kept). On allocation failure the bytes are skipped
// and the slot stays empty.
void read_sample_data(ByteSource& src, Sample& s, std::size_t bytes) {
  std::size_t keep = 2u * s.length;
  if (keep == 0) {
    src.skip(bytes);
    return;
  }
  s.data.reset(new (std::nothrow) std::int8_t[keep]);
  if (!s.data) {
    s.length = 0;
    set_loop(s, 0, 1);
    src.skip(bytes);
    return;
  }
  read_full(src, reinterpret_cast<std::uint8_t*>(s.data.get()), keep);
  if (bytes > keep) src.skip(bytes - keep);
}

void set_name(Song& song, const std::uint8_t* bytes) {
  std::size_t n = 0;
  while (n < song.name_bytes.size() && bytes[n] != 0) {
    std::uint8_t b = bytes[n];
    song.name_bytes[n++] = b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '?';
  }
  while (n > 0 && song.name_bytes[n - 1] == ' ') --n;
  song.name_size = static_cast<std::uint8_t>(n);
}

// A one-shot sample ends by looping its first word forever, so that word must
// be silent (loop start 0 only: with a later loop start the word looped is
// the one ProTracker would loop).
void clear_tail_word(Sample& s) {
  if (s.data && s.loop_length <= 1 && s.loop_start == 0) {
    s.data[0] = 0;
    s.data[1] = 0;
  }
}

// Ultimate Soundtracker files only use 1xy (arpeggio) and 2xy (pitch slide),
// keep every sample short and carry a tempo byte of 0x40 or more where later
// formats have their restart position. When everything fits, the two old
// effects are rewritten into their ProTracker equivalents.
bool looks_like_ultimate_soundtracker(const std::uint8_t* header, const Song& song) {
  if (header[471] < 0x40) return false;
  for (int i = 0; i < 15; ++i) {
    RawSampleHeader h = parse_sample_header(header + 20 + i * kSampleHeaderBytes);
    if (h.finetune != 0) return false;
    if (h.length > 0x1387 || h.loop_start > 9999 || h.loop_length > 0x1387) return false;
  }
  std::size_t cells = static_cast<std::size_t>(song.num_patterns) * kRows * kChannels;
  for (std::size_t i = 0; i < cells; ++i) {
    const std::uint8_t* c = song.patterns.get() + i * kCellBytes;
    int effect = c[2] & 0x0F;
    int param = c[3];
    if (effect == 0 && param != 0) return false;
    if (effect != 0 && effect != 1 && effect != 2) return false;
    if (effect == 1 && param == 0) return false;
    if (effect == 2 && (param & 0x0F) != 0 && (param & 0xF0) != 0) return false;
  }
  return true;
}

void convert_ultimate_soundtracker_effects(Song& song) {
  std::size_t cells = static_cast<std::size_t>(song.num_patterns) * kRows * kChannels;
  for (std::size_t i = 0; i < cells; ++i) {
    std::uint8_t* c = song.patterns.get() + i * kCellBytes;
    int effect = c[2] & 0x0F;
    if (effect == 1) {
      c[2] &= 0xF0;  // arpeggio
    } else if (effect == 2) {
      if ((c[3] & 0xF0) == 0) {
        c[2] = static_cast<std::uint8_t>((c[2] & 0xF0) | 1);  // slide up by y
      } else {
        c[3] = static_cast<std::uint8_t>(c[3] >> 4);  // slide down by x
      }
    }
  }
}

// The number of channels a tag at offset 1080 names: 4 for the four-channel
// ones, 0 for bytes that are no tag (the 15-sample layout has none).
int tag_channels(const std::uint8_t* t) {
  auto is = [t](const char* four) { return std::memcmp(t, four, 4) == 0; };
  auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
  if (is("M.K.") || is("M!K!") || is("FLT4")) return 4;
  if (is("FLT8") || is("OCTA") || is("OKTA") || is("CD81")) return 8;
  if (is("CD61")) return 6;
  if (t[0] >= '1' && t[0] <= '9' && std::memcmp(t + 1, "CHN", 3) == 0) return t[0] - '0';
  if (std::memcmp(t, "TDZ", 3) == 0 && t[3] >= '1' && t[3] <= '9') return t[3] - '0';
  // Two digits and "CH" (FastTracker) or "CN" (TakeTracker).
  if (digit(t[0]) && digit(t[1]) && t[2] == 'C' && (t[3] == 'H' || t[3] == 'N')) {
    int n = (t[0] - '0') * 10 + (t[1] - '0');
    return n > 0 ? n : 0;
  }
  return 0;
}

// Other trackers' formats, known by their magic bytes, from the first `got`
// bytes of the header.
const char* other_format(const std::uint8_t* header, std::size_t got) {
  if (got >= 17 && std::memcmp(header, "Extended Module: ", 17) == 0)
    return "an extended module (XM)";
  if (got >= 4 && std::memcmp(header, "IMPM", 4) == 0) return "an Impulse Tracker module (IT)";
  if (got >= 48 && std::memcmp(header + 44, "SCRM", 4) == 0)
    return "a Scream Tracker 3 module (S3M)";
  return nullptr;
}

// Whether an untagged header reads as a 15-sample module: volumes in range,
// a song length and orders that make sense.
bool plausible_fifteen(const std::uint8_t* header) {
  for (int i = 0; i < 15; ++i)
    if (header[20 + i * kSampleHeaderBytes + 25] > 64) return false;
  const std::size_t song_info = 20 + 15 * kSampleHeaderBytes;
  if (header[song_info] < 1 || header[song_info] > kOrderEntries) return false;
  for (int i = 0; i < kOrderEntries; ++i)
    if (header[song_info + 2 + i] >= 64) return false;
  return true;
}

class MemorySource final : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t read(void* dst, std::size_t n) override {
    std::size_t got = std::min(n, size_ - pos_);
    if (got) std::memcpy(dst, data_ + pos_, got);
    pos_ += got;
    return got;
  }
  void skip(std::size_t n) override { pos_ += std::min(n, size_ - pos_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

const std::uint8_t* Song::cell(int pattern, int row, int channel) const {
  if (pattern < 0 || pattern >= num_patterns || row < 0 || row >= kRows || channel < 0 ||
      channel >= kChannels) {
    return kEmptyCell;
  }
  return patterns.get() + static_cast<std::size_t>(pattern) * kPatternBytes +
         static_cast<std::size_t>(row) * kChannels * kCellBytes +
         static_cast<std::size_t>(channel) * kCellBytes;
}

std::unique_ptr<Song> load_song(ByteSource& src, LoadReport& report) {
  std::uint8_t header[kHeader31];
  const std::size_t got = src.read(header, sizeof header);
  if (got < sizeof header) std::memset(header + got, 0, sizeof header - got);
  report.has_tag = got >= kHeader31;
  if (report.has_tag) std::memcpy(report.tag.data(), header + kTagOffset, 4);
  report.channels = report.has_tag ? tag_channels(header + kTagOffset) : 0;
  if (got == 0) {
    report.status = LoadStatus::kEmpty;
    return nullptr;
  }
  if (got < kHeader15) {
    report.status = LoadStatus::kTooShort;
    return nullptr;
  }
  if ((report.format = other_format(header, got)) != nullptr) {
    report.status = LoadStatus::kOtherFormat;
    return nullptr;
  }
  if (report.channels != 0 && report.channels != kChannels) {
    report.status = LoadStatus::kOtherChannels;
    return nullptr;
  }

  std::unique_ptr<Song> song(new (std::nothrow) Song);
  if (!song) {
    report.status = LoadStatus::kOutOfMemory;
    return nullptr;
  }
  set_name(*song, header);
  const bool pro = report.channels == kChannels;
  song->layout = pro ? Layout::kProTracker : Layout::kSoundTracker;
  song->speed_only = !pro;
  const int num_samples = pro ? 31 : 15;
  const std::size_t header_bytes = pro ? kHeader31 : kHeader15;
  const std::size_t song_info = 20 + num_samples * kSampleHeaderBytes;

  int length = header[song_info];
  song->length = static_cast<std::uint8_t>(std::clamp(length, 1, kOrderEntries));
  int highest = -1;
  for (int i = 0; i < kOrderEntries; ++i) {
    std::uint8_t p = header[song_info + 2 + i];
    song->orders[i] = p;
    // Pattern numbers of 128 and above cannot be stored; they play as empty
    // patterns and do not count towards the stored ones.
    if (p < kMaxPatterns) highest = std::max(highest, static_cast<int>(p));
  }
  song->num_patterns = highest + 1;

  // Patterns: one block. For the 15-sample layout the header buffer already
  // holds the first bytes of pattern 0.
  std::size_t pattern_bytes = static_cast<std::size_t>(song->num_patterns) * kPatternBytes;
  song->patterns.reset(new (std::nothrow) std::uint8_t[pattern_bytes]);
  if (!song->patterns) {
    report.status = LoadStatus::kOutOfMemory;
    return nullptr;
  }
  report.needed = header_bytes + pattern_bytes;
  std::size_t have = std::min(pattern_bytes, sizeof header - header_bytes);
  std::memcpy(song->patterns.get(), header + header_bytes, have);
  read_full(src, song->patterns.get() + have, pattern_bytes - have);

  bool ust = !pro && looks_like_ultimate_soundtracker(header, *song);
  if (ust) convert_ultimate_soundtracker_effects(*song);

  for (int i = 0; i < num_samples; ++i) {
    RawSampleHeader h = parse_sample_header(header + 20 + i * kSampleHeaderBytes);
    Sample& s = song->samples[i];
    s.finetune = h.finetune & 0x0F;
    s.volume = std::min<std::uint8_t>(h.volume, 64);
    std::size_t stored = 2u * h.length;
    report.needed += stored;
    if (pro) {
      s.length = h.length;
      set_loop(s, h.loop_start, h.loop_length);
      read_sample_data(src, s, stored);
    } else {
      // Soundtracker: the loop start counts bytes, and a looped sample only
      // ever plays its loop, so only the loop is kept and it starts at 0.
      // The tempo byte is not used: every song starts at 125 BPM (libxmp
      // takes it as the BPM of Ultimate Soundtracker files).
      std::size_t first = std::min<std::size_t>(h.loop_start, stored);
      std::size_t keep = stored - first;
      if (h.loop_length > 1) keep = std::min<std::size_t>(keep, 2u * h.loop_length);
      src.skip(first);
      s.length = static_cast<std::uint16_t>(keep / 2);
      set_loop(s, 0, h.loop_length > 1 ? s.length : 1);
      read_sample_data(src, s, stored - first);
    }
    clear_tail_word(s);
  }
  report.status = LoadStatus::kLoaded;
  report.layout = song->layout;
  report.plausible = pro || plausible_fifteen(header);
  return song;
}

std::unique_ptr<Song> load_song(std::span<const std::uint8_t> bytes, LoadReport& report) {
  MemorySource src(bytes.data(), bytes.size());
  report = LoadReport{};
  report.size = bytes.size();
  return load_song(src, report);
}

std::unique_ptr<Song> load_song(std::span<const std::uint8_t> bytes) {
  LoadReport report;
  return load_song(bytes, report);
}

std::unique_ptr<Song> parse_song(const std::uint8_t* data, std::size_t size) {
  return load_song(std::span<const std::uint8_t>(data, data ? size : 0));
}

}  // namespace kit
