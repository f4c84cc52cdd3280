/*
 * Runs planned jobs on worker threads that share one PoolCore. submit_batch gives each job a
 * record and queues it; a worker takes the front entry, marks it running, calls run_convert_job
 * with a sink that turns stage reports into state changes, then stores the outcome and retires the
 * record. After submission, state changes go through apply_job_transition, which sends the event
 * while the job's lock is held. A finished record stays in the table until the retention limit or
 * job_pool_forget_job removes it. Workers hold a bare reference to the core, so they must be
 * joined before it is destroyed.
 */
#include "core/pool/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "core/runner/convert_runner.h"
#include "core/subprocess/named_thread.h"

namespace quorvanta::core {

namespace {

// Process-wide counters, so pools in one process do not share ids. They start at 1, which leaves
// the default 0 of records and events unused as a real id.
std::atomic<JobId> g_next_job_id{1};
std::atomic<BatchId> g_next_batch_id{1};

}  // namespace

// One job's record, shared by the table, the queue entry and the worker.
struct JobRecord {
  // Guards state and progress. The ids and the cancel flag are set before the record enters the
  // table and are not reassigned, so they are read without it.
  std::mutex lock;
  JobState state = JobQueued{};
  CancelFlag cancel;
  BatchId batch_id = 0;
  JobId job_id = 0;
  float progress = 0.0F;
};

// Holds its own registry pointer, taken at submission, so a replaced registry stays alive until
// the last entry using it is gone.
struct QueueEntry {
  PlannedJob job;
  std::shared_ptr<JobRecord> record;
  std::shared_ptr<const EngineRegistry> registry;
};

struct PoolCore {
  std::mutex lock;  // the pool lock
  std::deque<QueueEntry> queue;
  // Entries still in the queue for each batch. A batch has a key only while that count is above
  // zero, so the map's size is the number of waiting batches.
  std::unordered_map<BatchId, std::size_t> queued_per_batch;
  std::unordered_map<JobId, std::shared_ptr<JobRecord>> jobs;
  // Ids of finished jobs in the order they were retired, oldest at the front.
  std::deque<JobId> finished;
  std::shared_ptr<const EngineRegistry> registry;
  bool shutdown = false;
  std::size_t pending_batch_limit = 0;
  std::size_t finished_retention = 0;
  JobEventSender events;

  std::condition_variable work;
  std::mutex threads_lock;
  std::vector<std::thread> threads;
  std::mutex receiver_lock;
  std::unique_ptr<JobEventReceiver> receiver;
  // Held for a whole shutdown, so a second caller waits until the first has joined the workers.
  std::mutex shutdown_lock;
};

namespace {

// Under the job's lock: stores the new state when the transition is allowed
// and announces it. A refused transition changes nothing.
void apply_job_transition(PoolCore& core, JobRecord& record, JobState next) {
  if (!transition_job_state(record.state, next)) return;
  // Failed and Cancelled have no fraction of their own and keep the progress reached so far.
  float fraction = record.progress;
  if (std::holds_alternative<JobSucceeded>(next)) {
    fraction = 1.0F;
  } else if (const auto* running = std::get_if<JobRunning>(&next)) {
    fraction = stage_fraction(running->stage);
  } else if (std::holds_alternative<JobCommitting>(next)) {
    fraction = stage_fraction(JobStage::Commit);
  }
  // Progress never goes down here: at 0.4, a stage worth 0.25 leaves it at 0.4. A NaN fraction is
  // skipped and the old value stays.
  if (!std::isnan(fraction)) record.progress = std::clamp(std::max(record.progress, fraction), 0.0F, 1.0F);
  record.state = std::move(next);
  // Sent under the job's lock, so the events of one job enter the channel in the order of its
  // state changes.
  core.events.send(JobEvent{record.state, record.batch_id, record.job_id, record.progress});
}

// Under the pool lock.
void retire_job(PoolCore& core, JobId id) {
  // A worker retires its job after letting go of the job's lock, and job_pool_forget_job may have
  // erased the finished record in between; such an id must not take up a retention slot. With a
  // retention of 2 and 5, 6 already finished, adding 7 drops 5. A retention of 0 drops each job as
  // it is retired.
  if (core.jobs.contains(id)) core.finished.push_back(id);
  while (core.finished.size() > core.finished_retention) {
    core.jobs.erase(core.finished.front());
    core.finished.pop_front();
  }
}

// Under the pool lock and the job's lock: a job that never ran ends here.
void cancel_before_run(PoolCore& core, JobRecord& record) {
  apply_job_transition(core, record, JobCancelled{});
  record.cancel->store(CancelState::Finished);
}

// Needs the pool lock. Removing the key with the last entry is what frees the batch's place under
// pending_batch_limit: a batch of three goes 3, 2, 1, then disappears.
void dequeued(PoolCore& core, BatchId batch) {
  auto it = core.queued_per_batch.find(batch);
  if (it != core.queued_per_batch.end() && --it->second == 0) core.queued_per_batch.erase(it);
}

// Turns the stage reports of one run into state changes. It shares ownership of the record but
// only refers to the core, so it must not be used after the core is gone.
class JobProgressSink : public ProgressSink {
 public:
  JobProgressSink(PoolCore& core, std::shared_ptr<JobRecord> record) : core_(core), record_(std::move(record)) {}

  void report(JobStage stage, float fraction) override {
    std::lock_guard lock(record_->lock);
    // Stored before the transition, so the event carries the larger of this fraction and the
    // stage's own. A NaN fails the comparison and is ignored.
    if (fraction > record_->progress) record_->progress = std::min(fraction, 1.0F);
    if (stage == JobStage::Commit) {
      // A second Commit report is refused by the transition rules and sends no event.
      apply_job_transition(core_, *record_, JobCommitting{});
    } else {
      apply_job_transition(core_, *record_, JobRunning{stage});
    }
  }

 private:
  PoolCore& core_;
  std::shared_ptr<JobRecord> record_;
};

// One worker's life: take an entry under the pool lock, run it with no lock held, then record the
// outcome. It returns only when it wakes to an empty queue, which the wait allows only after
// shutdown is set.
void worker_loop(PoolCore& core) {
  for (;;) {
    QueueEntry entry;
    {
      std::unique_lock pool_lock(core.lock);
      core.work.wait(pool_lock, [&core] { return !core.queue.empty() || core.shutdown; });
      if (core.queue.empty()) return;
      entry = std::move(core.queue.front());
      core.queue.pop_front();
      dequeued(core, entry.record->batch_id);
      std::lock_guard job_lock(entry.record->lock);
      const JobState& state = entry.record->state;
      if (!std::holds_alternative<JobQueued>(state) && !std::holds_alternative<JobRunning>(state) &&
          !std::holds_alternative<JobCommitting>(state)) {
        continue;
      }
      // The pool lock is still held here, so job_pool_cancel_job finds a job either queued with
      // its entry in place or already running, never between the two.
      apply_job_transition(core, *entry.record, JobRunning{JobStage::Sniff});
    }
    // The sink locks the record on each report, so calling the run with that lock held would
    // deadlock.
    auto sink = std::make_shared<JobProgressSink>(core, entry.record);
    Result<OperationReport> result =
        run_convert_job(*entry.registry, entry.job, entry.record->cancel, std::move(sink));
    {
      std::lock_guard job_lock(entry.record->lock);
      if (result) {
        // Accepted only from Committing, so the run must have reported the Commit stage through
        // the sink before it returns a report.
        apply_job_transition(core, *entry.record, JobSucceeded{std::move(*result)});
      } else if (result.error().kind == ErrorKind::Cancelled) {
        apply_job_transition(core, *entry.record, JobCancelled{});
      } else {
        apply_job_transition(core, *entry.record, JobFailed{std::move(result).error()});
      }
      entry.record->cancel->store(CancelState::Finished);
    }
    // Taken after the job's lock is released, since the pool lock must not be requested while a
    // job's lock is held.
    std::lock_guard pool_lock(core.lock);
    retire_job(core, entry.record->job_id);
  }
}

void join_workers(PoolCore& core) {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(core.threads_lock);
    // Taking the threads out lets the joins run without threads_lock and leaves an empty list for
    // a later call.
    threads.swap(core.threads);
  }
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

void shutdown_core(PoolCore& core) {
  std::lock_guard serial(core.shutdown_lock);
  {
    std::lock_guard pool_lock(core.lock);
    // Set under the pool lock, so a worker cannot miss it between testing its wait condition and
    // going to sleep.
    core.shutdown = true;
    std::deque<QueueEntry> queue;
    queue.swap(core.queue);
    core.queued_per_batch.clear();
    // Only jobs that have not started are cancelled; the flags of running jobs are not touched, so
    // the join below lasts until those runs return.
    for (QueueEntry& entry : queue) {
      std::lock_guard job_lock(entry.record->lock);
      if (job_state_finished(entry.record->state)) continue;
      entry.record->cancel->transition_from_running(CancelState::Requested);
      cancel_before_run(core, *entry.record);
      retire_job(core, entry.record->job_id);
    }
  }
  core.work.notify_all();
  join_workers(core);
}

// Collects the ids first and cancels after releasing the pool lock, because job_pool_cancel_job
// takes that same non-recursive lock. Retained finished jobs can be picked too and come back as
// NotActive, as does a job that ends between the two steps.
std::vector<std::pair<JobId, CancelOutcome>> cancel_where(WorkerPool& pool,
                                                          const std::function<bool(const JobRecord&)>& pick) {
  std::vector<JobId> ids;
  {
    std::lock_guard lock(pool.core().lock);
    for (const auto& [id, record] : pool.core().jobs) {
      if (pick(*record)) ids.push_back(id);
    }
  }
  std::vector<std::pair<JobId, CancelOutcome>> outcomes;
  outcomes.reserve(ids.size());
  for (JobId id : ids) outcomes.emplace_back(id, job_pool_cancel_job(pool, id));
  return outcomes;
}

}  // namespace

WorkerPool::WorkerPool(std::shared_ptr<PoolCore> core) : core_(std::move(core)) {}

WorkerPool::~WorkerPool() { shutdown_core(*core_); }

std::size_t default_worker_count() {
  const unsigned parallelism = std::thread::hardware_concurrency();
  if (parallelism == 0) return 1;
  return std::min<std::size_t>(parallelism, 4);
}

Result<std::unique_ptr<WorkerPool>> create_worker_pool(std::size_t workers, std::size_t pending_batch_limit,
                                                       std::size_t finished_retention, EngineRegistry registry,
                                                       WorkerSpawner spawner) {
  if (workers == 0 || pending_batch_limit == 0) {
    return std::unexpected(error_new(ErrorKind::InvalidOptions, "create worker pool", {},
                                     "workers and queue capacity must be positive"));
  }
  if (!spawner) spawner = spawn_named_thread;
  auto core = std::make_shared<PoolCore>();
  auto [sender, receiver] = job_event_channel();
  core->events = std::move(sender);
  core->receiver = std::move(receiver);
  core->registry = std::make_shared<const EngineRegistry>(std::move(registry));
  core->pending_batch_limit = pending_batch_limit;
  core->finished_retention = finished_retention;
  auto pool = std::make_unique<WorkerPool>(core);
  for (std::size_t index = 0; index < workers; ++index) {
    // The thread gets a raw pointer because the pool owns the core and its destructor joins the
    // threads before letting go of it.
    auto thread = spawner(fmt::format("quorvanta-{}", index), [raw = core.get()] { worker_loop(*raw); });
    if (!thread) {
      // Dropping the pool shuts down and joins the workers already started.
      pool.reset();
      return std::unexpected(error_from_io("spawn conversion worker", {}, std::move(thread).error(), false));
    }
    std::lock_guard lock(core->threads_lock);
    core->threads.push_back(std::move(*thread));
  }
  return pool;
}

std::unique_ptr<JobEventReceiver> job_pool_take_events(WorkerPool& pool) {
  std::lock_guard lock(pool.core().receiver_lock);
  return std::move(pool.core().receiver);
}

Result<BatchSubmission> submit_batch(WorkerPool& pool, std::vector<PlannedJob> jobs) {
  if (jobs.empty()) {
    return std::unexpected(error_new(ErrorKind::InvalidOptions, "submit batch", {}, "empty batch"));
  }
  PoolCore& core = pool.core();
  BatchSubmission submission;
  {
    std::lock_guard pool_lock(core.lock);
    if (core.shutdown) {
      return std::unexpected(error_new(ErrorKind::Shutdown, "submit batch", {}, "worker pool is shut down"));
    }
    // Counts batches, not jobs: with a limit of 2, a batch of one and a batch of 500 that both
    // still have queued jobs fill it. A batch whose jobs have all started no longer counts.
    if (core.queued_per_batch.size() >= core.pending_batch_limit) {
      return std::unexpected(error_new(ErrorKind::QueueFull, "submit batch", {}, "pending batch queue is full"));
    }
    submission.batch_id = g_next_batch_id.fetch_add(1);
    submission.job_ids.reserve(jobs.size());
    for (PlannedJob& job : jobs) {
      auto record = std::make_shared<JobRecord>();
      record->job_id = g_next_job_id.fetch_add(1);
      record->batch_id = submission.batch_id;
      record->cancel = new_cancel_flag();
      core.jobs.emplace(record->job_id, record);
      {
        std::lock_guard job_lock(record->lock);
        // Sent before the pool lock is released. A worker needs that lock to take the entry, so
        // Queued reaches the channel ahead of Running.
        core.events.send(JobEvent{record->state, record->batch_id, record->job_id, 0.0F});
      }
      submission.job_ids.push_back(record->job_id);
      core.queue.push_back(QueueEntry{std::move(job), std::move(record), core.registry});
    }
    // The loop moved the jobs' contents out but left the vector's size unchanged. The count must
    // be in place before a worker can call dequeued.
    core.queued_per_batch[submission.batch_id] = jobs.size();
  }
  core.work.notify_all();
  return submission;
}

CancelOutcome job_pool_cancel_job(WorkerPool& pool, JobId id) {
  PoolCore& core = pool.core();
  std::lock_guard pool_lock(core.lock);
  auto found = core.jobs.find(id);
  if (found == core.jobs.end()) return CancelOutcome::NotActive;
  // This copy keeps the record, and the mutex locked next, alive when retire_job or the queue
  // erase below drops the other references.
  std::shared_ptr<JobRecord> record = found->second;
  std::lock_guard job_lock(record->lock);
  if (job_state_finished(record->state)) return CancelOutcome::NotActive;
  // If the flag has already left its running state, its present value decides: a repeated request
  // is answered with Requested again, a committed job with TooLate.
  if (!record->cancel->transition_from_running(CancelState::Requested)) {
    switch (record->cancel->load()) {
      case CancelState::Requested: break;
      case CancelState::Committed: return CancelOutcome::TooLate;
      default: return CancelOutcome::NotActive;
    }
  }
  // A queued job ends here and frees its queue entry at once. A running job only has its flag set;
  // its state changes when the run returns to the worker.
  if (std::holds_alternative<JobQueued>(record->state)) {
    cancel_before_run(core, *record);
    auto queued = std::find_if(core.queue.begin(), core.queue.end(),
                               [id](const QueueEntry& entry) { return entry.record->job_id == id; });
    if (queued != core.queue.end()) {
      dequeued(core, record->batch_id);
      core.queue.erase(queued);
    }
    retire_job(core, id);
  }
  return CancelOutcome::Requested;
}

std::vector<std::pair<JobId, CancelOutcome>> job_pool_cancel_all(WorkerPool& pool) {
  return cancel_where(pool, [](const JobRecord&) { return true; });
}

std::vector<std::pair<JobId, CancelOutcome>> job_pool_cancel_batch(WorkerPool& pool, BatchId batch) {
  return cancel_where(pool, [batch](const JobRecord& record) { return record.batch_id == batch; });
}

void job_pool_replace_registry(WorkerPool& pool, EngineRegistry registry) {
  auto snapshot = std::make_shared<const EngineRegistry>(std::move(registry));
  std::lock_guard lock(pool.core().lock);
  pool.core().registry = std::move(snapshot);
}

bool job_pool_forget_job(WorkerPool& pool, JobId id) {
  PoolCore& core = pool.core();
  std::lock_guard pool_lock(core.lock);
  auto found = core.jobs.find(id);
  if (found == core.jobs.end()) return false;
  {
    // The inner scope releases the job's lock before the erase, which may destroy the record and
    // its mutex.
    std::lock_guard job_lock(found->second->lock);
    if (!job_state_finished(found->second->state)) return false;
  }
  core.jobs.erase(found);
  // Without this the forgotten id would still fill a retention slot and push out another finished
  // job early.
  std::erase(core.finished, id);
  return true;
}

std::optional<JobState> job_pool_job_state(WorkerPool& pool, JobId id) {
  PoolCore& core = pool.core();
  std::lock_guard pool_lock(core.lock);
  auto found = core.jobs.find(id);
  if (found == core.jobs.end()) return std::nullopt;
  std::lock_guard job_lock(found->second->lock);
  // A copy, which may be out of date by the time the caller reads it.
  return found->second->state;
}

void job_pool_shutdown(WorkerPool& pool) { shutdown_core(pool.core()); }

}  // namespace quorvanta::core
