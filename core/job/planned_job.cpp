#include "core/job/planned_job.h"

namespace quorvanta::core {

const IntakeRecord& job_primary_input(const PlannedJob& job) {
  if (job.operation != nullptr && job.operation->arity.kind != ArityKind::Each) {
    if (const IndexList* order = params_order(job.params);
        order != nullptr && order->front() < job.inputs.size()) {
      return job.inputs[order->front()];
    }
  }
  return job.inputs.front();
}

}  // namespace quorvanta::core
