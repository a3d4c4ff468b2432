/*
 * Both players are stepped one tick at a time into the same trace form, so that entry i of either
 * trace is the same tick counted from the start. A channel that sounds nothing is given sample -1
 * and period 0 on both sides, which lets one rule judge them. Scoring and the search for a first
 * mismatch share that rule, but the search also looks at the song position, row and speed.
 */
#include "tests/kit/trace.h"

#include <xmp.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "kit/module.h"
#include "kit/player_view.h"

namespace kit_test {

Trace kit_trace(const std::vector<std::uint8_t>& mod, int ticks, int rate) {
  // Declared before the player, so the song is destroyed after it; the player is handed only a raw
  // pointer.
  std::unique_ptr<kit::Song> song = kit::parse_song(mod.data(), mod.size());
  kit::Player player;
  kit::OutputFormat f;
  f.rate = static_cast<std::uint32_t>(rate);
  player.configure(f);
  player.start(song.get());
  Trace out;
  for (int i = 0; i < ticks; ++i) {
    kit::TickView v = kit::step_tick(player);
    TickTrace t;
    t.position = v.position;
    t.pattern = v.pattern;
    t.row = v.row;
    t.speed = v.speed;
    t.bpm = v.bpm;
    for (int c = 0; c < 4; ++c) {
      t.ch[c].volume = v.ch[c].volume;
      t.ch[c].sample = v.ch[c].ended ? -1 : v.ch[c].sample;
      t.ch[c].period = v.ch[c].ended ? 0 : v.ch[c].period;
    }
    out.push_back(t);
  }
  return out;
}

Trace xmp_trace(const std::vector<std::uint8_t>& mod, int ticks, int rate, bool protracker_mode,
                std::string* type) {
  Trace out;
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, const_cast<std::uint8_t*>(mod.data()),
                                  static_cast<long>(mod.size())) != 0) {
    xmp_free_context(ctx);
    return out;
  }
  if (type) {
    xmp_module_info mi;
    // The type name belongs to the loaded module, so it is copied out before the release below.
    xmp_get_module_info(ctx, &mi);
    *type = mi.mod->type;
  }
  xmp_start_player(ctx, rate, XMP_FORMAT_MONO);
  // libxmp accepts these settings only once the player has started.
  xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
  if (protracker_mode) xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_PROTRACKER);
  for (int i = 0; i < ticks; ++i) {
    // An early stop leaves the trace shorter than `ticks`; callers see it from the size.
    if (xmp_play_frame(ctx) != 0) break;
    xmp_frame_info fi;
    xmp_get_frame_info(ctx, &fi);
    TickTrace t;
    t.position = fi.pos;
    t.pattern = fi.pattern;
    t.row = fi.row;
    t.speed = fi.speed;
    t.bpm = fi.bpm;
    for (int c = 0; c < 4; ++c) {
      const xmp_channel_info& ci = fi.channel_info[c];
      t.ch[c].volume = ci.volume;
      bool audible = ci.volume > 0 && ci.sample != 255;
      t.ch[c].sample = audible ? ci.sample : -1;
      // libxmp gives periods in 1/4096 units: 1753088 becomes 428.
      t.ch[c].period = audible ? ci.period / 4096.0 : 0;
    }
    out.push_back(t);
  }
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return out;
}

bool channel_agrees(const ChannelTrace& a, const ChannelTrace& b, double tolerance) {
  if (a.volume != b.volume) return false;
  // At equal volume 0 nothing is heard, so period and sample may differ.
  if (a.volume == 0) return true;
  if (a.sample != b.sample) return false;
  // Periods under 113 play as 113 on the Amiga.
  double pa = std::max(a.period, 113.0), pb = std::max(b.period, 113.0);
  // The tolerance scales with b's period: at 0.005 and 428 it is 2.14, so 430 agrees and 431 does
  // not.
  return std::fabs(pa - pb) <= tolerance * pb;
}

Agreement compare(const Trace& a, const Trace& b, double tolerance) {
  Agreement r;
  // Only ticks present in both traces count; an empty trace gives a total of 0, which share()
  // reports as 1.0.
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 4; ++c) {
      ++r.total;
      if (channel_agrees(a[i].ch[c], b[i].ch[c], tolerance)) ++r.agree;
    }
  }
  return r;
}

std::string describe(const TickTrace& t) {
  char buf[256];
  int n = std::snprintf(buf, sizeof buf, "pos %d pat %d row %d spd %d bpm %d |", t.position,
                        t.pattern, t.row, t.speed, t.bpm);
  // Five ints of at most 11 characters each fit the buffer, so n is the length really written.
  std::string s(buf, n);
  for (const ChannelTrace& c : t.ch) {
    n = std::snprintf(buf, sizeof buf, " p%.1f v%d s%d |", c.period, c.volume, c.sample);
    s.append(buf, n);
  }
  return s;
}

std::string first_difference(const Trace& kit, const Trace& xmp, double tolerance) {
  std::size_t n = std::min(kit.size(), xmp.size());
  // Unequal lengths are reported before any tick is looked at.
  if (kit.size() != xmp.size()) {
    return "trace lengths differ: kit " + std::to_string(kit.size()) + ", libxmp " +
           std::to_string(xmp.size());
  }
  for (std::size_t i = 0; i < n; ++i) {
    bool same = kit[i].position == xmp[i].position && kit[i].row == xmp[i].row &&
                kit[i].speed == xmp[i].speed;
    for (int c = 0; c < 4; ++c)
      same = same && channel_agrees(kit[i].ch[c], xmp[i].ch[c], tolerance);
    if (!same) {
      return "tick " + std::to_string(i) + "\n  kit:    " + describe(kit[i]) +
             "\n  libxmp: " + describe(xmp[i]);
    }
  }
  return "";
}

}  // namespace kit_test
