// A HUD scene for looking at the window: one saved conversion (held by a
// hover so that it does not fade) and one conversion running at half way,
// fed to the application as the planning tasks and the pool would.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "desktop/app/app_state.h"
#include "desktop/inputs/input_registry.h"

namespace quorvanta::desktop::app::testing {

// `dispatch` hands a message to the application's loop.
inline void stage_hud_scene(App& app, const std::filesystem::path& folder,
                            const std::function<void(Message)>& dispatch) {
  auto write = [&](const std::string& name, std::size_t bytes) {
    std::ofstream(folder / name, std::ios::binary) << std::string(bytes, 'x');
    return folder / name;
  };
  const auto done_in = write("holiday-photo.png", 2100000);
  const auto done_out = write("holiday-photo.jpg", 412000);
  const auto running_in = write("scan-of-the-receipt.png", 820000);
  const auto ids = app.wheel.inputs->register_paths({done_in, running_in}).value();

  dispatch(msg::PanelSubmitResult{jobs::PlanSubmitted{{1, {11}}, "Convert PNG to JPEG", {{ids[0]}}}});
  JobEvent saved{11, "succeeded", 1.0, {done_out}};
  saved.batch = 1;
  core::JobSucceeded report;
  report.report.outputs = {done_out};
  saved.pool_state = report;
  dispatch(msg::JobEventMsg{saved});
  dispatch(msg::HudRowHover{jobs::HudRowKey::batch(1), true});

  dispatch(msg::PanelSubmitResult{jobs::PlanSubmitted{{2, {21}}, "Convert PNG to WEBP", {{ids[1]}}}});
  JobEvent running{21, "running", 0.5, {}};
  running.batch = 2;
  running.pool_state = core::JobRunning{core::JobStage::Encode};
  dispatch(msg::JobEventMsg{running});
}

}  // namespace quorvanta::desktop::app::testing
