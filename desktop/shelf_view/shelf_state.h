// The shelf's state: its files, selection, keyboard focus, window geometry,
// pin edge and the platform operations it places itself with. One lives in
// the application state. Interface thread only; the item refresh works on
// its own copy and shares only the cancellation flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/jobs/small_tasks.h"
#include "desktop/shelf_view/shelf_item.h"
#include "desktop/shelf_view/shelf_message.h"
#include "desktop/ui/window.h"

namespace quorvanta::desktop::shelf {

using Path = std::filesystem::path;

struct ShelfPoint {
  double x = 0, y = 0;
  bool operator==(const ShelfPoint&) const = default;
};

// The work-area edge the shelf is pinned to.
enum class PinEdge : std::uint8_t { Left = 0, Right = 1, Top = 2, Bottom = 3 };

// The keyboard focus and the last control used: a control, or an item row
// (payload = its index).
struct ShelfFocus {
  std::optional<ShelfAction> kind;
  std::uint64_t payload = 0;
  bool operator==(const ShelfFocus&) const = default;
};

// The platform questions placement asks, fixed at start-up (tests give
// their own answers).
struct PlacementHooks {
  std::function<bool()> supports_placement;
  std::function<std::optional<ShelfPoint>()> pointer_position;
  // The work area of the monitor at (x, y) in logical pixels; the scale,
  // when known, is the one the point was converted with.
  std::function<std::optional<ShelfRect>(double x, double y, std::optional<double> scale)> work_area_at;
};

// What the shelf asks of the rest of the application after an update: the
// main window's new inputs, files to reveal, drop feedback to play, and
// sentences for the progress window. The application takes them out.
struct ShelfRequests {
  std::optional<std::vector<Path>> open_in_app;
  std::vector<Path> reveal;
  bool drop_feedback = false;
  std::vector<std::string> notices;
  bool empty() const { return !open_in_app && reveal.empty() && !drop_feedback && notices.empty(); }
};

struct ShelfState {
  std::optional<ui::WindowId> window;
  std::optional<std::size_t> anchor;
  std::optional<double> scale;
  ShelfFocus focus;
  std::vector<ShelfItem> items;
  PlacementHooks placement_hooks;
  jobs::ClipboardHandle clipboard;
  std::set<std::size_t> selection;
  ShelfRect frame;
  ShelfRect work_area;
  std::uint64_t refresh_generation = 0;
  std::shared_ptr<std::atomic<bool>> refresh_cancel = std::make_shared<std::atomic<bool>>(false);
  std::uint32_t modifiers = 0;
  bool hovering = false;
  bool drop_started = false;
  bool placement_capable = false;
  bool hidden_until_placed = false;
  std::optional<PinEdge> pin_edge;

  // Kept between updates until the application takes them.
  ShelfRequests requests;
  // The first placement's failure was shown; later ones stay quiet.
  bool placement_failure_shown = false;
};

// The hooks of this session's display: the X11 questions of the platform
// layer, answered on short-lived connections of their own.
PlacementHooks default_placement_hooks();

// The desktop's clipboard, started on the first copy and kept for the run.
jobs::ClipboardHandle default_shelf_clipboard();

}  // namespace quorvanta::desktop::shelf
