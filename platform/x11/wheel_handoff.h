// What the drop target needs of the wheel window: the wheel layout snapshot
// that the wheel view publishes while it is shown, and the hand-off that turns
// a drop on the wheel into an application event.
//
// Both are process-wide and guarded by one lock; every function here is
// thread-safe. The wheel code installs its own hand-off with
// set_wheel_drop_handoff; until then a plain default accepts a drop whenever a
// snapshot was taken.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace quorvanta::platform {

// Where the wheel is and which layout it shows, as the wheel view published it.
struct WheelLayoutSnapshot {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  double scale = 1.0;
  // Words that identify the layout (for example its generation and session).
  std::vector<std::uint64_t> words;

  bool operator==(const WheelLayoutSnapshot&) const = default;
};

// What a drop carries to the hand-off: the snapshot copy taken at the drop and
// the drop position in logical units when one is known.
struct WheelDropInfo {
  std::optional<WheelLayoutSnapshot> snapshot;
  bool has_position = false;
  double x = 0.0;
  double y = 0.0;

  bool operator==(const WheelDropInfo&) const = default;
};

// Files dropped on the wheel, as the hand-off reports them to the application.
struct WheelDropped {
  std::vector<std::filesystem::path> paths;
  WheelDropInfo info;

  bool operator==(const WheelDropped&) const = default;
};

using WheelDropHandoff =
    std::function<std::optional<WheelDropped>(std::vector<std::filesystem::path>, WheelDropInfo)>;

// Published by the wheel view while the wheel is shown; nullopt hides it.
void publish_wheel_layout_snapshot(std::optional<WheelLayoutSnapshot> snapshot);

// A copy of the current snapshot, or nullopt when the wheel is not shown.
std::optional<WheelLayoutSnapshot> wheel_layout_snapshot();

// Hands dropped paths to the wheel; the event for the application, or nullopt
// when the drop is not accepted. Accepted drops are queued (at most 64, the
// oldest dropped first).
std::optional<WheelDropped> wheel_drop_handoff(std::vector<std::filesystem::path> paths,
                                               WheelDropInfo info);

// Replaces the hand-off; an empty function restores the default.
void set_wheel_drop_handoff(WheelDropHandoff handoff);

// Takes the queued accepted drops out, oldest first.
std::vector<WheelDropped> take_wheel_drops();

inline constexpr std::size_t kWheelDropQueueLimit = 64;

}  // namespace quorvanta::platform
