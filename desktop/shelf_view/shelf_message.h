// The shelf window's message: what its controls, rows, background tasks and
// window queries send back to the shelf's update. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/shelf_view/shelf_item.h"
#include "desktop/ui/window.h"

namespace quorvanta::desktop::shelf {

// The shelf's controls, numbered as they travel in messages and in the focus.
enum class ShelfAction : std::uint8_t {
  Pin = 0,
  Clear = 1,
  Close = 2,
  Select = 3,
  Remove = 4,
  OpenInApp = 5,
  Reveal = 6,
};

// Why a scale or frame query was made.
enum class PlacementReason : std::uint8_t {
  FirstPlacement = 0,
  Moved = 1,
  Replace = 2,
  PinNearest = 3,
};

struct ShelfRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ShelfRect&) const = default;
};

namespace message {
struct Action {
  ShelfAction action = ShelfAction::Select;
  std::uint64_t payload = 0;
  bool operator==(const Action&) const = default;
};
struct DragWindow {
  bool operator==(const DragWindow&) const = default;
};
struct DragOut {
  std::size_t index = 0;
  bool operator==(const DragOut&) const = default;
};
struct Refreshed {
  std::uint64_t generation = 0;
  std::vector<ShelfItem> items;
  bool operator==(const Refreshed&) const = default;
};
struct Opened {
  ui::WindowId window;
  bool operator==(const Opened&) const = default;
};
// The first placement finished; `error` holds its failure text.
struct Placed {
  ui::WindowId window;
  std::optional<std::string> error;
  bool operator==(const Placed&) const = default;
};
struct ScaleFactor {
  ui::WindowId window;
  float scale = 1;
  PlacementReason reason = PlacementReason::FirstPlacement;
  bool operator==(const ScaleFactor&) const = default;
};
struct MonitorSize {
  ui::WindowId window;
  std::optional<std::pair<float, float>> size;
  bool operator==(const MonitorSize&) const = default;
};
struct Frame {
  std::optional<ShelfRect> frame;
  ui::WindowId window;
  PlacementReason reason = PlacementReason::FirstPlacement;
  bool operator==(const Frame&) const = default;
};
// A copy or a later placement ended; a failure carries its sentence.
struct TaskDone {
  std::optional<std::string> error;
  bool operator==(const TaskDone&) const = default;
};
}  // namespace message

using Message = std::variant<message::Action, message::DragWindow, message::DragOut, message::Refreshed,
                             message::Opened, message::Placed, message::ScaleFactor, message::MonitorSize,
                             message::Frame, message::TaskDone>;

}  // namespace quorvanta::desktop::shelf
