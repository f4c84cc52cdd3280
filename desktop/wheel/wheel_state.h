// What the wheel keeps between gesture events: its session, the drag it
// belongs to, where its window was placed, the hover sound's last time and
// the text measure of its labels. Interface thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "desktop/wheel/wheel_geometry.h"
#include "desktop/wheel/wheel_kind.h"
#include "desktop/wheel/wheel_session.h"

namespace quorvanta::desktop::wheel {

struct WheelState {
  WheelSession session;
  std::uint64_t drag = 0;           // the gesture session under way
  bool cancelled = false;           // the drag ended or was dropped
  std::uint64_t open_sequence = 0;  // ids handed to the session when a wheel shows
  std::uint64_t overlay_request = 0;
  WheelKind pending = WheelKind::None;  // chosen before the files arrived
  std::optional<std::pair<double, double>> origin;  // wheel's top-left, root logical units
  bool presented = false;
  bool window_known = false;
  std::uint64_t config_generation = 1;
  std::optional<Instant> last_hover_sound;
  // Text widths of the interface font; the Qt measure unless a test sets one.
  TextMeasure measure;
};

}  // namespace quorvanta::desktop::wheel
