#include "cli/command/batch.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>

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

// One item on its way: its outcomes are known already, or its jobs wait to be
// submitted (`held`), or they were submitted and are followed when the
// item's turn comes.
struct PendingItem {
  PathsOutcomes settled;
  std::vector<core::PlannedJob> held;
  std::vector<std::vector<std::filesystem::path>> job_inputs;  // one per job
  std::optional<core::BatchSubmission> submission;
};

// The jobs of a planned item, each with the inputs it is reported under.
PendingItem prepare_planned(const BatchItem& item, const core::OperationPlan& plan) {
  PendingItem pending;
  std::vector<core::PlannedJob> jobs = core::plan_into_jobs(plan);
  if (jobs.empty()) {
    pending.settled.emplace_back(item.inputs, failed("submit plan: empty batch"));
    return pending;
  }
  // A plan of one job per input reports each job under its own input.
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (jobs.size() == 1) {
      pending.job_inputs.push_back(item.inputs);
    } else if (jobs.size() == item.inputs.size()) {
      pending.job_inputs.push_back({item.inputs[i]});
    } else {
      std::vector<std::filesystem::path> paths;
      for (const core::IntakeRecord& input : jobs[i].inputs) paths.push_back(input.path);
      pending.job_inputs.push_back(std::move(paths));
    }
  }
  pending.held = std::move(jobs);
  return pending;
}

void submit_held(PoolGuard& guard, JobFollower& follower, const BatchItem& item, PendingItem& pending) {
  std::vector<core::PlannedJob> jobs = std::move(pending.held);
  pending.held.clear();
  if (interrupt_requested()) {
    pending.settled.emplace_back(item.inputs, failed(std::string(kJobCanceled)));
    return;
  }
  auto batch = core::submit_batch(*guard.pool, std::move(jobs));
  if (!batch) {
    pending.settled.emplace_back(item.inputs, cli_failure_from_error(batch.error(), CliFailureKind::Failed));
  } else if (batch->job_ids.empty()) {
    pending.settled.emplace_back(item.inputs, failed("submit plan: empty batch"));
  } else {
    follower.track(*batch);
    pending.submission = std::move(*batch);
  }
}

PathsOutcomes follow_pending(JobFollower& follower, PendingItem& pending) {
  if (!pending.submission) return std::move(pending.settled);
  std::vector<JobOutcome> outcomes = follower.wait_for(*pending.submission);
  PathsOutcomes paired;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    paired.emplace_back(pending.job_inputs.at(i), std::move(outcomes[i]));
  }
  return paired;
}

// Outputs are named after their source's stem in their folder, and the
// first to publish takes the free name. Two items whose jobs share a folder
// and a stem (photo.png and photo.webp to JPEG) therefore run one after the
// other, in item order, so that the names they get never depend on which
// one finishes first.
using NameClaim = std::pair<std::filesystem::path, std::filesystem::path>;

std::vector<NameClaim> name_claims(const std::vector<core::PlannedJob>& jobs) {
  std::vector<NameClaim> claims;
  for (const core::PlannedJob& job : jobs) {
    if (!job.inputs.empty()) claims.emplace_back(job.destination, core::job_primary_input(job).path.stem());
  }
  return claims;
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
  // then report the items in their order as each one's jobs finish. An item
  // that may name its outputs like an earlier one waits for its turn.
  JobFollower follower(guard);
  std::vector<PendingItem> pending;
  pending.reserve(items.size());
  std::set<NameClaim> claimed;
  for (BatchItem& item : items) {
    if (auto* failure = std::get_if<CliFailure>(&item.outcome)) {
      PendingItem settled;
      settled.settled.emplace_back(item.inputs, std::move(*failure));
      pending.push_back(std::move(settled));
      continue;
    }
    pending.push_back(prepare_planned(item, std::get<core::OperationPlan>(item.outcome)));
    bool shares_names = false;
    for (NameClaim& claim : name_claims(pending.back().held)) {
      shares_names = !claimed.insert(std::move(claim)).second || shares_names;
    }
    if (!pending.back().held.empty() && !shares_names) submit_held(guard, follower, item, pending.back());
  }

  int code = 0;
  std::vector<BatchResult> results;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!pending[i].held.empty()) submit_held(guard, follower, items[i], pending[i]);
    for (auto& [inputs, outcome] : follow_pending(follower, pending[i])) {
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
