/*
 * Works out the shelf window's frame and issues the tasks that apply it. A placement can take
 * several rounds: shelf_place_window returns a query while the scale or work area is unknown, the
 * answer is stored in ShelfState, and it runs again. For a window already shown,
 * shelf_request_frame starts the round and shelf_on_frame stores the reported frame before placing
 * again. The steps share the state's frame, work area, scale and pin edge.
 */
#include "desktop/shelf_view/shelf_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop/shelf_view/shelf_x11.h"
#include "platform/x11/shelf_display.h"

namespace quorvanta::desktop::shelf {

// An empty shelf is sized as if it held one item: 64 + 176 = 240 high. On a 1080 high area the cap
// is 648, so seven items get 624 and eight, which want 688, get 648.
ShelfRect shelf_window_frame(const ShelfRect& area, std::size_t n, double x, double y) {
  const double width = std::min(area.width, kShelfWidth);
  const double wanted = static_cast<double>(std::max<std::size_t>(n, 1)) * kRowPitch + kShelfChrome;
  const double cap = 0.6 * area.height;
  // std::min would return a NaN cap, so that case takes the uncapped height.
  const double height = std::isnan(cap) ? wanted : std::min(cap, wanted);
  const double nx = std::clamp(x, area.x, area.x + std::max(area.width - width, 0.0));
  const double ny = std::clamp(y, area.y, area.y + std::max(area.height - height, 0.0));
  return ShelfRect{nx, ny, width, height};
}

// The strict comparisons produce the tie order. A 280x240 frame at (100, 50) in a 1920x1080 area
// at the origin has distances 100, 1540, 50 and 790, so Top wins.
PinEdge shelf_nearest_edge(const ShelfRect& f, const ShelfRect& a) {
  const double left = std::abs(f.x - a.x);
  const double right = std::abs((a.x + a.width) - (f.x + f.width));
  const double top = std::abs(f.y - a.y);
  const double bottom = std::abs((a.y + a.height) - (f.y + f.height));
  const double horizontal = std::min(left, right);
  if (bottom < std::min(top, horizontal)) return PinEdge::Bottom;
  if (top < horizontal) return PinEdge::Top;
  if (right < left) return PinEdge::Right;
  return PinEdge::Left;
}

namespace {

bool finite_rect(const ShelfRect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Asks the work area at the centre of the stored frame; true when known.
bool refresh_work_area(ShelfState& s) {
  if (!s.placement_hooks.work_area_at) return false;
  const double cx = s.frame.x + s.frame.width / 2;
  const double cy = s.frame.y + s.frame.height / 2;
  if (!std::isfinite(cx) || !std::isfinite(cy)) return false;
  const auto area = s.placement_hooks.work_area_at(cx, cy, s.scale);
  // A failed answer leaves the last work area in place; false therefore does not mean that none is
  // stored.
  if (!area || !finite_rect(*area)) return false;
  s.work_area = *area;
  return true;
}

}  // namespace

ShelfTask shelf_place_window(ShelfState& s) {
  if (!s.window) return ShelfTask::none();
  const ui::WindowId window = *s.window;
  // The scale comes first because the work-area hook takes it; its answer leads back here through
  // shelf_update.
  if (s.placement_capable && !s.scale) return shelf_scale_query(window, PlacementReason::FirstPlacement);
  const bool x11 = s.placement_capable && refresh_work_area(s);
  // Negated so that a NaN height asks for the monitor size too.
  if (!(s.work_area.height > 0)) return shelf_monitor_size_query(window);
  const ShelfRect& a = s.work_area;
  ShelfRect f = shelf_window_frame(a, s.items.size(), s.frame.x, s.frame.y);
  if (s.pin_edge) {
    // Centred on both axes first, then the switch overrides one. A 280x240 shelf pinned Right in a
    // 1920x1080 area at the origin lands at (1640, 420).
    const double w = std::min(f.width, a.width);
    const double h = std::min(f.height, a.height);
    f = ShelfRect{a.x + (a.width - w) / 2, a.y + (a.height - h) / 2, w, h};
    switch (*s.pin_edge) {
      case PinEdge::Left: f.x = a.x; break;
      case PinEdge::Right: f.x = a.x + a.width - w; break;
      case PinEdge::Top: f.y = a.y; break;
      case PinEdge::Bottom: f.y = a.y + a.height - h; break;
    }
  }
  s.frame = f;
  const bool first = s.hidden_until_placed;
  if (!x11) {
    // Only the size is applied here; the position in f is stored but not sent.
    ShelfTask resize = ShelfTask::resize_window(window, static_cast<int>(std::lround(static_cast<float>(f.width))),
                                                static_cast<int>(std::lround(static_cast<float>(f.height))));
    // Nothing will show a window that waits for a placement that cannot
    // happen: show it where the window system put it.
    if (first) {
      std::optional<std::string> error;
      // The X server answered no usable work area for the shelf.
      if (s.placement_capable) {
        error = platform::shelf_placement_error_text(
            {platform::ShelfPlacementError::Kind::PlacementFailed, "no X11 work area"});
      }
      resize.append(ShelfTask::dispatch(message::Placed{window, std::move(error)}));
    }
    return resize;
  }
  return shelf_x11_place(window, f, s.scale.value_or(1.0), first);
}

ShelfTask shelf_request_frame(ShelfState& s, PlacementReason reason) {
  // A hidden window is still in its first placement, which runs its own queries.
  if (!s.window || s.hidden_until_placed) return ShelfTask::none();
  if (s.placement_capable) return shelf_scale_query(*s.window, reason);
  if (reason == PlacementReason::Replace) return shelf_monitor_size_query(*s.window);
  return ShelfTask::none();
}

ShelfTask shelf_on_monitor_size(ShelfState& s, const message::MonitorSize& m) {
  // The answer changes only the area's size, not its origin; a missing size counts as 800x600.
  if (!s.window || *s.window != m.window) return ShelfTask::none();
  const auto size = m.size.value_or(std::pair{800.0f, 600.0f});
  s.work_area.width = size.first;
  s.work_area.height = size.second;
  if (!(s.work_area.height > 0)) {
    // A monitor that reports no height would ask again for ever.
    s.work_area.width = 800;
    s.work_area.height = 600;
  }
  return shelf_place_window(s);
}

ShelfTask shelf_on_frame(ShelfState& s, const message::Frame& m) {
  if (!s.window || *s.window != m.window || s.hidden_until_placed) return ShelfTask::none();
  // Stored even for a plain move, so the next placement starts from where the window now is.
  if (m.frame) s.frame = *m.frame;
  if (m.reason == PlacementReason::Moved) return ShelfTask::none();
  // Comes before the edge is chosen, since the window may have moved to another monitor.
  refresh_work_area(s);
  if (m.reason == PlacementReason::PinNearest) s.pin_edge = shelf_nearest_edge(s.frame, s.work_area);
  return shelf_place_window(s);
}

// Scales the distance from the monitor's origin and leaves the origin fixed: with origin 1920 and
// scale 2, logical 2020 becomes 2120, and shelf_to_logical turns it back into 2020.
double shelf_to_physical(double logical, double origin, double scale) { return (logical - origin) * scale + origin; }
double shelf_to_logical(double physical, double origin, double scale) { return (physical - origin) / scale + origin; }

PhysicalFrame shelf_physical_frame(const ShelfRect& f, const platform::MonitorRect& m) {
  // NaN becomes 0 and the rest is clamped before the cast, because casting an out-of-range double
  // to an integer is undefined.
  auto position = [](double v) -> std::int64_t {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    return static_cast<std::int64_t>(std::clamp(r, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                                static_cast<double>(std::numeric_limits<std::int32_t>::max())));
  };
  auto extent = [](double v) -> std::uint64_t {
    if (std::isnan(v)) return 0;
    return static_cast<std::uint64_t>(std::clamp(std::round(v), 0.0, 4294967295.0));
  };
  return PhysicalFrame{position(shelf_to_physical(f.x, m.x, m.scale)), position(shelf_to_physical(f.y, m.y, m.scale)),
                       extent(f.width * m.scale), extent(f.height * m.scale)};
}

}  // namespace quorvanta::desktop::shelf
