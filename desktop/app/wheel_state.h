// What the application keeps for the wheel between gesture events: the wheel
// session, the drag it belongs to, where the wheel window was placed, the
// input registry, the engines the wheel ranks with, and the hand-over to job
// submission. Interface thread only (the shared handles are thread-safe).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/engine/engine_registry.h"
#include "core/plan/operation_plan.h"
#include "desktop/app/message.h"
#include "desktop/inputs/input_registry.h"
#include "desktop/wheel/wheel_session.h"

namespace quorvanta::desktop::app {

// Submits a planned operation to the worker pool and answers the batch or a
// failure text. Called on a background thread; empty means the application's
// job runtime.
using PlanSubmitter = std::function<SubmitResult(core::OperationPlan)>;

inline constexpr std::string_view kSubmissionUnavailable =
    "Plan operation: job submission unavailable";

struct WheelState {
  wheel::WheelSession session;
  std::uint64_t drag = 0;        // the gesture session under way
  bool cancelled = false;        // the drag ended or was dropped
  std::uint64_t open_sequence = 0;  // ids handed to the session when a wheel shows
  std::uint64_t overlay_request = 0;
  wheel::WheelKind pending = wheel::WheelKind::None;  // chosen before the files arrived
  std::optional<std::pair<double, double>> origin;    // wheel's top-left, root logical units
  bool presented = false;
  bool window_known = false;
  std::uint64_t config_generation = 1;
  std::optional<Instant> last_hover_sound;

  std::shared_ptr<inputs::InputRegistry> inputs = std::make_shared<inputs::InputRegistry>();
  std::shared_ptr<const core::EngineRegistry> engines;
  PlanSubmitter submit;
  // Text widths of the interface font; the Qt measure unless a test sets one.
  wheel::TextMeasure measure;
};

}  // namespace quorvanta::desktop::app
