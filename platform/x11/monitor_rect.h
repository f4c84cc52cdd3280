// One monitor in root-window pixels with its scale factor, as the shelf and
// the gesture observer see it. A plain value.
#pragma once

namespace quorvanta::platform {

struct MonitorRect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  double scale = 1.0;  // positive and a normal number
  bool operator==(const MonitorRect&) const = default;
};

}  // namespace quorvanta::platform
