/*
 * Turns input ids into submitted batches: records are copied out of the registry,
 * core::plan_operation makes a plan of them, and submit_and_describe hands the plan over and pairs
 * the batch with its title and input lists. The first run and the retry share that end and differ
 * in how they reach the plan. A step that fails ends the task with one sentence, so nothing is
 * submitted after a failed lookup or plan.
 */
#include "desktop/jobs/planning_tasks.h"

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "core/texts/operation_titles.h"

namespace quorvanta::desktop::jobs {
namespace {

// Filled by position, in the same order as the PlanOptions of the retry below; a change to the
// field order of that type has to be followed in both places.
core::PlanOptions plan_options(const PlanRequest& request) {
  return core::PlanOptions{request.destination, request.limits, request.collision_style};
}

}  // namespace

std::string plan_subject(const core::OperationPlan& plan) {
  // One input is called by its name. An empty plan falls through to the count and reads "0 items",
  // three inputs read "3 items".
  if (plan.inputs.size() == 1) {
    const auto& input = plan.inputs.front();
    return input.file_name.empty() ? core::utf8_lossy(input.path.filename().string())
                                   : core::utf8_lossy(input.file_name);
  }
  return fmt::format("{} items", plan.inputs.size());
}

std::vector<std::vector<InputId>> job_inputs_by_arity(const core::OperationPlan& plan) {
  std::vector<std::vector<InputId>> lists;
  // With ids 4 and 7, Each gives {{4}, {7}}; another arity, or a plan without an operation, gives
  // {{4, 7}}. Without inputs the first case gives no list at all, the second gives one empty list.
  if (plan.operation && plan.operation->arity.kind == core::ArityKind::Each) {
    for (const auto& input : plan.inputs) lists.push_back({input.id});
    return lists;
  }
  std::vector<InputId> all;
  for (const auto& input : plan.inputs) all.push_back(input.id);
  lists.push_back(std::move(all));
  return lists;
}

PlanSubmitResult submit_and_describe(JobRuntimeShared& runtime, core::OperationPlan plan) {
  // Subject, title and input lists are all read from the plan before it is moved into the
  // submission; after that move its contents can't be relied on.
  const std::string subject = plan_subject(plan);
  std::string title = core::job_operation_title(plan.operation ? plan.operation->id : std::string_view(), subject);
  std::vector<std::vector<InputId>> inputs = job_inputs_by_arity(plan);
  auto submitted = submit_planned_operation(runtime, std::move(plan));
  if (!submitted) return std::unexpected(core::error_text(submitted.error()));
  return PlanSubmitted{std::move(*submitted), std::move(title), std::move(inputs)};
}

std::expected<std::vector<core::IntakeRecord>, std::string> lookup_registered(
    const inputs::InputRegistry& registry, const std::vector<InputId>& ids, std::string_view missing_text,
    std::string_view unavailable_text) {
  try {
    auto records = registry.records_by_key(ids, missing_text);
    // The registry reports that it is unusable by a fixed text, which is swapped for the caller's
    // own sentence here. Other errors, such as `missing_text`, pass through unchanged.
    if (!records && records.error() == inputs::kRegistryUnavailable) {
      return std::unexpected(std::string(unavailable_text));
    }
    return records;
  } catch (...) {
    return std::unexpected(std::string(unavailable_text));
  }
}

PlanSubmitResult plan_operation_task(const inputs::InputRegistry& registry, JobRuntimeShared& runtime,
                                     const core::EngineRegistry& engines, const std::vector<InputId>& inputs,
                                     const std::string& operation_id, const core::ParamMap& params,
                                     const PlanRequest& request) {
  auto records = lookup_registered(registry, inputs, inputs::kPlanMissing, "Plan operation: registry unavailable");
  if (!records) return std::unexpected(records.error());
  auto plan = core::plan_operation(operation_id, std::move(*records), params, plan_options(request), engines);
  if (!plan) return std::unexpected(core::error_text(plan.error()));
  return submit_and_describe(runtime, std::move(*plan));
}

std::expected<core::OperationPlan, std::string> retry_replan_operation(const RetryPlan& plan,
                                                                       inputs::InputRegistry& registry,
                                                                       const std::vector<InputId>& inputs,
                                                                       const core::EngineRegistry& engines,
                                                                       std::vector<InputId>* reread) {
  // An original that changed since it was added is read again, so the run
  // takes the file as it is now instead of failing on it once more.
  auto changed = registry.reread_changed(inputs);
  if (!changed) {
    if (changed.error() == inputs::kRegistryUnavailable) {
      return std::unexpected(std::string("Retry operation: registry unavailable"));
    }
    return std::unexpected(changed.error());
  }
  // Filled as soon as the reread succeeds, so the caller's list can be set even when the lookup or
  // the planning below fails.
  if (reread != nullptr) *reread = std::move(*changed);
  // Has to come after the reread: copies taken earlier would describe the files as they were
  // before it.
  auto records = lookup_registered(registry, inputs, inputs::kRetryMissing, "Retry operation: registry unavailable");
  if (!records) return std::unexpected(records.error());
  // Guards the dereference in the next statement. It stands after the lookup, so an input that is
  // no longer registered is reported first.
  if (!plan.operation) return std::unexpected(std::string("Retry operation: add the source file again"));
  auto planned = core::plan_operation(plan.operation->id, std::move(*records), plan.params,
                                      core::PlanOptions{plan.destination, plan.limits, plan.collision_style},
                                      engines);
  if (!planned) return std::unexpected(core::error_text(planned.error()));
  return std::move(*planned);
}

PlanSubmitResult retry_operation_task(inputs::InputRegistry& registry, JobRuntimeShared& runtime,
                                      const core::EngineRegistry& engines, const std::vector<InputId>& inputs,
                                      const RetryPlan& plan, std::optional<JobId> retried) {
  std::vector<InputId> reread;
  auto planned = retry_replan_operation(plan, registry, inputs, engines, &reread);
  if (!planned) return std::unexpected(planned.error());
  auto submitted = submit_and_describe(runtime, std::move(*planned));
  // Both fields describe a batch that exists, so they are set only on success; a failure returns
  // its sentence alone.
  if (submitted) {
    submitted->reread = std::move(reread);
    submitted->retried = retried;
  }
  return submitted;
}

}  // namespace quorvanta::desktop::jobs
