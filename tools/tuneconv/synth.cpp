// The instrument synthesiser: every sound is computed from its recipe, the
// same bytes on every machine (own noise generator, no library randomness).
//
// Pitched sounds are additive: each harmonic is a sine at an exact multiple
// of the voice's frequency, so nothing above the band limit exists to fold
// back, and filters are applied as gains per harmonic. A looped sound holds
// a whole number of cycles of every voice in its loop, so the loop seam is
// continuous in value and slope and the pitch is exact.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "tools/tuneconv/soundfont.h"
#include "tools/tuneconv/tuneconv.h"

namespace tuneconv {

namespace {

constexpr double kPi = std::numbers::pi;
// The rate at which a sample plays on C-3 (PAL clock / period 214): a pitched
// sample's root is the pitch it sounds on C-3.
constexpr double kRootRate = 3546895.0 / 214.0;
// Content kept under this at the highest playback rate (mixer Nyquist 12,175 Hz).
constexpr double kBandLimit = 10500.0;
constexpr std::size_t kMaxBytes = 131070;

class Keys {
 public:
  explicit Keys(const Recipe& r) : r_(r) {}
  bool has(const std::string& k) const {
    used_.push_back(k);
    return r_.keys.count(k) != 0;
  }
  std::string text(const std::string& k, const std::string& fallback) const {
    used_.push_back(k);
    auto it = r_.keys.find(k);
    return it == r_.keys.end() ? fallback : it->second;
  }
  double num(const std::string& k, double fallback, double lo, double hi) const {
    used_.push_back(k);
    auto it = r_.keys.find(k);
    if (it == r_.keys.end()) return fallback;
    return parse(k, it->second, lo, hi);
  }
  // Counts and indices: a fraction would be cut off unseen, so it is refused.
  int whole(const std::string& k, int fallback, int lo, int hi) const {
    used_.push_back(k);
    auto it = r_.keys.find(k);
    return it == r_.keys.end() ? fallback : whole_of(k, it->second, lo, hi);
  }
  int whole_of(const std::string& k, const std::string& v, int lo, int hi) const {
    double d = parse(k, v, lo, hi);
    if (d != std::floor(d)) fail(k + "=" + v + " is not a whole number");
    return static_cast<int>(d);
  }
  // "a>b": a sweep from a to b; a single value is both ends.
  std::pair<double, double> sweep(const std::string& k, double fallback, double lo,
                                  double hi) const {
    used_.push_back(k);
    auto it = r_.keys.find(k);
    if (it == r_.keys.end()) return {fallback, fallback};
    auto gt = it->second.find('>');
    if (gt == std::string::npos) {
      double v = parse(k, it->second, lo, hi);
      return {v, v};
    }
    return {parse(k, it->second.substr(0, gt), lo, hi),
            parse(k, it->second.substr(gt + 1), lo, hi)};
  }
  double parse(const std::string& k, const std::string& v, double lo, double hi) const {
    std::size_t used = 0;
    double d = 0;
    try {
      d = std::stod(v, &used);
    } catch (...) {
      used = 0;
    }
    if (used == 0 || used != v.size() || !std::isfinite(d))
      throw SourceError(r_.line, "instrument " + r_.name + ": " + k + "=" + v + " is not a number");
    if (d < lo || d > hi)
      throw SourceError(r_.line, "instrument " + r_.name + ": " + k + "=" + v + " is outside " +
                                     trim(lo) + ".." + trim(hi));
    return d;
  }
  // Every key written must be one this kind of sound reads.
  void check_all_used() const {
    for (const auto& [k, v] : r_.keys) {
      if (std::find(used_.begin(), used_.end(), k) == used_.end())
        throw SourceError(r_.line, "instrument " + r_.name + ": unknown setting '" + k + "'");
    }
  }
  [[noreturn]] void fail(const std::string& msg) const {
    throw SourceError(r_.line, "instrument " + r_.name + ": " + msg);
  }

 private:
  static std::string trim(double d) {
    std::string s = std::to_string(d);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  }
  const Recipe& r_;
  mutable std::vector<std::string> used_;
};

// A small linear congruential generator: white noise in -1..1.
struct Noise {
  std::uint32_t state;
  double next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
};

std::uint32_t seed_of(const std::string& name) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

// Second-order sections from the usual cookbook formulas.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  static Biquad make(bool high, double f, double q, double rate) {
    Biquad b;
    double w = 2 * kPi * std::min(f, rate * 0.49) / rate;
    double alpha = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + alpha;
    double k = high ? (1 + c) / 2 : (1 - c) / 2;
    b.b0 = k / a0;
    b.b1 = (high ? -(1 + c) : (1 - c)) / a0;
    b.b2 = k / a0;
    b.a1 = -2 * c / a0;
    b.a2 = (1 - alpha) / a0;
    return b;
  }
  double run(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// Scientific pitch (c4 = middle C, a4 = 440 Hz) to Hz: "c4", "f+3", "b-4".
double pitch_hz(const Keys& keys, const std::string& key, const std::string& text) {
  static const int kSemis[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
  std::size_t i = 0;
  if (text.empty() || text[0] < 'a' || text[0] > 'g')
    keys.fail(key + "=" + text + " is not a pitch");
  int semi = kSemis[text[0] - 'a'];
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '#'))
    ++semi, ++i;
  else if (i < text.size() && text[i] == '-')
    --semi, ++i;
  if (i + 1 != text.size() || text[i] < '0' || text[i] > '8')
    keys.fail(key + "=" + text + " is not a pitch");
  int octave = text[i] - '0';
  int midi = 12 * (octave + 1) + semi;
  return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

// Falls from 1 to exactly 0 at `end` with time constant `tau` (0: a step at 0).
double fall(double t, double tau, double end) {
  if (t >= end) return 0;
  if (tau <= 0) return 0;
  double e = std::exp(-end / tau);
  return (std::exp(-t / tau) - e) / (1 - e);
}

double lowpass_gain(double f, double fc, double q) {
  double x = f / fc;
  return 1.0 / std::sqrt((1 - x * x) * (1 - x * x) + (x / q) * (x / q));
}

double highpass_gain(double f, double fc) {
  if (fc <= 0) return 1;
  double x = fc / f;
  return 1.0 / std::sqrt(1 + x * x * x * x);
}

// Peak to +-126, rounding; the end faded over `fade` samples.
std::vector<std::int8_t> quantise(std::vector<double> v, std::size_t fade) {
  double peak = 1e-12;
  for (double x : v) peak = std::max(peak, std::abs(x));
  fade = std::min(fade, v.size());
  for (std::size_t i = 0; i < fade; ++i) v[v.size() - 1 - i] *= static_cast<double>(i) / fade;
  std::vector<std::int8_t> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    long s = std::lround(v[i] * 126.0 / peak);
    out[i] = static_cast<std::int8_t>(std::clamp(s, -127l, 127l));
  }
  return out;
}

void common_header(const Keys& keys, Sample& s) {
  // Volumes are hex, as in the Cxx effect.
  std::string vol = keys.text("vol", "40");
  bool hex = !vol.empty() && vol.size() <= 2 && std::all_of(vol.begin(), vol.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c));
  });
  long v = hex ? std::strtol(vol.c_str(), nullptr, 16) : -1;
  if (v < 0 || v > 64) keys.fail("vol=" + vol + " is not a hex volume 00..40");
  s.volume = static_cast<int>(v);
  s.finetune = keys.whole("ft", 0, -8, 7);
}

// A tone's header: name, volume and finetune, and its loop when it has one.
Sample tone_header(const Keys& keys, const Recipe& r, bool looped, std::size_t start,
                   std::size_t loop) {
  Sample s;
  s.name = r.name;
  common_header(keys, s);
  if (looped) {
    s.loop_start = static_cast<int>(start);
    s.loop_length = static_cast<int>(loop);
  }
  return s;
}

// A rendered tone to bytes. What plays longest is the loop (from `start` to
// the end): it must have no DC, and a drive makes some. A one-shot fades out
// and starts silent.
std::vector<std::int8_t> tone_bytes(std::vector<double> v, bool looped, std::size_t start) {
  if (!looped) {
    auto out = quantise(std::move(v), static_cast<std::size_t>(kRootRate * 0.004));
    out[0] = out[1] = 0;
    return out;
  }
  double dc = 0;
  for (std::size_t i = start; i < v.size(); ++i) dc += v[i];
  dc /= static_cast<double>(v.size() - start);
  for (double& x : v) x -= dc;
  return quantise(std::move(v), 0);
}

std::size_t even(double n) {
  return 2 * static_cast<std::size_t>(std::max(1.0, std::round(n / 2)));
}

// Drums and noises: one-shots computed sample by sample.
Sample drum(const Keys& keys, const std::string& wave, const Recipe& r, bool render) {
  double rate = keys.num("rate", kRootRate, 2000, 32000);
  double len = keys.num("len", 0.25, 0.01, 2.0);
  std::size_t n = even(len * rate);
  std::vector<double> v(n);
  const std::size_t todo = render ? n : 0;  // a check reads the keys only
  Noise noise{seed_of(r.name)};
  if (wave == "kick" || wave == "tom") {
    // A falling sine body after a click; a tom rings higher and longer, with
    // some skin noise under it.
    bool tom = wave == "tom";
    double f0 = keys.num("f0", tom ? 260 : 180, 20, 2000);
    double f1 = keys.num("f1", tom ? 150 : 50, 20, 2000);
    double ftau = keys.num("ftau", tom ? 0.06 : 0.03, 0.001, 1);
    double hold = keys.num("hold", tom ? 0.005 : 0.015, 0, 1);
    double decay = keys.num("decay", tom ? 0.18 : 0.09, 0.001, 2);
    double click = keys.num("click", 0.25, 0, 1);
    double drive = keys.num("drive", tom ? 1.2 : 2, 0.1, 10);
    double nmix = keys.num("noise", tom ? 0.15 : 0, 0, 1), ntau = keys.num("ntau", 0.04, 0.001, 2);
    auto nlp = Biquad::make(false, keys.num("nlp", 5000, 100, 16000), 0.7, rate);
    double phase = 0;
    for (std::size_t i = 0; i < todo; ++i) {
      double t = i / rate;
      double f = f1 + (f0 - f1) * std::exp(-t / ftau);
      double amp = t < hold ? 1 : std::exp(-(t - hold) / decay);
      double x = std::sin(2 * kPi * phase) * amp;
      double hiss = noise.next();
      if (t < 0.003) x += click * hiss * (1 - t / 0.003);
      if (nmix > 0) x += nmix * nlp.run(hiss) * std::exp(-t / ntau);
      v[i] = std::tanh(drive * x) / std::tanh(drive);
      phase += f / rate;
    }
  } else if (wave == "snare") {
    double tone = keys.num("tone", 200, 40, 2000), ttau = keys.num("ttau", 0.05, 0.001, 1);
    double ntau = keys.num("ntau", 0.09, 0.001, 2), nmix = keys.num("noise", 0.5, 0, 1);
    auto hp = Biquad::make(true, keys.num("nhp", 1000, 20, 16000), 0.7, rate);
    auto lp = Biquad::make(false, keys.num("nlp", 7000, 100, 16000), 0.7, rate);
    double drive = keys.num("drive", 1.5, 0.1, 10);
    double click = keys.num("click", 0, 0, 1);  // a broadband stick transient, 2 ms
    double p1 = 0, p2 = 0;
    for (std::size_t i = 0; i < todo; ++i) {
      double t = i / rate;
      double f = tone * (1 - 0.15 * (1 - std::exp(-t / 0.02)));
      double body = (std::sin(2 * kPi * p1) + 0.5 * std::sin(2 * kPi * p2)) * std::exp(-t / ttau);
      double white = noise.next();
      double hiss = lp.run(hp.run(white)) * 2.5 * std::exp(-t / ntau);
      double x = (1 - nmix) * body + nmix * hiss;
      if (t < 0.002) x += click * white * (1 - t / 0.002);
      v[i] = std::tanh(drive * x) / std::tanh(drive);
      p1 += f / rate;
      p2 += 1.65 * f / rate;
    }
  } else if (wave == "clap") {
    double ntau = keys.num("decay", 0.1, 0.001, 2);
    auto hp = Biquad::make(true, keys.num("hp", 900, 20, 16000), 1.2, rate);
    auto lp = Biquad::make(false, keys.num("lp", 2500, 100, 16000), 1.2, rate);
    for (std::size_t i = 0; i < todo; ++i) {
      double t = i / rate;
      // Three short bursts, then the tail.
      double amp = t < 0.03 ? std::exp(-std::fmod(t, 0.01) / 0.003) : std::exp(-(t - 0.03) / ntau);
      v[i] = lp.run(hp.run(noise.next())) * amp;
    }
  } else {  // hat, noise
    double decay = keys.num("decay", 0.02, 0.001, 4);
    double attack = keys.num("attack", 0, 0, 2);
    auto hp = Biquad::make(true, keys.num("hp", 6500, 20, 16000), 0.7, rate);
    auto lp = Biquad::make(false, keys.num("lp", 11000, 100, 16000), 0.7, rate);
    for (std::size_t i = 0; i < todo; ++i) {
      double t = i / rate;
      double amp = t < attack ? t / attack : std::exp(-(t - attack) / decay);
      v[i] = lp.run(hp.run(noise.next())) * amp;
    }
  }
  Sample s;
  s.name = r.name;
  s.data = quantise(v, static_cast<std::size_t>(rate * 0.003));
  s.data[0] = s.data[1] = 0;  // a finished one-shot keeps repeating its first word
  common_header(keys, s);
  return s;
}

// Inverse FFT of size m (a power of two), in place: x[n] = sum X[k] e^(2 pi i k n / m).
void inverse_fft(std::vector<std::complex<double>>& x) {
  const std::size_t m = x.size();
  for (std::size_t i = 1, j = 0; i < m; ++i) {
    std::size_t bit = m >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t len = 2; len <= m; len <<= 1) {
    std::vector<std::complex<double>> w(len / 2);
    for (std::size_t k = 0; k < len / 2; ++k) w[k] = std::polar(1.0, 2 * kPi * k / len);
    for (std::size_t i = 0; i < m; i += len)
      for (std::size_t k = 0; k < len / 2; ++k) {
        std::complex<double> a = x[i + k], b = x[i + k + len / 2] * w[k];
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
      }
  }
}

// One cycle of sum_h amp[h] sin(2 pi h x) on m points, computed in m log m
// rather than harmonics times points.
std::vector<float> sine_series(const std::vector<double>& amp, std::size_t m) {
  std::vector<std::complex<double>> x(m);
  for (std::size_t h = 1; h < amp.size() && h < m / 2; ++h) x[h] = amp[h];
  inverse_fft(x);
  std::vector<float> out(m);
  for (std::size_t i = 0; i < m; ++i) out[i] = static_cast<float>(x[i].imag());
  return out;
}

// A value that leaves `a` for `b` and comes back, `periods` times per unit of pos.
double there_and_back(double a, double b, double periods, double pos) {
  return a + (b - a) * (0.5 - 0.5 * std::cos(2 * kPi * periods * pos));
}

// "[A>]B[~C]": a head that starts at A and settles on B, and a loop that
// moves from B to C and back.
struct Motion {
  double head, start, turn;
};
Motion motion(const Keys& keys, const std::string& k, double fallback, double lo, double hi) {
  std::string v = keys.text(k, "");
  if (v.empty()) return {fallback, fallback, fallback};
  Motion m{};
  std::size_t gt = v.find('>'), tilde = v.find('~');
  std::size_t b = gt == std::string::npos ? 0 : gt + 1;
  if (tilde != std::string::npos && tilde < b) keys.fail(k + "=" + v + ": write A>B~C");
  m.start = keys.parse(k, v.substr(b, tilde == std::string::npos ? std::string::npos : tilde - b),
                       lo, hi);
  m.head = gt == std::string::npos ? m.start : keys.parse(k, v.substr(0, gt), lo, hi);
  m.turn = tilde == std::string::npos ? m.start : keys.parse(k, v.substr(tilde + 1), lo, hi);
  return m;
}

// Above this many steps (table reads and table points) an instrument is
// refused before it is rendered: a fraction of a second on any machine.
constexpr double kMaxCost = 30e6;
constexpr int kLevelsPerOctave = 6;

Sample tonal(const Keys& keys, const std::string& wave, const Recipe& r, bool render) {
  double root = pitch_hz(keys, "root", keys.text("root", "c4"));
  bool by_cycles = keys.has("cycles"), by_seconds = keys.has("loop");
  bool looped = by_cycles || by_seconds;
  if (by_cycles && by_seconds) keys.fail("takes cycles= or loop=, not both");
  int cycles = keys.whole("cycles", 64, 1, 4000);
  double loop_seconds = keys.num("loop", 0.5, 0.01, 7.5);
  double head = keys.num("head", 0, 0, 3);
  double len = keys.num("len", 0.5, 0.01, 4);
  double attack = keys.num("attack", 0, 0, 3);
  double decay = keys.num("decay", 0, 0, 10);
  double sustain = keys.num("sustain", 1, 0, 1);
  Motion lp = motion(keys, "lp", 20000, 50, 20000);
  double lpt = keys.num("lpt", 0.1, 0.001, 10);
  double q = keys.num("q", 0.707, 0.3, 8);
  double hp = keys.num("hp", 0, 0, 5000);
  int voices = keys.whole("voices", 1, 1, 7);
  int detune = keys.whole("detune", 1, 0, 20);
  Motion pw = motion(keys, "pw", 0.5, 0.05, 0.95);
  // "pw=A>B" has always meant the loop's movement, as "pw=A~B" does.
  if (pw.head != pw.start) pw = {pw.head, pw.head, pw.start};
  double lfo = keys.num("lfo", 1, 1, 64);
  double sub = keys.num("sub", 0, 0, 2);
  double top = keys.num("top", 12, 0, 36);
  double drive = keys.num("drive", 0, 0, 10);
  double ratio = keys.num("ratio", 3.5, 0.25, 16);
  double index = keys.num("index", 3, 0, 20);
  double itau = keys.num("itau", 0.2, 0.001, 10);
  if (lfo != std::floor(lfo)) keys.fail("lfo= is a whole number of periods per loop");

  // chord=10:12:15 stacks tones at those ratios to the root in one loop; each
  // must then hold a whole number of cycles too.
  std::vector<int> chord_ratio;
  std::string chord = keys.text("chord", "");
  if (!chord.empty()) {
    std::size_t at = 0;
    while (at <= chord.size()) {
      std::size_t colon = std::min(chord.find(':', at), chord.size());
      chord_ratio.push_back(keys.whole_of("chord", chord.substr(at, colon - at), 1, 64));
      at = colon + 1;
    }
    if (chord_ratio.size() < 2) keys.fail("chord needs two ratios or more, like 4:5:6");
  }
  if (by_seconds) {
    // The nearest whole number of cycles that every chord tone (and the
    // sub-octave) also completes.
    int step = chord_ratio.empty() ? 1 : chord_ratio[0];
    if (sub > 0 && step % 2) step *= 2;
    cycles = std::max(step, static_cast<int>(std::lround(loop_seconds * root / step)) * step);
  }
  if (sub > 0 && cycles % 2 != 0) keys.fail("sub needs an even number of cycles");
  std::vector<double> tone_cycles{static_cast<double>(cycles)};
  if (!chord_ratio.empty()) {
    tone_cycles.clear();
    for (int rt : chord_ratio) {
      if (looped && (cycles * rt) % chord_ratio[0] != 0)
        keys.fail("chord " + chord + " needs cycles to be a multiple of " +
                  std::to_string(chord_ratio[0]));
      tone_cycles.push_back(cycles * rt / static_cast<double>(chord_ratio[0]));
    }
  }
  if (looped && attack > head) keys.fail("attack must fit inside head");
  // Loop length in bytes: whole cycles, counted in words.
  std::size_t loop = even(cycles * kRootRate / root);
  double f0 = cycles * kRootRate / loop;  // exact: the loop holds `cycles` cycles
  std::size_t head_n = looped && head > 0 ? even(head * kRootRate) : 0;
  std::size_t n = looped ? head_n + loop : even(len * kRootRate);
  if (n > kMaxBytes) keys.fail("is " + std::to_string(n) + " bytes, more than a sample may hold");
  double end = looped ? head_n / kRootRate : n / kRootRate;  // where envelopes settle

  // Living timbre: a slow pitch wobble, a moving delayed copy, and a head that
  // starts brighter (the low-pass opened by `bright` octaves) or with a hiss.
  double vib = keys.num("vib", 0, 0, 100);
  double vibhz = keys.num("vibhz", 5, 0.1, 20);
  double chorus = keys.num("chorus", 0, 0, 10);
  double chorushz = keys.num("chorushz", 0.5, 0.05, 10);
  double bright = keys.num("bright", 0, 0, 6);
  double hiss = keys.num("hiss", 0, 0, 1);
  if (bright > 0 && !keys.has("lp")) keys.fail("bright= needs lp= to open");
  if ((bright > 0 || hiss > 0) && looped && head_n == 0) keys.fail("bright= and hiss= need head=");
  // Whole periods over the loop, so the seam is invisible; a one-shot keeps the rate asked.
  auto periods = [&](double hz) {
    double p = hz * loop / kRootRate;
    return looped ? std::max(1.0, std::round(p)) : p;
  };
  double vib_periods = periods(vibhz), chorus_periods = periods(chorushz);

  int harmonics = std::max(1, static_cast<int>(kBandLimit / (root * std::pow(2.0, top / 12))));
  // A stacked chord's highest tone sets the band limit.
  if (wave == "sine") harmonics = 1;
  // Voice offsets in whole cycles per loop, spread around the centre.
  std::vector<int> offsets;
  for (int i = 0; i < voices; ++i) {
    int o = voices % 2 ? detune * (i - voices / 2) : detune * (2 * i - (voices - 1));
    offsets.push_back(o);
  }
  if (cycles + offsets.front() < 1) keys.fail("voices and detune reach below one cycle per loop");
  if (wave == "fm" && looped)
    for (double tc : tone_cycles)
      for (int o : offsets)
        if ((tc + o) * ratio != std::floor((tc + o) * ratio))
          keys.fail(
              "the modulator must complete whole cycles in the loop: ratio times each "
              "voice's cycles must be whole");

  // The cutoff's whole range, known before rendering: tables are made for it.
  double lo = std::min({lp.head, lp.start, lp.turn});
  double hi = std::max({lp.head, lp.start, lp.turn}) * std::pow(2.0, bright);
  int levels =
      hi / lo > 1.0001 ? static_cast<int>(std::ceil(std::log2(hi / lo) * kLevelsPerOctave)) + 1 : 1;
  const std::size_t tones = tone_cycles.size();
  std::vector<int> hmax(tones);
  std::vector<std::size_t> table_size(tones);
  for (std::size_t t = 0; t < tones; ++t) {
    hmax[t] =
        std::max(1, static_cast<int>(harmonics * static_cast<double>(cycles) / tone_cycles[t]));
    // 16 points a cycle of the highest harmonic keep linear reading clean.
    std::size_t m = 1024;
    while (m < 16 * static_cast<std::size_t>(hmax[t])) m *= 2;
    table_size[t] = m;
  }
  bool fm = wave == "fm", pulse = wave == "pulse";
  double phases = static_cast<double>(voices) * tones * (chorus > 0 ? 2 : 1);
  double cost = n * phases * (fm ? 8 : (pulse ? 2 : 1) * (levels > 1 ? 4 : 2));
  if (!fm)
    for (std::size_t t = 0; t < tones; ++t)
      cost += levels * table_size[t] * std::log2(static_cast<double>(table_size[t]));
  if (cost > kMaxCost)
    keys.fail("would take " + std::to_string(static_cast<long long>(cost)) +
              " steps to render, over the bound of " +
              std::to_string(static_cast<long long>(kMaxCost)) +
              " (fewer voices, chord tones or seconds)");

  Sample s = tone_header(keys, r, looped, head_n, loop);
  if (!render) {
    s.data.assign(n, 0);
    return s;
  }

  // One band-limited, filtered cycle per chord tone and cutoff level; each
  // voice reads its tone's tables at its own phase.
  std::vector<std::vector<std::vector<float>>> tables(tones);
  if (!fm) {
    for (std::size_t t = 0; t < tones; ++t) {
      double ft = f0 * tone_cycles[t] / cycles;
      for (int l = 0; l < levels; ++l) {
        double fc = lo * std::pow(2.0, static_cast<double>(l) / kLevelsPerOctave);
        std::vector<double> amp(hmax[t] + 1);
        for (int h = 1; h <= hmax[t]; ++h) {
          double a;
          if (wave == "saw" || wave == "pulse")
            a = 1.0 / h;
          else if (wave == "square")
            a = h % 2 ? 1.0 / h : 0;
          else if (wave == "tri")
            a = h % 2 ? ((h / 2) % 2 ? -1.0 : 1.0) / (h * h) : 0;
          else
            a = h == 1 ? 1 : 0;
          amp[h] = a * lowpass_gain(ft * h, fc, q) * highpass_gain(ft * h, hp);
        }
        tables[t].push_back(sine_series(amp, table_size[t]));
      }
    }
  }
  auto read = [](const std::vector<float>& tab, double ph) {
    double pos = (ph - std::floor(ph)) * static_cast<double>(tab.size());
    std::size_t i = static_cast<std::size_t>(pos);
    double a = pos - static_cast<double>(i);
    std::size_t mask = tab.size() - 1;
    return tab[i & mask] * (1 - a) + tab[(i + 1) & mask] * a;
  };

  Noise noise{seed_of(r.name)};
  std::vector<double> phase0;
  for (std::size_t i = 0; i < voices * tones; ++i)
    phase0.push_back(voices * tones > 1 ? (noise.next() + 1) / 2 : 0);
  Noise breath{seed_of(r.name) ^ 0x5bd1e995u};
  auto hiss_hp = Biquad::make(true, std::max(1500.0, 4 * root), 0.7, kRootRate);
  const double dev = std::pow(2.0, vib / 1200) - 1;
  const double L = static_cast<double>(loop);

  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    double t = i / kRootRate;
    double env;
    if (t < attack) {
      env = t / attack;
    } else if (looped) {
      env = sustain + (1 - sustain) * fall(t - attack, decay, end - attack);
      if (decay <= 0) env = 1;
    } else {
      env = decay > 0 ? std::exp(-(t - attack) / decay) : 1;
    }
    // Position in the loop drives every movement, so the loop repeats exactly
    // and the head runs into it without a step.
    double cyc = (static_cast<double>(i) - static_cast<double>(head_n)) / L;
    double settle = fall(t, lpt, end);
    double fc = lp.start * std::pow(lp.turn / lp.start, there_and_back(0, 1, lfo, cyc)) +
                (lp.head - lp.start) * settle;
    fc = std::clamp(fc * std::pow(2.0, bright * settle), lo, hi);
    double lv = levels > 1 ? std::log2(fc / lo) * kLevelsPerOctave : 0;
    int l0 = std::min(levels - 1, static_cast<int>(lv));
    int l1 = std::min(levels - 1, l0 + 1);
    double la = lv - l0;
    double w = there_and_back(pw.start, pw.turn, lfo, cyc);
    double wobble = std::sin(2 * kPi * vib_periods * cyc);
    double delay =
        (8 + chorus + chorus * std::sin(2 * kPi * chorus_periods * cyc)) * kRootRate / 1000;
    double x = 0;
    for (std::size_t vt = 0; vt < voices * tones; ++vt) {
      std::size_t tone = vt / voices;
      double k = tone_cycles[tone] + offsets[vt % voices];
      // Cycles: exact multiples of the loop, plus the vibrato's phase swing
      // (its frequency deviation is dev times the voice's own).
      double swing = vib > 0 ? dev * k * wobble / (2 * kPi * vib_periods) : 0;
      double ph = phase0[vt] + std::fmod(k * static_cast<double>(i), L) / L + swing;
      // The modulator's phase is kept whole rather than `ratio` times the
      // carrier's wrapped one, which would jump at every carrier cycle.
      double mph =
          ratio * (phase0[vt] + swing) + std::fmod(ratio * k * static_cast<double>(i), L) / L;
      auto voice = [&](double p, double mp) {
        if (fm) {
          double idx = index * fall(t, itau, end);
          return std::sin(2 * kPi * p + idx * std::sin(2 * kPi * mp));
        }
        (void)mp;
        auto at = [&](double pp) {
          double a = read(tables[tone][l0], pp);
          return l1 == l0 ? a : a + (read(tables[tone][l1], pp) - a) * la;
        };
        return pulse ? (at(p) - at(p - w)) / 2 : at(p);
      };
      x += voice(ph, mph);
      if (chorus > 0) x += voice(ph - k * delay / L, mph - ratio * k * delay / L);
    }
    if (chorus > 0) x /= std::sqrt(2.0);
    if (sub > 0) x += sub * std::sin(2 * kPi * (f0 / 2) * i / kRootRate);
    x /= std::sqrt(static_cast<double>(voices * tones));
    if (hiss > 0) x += hiss * hiss_hp.run(breath.next()) * fall(t, lpt, end);
    if (drive > 0) x = std::tanh(drive * x);
    v[i] = x * env;
  }
  s.data = tone_bytes(std::move(v), looped, head_n);
  return s;
}

// A note of the General MIDI SoundFont (wave=gm, or wave=gmdrum for the
// percussion channel), rendered by FluidSynth above the output rate and
// brought down to it through a windowed-sinc low-pass that keeps the band
// limit; then the usual filters, envelope and drive, and for a loop a
// crossfade of its end into the sound before its start, so the seam is smooth.
Sample general_midi(const Keys& keys, const std::string& wave, const Recipe& r, bool render,
                    GmRenderer* gm) {
  bool drum = wave == "gmdrum";
  GmNote note;
  note.drum = drum;
  note.program = keys.whole("program", 0, 0, 127);
  note.bank = drum ? 128 : keys.whole("bank", 0, 0, 127);
  note.velocity = keys.whole("vel", 100, 1, 127);
  double f_note = 0, f_root = 0;
  if (drum) {
    note.key = keys.whole("key", 36, 0, 127);
    f_note = f_root = 1;
  } else {
    if (!keys.has("program")) keys.fail("wave=gm needs program=");
    std::string nt = keys.text("note", "c4");
    f_note = pitch_hz(keys, "note", nt);
    f_root = pitch_hz(keys, "root", keys.text("root", nt));
    note.key = static_cast<int>(std::lround(69 + 12 * std::log2(f_note / 440)));
  }
  double top = keys.num("top", 12, 0, 36);
  double attack = keys.num("attack", 0, 0, 3);
  double decay = keys.num("decay", 0, 0, 10);
  double sustain = keys.num("sustain", 1, 0, 1);
  double lp = keys.num("lp", 20000, 50, 20000), hp = keys.num("hp", 0, 0, 5000);
  double q = keys.num("q", 0.707, 0.3, 8);
  double drive = keys.num("drive", 0, 0, 10);
  bool looped = !drum && keys.has("loop");
  double a = 0, b = 0;
  if (looped) {
    std::string v = keys.text("loop", "");
    std::size_t colon = v.find(':');
    if (colon == std::string::npos) keys.fail("loop=" + v + " is not START:END in seconds");
    a = keys.parse("loop", v.substr(0, colon), 0.02, 7.5);
    b = keys.parse("loop", v.substr(colon + 1), 0.03, 7.8);
    if (b - a < 0.01) keys.fail("loop=" + v + " ends before it starts");
    if (keys.has("len")) keys.fail("takes len= or loop=, not both");
  }
  double len = keys.num("len", drum ? 0.5 : 1, 0.02, 4);
  double seconds = looped ? b + 0.02 : len;
  note.hold = keys.num("hold", seconds, 0.01, 8);

  // Rendered at `os` times the rate that makes `root` sound on C-3.
  double base = kRootRate * f_note / f_root;
  int os = static_cast<int>(std::clamp(std::floor(96000 / base), 1.0, 4.0));
  if (base * os < 8000 || base > 96000)
    keys.fail("root is too far from note for FluidSynth's rates");
  note.rate = base * os;
  note.length = seconds + 0.01;
  std::size_t start = looped ? even(a * base) : 0;
  std::size_t loop =
      looped ? even(std::max(1.0, std::round((b - a) * f_note)) * kRootRate / f_root) : 0;
  std::size_t n = looped ? start + loop : even(len * base);
  if (n > kMaxBytes) keys.fail("is " + std::to_string(n) + " bytes, more than a sample may hold");

  Sample s = tone_header(keys, r, looped, start, loop);
  if (!render) {
    s.data.assign(n, 0);
    return s;
  }
  std::string error;
  std::optional<GmRenderer> own;
  if (!gm) gm = &own.emplace();
  std::vector<double> hi = gm->render(note, error);
  if (!error.empty()) keys.fail(error);

  // Down to the output rate; the cutoff is the band limit at C-3.
  double cut = std::min(0.45 * kRootRate, kBandLimit / std::pow(2.0, top / 12)) / (kRootRate * os);
  const int half = 16 * os;
  std::vector<double> fir(2 * half + 1);
  for (int k = -half; k <= half; ++k) {
    double x = 2 * kPi * cut * k;
    double sinc = k == 0 ? 2 * cut : std::sin(x) / (kPi * k);
    double w = 0.42 + 0.5 * std::cos(kPi * k / half) + 0.08 * std::cos(2 * kPi * k / half);
    fir[k + half] = sinc * w;
  }
  std::vector<double> v(n);
  for (std::size_t j = 0; j < n; ++j) {
    double acc = 0;
    long at = static_cast<long>(j) * os;
    for (int k = -half; k <= half; ++k) {
      long i = at + k;
      if (i >= 0 && i < static_cast<long>(hi.size())) acc += fir[k + half] * hi[i];
    }
    v[j] = acc;
  }
  auto hpf = Biquad::make(true, std::max(hp, 1.0), 0.7, kRootRate);
  auto lpf = Biquad::make(false, lp, q, kRootRate);
  double settle = looped ? start / base : n / base;
  for (std::size_t i = 0; i < n; ++i) {
    double t = i / base;
    double x = v[i];
    if (hp > 0) x = hpf.run(x);
    if (lp < 20000) x = lpf.run(x);
    double env = 1;
    if (decay > 0)
      env = looped ? sustain + (1 - sustain) * fall(t, decay, settle) : std::exp(-t / decay);
    if (t < attack) env *= t / attack;
    v[i] = x * env;
  }
  double peak = 1e-12;
  for (double x : v) peak = std::max(peak, std::abs(x));
  if (peak < 1e-6) keys.fail("renders silence (no sound at that key?)");
  if (drive > 0)
    for (double& x : v) x = std::tanh(drive * x / peak);
  if (looped) {
    std::size_t fade = std::min({start, loop / 2, even(0.08 * base)});
    for (std::size_t j = 0; j < fade; ++j) {
      std::size_t at = start + loop - fade + j;
      double g = static_cast<double>(j + 1) / fade;
      v[at] = v[at] * (1 - g) + v[at - loop] * g;
    }
  }
  s.data = tone_bytes(std::move(v), looped, start);
  return s;
}

// Two or more drums of the kit struck together on one channel ("of=kick+clap"),
// each at its own level ("at=1+0.7"); the sum is normalised again.
Sample premix(const Keys& keys, const Recipe& r, const std::vector<Sample>& earlier) {
  std::vector<const Sample*> parts;
  std::vector<double> levels;
  std::string of = keys.text("of", "");
  std::string at = keys.text("at", "");
  std::size_t p = 0;
  while (p <= of.size() && !of.empty()) {
    std::size_t plus = std::min(of.find('+', p), of.size());
    std::string name = of.substr(p, plus - p);
    auto it = std::find_if(earlier.begin(), earlier.end(),
                           [&](const Sample& s) { return s.name == name; });
    if (it == earlier.end() || it->loop_length)
      keys.fail("of=: '" + name + "' is not a one-shot defined above");
    parts.push_back(&*it);
    p = plus + 1;
  }
  if (parts.size() < 2) keys.fail("needs of=A+B");
  p = 0;
  while (p <= at.size() && !at.empty()) {
    std::size_t plus = std::min(at.find('+', p), at.size());
    levels.push_back(keys.parse("at", at.substr(p, plus - p), 0, 4));
    p = plus + 1;
  }
  if (levels.empty()) levels.assign(parts.size(), 1.0);
  if (levels.size() != parts.size()) keys.fail("at= needs one level for each part of of=");
  std::size_t n = 0;
  for (auto* s : parts) n = std::max(n, s->data.size());
  std::vector<double> v(n);
  for (std::size_t k = 0; k < parts.size(); ++k)
    for (std::size_t i = 0; i < parts[k]->data.size(); ++i)
      v[i] += levels[k] * parts[k]->data[i] * parts[k]->volume / 64.0;
  Sample s;
  s.name = r.name;
  s.data = quantise(v, 0);
  s.data[0] = s.data[1] = 0;
  common_header(keys, s);
  return s;
}

}  // namespace

Sample synthesise(const Recipe& recipe, const std::vector<Sample>& earlier, bool render,
                  GmRenderer* gm) {
  Keys keys(recipe);
  std::string wave = keys.text("wave", "");
  Sample s;
  if (wave == "mix") {
    s = premix(keys, recipe, earlier);
  } else if (wave == "kick" || wave == "tom" || wave == "snare" || wave == "hat" ||
             wave == "noise" || wave == "clap") {
    s = drum(keys, wave, recipe, render);
  } else if (wave == "sine" || wave == "saw" || wave == "square" || wave == "tri" ||
             wave == "pulse" || wave == "fm") {
    s = tonal(keys, wave, recipe, render);
  } else if (wave == "gm" || wave == "gmdrum") {
    s = general_midi(keys, wave, recipe, render, gm);
  } else if (wave.empty()) {
    keys.fail("needs wave=");
  } else {
    keys.fail("unknown wave '" + wave + "'");
  }
  keys.check_all_used();
  return s;
}

}  // namespace tuneconv
