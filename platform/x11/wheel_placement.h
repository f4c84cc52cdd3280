// Where the gesture observer puts the wheel window: the monitors of the
// wheel's screen with their scale factors (RandR outputs, the resource
// database and the scale override), the monitor under the pointer, and the
// wheel's rectangle around a point. Used on the observer thread only.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/x11/gesture_types.h"
#include "platform/x11/monitor_rect.h"

namespace quorvanta::platform {

inline constexpr double kWheelHalfSide = 218.0;
inline constexpr double kWheelWidth = 436.0;
inline constexpr double kWheelHeight = 520.0;

struct WheelGeometry {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WheelGeometry&) const = default;
};

// Every active CRTC of `root`'s screen with the scale of its first output.
// Fails with "X11 resource database exceeds limit", the scale rule's failure,
// or the failing request's error.
std::expected<std::vector<MonitorRect>, std::string> observer_monitors(xcb_connection_t* c,
                                                                    xcb_window_t root);

// The first monitor that holds (x, y), or null.
const MonitorRect* monitor_under(const std::vector<MonitorRect>& monitors, double x, double y);

// The wheel's rectangle around `point` (root pixels) at `scale`: rounded
// half away from zero, the origin saturated to 32 bits, the size clamped.
WheelGeometry wheel_geometry(GesturePoint point, double scale);

// The wheel's rectangle moved wholly into `area` (root pixels); along a side
// that is longer than the area it starts at the area's left or top edge.
WheelGeometry clamp_wheel_geometry(WheelGeometry g, const MonitorRect& area);

}  // namespace quorvanta::platform
