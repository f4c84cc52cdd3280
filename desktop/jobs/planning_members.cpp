/*
 * Plans operations on chosen inputs and submits them to the pool, answering each accepted batch
 * with its title and the input ids of its jobs. The tasks share one path: find the intake records,
 * plan, note which inputs belong to which job, then submit through submit_titled. Tasks that can
 * create several batches finish all planning before the first submission. Two tasks submit
 * nothing: one works out the key under which a wheel choice is learned, the other reads or changes
 * the login item.
 */
#include "desktop/jobs/planning_members.h"

#include <fmt/format.h>

#include "core/catalog/operation_catalog.h"
#include "core/error/utf8.h"
#include "core/intake/intake.h"
#include "core/intake/pinned_inputs.h"
#include "core/ranking/rank_actions.h"
#include "core/texts/operation_titles.h"
#include "desktop/inputs/plan_dropped.h"
#include "desktop/jobs/editor_output.h"

namespace quorvanta::desktop::jobs {
namespace {

// One single-id list per planned input.
std::vector<std::vector<InputId>> per_input(const core::OperationPlan& plan) {
  // Inputs 4 and 7 give {{4}, {7}}, for plans where each input has a job of its own.
  std::vector<std::vector<InputId>> lists;
  for (const auto& input : plan.inputs) lists.push_back({input.id});
  return lists;
}

// Inputs 4 and 7 give {{4, 7}}: a single list, for one job that reads them all.
std::vector<std::vector<InputId>> all_inputs(const core::OperationPlan& plan) {
  std::vector<InputId> all;
  for (const auto& input : plan.inputs) all.push_back(input.id);
  return {std::move(all)};
}

// Takes the plan by value and gives it up to the pool, so the caller must work out the title and
// the input lists beforehand.
PlanSubmitResult submit_titled(JobRuntimeShared& runtime, core::OperationPlan plan, std::string title,
                               std::vector<std::vector<InputId>> job_inputs) {
  auto submitted = submit_planned_operation(runtime, std::move(plan));
  if (!submitted) return std::unexpected(core::error_text(submitted.error()));
  return PlanSubmitted{std::move(*submitted), std::move(title), std::move(job_inputs)};
}

// Submits the plans in order until one is refused.
BatchesSubmitted submit_each(JobRuntimeShared& runtime, std::vector<core::OperationPlan> plans,
                             const std::function<std::string(const core::OperationPlan&)>& title) {
  BatchesSubmitted out;
  for (core::OperationPlan& plan : plans) {
    // Title and input lists are read from the plan before it is moved into the submission.
    std::string name = title(plan);
    auto inputs = per_input(plan);
    auto submitted = submit_titled(runtime, std::move(plan), std::move(name), std::move(inputs));
    // Batches accepted before the refusal are already in the pool. They are therefore returned
    // beside the failure text, so the caller can still record them; the plans after the refused
    // one are not tried.
    if (!submitted) {
      out.failure = std::move(submitted.error());
      break;
    }
    out.batches.push_back(std::move(*submitted));
  }
  return out;
}

// Ignores the operation id, so conversions from different source formats count as equal when they
// produce the same thing.
bool same_output(const core::OperationRecord& a, const core::OperationRecord& b) {
  return a.output_kind == b.output_kind && a.output_format == b.output_format;
}

}  // namespace

PlanSubmitResult edit_metadata_task(JobRuntimeShared& runtime, const core::EngineRegistry& engines,
                                    const PreparedRequest& request) {
  auto plan = inputs::plan_on_registered_inputs(request.record, request.operation_id, request.options,
                                                request.params, engines);
  if (!plan) return std::unexpected(std::move(plan.error()));
  auto job_inputs = per_input(*plan);
  return submit_titled(runtime, std::move(*plan), "Edit metadata", std::move(job_inputs));
}

// The input is either a record already at hand or a path to look up in the registry. Both ways end
// in the same plan variable, with the error as text, so the steps after planning are shared.
PlanSubmitResult clean_for_sharing_task(JobRuntimeShared& runtime, const core::EngineRegistry& engines,
                                        const inputs::InputRegistry& registry, const CleanRequest& request) {
  std::expected<core::OperationPlan, std::string> plan;
  if (const auto* record = std::get_if<core::IntakeRecord>(&request.input)) {
    plan = inputs::plan_on_registered_inputs(*record, request.operation_id, request.options, request.params,
                                             engines);
  } else {
    auto records = inputs::input_registry_lock(registry, {std::get<std::filesystem::path>(request.input)});
    if (!records) return std::unexpected(std::move(records.error()));
    // plan_operation reports a core::Error where the helper in the other branch already gives
    // text, hence the conversion below.
    auto planned = core::plan_operation(request.operation_id, std::move(*records), request.params, request.options,
                                        engines);
    if (planned) {
      plan = std::move(*planned);
    } else {
      plan = std::unexpected(core::error_text(planned.error()));
    }
  }
  if (!plan) return std::unexpected(std::move(plan.error()));
  // The last look at the flag, after planning and before submission. From here on the batch
  // belongs to the pool and this task no longer consults the flag.
  if (cancel_requested(request.cancel)) return std::unexpected(std::string("Clean for sharing: canceled"));
  auto job_inputs = per_input(*plan);
  std::string title = core::job_operation_title(request.operation_id, std::nullopt);
  return submit_titled(runtime, std::move(*plan), std::move(title), std::move(job_inputs));
}

// The planner is handed in by the caller; this task only supplies the records for the ids and
// submits the result.
PlanSubmitResult checksums_selection_task(JobRuntimeShared& runtime, const inputs::InputRegistry& registry,
                                          const std::vector<InputId>& ids, const ChecksumsPlanner& plan) {
  auto records = lookup_registered(registry, ids, inputs::kSelectionMissing, "Read selection: registry unavailable");
  if (!records) return std::unexpected(std::move(records.error()));
  auto planned = plan(*records);
  if (!planned) return std::unexpected(std::move(planned.error()));
  // The checksums of a selection are recorded as one job, so all ids go into one list.
  auto job_inputs = all_inputs(*planned);
  return submit_titled(runtime, std::move(*planned), "Checksums", std::move(job_inputs));
}

// Makes one plan, and so one batch, for each record, whether the records come from paths or a
// single one was given.
BatchesResult get_colors_task(JobRuntimeShared& runtime, const core::EngineRegistry& engines,
                              const inputs::InputRegistry& registry, const ColorsRequest& request) {
  std::vector<core::IntakeRecord> records;
  if (const auto* paths = std::get_if<std::vector<std::filesystem::path>>(&request.inputs)) {
    auto found = inputs::input_registry_lock(registry, *paths);
    if (!found) return std::unexpected(std::move(found.error()));
    records = std::move(*found);
  } else {
    records.push_back(std::get<core::IntakeRecord>(request.inputs));
  }
  std::vector<core::OperationPlan> plans;
  for (const core::IntakeRecord& record : records) {
    auto plan = inputs::plan_on_registered_inputs(record, request.operation_id, request.options, request.params,
                                                  engines);
    // Nothing has been submitted yet, so one input that cannot be planned ends the request without
    // leaving some of the batches running.
    if (!plan) return std::unexpected(std::move(plan.error()));
    plans.push_back(std::move(*plan));
  }
  return submit_each(runtime, std::move(plans), [](const core::OperationPlan&) { return std::string("Get colors"); });
}

// Plans every request before submitting any, so a planning error starts nothing. A refusal during
// submission, in contrast, still answers the batches accepted before it.
BatchesResult recipe_task(JobRuntimeShared& runtime, const core::EngineRegistry& engines,
                          const std::vector<PreparedRequest>& requests, std::string_view label) {
  std::vector<core::OperationPlan> plans;
  for (const PreparedRequest& request : requests) {
    auto plan = inputs::plan_on_registered_inputs(request.record, request.operation_id, request.options,
                                                  request.params, engines);
    if (!plan) return std::unexpected(std::move(plan.error()));
    plans.push_back(std::move(*plan));
  }
  // Capturing the label as a view is fine because submit_each calls the function before it returns
  // and does not keep it.
  return submit_each(runtime, std::move(plans), [label](const core::OperationPlan& plan) {
    return fmt::format("{} \u00b7 {}", plan_subject(plan), label);
  });
}

// Finds the offer that the given wheel would show for these paths and that matches the operation.
// Three answers are possible: a key, no key when nothing matches, or an error text when a path
// cannot be inspected.
std::expected<std::optional<LearnedKey>, std::string> learned_order_key_for_paths(
    const std::vector<std::filesystem::path>& paths, std::string_view operation_id, wheel::WheelKind wheel,
    const core::EngineRegistry& engines) {
  // A table of its own, dropped at the end, so the paths are inspected without being added to the
  // input registry.
  core::PinnedInputs table = core::new_pinned_inputs_default();
  std::vector<core::IntakeRecord> records;
  for (const auto& path : paths) {
    auto key = core::inspect_input(table, path.native(), core::IntakeMode::Lenient);
    if (!key) return std::unexpected(core::error_text(key.error()));
    records.push_back(*core::find_pinned_input(table, *key));
  }
  const core::SourceKey source = source_kind_of(records);
  const core::RankedActions offers = core::selection_entries(records, engines);
  const core::OperationRecord* record = core::find_operation(operation_id);
  // An unknown operation is a successful answer without a key, not an error.
  if (record == nullptr) return std::optional<LearnedKey>{};
  // Takes the first match in the offers' order. The key stores the representative's id, which can
  // differ from operation_id when matching by output: an operation that makes PNG from JPEG would
  // match a PNG offer represented by another source format.
  const auto pick = [&](const std::vector<core::Offer>& list, bool by_output) -> std::optional<LearnedKey> {
    for (const core::Offer& offer : list) {
      if (offer.representative == nullptr) continue;
      const bool match = by_output ? same_output(*offer.representative, *record)
                                   : offer.representative->id == record->id;
      if (match) return LearnedKey{source, std::string(offer.representative->id)};
    }
    return std::nullopt;
  };
  switch (wheel) {
    // Only conversions are matched by output; tools and actions need the same id.
    case wheel::WheelKind::Convert: return pick(offers.conversions, true);
    case wheel::WheelKind::Tools: return pick(offers.tools, false);
    case wheel::WheelKind::Actions: return pick(offers.actions, false);
    default: return std::optional<LearnedKey>{};
  }
}

// Requests 0, 1 and 3 are passed on to login_item_set, and 4 or above opens the settings. Request
// 2 does neither: it only reads the status and leaves the outcome at its default.
LoginItemAnswer login_item_task(LoginItemService& service, std::uint8_t request) {
  LoginItemAnswer answer;
  if (request == 0 || request == 1 || request == 3) {
    answer.outcome = service.login_item_set(request);
  } else if (request >= 4) {
    answer.outcome = service.login_item_open_settings();
  }
  // Read after the request has been carried out, so the answer shows the state it left behind.
  answer.status = service.login_item_status();
  return answer;
}

}  // namespace quorvanta::desktop::jobs
