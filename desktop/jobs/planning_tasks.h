// Bodies of the planning tasks: look the inputs up in the input registry,
// plan the operation, submit it, and answer the submitted batch with its
// title and each job's input ids, or one failure sentence.
//
// Each body runs on a background thread with its own copies (input ids,
// parameters, an engine registry) and shared handles; it holds the registry
// lock only while copying records, never while planning or submitting.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/engine_registry.h"
#include "core/plan/operation_plan.h"
#include "desktop/inputs/input_registry.h"
#include "desktop/jobs/job_list.h"
#include "desktop/jobs/submission.h"

namespace quorvanta::desktop::jobs {

struct PlanSubmitted {
  SubmittedBatch batch;
  std::string title;
  std::vector<std::vector<InputId>> job_inputs;  // one list per job, in job order
  // The inputs whose changed file a retry read again before planning: the
  // windows that show them inspect them again.
  std::vector<InputId> reread{};
  // The failed job this batch retries: its entry gives way to the retry's.
  std::optional<JobId> retried{};
  bool operator==(const PlanSubmitted&) const = default;
};
using PlanSubmitResult = std::expected<PlanSubmitted, std::string>;

// What every planning request carries besides inputs and parameters.
struct PlanRequest {
  std::optional<std::filesystem::path> destination;
  core::IntakeLimits limits;
  core::CollisionStyle collision_style = core::CollisionStyle::SpaceNumber;
};

// The panel's "Plan operation" task.
PlanSubmitResult plan_operation_task(const inputs::InputRegistry& registry, JobRuntimeShared& runtime,
                                     const core::EngineRegistry& engines, const std::vector<InputId>& inputs,
                                     const std::string& operation_id, const core::ParamMap& params,
                                     const PlanRequest& request);

// The "Retry operation" task: the job's inputs planned again with its plan,
// an input whose file changed since it was added read again first (named
// in the answer's `reread`); the answer names the failed job as `retried`.
PlanSubmitResult retry_operation_task(inputs::InputRegistry& registry, JobRuntimeShared& runtime,
                                      const core::EngineRegistry& engines, const std::vector<InputId>& inputs,
                                      const RetryPlan& plan, std::optional<JobId> retried = std::nullopt);

// The retry's plan; `reread`, when given, receives the inputs read again.
std::expected<core::OperationPlan, std::string> retry_replan_operation(const RetryPlan& plan,
                                                                       inputs::InputRegistry& registry,
                                                                       const std::vector<InputId>& inputs,
                                                                       const core::EngineRegistry& engines,
                                                                       std::vector<InputId>* reread = nullptr);

// Copies of the records under `ids`: `missing_text` for an id that is not
// registered, `unavailable_text` when the registry cannot be used (also
// when looking up fails inside the registry: the failure stays here).
std::expected<std::vector<core::IntakeRecord>, std::string> lookup_registered(
    const inputs::InputRegistry& registry, const std::vector<InputId>& ids, std::string_view missing_text,
    std::string_view unavailable_text);

// The common end of a planning task for a plan made elsewhere (a wheel drop):
// submits it and describes the batch, titled by job_operation_title of the
// operation and the subject; job inputs by the operation's arity.
PlanSubmitResult submit_and_describe(JobRuntimeShared& runtime, core::OperationPlan plan);

// The one input's file name, or "<n> items".
std::string plan_subject(const core::OperationPlan& plan);

// One single-id list per input when the operation makes one job per input,
// otherwise one list of all ids.
std::vector<std::vector<InputId>> job_inputs_by_arity(const core::OperationPlan& plan);

}  // namespace quorvanta::desktop::jobs
