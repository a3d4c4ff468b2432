// tuneview: renders a module with the kit once through (until the song comes
// back to its first position) and reports what it measures: loudness, peak,
// clipping, where the energy sits, the stereo balance and what the PC
// speaker's levels lose. With --png it draws the whole tune as a spectrogram
// over its 100 ms loudness curve, with a mark at every new order.
//
//   tuneview MODULE [--png OUT.png] [--max-seconds S]
//   tuneview --report MODULE...
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "kit/module.h"
#include "kit/player.h"
#include "platform/files/output_file.h"
#include "platform/png/png_writer.h"
#include "version.h"

namespace {

// Frames per second of everything render() returns. It turns frames into seconds and FFT bins into
// hertz, and nothing here passes it to the player, so it has to match the rate the kit renders at.
// Half of it, 12175 Hz, tops the band tables and the picture.
constexpr int kRate = 24350;

// Marks count frames, not bytes: in a stereo render, frame m begins at out[2 * m], while in mono
// the two indexes agree.
struct Render {
  std::vector<std::uint8_t> out;   // interleaved when stereo
  std::vector<std::size_t> marks;  // frame where each order starts
};

// Plays from the start until the position wraps back (or max_seconds).
Render render(const kit::Song& song, kit::OutputKind kind, double max_seconds) {
  auto player = std::make_unique<kit::Player>();
  kit::OutputFormat f;
  f.kind = kind;
  player->configure(f);
  player->start(const_cast<kit::Song*>(&song));
  Render r;
  // The position is read once per block, so a mark is exact to 64 frames, about 2.6 ms.
  const std::size_t block = 64;
  const int ch = f.channels();
  int last = -1;
  std::size_t frames = 0;
  // Sized for two channels; a mono render fills and copies only the first half.
  std::vector<std::uint8_t> buf(block * 2);
  while (frames < max_seconds * kRate) {
    player->render(buf.data(), block);
    int pos = player->replayer().played_position();
    // A lower position means the song wrapped or jumped back. The block just rendered is dropped,
    // as it already holds sound from the new pass. A song that stays on one position never gets
    // here and runs until max_seconds.
    if (pos < last) break;
    // `frames` has not been advanced yet, so the mark is the start of the block in which the new
    // position was first seen. As last starts at -1, position 0 gets a mark too.
    if (pos != last) r.marks.push_back(frames);
    last = pos;
    r.out.insert(r.out.end(), buf.begin(), buf.begin() + block * ch);
    frames += block;
  }
  return r;
}

// In-place forward transform without scaling. The length must be a power of two, because both the
// reordering and the doubling passes halve it down to 1.
void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  // Puts the input in bit-reversed order. j is i with its bits mirrored, kept up by carrying from
  // the top bit down: for n = 8, i = 1 gives j = 4 and i = 3 gives j = 6. Swapping only when i < j
  // keeps a pair from being swapped back.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Each pass joins neighbouring transforms of len / 2 into ones of len. u steps through the roots
  // of unity by repeated multiplication, so it must restart at 1 for every group.
  for (std::size_t len = 2; len <= n; len <<= 1) {
    std::complex<double> w = std::polar(1.0, -2 * M_PI / len);
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> u = 1;
      for (std::size_t k = 0; k < len / 2; ++k, u *= w) {
        auto x = a[i + k], y = a[i + k + len / 2] * u;
        a[i + k] = x + y;
        a[i + k + len / 2] = x - y;
      }
    }
  }
}

// A power of two, as fft() needs. At kRate it makes bins of about 11.9 Hz from 84 ms of sound.
constexpr std::size_t kFft = 2048;

// Power spectrum of kFft samples from `at` (Hann window), mono 8-bit input.
std::vector<double> spectrum(const std::vector<std::uint8_t>& s, std::size_t at) {
  std::vector<std::complex<double>> a(kFft);
  for (std::size_t i = 0; i < kFft; ++i) {
    // 128 is silence in unsigned 8-bit output. Positions past the end read as silence, so a window
    // may start close to the end of the tune.
    double x = at + i < s.size() ? s[at + i] - 128.0 : 0.0;
    a[i] = x * (0.5 - 0.5 * std::cos(2 * M_PI * i / kFft));
  }
  fft(a);
  // The input is real, so the upper half of the transform mirrors the lower and is left out.
  // norm() is the squared magnitude, hence power, not amplitude.
  std::vector<double> p(kFft / 2);
  for (std::size_t i = 0; i < kFft / 2; ++i) p[i] = std::norm(a[i]);
  return p;
}

// Decibels against an amplitude of 128, so a full-scale square wave is near 0 and a full-scale
// sine near -3. The floor keeps the logarithm finite: pure silence comes out at about -222.
double db(double rms) {
  return 20 * std::log10(std::max(rms, 1e-9) / 128.0);
}

// from and to are frames, stride the channel count and offset the channel. With stride 2 and
// offset 1, frames 10 to 12 read bytes 21 and 23. A range that is empty or past the end gives 0,
// which db() turns into its floor.
double rms_of(const std::vector<std::uint8_t>& s, std::size_t from, std::size_t to, int stride = 1,
              int offset = 0) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = from * stride + offset; i < to * stride && i < s.size(); i += stride, ++n)
    sum += (s[i] - 128.0) * (s[i] - 128.0);
  return n ? std::sqrt(sum / n) : 0;
}

// The picture is indexed: 64 levels of a dark-blue to yellow-white ramp, then
// the loudness colour, the grid grey and white.
constexpr int kLevels = 64;
// Palette indexes that follow the ramp directly; palette() must append its last three colours in
// this same order.
constexpr std::uint8_t kLoud = kLevels, kGrid = kLevels + 1, kWhite = kLevels + 2;

std::vector<platform::png::Colour> palette() {
  std::vector<platform::png::Colour> p;
  for (int i = 0; i < kLevels; ++i) {
    // v runs from 0 to 1. Level 0 comes out black, blue peaks around the middle, and level 63 has
    // full red, strong green and no blue. The clamps keep the products within a byte before the
    // casts.
    double v = static_cast<double>(i) / (kLevels - 1);
    p.push_back(
        {static_cast<std::uint8_t>(255 * std::clamp(v * 1.6 - 0.3, 0.0, 1.0)),
         static_cast<std::uint8_t>(255 * std::clamp(v * 1.4 - 0.5, 0.0, 1.0)),
         static_cast<std::uint8_t>(255 * std::clamp(v < 0.5 ? v * 1.6 : 1.6 - v * 1.6, 0.0, 1.0))});
  }
  p.push_back({90, 200, 120});
  p.push_back({110, 110, 110});
  p.push_back({255, 255, 255});
  return p;
}

using platform::files::printable;

// Whole or not at all, through a link or into a device as given; "" or the
// reason it could not be written.
std::string write_png(const std::string& name, int w, int h,
                      const std::vector<std::uint8_t>& pixels) {
  // The file counts as written only after commit(); each failure returns before or through it,
  // with the reason as text.
  platform::files::OutputFile out;
  if (!out.open(name)) return out.error();
  auto rows = [&](int y) { return &pixels[static_cast<std::size_t>(y) * w]; };
  int error = platform::png::write_indexed(w, h, palette(), rows,
                                           [&](const std::uint8_t* bytes, std::size_t size) {
                                             if (out.write(bytes, size)) return true;
                                             // Supplies an error code for a failed write. The
                                             // file's own message, when it has one, takes
                                             // precedence over this code below.
                                             errno = EIO;
                                             return false;
                                           });
  if (error != 0 && out.error().empty())
    return "cannot write " + printable(name) + ": " + std::strerror(error);
  if (error != 0 || !out.commit()) return out.error();
  return "";
}

void draw(const std::string& name, const Render& mono) {
  const auto& s = mono.out;
  // Integer division gives 6087 frames, a hair under a quarter second. Audio left over after the
  // last whole column is not drawn.
  const std::size_t hop = kRate / 4;  // a column every 0.25 s
  const int w = static_cast<int>(s.size() / hop);
  // From the top: 240 rows of spectrogram, 4 rows for the order marks and 60 rows of loudness, 304
  // in all.
  const int spec_h = 240, loud_h = 60, h = spec_h + loud_h + 4;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h, 0);
  auto at = [&](int x, int y) -> std::uint8_t& { return px[static_cast<std::size_t>(y) * w + x]; };
  // Rows are spaced evenly in log frequency from 40 Hz to half the output rate, so an octave has
  // the same height everywhere.
  const double lo = std::log(40.0), hi = std::log(12175.0);
  for (int x = 0; x < w; ++x) {
    // The window covers 2048 of the column's 6087 frames, so a short sound in the rest of the
    // column leaves no trace in the spectrogram.
    auto p = spectrum(s, x * hop);
    for (int y = 0; y < spec_h; ++y) {
      // Each pixel row covers a band of log frequency; take its strongest bin.
      double f0 = std::exp(lo + (hi - lo) * (spec_h - 1 - y) / spec_h);
      // Row 0 is the top and the highest band, so y counts down in frequency; a row's upper edge
      // is the lower edge of the row above it.
      double f1 = std::exp(lo + (hi - lo) * (spec_h - y) / spec_h);
      std::size_t b0 = static_cast<std::size_t>(f0 * kFft / kRate);
      // Low rows are narrower than a bin, so each must read at least one. The bottom row spans 40
      // to 41 Hz, and both edges fall in bin 3; without the minimum it would read nothing and stay
      // dark.
      std::size_t b1 = std::max(b0 + 1, static_cast<std::size_t>(f1 * kFft / kRate));
      double m = 0;
      for (std::size_t b = b0; b < b1 && b < p.size(); ++b) m = std::max(m, p[b]);
      // A full-scale 8-bit sine comes to about 96 dB here.
      double v = std::clamp((10 * std::log10(m + 1e-9) - 35) / 60, 0.0, 1.0);
      // 35 dB or less is level 0 and 95 dB or more is level 63; 80 dB gives v = 0.75 and level 47.
      at(x, y) = static_cast<std::uint8_t>(std::lround(v * (kLevels - 1)));
    }
    // Loudness: the 100 ms RMS at the column, -40..0 dBFS.
    double r = db(rms_of(s, x * hop, x * hop + kRate / 10));
    // -20 dBFS fills half the strip, 30 rows. Silence is far below -40 and clamps to no bar.
    int bar = static_cast<int>(std::clamp((r + 40) / 40, 0.0, 1.0) * loud_h);
    for (int y = 0; y < bar; ++y) at(x, h - 1 - y) = kLoud;
  }
  // Faint lines at 100 Hz, 1 kHz and 10 kHz.
  for (double f : {100.0, 1000.0, 10000.0}) {
    // The inverse of the row mapping above: 1 kHz lands on row 104 and 100 Hz on row 201. Drawing
    // every other pixel lets the spectrogram show through.
    int y = spec_h - 1 - static_cast<int>((std::log(f) - lo) / (hi - lo) * spec_h);
    for (int x = 0; x < w; x += 2) at(x, y) = kGrid;
  }
  // A mark where each order starts.
  for (std::size_t m : mono.marks) {
    // An order that starts in the left-over tail has a column at or beyond w, which the loop's x <
    // w test rejects.
    int x = static_cast<int>(m / hop);
    for (int y = spec_h; y < spec_h + 4 && x < w; ++y) at(x, y) = kWhite;
  }
  if (std::string error = write_png(name, w, h, px); !error.empty()) {
    std::fprintf(stderr, "tuneview: %s\n", error.c_str());
    std::exit(1);
  }
}

// --report: figures to judge a four-channel module by, without ears.
struct Layout {
  // The defaults fit 31 samples: a 20-byte title and 31 headers of 30 bytes put the order count at
  // 950. Its table of 128 bytes starts at 952, and a 4-byte tag ends at 1084, where the patterns
  // begin.
  int samples = 31, patterns = 0;
  std::size_t orders_at = 950;  // the order count; the table follows after one byte
  std::size_t pattern_at = 1084, sample_at = 0;
};

// Where things are in a four-channel module: 31 samples and a tag, or the
// old 15 samples without one (as the kit has read it).
bool layout_of(const std::vector<std::uint8_t>& b, bool old, Layout& l) {
  // With 15 headers the order count is at 20 + 15 * 30 = 470, and with no tag the patterns follow
  // the table at 600.
  if (old) l = Layout{15, 0, 470, 600, 0};
  // This also covers the order count and the whole table, which lie before the patterns, so the
  // reads below need no checks of their own.
  if (b.size() < l.pattern_at) return false;
  // The highest pattern in the whole table, as most trackers count; some old
  // files hold only the patterns their used orders name.
  for (int used : {128, static_cast<int>(b[l.orders_at])}) {
    // Starts again for each try. If an unused table entry names pattern 40 in a file holding ten,
    // the first try needs 41 patterns and runs past the end; the second looks only at the orders
    // in use.
    l.patterns = 0;
    for (int i = 0; i < used && i < 128; ++i)
      l.patterns = std::max(l.patterns, b[l.orders_at + 2 + i] + 1);
    // Sample data follows the last pattern directly, so a wrong pattern count would shift every
    // sample. A pattern is 64 rows of 4 cells of 4 bytes, 1024 in all.
    l.sample_at = l.pattern_at + 1024 * static_cast<std::size_t>(l.patterns);
    if (l.sample_at <= b.size()) return true;
  }
  return false;
}

// The module with only channel `keep` sounding: the other channels keep the
// effects that steer the song (speed, jumps, breaks, loops, delays).
std::vector<std::uint8_t> solo(std::vector<std::uint8_t> b, const Layout& l, int keep) {
  // b is a copy, so the caller's bytes stay whole for the next channel. Headers, orders and sample
  // data are left as they are.
  for (int p = 0; p < l.patterns; ++p)
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < 4; ++c) {
        if (c == keep) continue;
        std::uint8_t* cell = &b[l.pattern_at + p * 1024 + r * 16 + c * 4];
        int fx = cell[2] & 15, x = cell[3] >> 4;
        // Jump, break, speed or tempo, pattern loop (E6x) and pattern delay (EEx). Losing one
        // would change the timing, and the solo render would no longer line up with the full mix's
        // marks.
        bool steers = fx == 0xB || fx == 0xD || fx == 0xF || (fx == 0xE && (x == 6 || x == 0xE));
        cell[0] = cell[1] = 0;
        // The upper half of this byte is the low digit of the sample number, so only the effect
        // digit is kept. The parameter byte survives only beside a steering effect.
        cell[2] = steers ? static_cast<std::uint8_t>(fx) : 0;
        if (!steers) cell[3] = 0;
      }
  return b;
}

// Magnitude spectrum of 1024 values read cyclically from `at` within [from, from + len).
std::vector<double> magnitudes(const std::vector<std::uint8_t>& b, std::size_t from,
                               std::size_t len, std::size_t at) {
  const std::size_t m = 1024;
  std::vector<std::complex<double>> a(m);
  for (std::size_t i = 0; i < m; ++i) {
    // Wraps within the range, so a loop shorter than 1024 bytes repeats as it would when played.
    // With from = 100, len = 64 and at = 132, value 32 comes from byte 100 again. len must not be
    // 0, and at must not be below from.
    std::size_t k = from + (at - from + i) % len;
    // Sample data in a module is signed, unlike the rendered output, so there is no 128 to
    // subtract.
    double x = static_cast<std::int8_t>(b[k]);
    a[i] = x * (0.5 - 0.5 * std::cos(2 * M_PI * i / m));
  }
  fft(a);
  std::vector<double> out(m / 2);
  for (std::size_t i = 0; i < m / 2; ++i) out[i] = std::abs(a[i]);
  return out;
}

// 1 - cosine similarity of two magnitude spectra: 0 the same colour, 1 nothing shared.
double change(const std::vector<double>& a, const std::vector<double>& b) {
  // Dividing by both lengths cancels loudness: the same spectrum at half the level still gives 0.
  // If either one is silent there is no angle to measure, and the result is 0 as well.
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    ab += a[i] * b[i], aa += a[i] * a[i], bb += b[i] * b[i];
  return aa > 0 && bb > 0 ? 1 - ab / std::sqrt(aa * bb) : 0;
}

int report(const char* name, const std::vector<std::uint8_t>& bytes, double max_seconds) {
  auto song = kit::parse_song(bytes.data(), bytes.size());
  if (!song) {
    std::fprintf(stderr, "%s: the kit does not load it as a four-channel module\n",
                 printable(name).c_str());
    return 1;
  }
  Layout l;
  // The kit's own reading decides between the 15 and 31 sample layouts, so the offsets used here
  // agree with what is being played.
  if (!layout_of(bytes, song->layout == kit::Layout::kSoundTracker, l)) {
    std::fprintf(stderr, "%s: its patterns run past its end; no report\n", printable(name).c_str());
    return 1;
  }
  Render mono = render(*song, kit::OutputKind::kMono, max_seconds);
  Render stereo = render(*song, kit::OutputKind::kStereo, max_seconds);
  const std::size_t n = mono.out.size();
  std::printf("%s: %.1f s, %zu order positions\n", name, static_cast<double>(n) / kRate,
              mono.marks.size());

  // Each channel alone, then its share of the four channels' power per position.
  std::vector<std::vector<std::uint8_t>> alone;
  // Channels are rendered one by one through the same player path as the mix. One that fails to
  // load gets an empty buffer, which measures as silence.
  for (int c = 0; c < 4; ++c) {
    auto b = solo(bytes, l, c);
    auto sc = kit::parse_song(b.data(), b.size());
    alone.push_back(sc ? render(*sc, kit::OutputKind::kMono, max_seconds).out
                       : std::vector<std::uint8_t>{});
  }
  std::printf("  position  dB RMS   ch1   ch2   ch3   ch4  (share of power, %%)\n");
  for (std::size_t i = 0; i < mono.marks.size(); ++i) {
    // A position lasts until the next mark, the last one until the end of the render. The full
    // mix's marks also cut the solo renders, since those keep the song's timing.
    std::size_t a = mono.marks[i], e = i + 1 < mono.marks.size() ? mono.marks[i + 1] : n;
    double pw[4], sum = 0;
    for (int c = 0; c < 4; ++c) {
      double r = rms_of(alone[c], a, e);
      // Shares are of power, the square of RMS: two channels at 3 and 4 with the others silent get
      // 36% and 64%.
      pw[c] = r * r;
      sum += pw[c];
    }
    std::printf("  %8zu  %6.1f", i, db(rms_of(mono.out, a, e)));
    for (double x : pw) std::printf(" %5.1f", sum > 0 ? 100 * x / sum : 0.0);
    std::printf("\n");
  }

  // Bands on each hard-panned side (channels 1 and 4 left, 2 and 3 right).
  const double edges[] = {0, 250, 2000, 12175};
  double side[2][3] = {};
  const std::size_t sf = stereo.out.size() / 2;
  for (int k = 0; k < 2; ++k) {
    std::vector<std::uint8_t> one(sf);
    for (std::size_t i = 0; i < sf; ++i) one[i] = stereo.out[2 * i + k];
    // Windows do not overlap, and a tail shorter than one window is left out.
    for (std::size_t at = 0; at + kFft <= sf; at += kFft) {
      auto p = spectrum(one, at);
      // Bin 0 is the constant offset, not sound, and would otherwise count as bass.
      for (std::size_t bin = 1; bin < p.size(); ++bin) {
        double f = static_cast<double>(bin) * kRate / kFft;
        for (int j = 0; j < 3; ++j)
          if (f >= edges[j] && f < edges[j + 1]) side[k][j] += p[bin];
      }
    }
  }
  // Takes power, hence 10 and not 20; the floor keeps an empty band finite.
  auto level = [](double e) { return 10 * std::log10(std::max(e, 1e-9)); };
  std::printf("  bands (dB, relative)  <250 Hz  250-2k  >2 kHz\n");
  // The 100 only shifts the scale of these two rows; the figures compare bands and sides and are
  // not dBFS.
  std::printf("    left  (ch1+ch4)    %7.1f %7.1f %7.1f\n", level(side[0][0]) - 100,
              level(side[0][1]) - 100, level(side[0][2]) - 100);
  std::printf("    right (ch2+ch3)    %7.1f %7.1f %7.1f\n", level(side[1][0]) - 100,
              level(side[1][1]) - 100, level(side[1][2]) - 100);
  // The shift would cancel here, so it is left out. A difference of 3 dB is about twice the power
  // on the left.
  std::printf("    left - right       %7.1f %7.1f %7.1f\n", level(side[0][0]) - level(side[1][0]),
              level(side[0][1]) - level(side[1][1]), level(side[0][2]) - level(side[1][2]));

  // Samples: loop length, and how far the sound moves (spectral change).
  std::printf("  samples (change = 1 - cosine similarity of 1024-point magnitude spectra)\n");
  std::size_t at = l.sample_at;
  for (int i = 0; i < l.samples; ++i) {
    const std::uint8_t* h = &bytes[20 + 30 * i];
    // Lengths and offsets are big-endian counts of 16-bit words: bytes 01 00 mean 256 words, or
    // 512 bytes.
    std::size_t len = 2u * (h[22] << 8 | h[23]), ls = 2u * (h[26] << 8 | h[27]);
    std::size_t ll = 2u * (h[28] << 8 | h[29]);
    std::size_t from = at;
    // Advances before any skip, because each later sample's place depends on the lengths of all
    // those before it.
    at += len;
    // A length of one word or less counts as an empty slot, and data that runs past the end of the
    // file is not measured.
    if (len <= 2 || from + len > bytes.size()) continue;
    // The field is 22 bytes and need not end in a zero, so it is copied by length and cut at the
    // first zero if there is one.
    std::string sname(reinterpret_cast<const char*>(h), 22);
    sname = sname.substr(0, sname.find('\0'));
    for (char& ch : sname)
      if (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) > 126) ch = '?';
    // A loop length of one word is how the format writes "no loop". The loop must also fit inside
    // the sample, or the cyclic reads would leave it.
    bool looped = ll > 2 && ls + ll <= len;
    auto head = magnitudes(bytes, from, len, from);
    if (looped) {
      auto l0 = magnitudes(bytes, from + ls, ll, from + ls);
      // Starts half a loop later but wraps inside the same loop, so a steady tone gives about 0
      // and a sound that evolves through its loop gives more.
      auto l1 = magnitudes(bytes, from + ls, ll, from + ls + ll / 2);
      std::printf(
          "    %2d %-22s %6zu bytes  loop %6zu bytes %5.3f s  head->loop %.3f  "
          "loop halves %.3f\n",
          i + 1, sname.c_str(), len, ll, ll / 16574.3, change(head, l0), change(l0, l1));
    } else {
      auto mid = magnitudes(bytes, from, len, from + len / 2);
      std::printf("    %2d %-22s %6zu bytes  one-shot             head->middle %.3f\n", i + 1,
                  sname.c_str(), len, change(head, mid));
    }
  }

  // Effects and volumes written in the patterns the song plays.
  std::vector<bool> played(l.patterns);
  // Each entry is below l.patterns, since both of layout_of()'s tries take in the orders in use.
  for (int i = 0; i < bytes[l.orders_at] && i < 128; ++i) played[bytes[l.orders_at + 2 + i]] = true;
  std::vector<int> effects, volumes;
  for (int p = 0; p < l.patterns; ++p) {
    if (!played[p]) continue;
    // 64 rows of 4 channels, read as one run of 256 cells.
    for (int k = 0; k < 256; ++k) {
      const std::uint8_t* cell = &bytes[l.pattern_at + p * 1024 + k * 4];
      int fx = cell[2] & 15, param = cell[3];
      // The sample number is split over two bytes: 10 in the first and 2C in the third give sample
      // 12 hex, 18, with effect C.
      int sample = (cell[0] & 0xF0) | cell[2] >> 4;
      if (fx == 0xC)
        volumes.push_back(std::min(param, 64));
      else if (fx || param)
        effects.push_back(fx << 8 | param);
      // Naming a sample without a C effect sets the volume in its header, so that level counts as
      // used. Header 1 is at offset 20, and volume is byte 25 of it.
      if (sample >= 1 && sample <= l.samples && fx != 0xC)
        volumes.push_back(std::min<int>(bytes[20 + 30 * (sample - 1) + 25], 64));
    }
  }
  // unique() only drops neighbouring duplicates, so the sort has to come first; it also puts the
  // printed lists in order.
  for (auto* v : {&effects, &volumes}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  std::printf("  effect settings %zu:", effects.size());
  // The count printed before the list is the full one; only the listing stops at 48. A setting of
  // 0xF06 prints as F06.
  for (std::size_t i = 0; i < effects.size() && i < 48; ++i)
    std::printf(" %X%02X", effects[i] >> 8, effects[i] & 255);
  std::printf("%s\n  volume levels %zu:", effects.size() > 48 ? " ..." : "", volumes.size());
  for (int v : volumes) std::printf(" %02X", v);
  std::printf("\n");
  return 0;
}

}  // namespace

// Exits with 0 on success, 1 when a file cannot be read, loaded, measured or written, and 2 for
// wrong usage.
int main(int argc, char** argv) {
  std::string png;
  // Ten minutes at most per render, so a song that never returns to an earlier position still
  // ends. Reports use this limit as it stands.
  double max_seconds = 600;
  constexpr char kUsage[] =
      "usage: tuneview MODULE [--png OUT.png] [--max-seconds S]\n"
      "       tuneview --report MODULE...\n";
  // Help and version are looked for in every argument before anything is opened, so they win
  // wherever they appear.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::printf(
          "%sRenders a module with the kit (Sound Blaster, mono) once through its order\n"
          "list and prints its length and loudness; --png draws its spectrogram and\n"
          "loudness curve. --report prints, per module, each channel's share of the\n"
          "power and the loudness per order position, the bands on each hard-panned\n"
          "side, each sample's loop and spectral change, and the effects and volumes.\n"
          "  -h, --help     show this text and exit\n"
          "  --version      show the version and exit\n",
          kUsage);
      return 0;
    }
    if (arg == "--version") {
      std::printf("tuneview %s\n", kVersion);
      return 0;
    }
  }
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (std::string(argv[1]) == "--report") {
    if (argc < 3) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    int status = 0;
    for (int i = 2; i < argc; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "%s: cannot be read: %s\n", printable(argv[i]).c_str(),
                     std::strerror(errno));
        status = 1;
        continue;
      }
      std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
      // A module that fails does not stop the rest; one failure is enough to make the exit status
      // 1.
      status |= report(argv[i], bytes, max_seconds);
    }
    return status;
  }
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    // An option given last, without its value, fails this test and is reported as unknown.
    if (a == "--png" && i + 1 < argc) {
      png = argv[++i];
    } else if (a == "--max-seconds" && i + 1 < argc) {
      max_seconds = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "tuneview: unknown argument '%s'\n", printable(a).c_str());
      return 2;
    }
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot be read: %s\n", printable(argv[1]).c_str(),
                 std::strerror(errno));
    return 1;
  }
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  auto song = kit::parse_song(bytes.data(), bytes.size());
  if (!song) return 1;

  // Every call starts a new player from the beginning, so the three renders can be compared frame
  // by frame.
  Render mono = render(*song, kit::OutputKind::kMono, max_seconds);
  Render stereo = render(*song, kit::OutputKind::kStereo, max_seconds);
  Render speaker = render(*song, kit::OutputKind::kSpeaker, max_seconds);
  const auto& s = mono.out;
  const std::size_t n = s.size();
  int peak = 0;
  std::size_t clipped = 0;
  for (auto v : s) {
    // Can reach 128 only on the negative side, at byte 0; byte 255 is 127 above the middle.
    peak = std::max(peak, std::abs(v - 128));
    // Counts samples at either end of the range, including those that only just reach it.
    clipped += v == 0 || v == 255;
  }
  double loudest = 0;
  // A 30-second window moved one second at a time. A tune shorter than that never enters the loop,
  // and the printed figure is db()'s floor.
  for (std::size_t at = 0; at + 30 * kRate <= n; at += kRate)
    loudest = std::max(loudest, rms_of(s, at, at + 30 * kRate));
  // Starting points for a minimum and a maximum: db() does not exceed 0 for 8-bit output, so the
  // first order replaces quiet_db unless it is at full scale.
  double quiet_db = 0, loud_db = -100;  // per 4-bar stretch, by order
  for (std::size_t i = 0; i < mono.marks.size(); ++i) {
    std::size_t e = i + 1 < mono.marks.size() ? mono.marks[i + 1] : n;
    double d = db(rms_of(s, mono.marks[i], e));
    quiet_db = std::min(quiet_db, d);
    loud_db = std::max(loud_db, d);
  }
  // Where the energy sits.
  const double edges[] = {0, 120, 500, 2000, 6000, 10000, 12175};
  double band[6] = {}, total = 0;
  for (std::size_t at = 0; at + kFft <= n; at += kFft) {
    auto p = spectrum(s, at);
    for (std::size_t b = 1; b < p.size(); ++b) {
      double f = static_cast<double>(b) * kRate / kFft;
      for (int k = 0; k < 6; ++k)
        if (f >= edges[k] && f < edges[k + 1]) band[k] += p[b];
      // The bands cover bins 1 to 1023 without gaps or overlap, so the printed shares add up to
      // 100% apart from rounding.
      total += p[b];
    }
  }
  double noise = 0, sig = 0;
  for (std::size_t i = 0; i < n && i < speaker.out.size(); ++i) {
    // The mono output is taken as the signal and the speaker's departure from it, sample by
    // sample, as the noise. A difference in level therefore counts as noise too.
    double a = s[i] - 128.0, b = speaker.out[i] - 128.0;
    sig += a * a;
    noise += (a - b) * (a - b);
  }
  int speaker_peak = 0;
  for (auto v : speaker.out) speaker_peak = std::max(speaker_peak, std::abs(v - 128));
  int stereo_peak = 0;
  std::size_t stereo_clipped = 0;
  for (auto v : stereo.out) {
    stereo_peak = std::max(stereo_peak, std::abs(v - 128));
    stereo_clipped += v == 0 || v == 255;
  }
  // Frames, not bytes: rms_of() below multiplies by its stride of 2 and picks left with offset 0
  // and right with offset 1.
  std::size_t sf = stereo.out.size() / 2;
  std::printf("%s: %.1f s, %zu orders\n", argv[1], static_cast<double>(n) / kRate,
              mono.marks.size());
  std::printf("  sb mono  rms %.1f dBFS, loudest 30 s %.1f dBFS, peak %d/128, clipped %zu\n",
              db(rms_of(s, 0, n)), db(loudest), peak, clipped);
  std::printf("  orders   quietest %.1f dBFS, loudest %.1f dBFS\n", quiet_db, loud_db);
  std::printf("  sbpro    left %.1f dBFS, right %.1f dBFS, peak %d/128, clipped %zu\n",
              db(rms_of(stereo.out, 0, sf, 2, 0)), db(rms_of(stereo.out, 0, sf, 2, 1)), stereo_peak,
              stereo_clipped);
  std::printf("  speaker  peak %d/128, SNR against sb mono %.1f dB\n", speaker_peak,
              10 * std::log10(sig / std::max(noise, 1e-9)));
  std::printf(
      "  bands    <120 %.0f%%  120-500 %.0f%%  0.5-2k %.0f%%  2-6k %.0f%%  6-10k %.1f%%  10k+ "
      "%.1f%%\n",
      100 * band[0] / total, 100 * band[1] / total, 100 * band[2] / total, 100 * band[3] / total,
      100 * band[4] / total, 100 * band[5] / total);
  std::printf("  by order (dBFS):");
  for (std::size_t i = 0; i < mono.marks.size(); ++i) {
    std::size_t e = i + 1 < mono.marks.size() ? mono.marks[i + 1] : n;
    std::printf(" %.1f", db(rms_of(s, mono.marks[i], e)));
  }
  std::printf("\n");
  // Comes last, so the figures are already printed if the picture fails; draw() then ends the
  // program with status 1.
  if (!png.empty()) draw(png, mono);
  return 0;
}
