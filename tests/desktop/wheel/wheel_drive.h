// Drives the application's wheel the way the gesture observer does: gesture
// messages in, the tasks' background work run in place, and a submitter
// that runs the planned conversion on the calling thread.
#pragma once

#include <filesystem>
#include <vector>

#include "desktop/app/app_state.h"
#include "desktop/app/update.h"
#include "desktop/app/wheel_gesture.h"

namespace quorvanta::desktop::app::testing {

// Seven units per byte of text.
double fixed_measure(std::string_view text, int weight, double size);

// Runs the plan's jobs at once with the given engines; answers the batch.
PlanSubmitter running_submitter(std::shared_ptr<const core::EngineRegistry> engines);

// Handles `message`, then every message that the task's background work
// and dispatches produce, in order. Without an observer the wheel window's
// show and hide calls are skipped (they need a display). The other actions
// (windows to open, for one) are added to `rest` when given. With
// `editor_work_to_rest`, background work that comes once an editor is open
// goes to `rest` too, so that the interface loop runs it as the program does.
void handle_all(App& app, Message message, bool observer = false, AppTask* rest = nullptr,
                bool editor_work_to_rest = false);

platform::GestureMessage gesture(platform::GestureEvent event, std::uint64_t session);

// The root position of slot `slot`'s centre, given where the wheel was opened.
std::pair<double, double> slot_root_point(const App& app, std::size_t slot, double opened_x,
                                          double opened_y);

}  // namespace quorvanta::desktop::app::testing
