// Telling single, double and triple clicks apart for canvases, which get
// every press as a plain press: a press counts as the next click of a run
// when it uses the same button, lands less than 6 px from the previous one
// and comes at most 300 ms after it. The time comes from a clock the caller
// injects, so tests decide how much of it passes. Plain values; any thread.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>

#include "desktop/ui/element.h"

namespace quorvanta::desktop::ui {

using ClickClock = std::function<std::chrono::steady_clock::time_point()>;

inline constexpr std::chrono::milliseconds kDoubleClickInterval{300};
inline constexpr double kDoubleClickDistance = 6.0;

// The last press of a run and its place in it: 1 single, 2 double, 3 triple.
struct ClickRecord {
  Point position;
  MouseButton button = MouseButton::None;
  std::chrono::steady_clock::time_point time;
  std::uint8_t count = 1;
};

// This press as a click after `last`: a double click follows a single one,
// a triple click a double one, and after a triple the run starts again with
// a double click.
inline ClickRecord click_register(const std::optional<ClickRecord>& last, Point position, MouseButton button,
                                  std::chrono::steady_clock::time_point now) {
  ClickRecord next{position, button, now, 1};
  if (!last || last->button != button || now < last->time || now - last->time > kDoubleClickInterval) return next;
  if (std::hypot(position.x - last->position.x, position.y - last->position.y) >= kDoubleClickDistance) return next;
  next.count = last->count == 2 ? 3 : 2;
  return next;
}

inline ClickClock steady_click_clock() {
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace quorvanta::desktop::ui
