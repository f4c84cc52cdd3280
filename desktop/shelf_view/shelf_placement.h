// The shelf window's size and position: the frame for a work area and an
// item count, the nearest work-area edge for pinning, and the placement and
// frame-query steps the update runs (they hand the X11 work to tasks on the
// interface thread). Geometry is in logical pixels unless it says physical.
#pragma once

#include <cstddef>
#include <optional>

#include "desktop/shelf_view/shelf_state.h"
#include "desktop/ui/task.h"
#include "platform/x11/monitor_rect.h"

namespace quorvanta::desktop::shelf {

using ShelfTask = ui::Task<Message>;

inline constexpr double kShelfWidth = 280;
inline constexpr double kRowPitch = 64;     // a 60 px row and 4 px spacing
inline constexpr double kShelfChrome = 176;  // header, footer and padding

// The frame for `n` items with its top-left as near to (x, y) as the work
// area allows: at most 280 wide and 0.6 of the area's height.
ShelfRect shelf_window_frame(const ShelfRect& work_area, std::size_t n, double x, double y);

// The edge of the work area nearest to the frame; ties go to left over
// right, to the horizontal edges over top, and to top over bottom.
PinEdge shelf_nearest_edge(const ShelfRect& frame, const ShelfRect& work_area);

// The frame of the current state, stored, and the task that applies it.
ShelfTask shelf_place_window(ShelfState& state);

// Gathers what a placement for `reason` needs (a scale or monitor query).
ShelfTask shelf_request_frame(ShelfState& state, PlacementReason reason);

ShelfTask shelf_on_monitor_size(ShelfState& state, const message::MonitorSize& m);
ShelfTask shelf_on_frame(ShelfState& state, const message::Frame& m);

// One coordinate between logical and physical pixels on the monitor with
// origin `origin` and scale `scale`.
double shelf_to_physical(double logical, double origin, double scale);
double shelf_to_logical(double physical, double origin, double scale);

// The physical rectangle of a logical frame on monitor `m`, rounded, with
// the position clamped to 32-bit signed and the size to 32-bit unsigned.
struct PhysicalFrame {
  std::int64_t x = 0, y = 0;
  std::uint64_t width = 0, height = 0;
  bool operator==(const PhysicalFrame&) const = default;
};
PhysicalFrame shelf_physical_frame(const ShelfRect& frame, const platform::MonitorRect& m);

}  // namespace quorvanta::desktop::shelf
