#include "desktop/ui/placement.h"

#include <algorithm>

namespace quorvanta::desktop::ui {
namespace {

// The start of a span of `size` at `wanted`, pulled inside [low, low + room);
// a span longer than the room starts at low, so its title and first edge stay
// reachable.
int clamp_start(int wanted, int size, int low, int room) { return std::max(low, std::min(wanted, low + room - size)); }

}  // namespace

ScreenBox place_window(const PlacementRequest& r) {
  const FrameMargins& m = r.frame;
  const ScreenBox& area = r.work_area;
  const int width = std::max(std::min(r.width, area.width - m.left - m.right), std::min(r.min_width, r.width));
  const int height = std::max(std::min(r.height, area.height - m.top - m.bottom), std::min(r.min_height, r.height));
  const int outer_width = width + m.left + m.right;
  const int outer_height = height + m.top + m.bottom;
  int x = 0, y = 0;
  if (r.position) {
    x = r.position->first;
    y = r.position->second;
  } else {
    const ScreenBox& over = r.parent ? *r.parent : area;
    x = over.x + (over.width - outer_width) / 2;
    y = over.y + (over.height - outer_height) / 2;
  }
  return ScreenBox{clamp_start(x, outer_width, area.x, area.width), clamp_start(y, outer_height, area.y, area.height),
                   width, height};
}

}  // namespace quorvanta::desktop::ui
