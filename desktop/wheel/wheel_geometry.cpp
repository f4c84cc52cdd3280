/*
 * Works out where things lie on the wheel: the row of tabs, the slot outlines, the slot or tab
 * under a point, and the boxes for slot labels. Angles follow the screen, with y downwards, and
 * slot 0 is centred at the top when the rotation is 0. Label placement tests candidate boxes with
 * the same hit test that serves the pointer, so a label's corners lie where its slot answers. The
 * search is costly, so results are kept in a process-wide cache behind a mutex, and symmetric
 * slots share one entry.
 */
#include "desktop/wheel/wheel_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>

namespace quorvanta::desktop::wheel {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kTabGap = 8.0;
constexpr double kLabelAnchorRadius = 108.0;
constexpr double kLabelInnerClearance = 42.0;
constexpr double kLabelOuterLimit = 164.0;
constexpr std::size_t kLabelCacheLimit = 1024;

struct CacheEntry {
  std::uint64_t slot_count;
  double rotation;
  LabelRequest request;
  SlotLabelBox box;
};

// Guards g_cache for the length of one lookup or insertion, not during a search. Two threads may
// therefore search for the same label and both store it; the results are equal, and the lookup
// returns the first.
std::mutex g_cache_mutex;
std::vector<CacheEntry> g_cache;

std::optional<SlotLabelBox> cache_find(std::uint64_t n, double k, const LabelRequest& request) {
  std::lock_guard lock(g_cache_mutex);
  for (const CacheEntry& e : g_cache) {
    // Rotations are compared exactly, which works because place_slot_label rounds the angle before
    // it forms the key.
    if (e.slot_count == n && e.rotation == k && e.request == request) return e.box;
  }
  return std::nullopt;
}

void cache_insert(std::uint64_t n, double k, const LabelRequest& request, const SlotLabelBox& box) {
  std::lock_guard lock(g_cache_mutex);
  // Once the cache is full nothing is evicted; further placements are searched for anew on each
  // call.
  if (g_cache.size() < kLabelCacheLimit) g_cache.push_back({n, k, request, box});
}

// The search of one canonical placement (slot 0 of `canonical`).
SlotLabelBox search_label(const WheelLayout& canonical, const LabelRequest& q) {
  const double folded = canonical.rotation - kPi / 2.0;
  const double ax = kLabelAnchorRadius * std::cos(folded);
  const double ay = kLabelAnchorRadius * std::sin(folded);
  double best_width = 0.0;
  double best_distance = std::numeric_limits<double>::infinity();
  SlotLabelBox best;
  // Distance between the centres of the two boxes, with 4 units between their edges. For a convert
  // label it is 12 + 4 + 7.8 = 23.8.
  const double second_offset = q.first_height / 2.0 + 4.0 + q.second_height / 2.0;
  for (int dx = -144; dx <= 144; dx += 4) {
    for (int dy = -144; dy <= 144; dy += 4) {
      const double cx = kCentre + dx;
      const double cy = kCentre + dy;
      if (!label_box_fits(canonical, 0, cx - q.first_width / 2.0, cy - q.first_height / 2.0,
                          q.first_width, q.first_height)) {
        continue;
      }
      std::vector<double> positions;
      if (q.mirror) positions.push_back(cy - second_offset);
      positions.push_back(cy + second_offset);
      for (const double cy2 : positions) {
        const double top = cy2 - q.second_height / 2.0;
        // A place that cannot hold the best width so far cannot win, so it is dropped before the
        // bisection. Passing also makes best_width a valid lower bound.
        if (!label_box_fits(canonical, 0, cx - best_width / 2.0, top, best_width,
                            q.second_height)) {
          continue;
        }
        double lo = best_width;
        double hi = q.second_max_width;
        // `lo` is always a width that fits. Fourteen halvings narrow a range of 100 to about
        // 0.006, below the 0.01 tolerance; the upper bound itself is not tried, so the result ends
        // just under it.
        for (int step = 0; step < 14; ++step) {
          const double mid = (lo + hi) / 2.0;
          if (label_box_fits(canonical, 0, cx - mid / 2.0, top, mid, q.second_height)) {
            lo = mid;
          } else {
            hi = mid;
          }
        }
        const double width = lo;
        const double distance = std::hypot(dx - ax, dy - ay);
        if (width > best_width + 0.01 ||
            (std::abs(width - best_width) <= 0.01 && distance < best_distance)) {
          best_width = width;
          best_distance = distance;
          best = SlotLabelBox{cx - width / 2.0, top, width, q.second_height, cx, cy};
        }
      }
    }
  }
  return best;
}

}  // namespace

// Keys bound to the same wheel are joined in this fixed order, as in "Shift/Ctrl"; a wheel without
// a key gives an empty string.
std::string wheel_key_labels(const WheelKeySettings& keys, WheelKind wheel) {
  std::string out;
  const std::pair<WheelKind, std::string_view> slots[] = {
      {keys.shift, "Shift"}, {keys.command, "Ctrl"}, {keys.control, "Alt"}};
  for (const auto& [bound, label] : slots) {
    if (bound != wheel) continue;
    if (!out.empty()) out += '/';
    out += label;
  }
  return out;
}

std::array<TabLabel, 4> wheel_tab_row(const WheelKeySettings& keys, const TextMeasure& measure) {
  std::array<TabLabel, 4> row;
  double total = 0.0;
  for (std::size_t i = 0; i < 4; ++i) {
    const WheelKind wheel = kWheelTabOrder[i];
    const std::string labels = wheel_key_labels(keys, wheel);
    row[i].text = labels.empty() ? std::string(wheel_title(wheel))
                                 : labels + " " + std::string(wheel_title(wheel));
    const double width = (measure ? measure(row[i].text, 600, 12.0) : 0.0) + 24.0;
    row[i].rect = WheelTab{0, kTabTop, width, kTabHeight, wheel};
    total += width;
  }
  // The start depends on the sum of all widths, hence the second pass. Four tabs of 80 take 320 +
  // 24 = 344 and begin 172 left of the centre.
  double x = kCentre - (total + kTabGap * 3.0) / 2.0;
  for (TabLabel& tab : row) {
    tab.rect.x = x;
    x += tab.rect.width + kTabGap;
  }
  return row;
}

WheelLayout wheel_ring_layout(WheelLayout ring, const WheelKeySettings& keys,
                              const TextMeasure& measure) {
  const auto row = wheel_tab_row(keys, measure);
  // Stores the tab rectangles the hit test reads; they match the drawn tabs only if drawing uses
  // the same keys and measure.
  for (std::size_t i = 0; i < 4; ++i) ring.tabs[i] = row[i].rect;
  return ring;
}

double slot_angle(std::size_t i, std::size_t n, double rotation) {
  // `n` must not be 0. With 4 slots and no rotation, slot 1 is at angle 0, to the right of the
  // centre.
  return rotation + static_cast<double>(i) * kTwoPi / static_cast<double>(n) - kPi / 2.0;
}

WheelHit wheel_hit_test(const WheelLayout& layout, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return WheelHit::nothing();
  // Tabs are tested before the ring, so they respond even when there are no slots.
  for (const WheelTab& tab : layout.tabs) {
    if (tab.wheel == WheelKind::None) continue;
    if (x >= tab.x && y >= tab.y && x < tab.x + tab.width && y < tab.y + tab.height) {
      return WheelHit::on_tab(tab.wheel);
    }
  }
  if (layout.slot_count == 0) return WheelHit::nothing();
  const double d = std::hypot(x - kCentre, y - kCentre);
  if (!(d >= kInnerRadius && d < kOuterRadius)) return WheelHit::nothing();
  if (!std::isfinite(layout.rotation)) return WheelHit::nothing();
  const double s = kTwoPi / static_cast<double>(layout.slot_count);
  const double h = s / 2.0;
  // Angle measured from the leading edge of slot 0. For 4 slots, no rotation and a point to the
  // right it is 3π/4; divided by π/2 that is 1.5, so slot 1, at its middle. fmod keeps the sign,
  // so a negative result is moved up by a full turn.
  double b = std::fmod(std::atan2(y - kCentre, x - kCentre) - (-kPi / 2.0 - h + layout.rotation),
                       kTwoPi);
  if (b < 0) b += kTwoPi;
  const double w = std::fmod(b, s);
  // The small tolerance makes points on the edge of the dead band miss despite rounding.
  if (w <= kDeadBand + 1e-12 || w >= s - kDeadBand - 1e-12) return WheelHit::nothing();
  const double index = std::floor(b / s);
  if (!(index >= 0)) return WheelHit::on_slot(0);
  // Converting a double beyond the range of size_t is undefined, so the index is capped first.
  if (index >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    return WheelHit::on_slot(std::numeric_limits<std::size_t>::max());
  }
  return WheelHit::on_slot(static_cast<std::size_t>(index));
}

std::vector<WheelPoint> slot_wedge_points(std::size_t slot, const WheelLayout& layout) {
  const std::uint64_t n = layout.slot_count;
  if (slot >= n || !std::isfinite(layout.rotation)) return {};
  const double s = kTwoPi / static_cast<double>(n);
  const double start = layout.rotation + static_cast<double>(slot) * s - s / 2.0 - kPi / 2.0 +
                       kDeadBand;
  const double sweep = s - 2.0 * kDeadBand;
  std::vector<WheelPoint> points;
  points.reserve(66);
  for (int k = 0; k <= 32; ++k) {
    const double a = start + k / 32.0 * sweep;
    points.push_back({kCentre + kOuterRadius * std::cos(a), kCentre + kOuterRadius * std::sin(a)});
  }
  // The inner arc runs backwards, so that the closed outline goes round the wedge without crossing
  // itself.
  for (int k = 0; k <= 32; ++k) {
    const double a = start + (1.0 - k / 32.0) * sweep;
    points.push_back({kCentre + kInnerRadius * std::cos(a), kCentre + kInnerRadius * std::sin(a)});
  }
  return points;
}

bool label_box_fits(const WheelLayout& canonical, std::size_t slot, double x, double y, double w,
                    double h) {
  // std::clamp needs its lower bound not to exceed the upper, so negative sizes are turned away
  // first.
  if (w < 0 || h < 0) return false;
  // The point of the box nearest the centre. Corners alone are not enough for the inner limit,
  // because a side can pass closer to the centre than either of its ends.
  const double nx = std::clamp(kCentre, x, x + w);
  const double ny = std::clamp(kCentre, y, y + h);
  if (std::hypot(nx - kCentre, ny - kCentre) < kLabelInnerClearance) return false;
  const WheelPoint corners[] = {{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}};
  for (const WheelPoint& p : corners) {
    if (std::hypot(p.x - kCentre, p.y - kCentre) > kLabelOuterLimit) return false;
    if (wheel_hit_test(canonical, p.x, p.y) != WheelHit::on_slot(slot)) return false;
  }
  return true;
}

SlotLabelBox place_slot_label(std::size_t slot, const WheelLayout& layout,
                              const LabelRequest& request) {
  const std::uint64_t n = layout.slot_count;
  if (slot >= n || !std::isfinite(layout.rotation)) return {};
  const double a = slot_angle(slot, n, layout.rotation);
  const double c = std::cos(a);
  const double s = std::sin(a);
  // Folds the angle into the right half, and with `mirror` into the upper right quarter, so that
  // mirrored slots share one search. Without `mirror` there is no vertical fold, since flipping
  // would put the second box above the first.
  const double folded = request.mirror ? std::atan2(-std::abs(s), std::abs(c))
                                       : std::atan2(s, std::abs(c));
  const bool flip_y = request.mirror && s > 1e-9;
  // Rounding makes angles that differ only by floating-point noise give the same key. With 4 slots
  // and no rotation, slots 1 and 3 both give π/2, and the result is reflected for slot 3.
  const double k = std::round(folded * 1e12) / 1e12 + kPi / 2.0;

  SlotLabelBox box;
  if (auto hit = cache_find(n, k, request)) {
    box = *hit;
  } else {
    WheelLayout canonical;
    canonical.slot_count = n;
    canonical.rotation = k;
    box = search_label(canonical, request);
    cache_insert(n, k, request, box);
  }
  if (c < -1e-9) {
    box.first_x = 2.0 * kCentre - box.first_x;
    // x is a left edge, so its reflection also takes off the width; first_x is a centre and needs
    // no such step.
    box.x = 2.0 * kCentre - box.x - box.width;
  }
  if (flip_y) {
    box.first_y = 2.0 * kCentre - box.first_y;
    box.y = 2.0 * kCentre - box.y - box.height;
  }
  return box;
}

LabelRequest convert_label_request(std::string_view display_name, std::string_view family_word,
                                   const TextMeasure& measure) {
  const double name = measure ? measure(display_name, 700, 13.0) : 0.0;
  const double family = measure ? measure(family_word, 400, 12.0) : 0.0;
  // Here `mirror` is false, which keeps the family word below the name in every slot.
  return LabelRequest{name + 16.0, 24.0, 15.6, family + 4.0, false};
}

SlotLabelBox convert_slot_label_box(std::size_t slot, const WheelLayout& layout,
                                    std::string_view display_name, std::string_view family_word,
                                    const TextMeasure& measure) {
  return place_slot_label(slot, layout, convert_label_request(display_name, family_word, measure));
}

std::size_t label_cache_size() {
  std::lock_guard lock(g_cache_mutex);
  return g_cache.size();
}

}  // namespace quorvanta::desktop::wheel
