// The body of an editor's save: plans the editor's operation with its
// parameters for the one input the editor shows and submits it to the job
// runtime. Runs once on a background thread with its own copies.
#pragma once

#include <optional>
#include <string>

#include "core/job/cancel_flag.h"
#include "desktop/jobs/planning_tasks.h"
#include "desktop/jobs/submission.h"

namespace quorvanta::desktop::jobs {

struct EditorSaveRequest {
  core::IntakeRecord input;  // as the editor loaded it; its id is the registry's
  std::string operation;
  core::ParamMap params;
  PlanRequest plan;
};

inline constexpr std::string_view kEditorSaveCanceled = "Saving copy canceled.";

// The submitted batch, or the planning failure's sentence. A raised
// `cancel` (the batch save's) stops it before anything is submitted. Clean
// for sharing goes through its own save body.
PlanSubmitResult editor_save_task(const inputs::InputRegistry& registry, JobRuntimeShared& runtime,
                                  const core::EngineRegistry& engines, const EditorSaveRequest& request,
                                  const core::CancelFlag& cancel);

}  // namespace quorvanta::desktop::jobs
