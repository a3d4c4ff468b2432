#include "platform/native/sdl/frame_damage.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace platform::native::sdl {

namespace {

constexpr int kTile = 8;
// Merging two rectangles pays when the union covers no more than this many
// source pixels beyond the two: about what a separate rectangle costs to
// scale and send.
constexpr int kRectCost = 48;
// Changed stretches of a row closer than this are drawn as one.
constexpr int kMergeGap = 16;

// The stretches [x0, x1) where two rows differ, stretches less than
// kMergeGap apart taken as one.
void changed_runs(const std::uint8_t* a, const std::uint8_t* b,
                  std::vector<std::pair<int, int>>& runs) {
  int x = 0;
  while (x < kScreenWidth) {
    // Equal 8-byte words are skipped whole.
    while (x + 8 <= kScreenWidth && std::memcmp(a + x, b + x, 8) == 0) x += 8;
    while (x < kScreenWidth && a[x] == b[x]) ++x;
    if (x == kScreenWidth) break;
    int end = x + 1;
    for (int same = 0; end < kScreenWidth && same < kMergeGap; ++end) {
      same = a[end] == b[end] ? same + 1 : 0;
    }
    // Back over the equal bytes the scan ended on.
    while (a[end - 1] == b[end - 1]) --end;
    if (!runs.empty() && x - runs.back().second < kMergeGap) {
      runs.back().second = end;
    } else {
      runs.push_back({x, end});
    }
    x = end;
  }
}

bool tile_differs(const std::uint8_t* a, const std::uint8_t* b, int tx, int ty) {
  for (int y = ty * kTile; y < std::min((ty + 1) * kTile, kScreenHeight); ++y) {
    std::size_t at = static_cast<std::size_t>(y) * kScreenWidth + tx * kTile;
    if (std::memcmp(a + at, b + at, kTile) != 0) return true;
  }
  return false;
}

}  // namespace

bool FrameDamage::update(const std::uint8_t* frame, const Palette& dac,
                         std::vector<Rect>& changed) {
  changed.clear();
  bool all = !valid_ || dac != dac_;
  if (!all) {
    if (shape_ == DamageShape::kTiles) {
      tiles(frame, changed);
    } else {
      spans(frame, changed);
    }
    long area = 0;
    for (const Rect& r : changed) area += static_cast<long>(r.w) * r.h;
    // Past half the frame, one whole draw and one rectangle to send are cheaper.
    all = area * 2 > static_cast<long>(kFrameBytes);
  }
  if (all) changed.clear();
  std::memcpy(last_.data(), frame, kFrameBytes);
  dac_ = dac;
  valid_ = true;
  return all;
}

void FrameDamage::spans(const std::uint8_t* frame, std::vector<Rect>& changed) const {
  // Rectangles still growing: each ends at the row above the current one.
  std::vector<Rect> open, next;
  std::vector<std::pair<int, int>> runs;
  auto close_all = [&] {
    changed.insert(changed.end(), open.begin(), open.end());
    open.clear();
  };
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::uint8_t* now = frame + y * kScreenWidth;
    const std::uint8_t* was = last_.data() + y * kScreenWidth;
    if (std::memcmp(now, was, kScreenWidth) == 0) {
      close_all();
      continue;
    }
    runs.clear();
    if (shape_ == DamageShape::kRows) {
      runs.push_back({0, kScreenWidth});
    } else {
      changed_runs(now, was, runs);
    }
    // Each run joins the open rectangle it overlaps or nearly touches when
    // the union covers little more than the two; otherwise it starts one.
    next.clear();
    std::size_t o = 0;
    for (auto [x0, x1] : runs) {
      while (o < open.size() && open[o].x + open[o].w + kMergeGap < x0) {
        changed.push_back(open[o]);
        ++o;
      }
      if (o < open.size() && open[o].x <= x1 + kMergeGap) {
        const Rect& r = open[o];
        int ux0 = std::min(r.x, x0), ux1 = std::max(r.x + r.w, x1);
        long merged = static_cast<long>(ux1 - ux0) * (r.h + 1);
        if (merged <= static_cast<long>(r.w) * r.h + (x1 - x0) + kRectCost) {
          next.push_back({ux0, r.y, ux1 - ux0, r.h + 1});
          ++o;
          continue;
        }
      }
      next.push_back({x0, y, x1 - x0, 1});
    }
    for (; o < open.size(); ++o) changed.push_back(open[o]);
    // Kept in order of x for the next row.
    std::sort(next.begin(), next.end(), [](const Rect& a, const Rect& b) { return a.x < b.x; });
    open.swap(next);
  }
  close_all();
}

void FrameDamage::tiles(const std::uint8_t* frame, std::vector<Rect>& changed) const {
  constexpr int kColumns = kScreenWidth / kTile;
  constexpr int kRows = (kScreenHeight + kTile - 1) / kTile;
  for (int ty = 0; ty < kRows; ++ty) {
    int y = ty * kTile, h = std::min(kTile, kScreenHeight - y);
    // Skip tile rows whose pixel rows are all unchanged.
    if (std::memcmp(frame + y * kScreenWidth, last_.data() + y * kScreenWidth,
                    static_cast<std::size_t>(h) * kScreenWidth) == 0)
      continue;
    int start = -1;
    for (int tx = 0; tx <= kColumns; ++tx) {
      bool dirty = tx < kColumns && tile_differs(frame, last_.data(), tx, ty);
      if (dirty && start < 0) start = tx;
      if (!dirty && start >= 0) {
        changed.push_back({start * kTile, y, (tx - start) * kTile, h});
        start = -1;
      }
    }
  }
}

}  // namespace platform::native::sdl
