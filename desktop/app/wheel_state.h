// What the application keeps for the wheel beside the wheel's own state
// (desktop/wheel/wheel_state.h): the input registry, the engines the wheel
// ranks with, and the hand-over to job submission. Interface thread only
// (the shared handles are thread-safe).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "core/engine/engine_registry.h"
#include "core/plan/operation_plan.h"
#include "desktop/app/message.h"
#include "desktop/inputs/input_registry.h"
#include "desktop/wheel/wheel_state.h"

namespace quorvanta::desktop::app {

// Submits a planned operation to the worker pool and answers the batch or a
// failure text. Called on a background thread; empty means the application's
// job runtime.
using PlanSubmitter = std::function<SubmitResult(core::OperationPlan)>;

inline constexpr std::string_view kSubmissionUnavailable =
    "Plan operation: job submission unavailable";

struct WheelState : wheel::WheelState {
  std::shared_ptr<inputs::InputRegistry> inputs = std::make_shared<inputs::InputRegistry>();
  std::shared_ptr<const core::EngineRegistry> engines;
  PlanSubmitter submit;
};

}  // namespace quorvanta::desktop::app
