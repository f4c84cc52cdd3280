#include "cli/command/batch.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include "cli/command/interrupt.h"
#include "core/pool/worker_pool.h"

namespace quorvanta::cli {

namespace {

// How long the loop waits for an event before it looks at the interrupt flag.
constexpr std::chrono::milliseconds kEventPoll{50};

constexpr std::size_t kQueueLimit = 64;
constexpr std::size_t kFinishedLimit = 256;

// Shuts the pool down on every way out of the batch.
struct PoolGuard {
  std::unique_ptr<core::WorkerPool> pool;
  std::unique_ptr<core::JobEventReceiver> events;
  ~PoolGuard() {
    events.reset();
    if (pool) core::job_pool_shutdown(*pool);
  }
};

using JobOutcome = std::variant<core::OperationReport, CliFailure>;

CliFailure failed(std::string message) { return CliFailure::failed(std::move(message)); }

// Waits until every job of the submission finished; the outcomes in job order.
std::vector<JobOutcome> follow_jobs(PoolGuard& guard, const core::BatchSubmission& submission) {
  std::map<core::JobId, std::optional<JobOutcome>> pending;
  for (core::JobId id : submission.job_ids) pending.emplace(id, std::nullopt);
  std::size_t open = pending.size();
  bool cancel_sent = false;
  while (open > 0) {
    if (!cancel_sent && interrupt_requested()) {
      core::job_pool_cancel_batch(*guard.pool, submission.batch_id);
      cancel_sent = true;
    }
    std::optional<core::JobEvent> event = guard.events->recv_timeout(kEventPoll);
    if (!event) {
      if (!guard.events->disconnected()) continue;
      for (auto& [id, outcome] : pending) {
        if (!outcome) outcome = failed("receive job result: receiving on a closed channel");
      }
      break;
    }
    auto it = pending.find(event->job_id);
    if (it == pending.end() || it->second) continue;
    std::optional<JobOutcome> outcome;
    if (auto* done = std::get_if<core::JobSucceeded>(&event->state)) {
      outcome = std::move(done->report);
    } else if (auto* fault = std::get_if<core::JobFailed>(&event->state)) {
      outcome = cli_failure_from_error(fault->error, CliFailureKind::Failed);
    } else if (std::holds_alternative<core::JobCancelled>(event->state)) {
      outcome = failed(std::string(kJobCanceled));
    }
    if (!outcome) continue;
    core::job_pool_forget_job(*guard.pool, event->job_id);
    it->second = std::move(outcome);
    --open;
  }
  std::vector<JobOutcome> outcomes;
  for (core::JobId id : submission.job_ids) outcomes.push_back(std::move(*pending[id]));
  return outcomes;
}

// The outcomes of one planned item, each with the inputs it stands for.
std::vector<std::pair<std::vector<std::filesystem::path>, JobOutcome>> run_planned(
    PoolGuard& guard, const BatchItem& item, const core::OperationPlan& plan) {
  using Outcomes = std::vector<std::pair<std::vector<std::filesystem::path>, JobOutcome>>;
  if (interrupt_requested()) return Outcomes{{item.inputs, failed(std::string(kJobCanceled))}};
  std::vector<core::PlannedJob> jobs = core::plan_into_jobs(plan);
  if (jobs.empty()) return Outcomes{{item.inputs, failed("submit plan: empty batch")}};
  // A plan of one job per input reports each job under its own input.
  std::vector<std::vector<std::filesystem::path>> job_inputs;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (jobs.size() == 1) {
      job_inputs.push_back(item.inputs);
    } else if (jobs.size() == item.inputs.size()) {
      job_inputs.push_back({item.inputs[i]});
    } else {
      std::vector<std::filesystem::path> paths;
      for (const core::IntakeRecord& input : jobs[i].inputs) paths.push_back(input.path);
      job_inputs.push_back(std::move(paths));
    }
  }
  auto submitted = core::submit_batch(*guard.pool, std::move(jobs));
  if (!submitted) return Outcomes{{item.inputs, cli_failure_from_error(submitted.error(), CliFailureKind::Failed)}};
  if (submitted->job_ids.empty()) return Outcomes{{item.inputs, failed("submit plan: empty batch")}};
  std::vector<JobOutcome> outcomes = follow_jobs(guard, *submitted);
  Outcomes paired;
  for (std::size_t i = 0; i < outcomes.size(); ++i) paired.emplace_back(job_inputs.at(i), std::move(outcomes[i]));
  return paired;
}

BatchResult make_result(std::vector<std::filesystem::path> inputs, const std::optional<std::string>& operation_id,
                        const core::EngineRegistry& registry, JobOutcome outcome) {
  BatchResult result;
  result.inputs = std::move(inputs);
  result.operation_id = operation_id;
  result.availability = batch_availability(registry, operation_id);
  result.outcome = std::move(outcome);
  return result;
}

}  // namespace

int merge_exit_code(int code, BatchStatus status) {
  switch (status) {
    case BatchStatus::Failed: return 1;
    case BatchStatus::Unavailable: return (code == 0 || code == 6) ? 3 : code;
    case BatchStatus::Partial: return code == 0 ? 6 : code;
    case BatchStatus::Succeeded: return code;
  }
  return code;
}

CliResult<int> run_cli_batch(std::vector<BatchItem> items, bool json, const core::EngineRegistry& registry,
                             CliConsole& console) {
  PoolGuard guard;
  const bool any_planned = std::any_of(items.begin(), items.end(), [](const BatchItem& item) {
    return std::holds_alternative<core::OperationPlan>(item.outcome);
  });
  if (any_planned) {
    auto pool = core::create_worker_pool(core::default_worker_count(), kQueueLimit, kFinishedLimit, registry);
    if (!pool) return std::unexpected(cli_failure_from_error(pool.error(), CliFailureKind::Failed));
    guard.pool = std::move(*pool);
    guard.events = core::job_pool_take_events(*guard.pool);
    if (!guard.events) return std::unexpected(failed("worker pool has no event receiver"));
  }

  int code = 0;
  std::vector<BatchResult> results;
  for (BatchItem& item : items) {
    std::vector<std::pair<std::vector<std::filesystem::path>, JobOutcome>> outcomes;
    if (auto* failure = std::get_if<CliFailure>(&item.outcome)) {
      outcomes.emplace_back(item.inputs, std::move(*failure));
    } else {
      outcomes = run_planned(guard, item, std::get<core::OperationPlan>(item.outcome));
    }
    for (auto& [inputs, outcome] : outcomes) {
      BatchResult result = make_result(std::move(inputs), item.operation_id, registry, std::move(outcome));
      code = merge_exit_code(code, batch_result_status(result));
      if (auto printed = print_batch_result(result, json, console); !printed) return std::unexpected(printed.error());
      if (json) results.push_back(std::move(result));
    }
  }
  if (json) {
    if (auto printed = print_batch_document(results, code, console); !printed) return std::unexpected(printed.error());
  }
  return code;
}

}  // namespace quorvanta::cli
