#include "platform/x11/wheel_handoff.h"

#include <deque>
#include <mutex>
#include <utility>

namespace quorvanta::platform {
namespace {

struct WheelShared {
  std::mutex mutex;
  std::optional<WheelLayoutSnapshot> snapshot;
  WheelDropHandoff handoff;
  std::deque<WheelDropped> drops;
};

WheelShared& shared() {
  static WheelShared state;
  return state;
}

std::optional<WheelDropped> default_handoff(std::vector<std::filesystem::path> paths,
                                            WheelDropInfo info) {
  if (!info.snapshot || !info.has_position || paths.empty()) return std::nullopt;
  return WheelDropped{std::move(paths), std::move(info)};
}

}  // namespace

void publish_wheel_layout_snapshot(std::optional<WheelLayoutSnapshot> snapshot) {
  auto& state = shared();
  std::lock_guard lock(state.mutex);
  state.snapshot = std::move(snapshot);
}

std::optional<WheelLayoutSnapshot> wheel_layout_snapshot() {
  auto& state = shared();
  std::lock_guard lock(state.mutex);
  return state.snapshot;
}

std::optional<WheelDropped> wheel_drop_handoff(std::vector<std::filesystem::path> paths,
                                               WheelDropInfo info) {
  auto& state = shared();
  WheelDropHandoff handoff;
  {
    std::lock_guard lock(state.mutex);
    handoff = state.handoff;
  }
  auto dropped = handoff ? handoff(std::move(paths), std::move(info))
                         : default_handoff(std::move(paths), std::move(info));
  if (dropped) {
    std::lock_guard lock(state.mutex);
    state.drops.push_back(*dropped);
    while (state.drops.size() > kWheelDropQueueLimit) state.drops.pop_front();
  }
  return dropped;
}

void set_wheel_drop_handoff(WheelDropHandoff handoff) {
  auto& state = shared();
  std::lock_guard lock(state.mutex);
  state.handoff = std::move(handoff);
}

std::vector<WheelDropped> take_wheel_drops() {
  auto& state = shared();
  std::lock_guard lock(state.mutex);
  std::vector<WheelDropped> out(std::make_move_iterator(state.drops.begin()),
                                std::make_move_iterator(state.drops.end()));
  state.drops.clear();
  return out;
}

}  // namespace quorvanta::platform
