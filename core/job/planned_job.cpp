/*
 * Finds the input that names a job's output, using an "order" list only when its first index is in
 * range.
 */
#include "core/job/planned_job.h"

namespace quorvanta::core {

const std::vector<std::uint64_t>* params_order(const ParamMap& params) {
  const ParamValue* value = params_lookup(params, "order");
  if (value == nullptr) return nullptr;
  const std::vector<std::uint64_t>* order = value->as_order();
  return (order != nullptr && !order->empty()) ? order : nullptr;
}

const IntakeRecord& job_primary_input(const PlannedJob& job) {
  if (job.operation != nullptr && job.operation->arity.kind != ArityKind::Each) {
    // With order {2, 0} and three inputs this picks inputs[2]; with two inputs, index 2 is out of
    // range and the first input is used.
    if (const std::vector<std::uint64_t>* order = params_order(job.params);
        order != nullptr && order->front() < job.inputs.size()) {
      return job.inputs[order->front()];
    }
  }
  return job.inputs.front();
}

}  // namespace quorvanta::core
