/*
 * Plans one editor save and submits it to the job runtime. A cancel flag already raised ends the
 * call with the canceled sentence and nothing submitted. Clean for sharing goes to its own task,
 * while other operations go to the general planner as a list of one input id.
 */
#include "desktop/jobs/editor_save_task.h"

#include "desktop/jobs/editor_output.h"
#include "desktop/jobs/planning_members.h"

namespace quorvanta::desktop::jobs {

PlanSubmitResult editor_save_task(const inputs::InputRegistry& registry, JobRuntimeShared& runtime,
                                  const core::EngineRegistry& engines, const EditorSaveRequest& request,
                                  const core::CancelFlag& cancel) {
  if (cancel && cancel_requested(cancel)) return std::unexpected(std::string(kEditorSaveCanceled));
  if (request.operation == "tool.image.clean_for_sharing") {
    const core::PlanOptions options{request.plan.destination, request.plan.limits, request.plan.collision_style};
    // This route takes the cancel flag along with the request.
    return clean_for_sharing_task(runtime, engines, registry,
                                  CleanRequest{request.input, request.operation, request.params, options, cancel});
  }
  return plan_operation_task(registry, runtime, engines, {request.input.id}, request.operation, request.params,
                             request.plan);
}

}  // namespace quorvanta::desktop::jobs
