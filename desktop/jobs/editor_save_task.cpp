#include "desktop/jobs/editor_save_task.h"

#include "desktop/jobs/editor_output.h"

namespace quorvanta::desktop::jobs {

PlanSubmitResult editor_save_task(const inputs::InputRegistry& registry, JobRuntimeShared& runtime,
                                  const core::EngineRegistry& engines, const EditorSaveRequest& request,
                                  const core::CancelFlag& cancel) {
  if (cancel && cancel_requested(cancel)) return std::unexpected(std::string(kEditorSaveCanceled));
  return plan_operation_task(registry, runtime, engines, {request.input}, request.operation, request.params,
                             request.plan);
}

}  // namespace quorvanta::desktop::jobs
