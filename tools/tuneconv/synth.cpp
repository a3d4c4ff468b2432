// The instrument synthesiser: every sound is computed from its recipe, the
// same bytes on every machine (own noise generator, no library randomness).
//
// Pitched sounds are additive: each harmonic is a sine at an exact multiple
// of the voice's frequency, so nothing above the band limit exists to fold
// back, and filters are applied as gains per harmonic. A looped sound holds
// a whole number of cycles of every voice in its loop, so the loop seam is
// continuous in value and slope and the pitch is exact.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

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
  char* end = nullptr;
  long v = std::strtol(vol.c_str(), &end, 16);
  if (vol.empty() || vol.size() > 2 || *end != '\0' || v > 64)
    keys.fail("vol=" + vol + " is not a hex volume 00..40");
  s.volume = static_cast<int>(v);
  s.finetune = static_cast<int>(keys.num("ft", 0, -8, 7));
}

std::size_t even(double n) {
  return 2 * static_cast<std::size_t>(std::max(1.0, std::round(n / 2)));
}

// Drums and noises: one-shots computed sample by sample.
Sample drum(const Keys& keys, const std::string& wave, const Recipe& r) {
  double rate = keys.num("rate", kRootRate, 2000, 32000);
  double len = keys.num("len", 0.25, 0.01, 2.0);
  std::size_t n = even(len * rate);
  std::vector<double> v(n);
  Noise noise{seed_of(r.name)};
  if (wave == "kick") {
    double f0 = keys.num("f0", 180, 20, 2000), f1 = keys.num("f1", 50, 20, 2000);
    double ftau = keys.num("ftau", 0.03, 0.001, 1), hold = keys.num("hold", 0.015, 0, 1);
    double decay = keys.num("decay", 0.09, 0.001, 2), click = keys.num("click", 0.25, 0, 1);
    double drive = keys.num("drive", 2, 0.1, 10);
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
      double t = i / rate;
      double f = f1 + (f0 - f1) * std::exp(-t / ftau);
      double amp = t < hold ? 1 : std::exp(-(t - hold) / decay);
      double x = std::sin(2 * kPi * phase) * amp;
      if (t < 0.003) x += click * noise.next() * (1 - t / 0.003);
      v[i] = std::tanh(drive * x) / std::tanh(drive);
      phase += f / rate;
    }
  } else if (wave == "snare") {
    double tone = keys.num("tone", 200, 40, 2000), ttau = keys.num("ttau", 0.05, 0.001, 1);
    double ntau = keys.num("ntau", 0.09, 0.001, 2), nmix = keys.num("noise", 0.5, 0, 1);
    auto hp = Biquad::make(true, keys.num("nhp", 1000, 20, 16000), 0.7, rate);
    auto lp = Biquad::make(false, keys.num("nlp", 7000, 100, 16000), 0.7, rate);
    double drive = keys.num("drive", 1.5, 0.1, 10);
    double p1 = 0, p2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      double t = i / rate;
      double f = tone * (1 - 0.15 * (1 - std::exp(-t / 0.02)));
      double body = (std::sin(2 * kPi * p1) + 0.5 * std::sin(2 * kPi * p2)) * std::exp(-t / ttau);
      double hiss = lp.run(hp.run(noise.next())) * 2.5 * std::exp(-t / ntau);
      double x = (1 - nmix) * body + nmix * hiss;
      v[i] = std::tanh(drive * x) / std::tanh(drive);
      p1 += f / rate;
      p2 += 1.65 * f / rate;
    }
  } else if (wave == "clap") {
    double ntau = keys.num("decay", 0.1, 0.001, 2);
    auto hp = Biquad::make(true, keys.num("hp", 900, 20, 16000), 1.2, rate);
    auto lp = Biquad::make(false, keys.num("lp", 2500, 100, 16000), 1.2, rate);
    for (std::size_t i = 0; i < n; ++i) {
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
    for (std::size_t i = 0; i < n; ++i) {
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

Sample tonal(const Keys& keys, const std::string& wave, const Recipe& r) {
  double root = pitch_hz(keys, "root", keys.text("root", "c4"));
  bool looped = keys.has("cycles");
  int cycles = static_cast<int>(keys.num("cycles", 64, 1, 4000));
  double head = keys.num("head", 0, 0, 3);
  double len = keys.num("len", 0.5, 0.01, 4);
  double attack = keys.num("attack", 0, 0, 3);
  double decay = keys.num("decay", 0, 0, 10);
  double sustain = keys.num("sustain", 1, 0, 1);
  auto [lp_a, lp_b] = keys.sweep("lp", 20000, 50, 20000);
  double lpt = keys.num("lpt", 0.1, 0.001, 10);
  double q = keys.num("q", 0.707, 0.3, 8);
  double hp = keys.num("hp", 0, 0, 5000);
  int voices = static_cast<int>(keys.num("voices", 1, 1, 7));
  int detune = static_cast<int>(keys.num("detune", 1, 0, 20));
  auto [pw_a, pw_b] = keys.sweep("pw", 0.5, 0.05, 0.95);
  double sub = keys.num("sub", 0, 0, 2);
  double top = keys.num("top", 12, 0, 36);
  double drive = keys.num("drive", 0, 0, 10);
  double ratio = keys.num("ratio", 3.5, 0.25, 16);
  double index = keys.num("index", 3, 0, 20);
  double itau = keys.num("itau", 0.2, 0.001, 10);

  if (sub > 0 && cycles % 2 != 0) keys.fail("sub needs an even number of cycles");
  // chord=10:12:15 stacks tones at those ratios to the root in one loop; each
  // must then hold a whole number of cycles too.
  std::vector<double> tone_cycles{static_cast<double>(cycles)};
  std::string chord = keys.text("chord", "");
  if (!chord.empty()) {
    std::vector<int> ratio;
    std::size_t at = 0;
    while (at <= chord.size()) {
      std::size_t colon = std::min(chord.find(':', at), chord.size());
      ratio.push_back(static_cast<int>(keys.parse("chord", chord.substr(at, colon - at), 1, 64)));
      at = colon + 1;
    }
    if (ratio.size() < 2) keys.fail("chord needs two ratios or more, like 4:5:6");
    tone_cycles.clear();
    for (int rt : ratio) {
      if (looped && (cycles * rt) % ratio[0] != 0)
        keys.fail("chord " + chord + " needs cycles to be a multiple of " +
                  std::to_string(ratio[0]));
      tone_cycles.push_back(cycles * rt / static_cast<double>(ratio[0]));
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

  int harmonics = std::max(1, static_cast<int>(kBandLimit / (root * std::pow(2.0, top / 12))));
  // A stacked chord's highest tone sets the band limit.
  if (wave == "sine") harmonics = 1;
  // Voice offsets in whole cycles per loop, spread around the centre.
  std::vector<int> offsets;
  for (int i = 0; i < voices; ++i) {
    int o = voices % 2 ? detune * (i - voices / 2) : detune * (2 * i - (voices - 1));
    offsets.push_back(o);
  }
  Noise noise{seed_of(r.name)};
  std::vector<double> phase0;
  for (std::size_t i = 0; i < voices * tone_cycles.size(); ++i)
    phase0.push_back(voices * tone_cycles.size() > 1 ? (noise.next() + 1) / 2 : 0);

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
    double fc = lp_b + (lp_a - lp_b) * fall(t, lpt, end);
    // Position in the loop decides the pulse width, so the loop repeats exactly.
    double cyc = looped && i >= head_n ? static_cast<double>(i - head_n) / loop
                                       : static_cast<double>(i) / loop;
    double w = pw_a + (pw_b - pw_a) * (0.5 - 0.5 * std::cos(2 * kPi * cyc));
    double x = 0;
    for (std::size_t vt = 0; vt < voices * tone_cycles.size(); ++vt) {
      int vi = static_cast<int>(vt % voices);
      double fv = f0 * (tone_cycles[vt / voices] + offsets[vi]) / cycles;
      double ph = phase0[vt] + fv * i / kRootRate;  // cycles
      if (wave == "fm") {
        double idx = index * fall(t, itau, end);
        x += std::sin(2 * kPi * ph + idx * std::sin(2 * kPi * ratio * ph));
        continue;
      }
      int hmax = std::max(
          1, static_cast<int>(harmonics * static_cast<double>(cycles) / tone_cycles[vt / voices]));
      for (int h = 1; h <= hmax; ++h) {
        double a;
        double shift = 0;
        if (wave == "saw") {
          a = 1.0 / h;
        } else if (wave == "square") {
          a = h % 2 ? 1.0 / h : 0;
        } else if (wave == "tri") {
          a = h % 2 ? ((h / 2) % 2 ? -1.0 : 1.0) / (h * h) : 0;
        } else if (wave == "pulse") {
          a = std::sin(kPi * h * w) / h;
          shift = -w / 2;
        } else {
          a = h == 1 ? 1 : 0;
        }
        if (a == 0) continue;
        double fh = fv * h;
        a *= lowpass_gain(fh, fc, q) * highpass_gain(fh, hp);
        x += a *
             (wave == "pulse" ? std::cos(2 * kPi * h * (ph + shift)) : std::sin(2 * kPi * h * ph));
      }
    }
    if (sub > 0) x += sub * std::sin(2 * kPi * (f0 / 2) * i / kRootRate);
    x /= std::sqrt(static_cast<double>(voices * tone_cycles.size()));
    if (drive > 0) x = std::tanh(drive * x);
    v[i] = x * env;
  }
  Sample s;
  s.name = r.name;
  if (looped) {
    // What plays longest is the loop: it must have no DC (a drive makes some).
    double dc = 0;
    for (std::size_t i = head_n; i < n; ++i) dc += v[i];
    dc /= static_cast<double>(loop);
    for (double& x : v) x -= dc;
    s.data = quantise(v, 0);
    s.loop_start = static_cast<int>(head_n);
    s.loop_length = static_cast<int>(loop);
  } else {
    s.data = quantise(v, static_cast<std::size_t>(kRootRate * 0.004));
    s.data[0] = s.data[1] = 0;
  }
  common_header(keys, s);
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

Sample synthesise(const Recipe& recipe, const std::vector<Sample>& earlier) {
  Keys keys(recipe);
  std::string wave = keys.text("wave", "");
  Sample s;
  if (wave == "mix") {
    s = premix(keys, recipe, earlier);
  } else if (wave == "kick" || wave == "snare" || wave == "hat" || wave == "noise" ||
             wave == "clap") {
    s = drum(keys, wave, recipe);
  } else if (wave == "sine" || wave == "saw" || wave == "square" || wave == "tri" ||
             wave == "pulse" || wave == "fm") {
    s = tonal(keys, wave, recipe);
  } else if (wave.empty()) {
    keys.fail("needs wave=");
  } else {
    keys.fail("unknown wave '" + wave + "'");
  }
  keys.check_all_used();
  return s;
}

}  // namespace tuneconv
