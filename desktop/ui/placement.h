// Where a secondary window opens: over the middle of its parent (of the work
// area when it has none), or where it asks to be, and always wholly inside
// the work area of its screen, shrunk to fit when it may be. Plain values in
// logical pixels; no toolkit types, so the rule is tested without a window.
#pragma once

#include <optional>
#include <utility>

namespace quorvanta::desktop::ui {

struct ScreenBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenBox&) const = default;
};

// What the window manager draws around a window, on each side.
struct FrameMargins {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const FrameMargins&) const = default;
};

struct PlacementRequest {
  int width = 0, height = 0;          // the window's inner size
  int min_width = 0, min_height = 0;  // the least inner size it may be given
  FrameMargins frame;
  std::optional<ScreenBox> parent;                 // the parent's frame
  std::optional<std::pair<int, int>> position;     // a frame top-left the window asks for
  ScreenBox work_area;
};

// The frame's top-left (x, y) and the window's inner size (width, height).
ScreenBox place_window(const PlacementRequest& request);

}  // namespace quorvanta::desktop::ui
