// The tune source: reads the lines, expands macros and loops, and sequences
// each channel's score into 64-row patterns.
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tuneconv/soundfont.h"
#include "tools/tuneconv/tuneconv.h"

namespace tuneconv {

namespace {

constexpr int kRows = 64;

// ProTracker's finetune-0 periods, C-1 to B-3.
constexpr int kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                              428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                              214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// One score line as written, with its line number so that a fault found later, in build(), still
// points at the source.
struct ChannelText {
  int line = 0;
  std::string text;
};

// Channel text stays unexpanded until finish() calls build(), so macros, hits, gain and rows per
// bar take the last value the source gives them, even one set below the pattern.
struct PatternSource {
  std::string name;
  int line = 0;
  std::array<std::vector<ChannelText>, 4> channels;
  std::array<bool, 4> own{};     // written here rather than copied with "like"
  int speed = 0;                 // its own speed (0: the tune's)
  int swing_a = 0, swing_b = 0;  // rows alternate these speeds (0: no swing)
  int speed_line = 0;
};

// Effect 0 with parameter 0 means that the hit has no effect of its own.
struct Hit {
  int instrument = 0;  // index into recipes
  int period = 0;
  int volume = -1;  // -1: the instrument's own
  int effect = 0, param = 0;
};

struct Effect {
  int effect = 0, param = 0;
};

std::string trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  std::size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

std::vector<std::string> words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> out;
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

bool is_name(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// The whole string must be a number: "12x" stops early and is refused. A value too large for long
// throws in stol and is reported as not a number, while one that merely misses lo..hi gets the
// range message.
int parse_int(int line, const std::string& what, const std::string& s, int lo, int hi,
              int base = 10) {
  std::size_t used = 0;
  long v = 0;
  try {
    v = std::stol(s, &used, base);
  } catch (...) {
    used = 0;
  }
  if (used == 0 || used != s.size()) throw SourceError(line, what + " '" + s + "' is not a number");
  if (v < lo || v > hi) throw SourceError(line, what + " " + s + " is outside its range");
  return static_cast<int>(v);
}

// Three hex digits, tracker style ("447", "A10", "E93").
Effect parse_effect(int line, const std::string& s) {
  if (s.size() != 3 || !std::all_of(s.begin(), s.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c));
      }))
    throw SourceError(line, "effect '" + s + "' is not three hex digits");
  // "E93" splits into effect 14 and parameter 0x93. For the E commands the parameter's high digit,
  // 9 here, selects the command.
  Effect e{std::stoi(s.substr(0, 1), nullptr, 16), std::stoi(s.substr(1), nullptr, 16)};
  int x = e.param >> 4;
  // Only what every ProTracker player plays alike.
  if (e.effect == 7 || e.effect == 8)
    throw SourceError(line, "effect " + s + " is not played alike by every player");
  if (e.effect == 0xE &&
      (x == 0 || x == 3 || x == 4 || x == 5 || x == 6 || x == 7 || x == 8 || x == 0xE || x == 0xF))
    throw SourceError(line, "effect " + s + " is not played alike by every player");
  // With a zero parameter these do nothing in ProTracker but reuse an old
  // value in some players.
  if ((e.effect == 0xA && e.param == 0) ||
      (e.effect == 0xE && (e.param == 0x10 || e.param == 0x20 || e.param == 0x90 ||
                           e.param == 0xA0 || e.param == 0xB0)))
    throw SourceError(line, "effect " + s + " is not played alike by every player");
  if (e.effect == 0xF && e.param == 0) throw SourceError(line, "F00 would stop the song");
  // The message speaks in hex, as the source does: 40 there is 64, the loudest volume.
  if (e.effect == 0xC && e.param > 64) throw SourceError(line, "volume " + s + " is above 40");
  if (e.effect == 0xB || e.effect == 0xD)
    throw SourceError(line, "effect " + s + ": patterns always play their 64 rows here");
  return e;
}

// Tracker note names for hits: "C-3", "C#2", "G-3".
int tracker_period(int line, const std::string& s) {
  static const char* kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                   "F#", "G-", "G#", "A-", "A#", "B-"};
  // The letter may be in either case. "G-3" matches entry 7 in octave 3, which is period 143.
  if (s.size() == 3 && s[2] >= '1' && s[2] <= '3') {
    for (int i = 0; i < 12; ++i)
      if (std::toupper(static_cast<unsigned char>(s[0])) == kNames[i][0] && s[1] == kNames[i][1])
        return note_period(s[2] - '0', i);
  }
  throw SourceError(line, "'" + s + "' is not a note from C-1 to B-3");
}

// Works in two stages: statement() collects definitions line by line, then finish() sequences the
// patterns and assembles the module. The members only accumulate and are not reset, so one object
// compiles one source.
class Compiler {
 public:
  Module run(const std::string& text) {
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
      ++line;
      std::string s = raw.substr(0, raw.find('#'));
      s = trim(s);
      if (!s.empty()) statement(line, s);
    }
    // Kept for faults that belong to no single line, such as a missing order.
    last_line_ = line;
    return finish();
  }

 private:
  void statement(int line, const std::string& s) {
    auto w = words(s);
    const std::string& kw = w[0];
    // The text behind the first n words, with its inner spacing intact, which joining the entries
    // of `w` again would lose. Empty when nothing follows them.
    auto rest = [&](std::size_t n) {
      std::size_t pos = 0;
      for (std::size_t i = 0; i < n; ++i) {
        pos = s.find_first_not_of(" \t", pos);
        pos = s.find_first_of(" \t", pos);
        if (pos == std::string::npos) return std::string();
      }
      return trim(s.substr(pos));
    };
    if (kw.size() == 1 && kw[0] >= '1' && kw[0] <= '4') {
      if (current_ < 0) throw SourceError(line, "channel line outside a pattern");
      int c = kw[0] - '1';
      PatternSource& p = patterns_[current_];
      // The first line a pattern gives for a channel throws away what "like" copied there; further
      // lines add to it. A pattern that writes only channel 2 so keeps the other three copied
      // channels.
      if (!p.own[c]) p.channels[c].clear(), p.own[c] = true;
      p.channels[c].push_back({line, rest(1)});
    } else if (kw == "title") {
      std::string t = rest(1);
      if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
      if (t.size() > 20) throw SourceError(line, "title is longer than 20 characters");
      module_.title = t;
    } else if (kw == "tempo") {
      need(line, w, 2);
      // Starts at 32 because the Fxx effect that carries the tempo takes lower values as a speed;
      // speeds stop at 31 for the same reason.
      module_.bpm = parse_int(line, "tempo", w[1], 32, 255);
    } else if (kw == "speed" && current_ >= 0) {
      // Inside a pattern: that pattern's speed.
      need(line, w, 2);
      PatternSource& p = patterns_[current_];
      p.speed = parse_int(line, "speed", w[1], 1, 31);
      // Speed and swing exclude each other, so the later line wins, also over one copied with
      // "like".
      p.swing_a = p.swing_b = 0;
      p.speed_line = line;
      // Leaves before the end of the method, which would close the pattern, so channel lines may
      // still follow.
      return;
    } else if (kw == "swing") {
      if (current_ < 0) throw SourceError(line, "swing belongs inside a pattern");
      if (w.size() != 3) throw SourceError(line, "swing needs: swing SPEED SPEED");
      PatternSource& p = patterns_[current_];
      p.swing_a = parse_int(line, "speed", w[1], 1, 31);
      p.swing_b = parse_int(line, "speed", w[2], 1, 31);
      p.speed = 0;
      p.speed_line = line;
      return;
    } else if (kw == "speed") {
      need(line, w, 2);
      module_.speed = parse_int(line, "speed", w[1], 1, 31);
    } else if (kw == "gain") {
      need(line, w, 2);
      gain_ = parse_int(line, "gain", w[1], 10, 400);
    } else if (kw == "rows") {
      need(line, w, 2);
      rows_per_bar_ = parse_int(line, "rows", w[1], 4, 64);
    } else if (kw == "inst") {
      if (w.size() < 2 || !is_name(w[1])) throw SourceError(line, "inst needs a name");
      // Names are looked up as lines are read, so an instrument must stand above the hits that use
      // it and cannot be defined again.
      if (find_recipe(w[1]) >= 0)
        throw SourceError(line, "instrument " + w[1] + " is defined twice");
      if (recipes_.size() == 31) throw SourceError(line, "more than 31 instruments");
      Recipe r{w[1], line, {}};
      for (std::size_t i = 2; i < w.size(); ++i) {
        // Only the first '=' divides, so a value may itself contain one.
        auto eq = w[i].find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == w[i].size())
          throw SourceError(line, "'" + w[i] + "' is not key=value");
        r.keys[w[i].substr(0, eq)] = w[i].substr(eq + 1);
      }
      recipes_.push_back(r);
      // A draft made without the SoundFont renderer. Its volume and size serve the checks and
      // build(); finish() synthesises the recipe again for the module. Pushed together with the
      // recipe, so one index fits both lists.
      samples_.push_back(synthesise(r, samples_, false));
    } else if (kw == "hit") {
      // hit LETTER INSTRUMENT NOTE [VOLUME|-] [EFFECT]
      if (w.size() < 4 || w.size() > 6)
        throw SourceError(line, "hit needs: letter instrument note [volume] [effect]");
      if (w[1].size() != 1 || !std::isalpha(static_cast<unsigned char>(w[1][0])))
        throw SourceError(line, "hit letter '" + w[1] + "' must be one letter");
      Hit h;
      h.instrument = find_recipe(w[2]);
      if (h.instrument < 0) throw SourceError(line, "unknown instrument '" + w[2] + "'");
      h.period = tracker_period(line, w[3]);
      // Volumes are hex: "30" is 48. A "-" keeps the instrument's own volume while leaving room
      // for an effect behind it.
      if (w.size() > 4 && w[4] != "-") h.volume = parse_int(line, "volume", w[4], 0, 64, 16);
      if (w.size() > 5) {
        Effect e = parse_effect(line, w[5]);
        h.effect = e.effect;
        h.param = e.param;
      }
      // Letters are case-sensitive, and a second hit for the same letter replaces the first.
      hits_[w[1][0]] = h;
    } else if (kw == "def") {
      // def NAME = TEXT
      if (w.size() < 3 || !is_name(w[1]) || w[2] != "=")
        throw SourceError(line, "def needs: def NAME = text");
      // Stored as written and expanded at each use, so a macro may name another that is defined
      // further down.
      macros_[w[1]] = {line, rest(3)};
    } else if (kw == "pattern") {
      if (w.size() != 2 && !(w.size() == 4 && w[2] == "like"))
        throw SourceError(line, "pattern needs: pattern NAME [like OTHER]");
      if (!is_name(w[1])) throw SourceError(line, "pattern name '" + w[1] + "' is not a name");
      if (find_pattern(w[1]) >= 0) throw SourceError(line, "pattern " + w[1] + " is defined twice");
      PatternSource p;
      if (w.size() == 4) {
        int o = find_pattern(w[3]);
        if (o < 0) throw SourceError(line, "unknown pattern '" + w[3] + "'");
        // A copy of the other pattern as it stands now, with its speed, swing and line numbers.
        // Clearing `own` lets each channel be replaced by this pattern's first line for it.
        p = patterns_[o];
        p.own = {};
      }
      p.name = w[1];
      p.line = line;
      patterns_.push_back(p);
    } else if (kw == "order") {
      // Several order lines simply follow on from each other. Each entry keeps its line for the
      // check on the number of orders.
      for (std::size_t i = 1; i < w.size(); ++i) {
        int p = find_pattern(w[i]);
        if (p < 0) throw SourceError(line, "unknown pattern '" + w[i] + "'");
        orders_.push_back({line, p});
      }
    } else {
      throw SourceError(line, "unknown statement '" + kw + "'");
    }
    // A pattern stays open through its channel lines, speed and swing; another statement closes
    // it. A speed after that is the tune's.
    if (kw == "pattern")
      current_ = static_cast<int>(patterns_.size()) - 1;
    else if (!(kw.size() == 1 && kw[0] >= '1' && kw[0] <= '4'))
      current_ = -1;
  }

  static void need(int line, const std::vector<std::string>& w, std::size_t n) {
    if (w.size() != n) throw SourceError(line, w[0] + " takes one value");
  }
  int find_recipe(const std::string& n) const {
    for (std::size_t i = 0; i < recipes_.size(); ++i)
      if (recipes_[i].name == n) return static_cast<int>(i);
    return -1;
  }
  int find_pattern(const std::string& n) const {
    for (std::size_t i = 0; i < patterns_.size(); ++i)
      if (patterns_[i].name == n) return static_cast<int>(i);
    return -1;
  }

  // $name macros and [ ... ]N loops, expanded as text, within bounds: a
  // channel line holds at most 64 rows, which never need this much text.
  static constexpr std::size_t kMaxText = 16384;
  // Bounds the work where the text stays small: macros that each use the next one twice reach
  // 65536 calls within 16 levels, even if they expand to nothing.
  static constexpr int kMaxExpansions = 10000;
  std::string expand(int line, const std::string& s, int depth) const {
    int uses = 0;
    return expand(line, s, depth, uses);
  }
  static void check_size(int line, std::size_t size) {
    if (size > kMaxText)
      throw SourceError(line, "the line expands to more than " + std::to_string(kMaxText) +
                                  " characters, far more than 64 rows need");
  }
  // `uses` is one counter for the whole line, shared by the nested calls. `line` is that of the
  // score line, so a fault inside a macro's text is reported where the macro is used.
  std::string expand(int line, const std::string& s, int depth, int& uses) const {
    if (depth > 16)
      throw SourceError(line, "macros nested more than 16 deep (a macro uses itself?)");
    if (++uses > kMaxExpansions)
      throw SourceError(line, "the line's macros and repeats expand more than " +
                                  std::to_string(kMaxExpansions) + " times");
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '$') {
        // Takes the longest run of letters, digits and underscores: "$a4" asks for a macro named
        // a4, not for a followed by 4.
        std::size_t j = i + 1;
        while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
        std::string name = s.substr(i + 1, j - i - 1);
        auto it = macros_.find(name);
        if (it == macros_.end()) throw SourceError(line, "unknown macro '$" + name + "'");
        out += expand(line, it->second.second, depth + 1, uses);
        check_size(line, out.size());
        // The loop's own ++i then lands on the first character behind the name.
        i = j - 1;
      } else if (s[i] == '[') {
        int level = 1;
        std::size_t j = i + 1;
        // Counts nested brackets and stops one past the matching ']'. For "[c d]2" j ends at 5,
        // and the three characters from 1 on are the body.
        for (; j < s.size() && level > 0; ++j) level += s[j] == '[' ? 1 : s[j] == ']' ? -1 : 0;
        if (level != 0) throw SourceError(line, "'[' without its ']'");
        // Expanded once and then copied, so a repeat count does not multiply the expansions
        // counted in `uses`.
        std::string body = expand(line, s.substr(i + 1, j - i - 2), depth + 1, uses);
        std::size_t k = j;
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
        if (k == j) throw SourceError(line, "']' needs a repeat count");
        int n = parse_int(line, "repeat count", s.substr(j, k - j), 1, 64);
        // Checked before the copies are made, so a large repeat is refused without first building
        // its text. The 2 stands for the spaces around each copy.
        check_size(line, out.size() + n * (body.size() + 2));
        // The spaces keep the end of one pass from running into the start of the next, or into the
        // text around the loop.
        for (int r = 0; r < n; ++r) out += " " + body + " ";
        i = k - 1;
      } else if (s[i] == ']') {
        throw SourceError(line, "']' without its '['");
      } else {
        out += s[i];
      }
    }
    return out;
  }

  // Rounds to the nearest step and stops at 64: 33 at a gain of 50 gives 17, and 48 at 150 would
  // be 72 and gives 64.
  int scaled(int volume) const { return std::min(64, (volume * gain_ + 50) / 100); }

  // One channel of one pattern.
  struct Seq {
    std::array<Cell, kRows> cells{};
    int row = 0;
    // The octave, length, instrument and volume carry over from one line of the channel to the
    // next, but not into another pattern.
    int octave = 2;
    int length = 4;  // rows
    int instrument = -1;
    int volume = -1;  // -1: the instrument's own
    // The note's '~' effect, kept for the '^' ties that lengthen it.
    Effect cont{};
    bool has_cont = false;
    // The period of the note last begun, 0 before the first one and after a rest. It gives fill()
    // the base for its arpeggio check.
    int note_period = 0;
  };

  // Writes `rows` cells from q.row on and moves q.row past them. A null effect leaves the slot
  // empty; a null `first` lets `cont` start on the first row. With new_note set, q.instrument must
  // be valid.
  void fill(Seq& q, int line, int rows, const Effect* first, const Effect* cont, int period,
            bool new_note) {
    if (q.row + rows > kRows) throw SourceError(line, "channel runs past row 64 of the pattern");
    for (int r = 0; r < rows; ++r) {
      Cell& c = q.cells[q.row + r];
      const Effect* e = r == 0 ? (first ? first : cont) : cont;
      if (e) c.effect = e->effect, c.param = e->param;
      if (r == 0 && new_note) {
        c.period = period;
        // Sample numbers count from 1, as 0 means none. A slide to the note (3 or 5) goes without
        // one, since it bends the sample already playing and a number would set its volume anew.
        if (!(e && (e->effect == 3 || e->effect == 5))) c.sample = q.instrument + 1;
        // The sample number alone brings back the sample's own volume, so only a different one
        // costs the effect slot. Both sides already have the gain applied: finish() scales the
        // samples before it calls build().
        int def = samples_[q.instrument].volume;
        if (q.volume >= 0 && q.volume != def) {
          if (e)
            throw SourceError(line, "the note's volume needs the effect slot its effect takes");
          c.effect = 0xC;
          c.param = q.volume;
        }
      }
      if (e && e->effect == 0 && q.note_period) {
        // Arpeggio must stay on the period table (base + y <= B-3).
        int idx = std::find(std::begin(kPeriods), std::end(kPeriods), q.note_period) -
                  std::begin(kPeriods);
        // A-3 is entry 33, so 037 would reach for entry 40 and is refused; on A-2, entry 21, it
        // ends at 28 and passes.
        if (idx + std::max(e->param >> 4, e->param & 15) > 35)
          throw SourceError(line, "arpeggio reaches above B-3");
      }
    }
    q.row += rows;
  }

  // Reads "*6" as six rows, "8" as an eighth of a bar (2 rows of 16), or takes the fallback when
  // neither is there. Dots may follow any of the three. `i` ends behind what was read.
  int read_length(int line, const std::string& s, std::size_t& i, int fallback) const {
    int rows = fallback;
    if (i < s.size() && s[i] == '*') {
      std::size_t j = ++i;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      if (i == j) throw SourceError(line, "'*' needs a number of rows");
      rows = parse_int(line, "rows", s.substr(j, i - j), 1, kRows);
    } else if (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      std::size_t j = i;
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      int n = parse_int(line, "length", s.substr(j, i - j), 1, 64);
      // A bar of 16 rows takes 1, 2, 4, 8 and 16; a length of 3 or 32 would need part of a row.
      if ((rows_per_bar_ % n) != 0)
        throw SourceError(line, "length " + s.substr(j, i - j) + " is not a whole number of rows");
      rows = rows_per_bar_ / n;
    }
    // Each dot adds half of what was added last: with 16 rows to the bar "4." is 6 and "4.." is 7,
    // while a third dot would have to halve one row and is refused.
    int add = rows;
    while (i < s.size() && s[i] == '.') {
      if (add % 2) throw SourceError(line, "dotted length is not a whole number of rows");
      add /= 2;
      rows += add;
      ++i;
    }
    return rows;
  }

  // Returns nothing, and leaves `i` alone, when the mark is not next, so callers can try one mark
  // after another.
  std::optional<Effect> read_effect(int line, const std::string& s, std::size_t& i,
                                    char mark) const {
    if (i >= s.size() || s[i] != mark) return std::nullopt;
    ++i;
    // The effect number -1 is only a marker; mml() turns it into a null pointer so that it does
    // not reach a cell.
    if (mark == ':' && i < s.size() && s[i] == '.') {
      ++i;
      return Effect{-1, 0};  // the first row left plain
    }
    if (i + 3 > s.size()) throw SourceError(line, std::string("'") + mark + "' needs an effect");
    Effect e = parse_effect(line, s.substr(i, 3));
    i += 3;
    return e;
  }

  // Reads notes and commands from left to right. Settings stay in `q`, and anything that takes
  // time goes through fill(), which guards the 64 rows.
  void mml(Seq& q, int line, const std::string& s) {
    // Indexed from the letter a, so the scale starts at 9 and c, at index 2, is semitone 0.
    static const int kSemis[7] = {9, 11, 0, 2, 4, 5, 7};
    std::size_t i = 0;
    while (i < s.size()) {
      char c = s[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
      } else if (c == '|') {
        // A bar line: a check that the bar before it is complete.
        if (q.row % rows_per_bar_ != 0)
          throw SourceError(line, "bar line at row " + std::to_string(q.row) + ", inside a bar");
        ++i;
      } else if (c == 'o') {
        ++i;
        if (i >= s.size() || s[i] < '1' || s[i] > '3')
          throw SourceError(line, "octave must be o1, o2 or o3");
        q.octave = s[i++] - '0';
      } else if (c == '<' || c == '>') {
        // Not checked here, so the octave may leave 1 to 3 for a moment; the next note checks it.
        q.octave += c == '>' ? 1 : -1;
        ++i;
      } else if (c == 'l') {
        ++i;
        // The fallback of -1 shows that no length was written, since a real one is at least 1.
        q.length = read_length(line, s, i, -1);
        if (q.length < 0) throw SourceError(line, "'l' needs a length");
      } else if (c == '@') {
        std::size_t j = ++i;
        while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
        std::string name = s.substr(j, i - j);
        q.instrument = find_recipe(name);
        if (q.instrument < 0) throw SourceError(line, "unknown instrument '@" + name + "'");
        // A new instrument starts at its own volume, so a 'v' meant for it has to come after the
        // '@'.
        q.volume = -1;
        // Naming the instrument is what counts as use for the check in finish().
        used_[q.instrument] = true;
      } else if (c == 'v') {
        std::size_t j = ++i;
        // Two hex digits at most, so that "v3c" cannot swallow the note c.
        while (i < s.size() && i < j + 2 && std::isxdigit(static_cast<unsigned char>(s[i]))) ++i;
        q.volume = scaled(parse_int(line, "volume", s.substr(j, i - j), 0, 64, 16));
      } else if (c >= 'a' && c <= 'g') {
        int semi = kSemis[c - 'a'];
        ++i;
        if (i < s.size() && s[i] == '+')
          ++semi, ++i;
        else if (i < s.size() && s[i] == '-')
          --semi, ++i;
        int oct = q.octave;
        // c- in octave 2 becomes semitone 11 of octave 1, and b+ moves up to semitone 0 of the
        // next octave. The range is checked after this step, so b+ in octave 3 is refused. The
        // octave set for later notes does not change.
        if (semi < 0) semi += 12, --oct;
        if (semi > 11) semi -= 12, ++oct;
        if (oct < 1 || oct > 3) throw SourceError(line, "note outside C-1..B-3");
        if (q.instrument < 0) throw SourceError(line, "note before any @instrument");
        // The suffixes have a fixed order: length, ':' effect, '~' effect, ';' effect.
        int rows = read_length(line, s, i, q.length);
        auto first = read_effect(line, s, i, ':');
        // "~N=xyz": from the note's row N on (its first row is row 0).
        int from = 0;
        bool numbered = false;
        if (i + 1 < s.size() && s[i] == '~' && std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
          // A digit after '~' may start a row number or an effect, and only the '=' tells:
          // "~8=A02" starts A02 at row 8, whereas "~447" has none and is read as effect 447 below.
          std::size_t j = i + 1;
          while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
          if (j < s.size() && s[j] == '=') {
            from = parse_int(line, "row", s.substr(i + 1, j - i - 1), 1, 63);
            i = j;
            numbered = true;
          }
        }
        std::optional<Effect> cont;
        if (numbered) {
          if (i + 4 > s.size()) throw SourceError(line, "'~N=' needs an effect");
          cont = parse_effect(line, s.substr(i + 1, 3));
          i += 4;
        } else {
          cont = read_effect(line, s, i, '~');
        }
        auto last = read_effect(line, s, i, ';');
        if (from >= rows)
          throw SourceError(line, "'~" + std::to_string(from) + "=' starts after the note ends");
        // Set before fill() runs, which reads it to check an arpeggio on this very note.
        q.note_period = note_period(oct, semi);
        // A note without '~' clears the effect, so a later '^' does not pick up that of an older
        // note.
        q.has_cont = cont.has_value();
        if (cont) q.cont = *cont;
        const Effect* fp = first ? (first->effect < 0 ? nullptr : &*first) : nullptr;
        bool plain_first = first && first->effect < 0;
        const Effect* cp = cont ? &*cont : nullptr;
        const Effect* lp = last ? &*last : nullptr;
        if (lp && rows == 1 && first)
          throw SourceError(line, "a one-row note has one effect slot for ':' and ';'");
        // Row by row: the first row's own, the continuing one from row `from`, the last row's.
        const Effect* e0 = fp ? fp : (plain_first || from > 0 ? nullptr : cp);
        if (rows == 1 && lp) e0 = lp;
        fill(q, line, 1, e0, nullptr, q.note_period, true);
        for (int r = 1; r < rows; ++r) {
          const Effect* e = r == rows - 1 && lp ? lp : (r >= from ? cp : nullptr);
          fill(q, line, 1, nullptr, e, 0, false);
        }
      } else if (c == 'r' || c == '_' || c == '^') {
        ++i;
        int rows = read_length(line, s, i, q.length);
        if (c == 'r') {
          // The format has no note-off, so a rest sets the volume to 0 on its first row and leaves
          // the others empty. The next note's sample number brings the volume back.
          Effect cut{0xC, 0};
          fill(q, line, 1, &cut, nullptr, 0, false);
          if (rows > 1) fill(q, line, rows - 1, nullptr, nullptr, 0, false);
          q.note_period = 0;
        } else if (c == '_') {
          // The note rings on with no effect, unlike '^', which carries its '~' effect through
          // these rows.
          fill(q, line, rows, nullptr, nullptr, 0, false);
        } else {
          auto cont = read_effect(line, s, i, '~');
          // An effect written on the tie replaces the note's, also for the ties after it.
          if (cont) q.cont = *cont, q.has_cont = true;
          fill(q, line, rows, nullptr, q.has_cont ? &q.cont : nullptr, 0, false);
        }
      } else {
        throw SourceError(line, std::string("unexpected '") + c + "' in the score");
      }
    }
  }

  // One character is one row; spaces only group them. A hit sets the instrument and volume in `q`
  // just as '@' and 'v' do, so they also hold for a score line that follows.
  void grid(Seq& q, int line, const std::string& s) {
    for (char c : s) {
      if (std::isspace(static_cast<unsigned char>(c))) continue;
      if (c == '.') {
        fill(q, line, 1, nullptr, nullptr, 0, false);
        continue;
      }
      auto it = hits_.find(c);
      if (it == hits_.end())
        throw SourceError(line, std::string("no hit '") + c + "' (define it with hit)");
      const Hit& h = it->second;
      q.instrument = h.instrument;
      used_[h.instrument] = true;
      q.volume = h.volume < 0 ? -1 : scaled(h.volume);
      q.note_period = h.period;  // a hit's arpeggio stays on the table too
      Effect e{h.effect, h.param};
      // A hit without an effect passes null rather than 000, so that the slot stays free for its
      // volume.
      fill(q, line, 1, h.effect || h.param ? &e : nullptr, nullptr, h.period, true);
    }
  }

  // Sequences the four channels first and fills in the echoes afterwards, so an echo may follow a
  // channel with a higher number than its own.
  Pattern build(const PatternSource& p) {
    Pattern out{};
    std::array<std::optional<std::array<int, 3>>, 4> echoes;  // source, delay, volume
    for (int c = 0; c < 4; ++c) {
      Seq q;
      // The default length is a quarter of a bar; the smallest bar, 4 rows, still gives one row.
      q.length = rows_per_bar_ / 4;
      int first_line = p.line;
      bool any = false;
      for (const auto& ct : p.channels[c]) {
        if (!any) first_line = ct.line;
        any = true;
        std::string text = trim(expand(ct.line, ct.text, 0));
        auto w = words(text);
        // Tested after expansion, so a macro may supply the echo.
        if (!w.empty() && w[0] == "echo") {
          if (w.size() != 4) throw SourceError(ct.line, "echo needs: echo CHANNEL ROWS VOLUME");
          int src = parse_int(ct.line, "channel", w[1], 1, 4) - 1;
          if (src == c) throw SourceError(ct.line, "a channel cannot echo itself");
          echoes[c] = std::array<int, 3>{src, parse_int(ct.line, "delay", w[2], 1, 63),
                                         scaled(parse_int(ct.line, "volume", w[3], 0, 64, 16))};
          // Marks the channel as full: it passes the 64-row check below, and a further line with
          // notes is refused.
          q.row = kRows;
          continue;
        }
        if (!text.empty() && text[0] == '|')
          grid(q, ct.line, text.substr(1));
        else
          mml(q, ct.line, text);
      }
      // A channel with no lines may stay empty, but one that is written has to fill the pattern
      // exactly.
      if (any && q.row != kRows)
        throw SourceError(first_line, "channel " + std::to_string(c + 1) + " of pattern " + p.name +
                                          " fills " + std::to_string(q.row) + " of 64 rows");
      for (int r = 0; r < kRows; ++r) out[r][c] = q.cells[r];
    }
    for (int c = 0; c < 4; ++c) {
      if (!echoes[c]) continue;
      auto [src, delay, vol] = *echoes[c];
      // The copy would otherwise depend on which of the two echoes was filled in first.
      if (echoes[src]) throw SourceError(p.line, "an echo cannot follow another echo");
      // Rows that would land past the end are dropped, not carried into the next pattern: with a
      // delay of 6 the source's rows 0 to 57 fill rows 6 to 63.
      for (int r = 0; r + delay < kRows; ++r) {
        Cell s = out[r][src];
        // These set or slide the source's volume and would override the echo's own level. Pitch
        // effects are copied.
        if (s.effect == 0xC || s.effect == 0xA || (s.effect == 0xE && (s.param >> 4) == 0xA) ||
            (s.effect == 0xE && (s.param >> 4) == 0xB))
          s.effect = s.param = 0;
        // A note takes the echo's volume even if another effect held the slot, as a cell has only
        // one.
        if (s.period && s.sample) s.effect = 0xC, s.param = vol;
        // Looks at the source cell because its C00 was cleared from the copy above. A rest has to
        // be copied too, or the echo would ring on after its source is cut.
        if (out[r][src].effect == 0xC && out[r][src].param == 0 && !s.period)
          s.effect = 0xC, s.param = 0;
        out[r + delay][c] = s;
      }
    }
    return out;
  }

  Module finish() {
    if (orders_.empty()) throw SourceError(last_line_, "no order line");
    if (orders_.size() > 128) throw SourceError(orders_[128].first, "more than 128 orders");
    // Has to come before build(), which compares these volumes with scaled ones, and after the
    // whole source is read, when the gain is final.
    for (auto& s : samples_) s.volume = scaled(s.volume);
    // Sized before build(), which marks instruments by index.
    used_.assign(recipes_.size(), false);
    std::vector<Pattern> built;
    for (const auto& p : patterns_) built.push_back(build(p));
    // The checks for unused parts come after building, so a fault in a score is reported before
    // them.
    std::vector<bool> played(patterns_.size());
    for (auto [line, p] : orders_) played[p] = true;
    for (std::size_t i = 0; i < patterns_.size(); ++i)
      if (!played[i])
        throw SourceError(patterns_[i].line, "pattern " + patterns_[i].name + " is never played");
    for (std::size_t i = 0; i < recipes_.size(); ++i)
      if (!used_[i])
        throw SourceError(recipes_[i].line, "instrument " + recipes_[i].name + " is never played");
    if (patterns_.size() > 64) throw SourceError(patterns_[64].line, "more than 64 patterns");
    // Speeds: a pattern plays at its own speed, its swing's, or the tune's.
    // Where the speed playing as it starts may be another, its row 0 sets it;
    // a swing sets every row.
    auto start_speed = [&](int p) {
      const PatternSource& ps = patterns_[p];
      return ps.swing_a ? ps.swing_a : ps.speed ? ps.speed : module_.speed;
    };
    auto end_speed = [&](int p) {
      const PatternSource& ps = patterns_[p];
      // Row 63, the last, is odd and so has the second swing speed.
      return ps.swing_a ? ps.swing_b : ps.speed ? ps.speed : module_.speed;
    };
    std::vector<bool> reset(patterns_.size());
    for (std::size_t i = 0; i < orders_.size(); ++i) {
      int p = orders_[i].second;
      // The first order follows the last, since the song loops. A pattern played several times has
      // one set of rows, so a single differing predecessor is enough to make it set its speed.
      int prev = orders_[(i + orders_.size() - 1) % orders_.size()].second;
      if (end_speed(prev) != start_speed(p)) reset[p] = true;
    }
    const int song_start = orders_[0].second;
    for (std::size_t p = 0; p < patterns_.size(); ++p) {
      const PatternSource& ps = patterns_[p];
      for (int r = 0; r < kRows; ++r) {
        if (r == 0 && static_cast<int>(p) == song_start) continue;  // set with the tempo below
        // Swing gives even rows the first speed and odd rows the second; 0 means that the row
        // needs no speed.
        int sp = ps.swing_a ? (r % 2 ? ps.swing_b : ps.swing_a)
                            : (r == 0 && reset[p] ? start_speed(p) : 0);
        if (!sp) continue;
        auto& row = built[p][r];
        // Looks from channel 4 down. Both fields must be 0, as an arpeggio is effect 0 with a
        // parameter.
        int c = 3;
        while (c >= 0 && (row[c].effect || row[c].param)) --c;
        if (c < 0)
          throw SourceError(ps.speed_line ? ps.speed_line : ps.line,
                            "row " + std::to_string(r) + " of pattern " + ps.name +
                                " has no free effect slot for its speed");
        // Added after build() has made the echoes, so these speeds are not copied into an echo
        // channel.
        row[c].effect = 0xF;
        row[c].param = sp;
      }
    }
    // Speed and tempo on the first row the song plays, in free effect slots.
    Pattern& first = built[orders_[0].second];
    std::vector<int> free;
    // Also from channel 4 down; the first slot found takes the speed, the second the tempo.
    for (int c = 3; c >= 0; --c)
      if (first[0][c].effect == 0 && first[0][c].param == 0) free.push_back(c);
    if (free.size() < 2)
      throw SourceError(
          patterns_[orders_[0].second].line,
          "row 0 of the first pattern needs two free effect slots for speed and tempo");
    first[0][free[0]].effect = 0xF;
    first[0][free[0]].param = start_speed(song_start);
    first[0][free[1]].effect = 0xF;
    first[0][free[1]].param = module_.bpm;
    module_.patterns = built;
    for (auto [line, p] : orders_) module_.orders.push_back(p);
    // 1084 bytes stand before the patterns: title 20, 31 headers of 30, 2 bytes, 128 orders and
    // the 4-byte mark. A pattern is 64 rows of 4 cells of 4 bytes.
    std::size_t bytes = 1084 + 1024 * built.size();
    for (const auto& s : samples_) bytes += s.data.size();
    if (bytes > 250 * 1024)
      throw SourceError(last_line_,
                        "the module would be " + std::to_string(bytes) + " bytes, over 250 KB");
    // Only a score that holds together is worth the rendering.
    std::vector<Sample> rendered;
    GmRenderer gm;
    // In recipe order, and given the samples finished so far, as in the draft pass; the cells'
    // sample numbers depend on that order. One renderer serves them all and keeps the SoundFont
    // loaded between notes.
    for (const Recipe& r : recipes_) rendered.push_back(synthesise(r, rendered, true, &gm));
    // Fresh samples come without the gain, so it is applied once here. The result must match the
    // draft's volume, because fill() left out the volume effect where the two agreed.
    for (auto& s : rendered) s.volume = scaled(s.volume);
    module_.samples = rendered;
    return module_;
  }

  Module module_;
  std::vector<Recipe> recipes_;
  // Draft samples, index for index with recipes_, as is used_.
  std::vector<Sample> samples_;
  std::vector<bool> used_;
  std::map<char, Hit> hits_;
  // The line of the definition and its unexpanded text.
  std::map<std::string, std::pair<int, std::string>> macros_;
  std::vector<PatternSource> patterns_;
  int current_ = -1;  // the pattern whose channel lines come next
  // The source line and the pattern's index, in playing order.
  std::vector<std::pair<int, int>> orders_;
  int gain_ = 100;
  int rows_per_bar_ = 16;
  int last_line_ = 1;
};

}  // namespace

// Does no range check: callers pass octaves 1 to 3 and semitones 0 to 11. Octave 2, semitone 9 is
// entry 21, period 254.
int note_period(int octave, int semitone) {
  return kPeriods[(octave - 1) * 12 + semitone];
}

Module compile(const std::string& text) {
  return Compiler().run(text);
}

double song_seconds(const Module& m, int rate) {
  // Every pattern plays its 64 rows; speed and tempo follow the Fxx of each
  // row (in channel order, as ProTracker reads them).
  int speed = m.speed, bpm = m.bpm;
  // Speed and tempo are kept from one pattern to the next, and a change counts from the row it
  // stands on.
  double frames = 0;
  for (int o : m.orders) {
    for (const auto& row : m.patterns[o]) {
      for (const Cell& c : row)
        if (c.effect == 0xF && c.param) (c.param < 0x20 ? speed : bpm) = c.param;
      // A tick is cut to whole frames: at 44100 and 125 BPM it lasts 882, so a row at speed 6
      // takes 5292 frames, or 0.12 seconds.
      frames += static_cast<double>(speed) * static_cast<long>(rate * 2.5 / bpm);
    }
  }
  return frames / rate;
}

// Only faults in the source become r.error, with the bytes left empty; other exceptions pass
// through to the caller.
Result convert(const std::string& text, const std::string& file_name) {
  Result r;
  try {
    r.module = compile(text);
    r.bytes = write_mod(r.module);
  } catch (const SourceError& e) {
    r.error = file_name + ":" + std::to_string(e.line) + ": " + e.what();
  }
  return r;
}

}  // namespace tuneconv
