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

// The jobs of every submitted item, followed through the pool's one event
// channel: events arrive in whatever order the workers finish, and each
// outcome waits here until its item's turn to be reported.
class JobFollower {
 public:
  explicit JobFollower(PoolGuard& guard) : guard_(guard) {}

  void track(const core::BatchSubmission& submission) {
    for (core::JobId id : submission.job_ids) outcomes_.emplace(id, std::nullopt);
  }

  // Waits until every job of the submission finished; the outcomes in job
  // order. An interrupt cancels every submitted job, once.
  std::vector<JobOutcome> wait_for(const core::BatchSubmission& submission) {
    auto open = [&] {
      return std::any_of(submission.job_ids.begin(), submission.job_ids.end(),
                         [&](core::JobId id) { return !outcomes_[id]; });
    };
    while (open()) {
      if (!cancel_sent_ && interrupt_requested()) {
        (void)core::job_pool_cancel_all(*guard_.pool);
        cancel_sent_ = true;
      }
      std::optional<core::JobEvent> event = guard_.events->recv_timeout(kEventPoll);
      if (!event) {
        if (!guard_.events->disconnected()) continue;
        for (auto& [id, outcome] : outcomes_) {
          if (!outcome) outcome = failed("receive job result: receiving on a closed channel");
        }
        break;
      }
      record(*event);
    }
    std::vector<JobOutcome> outcomes;
    for (core::JobId id : submission.job_ids) {
      outcomes.push_back(std::move(*outcomes_[id]));
      outcomes_.erase(id);
    }
    return outcomes;
  }

 private:
  void record(core::JobEvent& event) {
    auto it = outcomes_.find(event.job_id);
    if (it == outcomes_.end() || it->second) return;
    std::optional<JobOutcome> outcome;
    if (auto* done = std::get_if<core::JobSucceeded>(&event.state)) {
      outcome = std::move(done->report);
    } else if (auto* fault = std::get_if<core::JobFailed>(&event.state)) {
      outcome = cli_failure_from_error(fault->error, CliFailureKind::Failed);
    } else if (std::holds_alternative<core::JobCancelled>(event.state)) {
      outcome = failed(std::string(kJobCanceled));
    }
    if (!outcome) return;
    core::job_pool_forget_job(*guard_.pool, event.job_id);
    it->second = std::move(outcome);
  }

  PoolGuard& guard_;
  std::map<core::JobId, std::optional<JobOutcome>> outcomes_;
  bool cancel_sent_ = false;
};

using PathsOutcomes = std::vector<std::pair<std::vector<std::filesystem::path>, JobOutcome>>;

// One item on its way: either its outcomes are known already, or its jobs
// were submitted and are followed when its turn comes.
struct SubmittedItem {
  PathsOutcomes settled;
  std::optional<core::BatchSubmission> submission;
  std::vector<std::vector<std::filesystem::path>> job_inputs;  // one per submitted job
};

SubmittedItem submit_planned(PoolGuard& guard, JobFollower& follower, const BatchItem& item,
                             const core::OperationPlan& plan) {
  SubmittedItem submitted;
  if (interrupt_requested()) {
    submitted.settled.emplace_back(item.inputs, failed(std::string(kJobCanceled)));
    return submitted;
  }
  std::vector<core::PlannedJob> jobs = core::plan_into_jobs(plan);
  if (jobs.empty()) {
    submitted.settled.emplace_back(item.inputs, failed("submit plan: empty batch"));
    return submitted;
  }
  // A plan of one job per input reports each job under its own input.
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (jobs.size() == 1) {
      submitted.job_inputs.push_back(item.inputs);
    } else if (jobs.size() == item.inputs.size()) {
      submitted.job_inputs.push_back({item.inputs[i]});
    } else {
      std::vector<std::filesystem::path> paths;
      for (const core::IntakeRecord& input : jobs[i].inputs) paths.push_back(input.path);
      submitted.job_inputs.push_back(std::move(paths));
    }
  }
  auto batch = core::submit_batch(*guard.pool, std::move(jobs));
  if (!batch) {
    submitted.settled.emplace_back(item.inputs, cli_failure_from_error(batch.error(), CliFailureKind::Failed));
  } else if (batch->job_ids.empty()) {
    submitted.settled.emplace_back(item.inputs, failed("submit plan: empty batch"));
  } else {
    follower.track(*batch);
    submitted.submission = std::move(*batch);
  }
  return submitted;
}

PathsOutcomes follow_submitted(JobFollower& follower, SubmittedItem& submitted) {
  if (!submitted.submission) return std::move(submitted.settled);
  std::vector<JobOutcome> outcomes = follower.wait_for(*submitted.submission);
  PathsOutcomes paired;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    paired.emplace_back(submitted.job_inputs.at(i), std::move(outcomes[i]));
  }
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
  const auto planned = static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [](const BatchItem& item) {
    return std::holds_alternative<core::OperationPlan>(item.outcome);
  }));
  if (planned > 0) {
    // Every planned item waits in the pool at once, so the queue holds them all.
    auto pool = core::create_worker_pool(core::default_worker_count(), std::max(kQueueLimit, planned),
                                         kFinishedLimit, registry);
    if (!pool) return std::unexpected(cli_failure_from_error(pool.error(), CliFailureKind::Failed));
    guard.pool = std::move(*pool);
    guard.events = core::job_pool_take_events(*guard.pool);
    if (!guard.events) return std::unexpected(failed("worker pool has no event receiver"));
  }

  // Submit everything first so that the workers never idle between items;
  // then report the items in their order as each one's jobs finish.
  JobFollower follower(guard);
  std::vector<SubmittedItem> submitted;
  submitted.reserve(items.size());
  for (BatchItem& item : items) {
    if (auto* failure = std::get_if<CliFailure>(&item.outcome)) {
      SubmittedItem settled;
      settled.settled.emplace_back(item.inputs, std::move(*failure));
      submitted.push_back(std::move(settled));
    } else {
      submitted.push_back(submit_planned(guard, follower, item, std::get<core::OperationPlan>(item.outcome)));
    }
  }

  int code = 0;
  std::vector<BatchResult> results;
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (auto& [inputs, outcome] : follow_submitted(follower, submitted[i])) {
      BatchResult result = make_result(std::move(inputs), items[i].operation_id, registry, std::move(outcome));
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
