// WorkerPool: a fixed set of worker threads ("quorvanta-0", "quorvanta-1",
// ...) that run submitted batches of planned jobs in submission order
// through run_convert_job, announcing every state change of every job as a
// JobEvent on one channel.
//
// The pool bounds how many batches may wait (a batch of any size counts
// once), keeps a bounded number of finished jobs queryable (oldest dropped
// first), and lets callers cancel a job, a batch or everything, and shut it
// down. Thread-safety: every function may be called from any thread. Lock
// order: the pool lock before a job's lock, never the other way round;
// engines run with no pool or job lock held.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/engine/engine_registry.h"
#include "core/error/io_error.h"
#include "core/error/result.h"
#include "core/job/planned_job.h"
#include "core/pool/event_channel.h"
#include "core/pool/job_state.h"

namespace quorvanta::core {

struct BatchSubmission {
  std::vector<JobId> job_ids;  // in the order of the batch
  BatchId batch_id = 0;
};

enum class CancelOutcome : std::uint8_t { Requested = 0, NotActive = 1, TooLate = 2 };

struct PoolCore;

class WorkerPool {
 public:
  explicit WorkerPool(std::shared_ptr<PoolCore> core);
  // Shuts the pool down and joins its workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  PoolCore& core() const { return *core_; }

 private:
  std::shared_ptr<PoolCore> core_;
};

// Starts a thread named `name` that runs `body`; the pool's seam for tests.
using WorkerSpawner =
    std::function<std::expected<std::thread, IoError>(std::string name, std::function<void()> body)>;

// InvalidOptions "workers and queue capacity must be positive" for zero
// workers or a zero pending-batch limit; a worker that cannot be started is
// "spawn conversion worker" (the ones already started are joined first).
Result<std::unique_ptr<WorkerPool>> create_worker_pool(std::size_t workers, std::size_t pending_batch_limit,
                                                       std::size_t finished_retention, EngineRegistry registry,
                                                       WorkerSpawner spawner = {});

// The desktop's pool size: min(available parallelism, 4), 1 when unknown.
std::size_t default_worker_count();

// The receiving end of the pool's event channel; null once taken.
std::unique_ptr<JobEventReceiver> job_pool_take_events(WorkerPool& pool);

// Queues the batch as a whole: InvalidOptions "empty batch", Shutdown
// "worker pool is shut down", QueueFull "pending batch queue is full".
Result<BatchSubmission> submit_batch(WorkerPool& pool, std::vector<PlannedJob> jobs);

CancelOutcome job_pool_cancel_job(WorkerPool& pool, JobId job);
std::vector<std::pair<JobId, CancelOutcome>> job_pool_cancel_all(WorkerPool& pool);
std::vector<std::pair<JobId, CancelOutcome>> job_pool_cancel_batch(WorkerPool& pool, BatchId batch);

// Jobs queued from now on run with `registry`; queued jobs keep theirs.
void job_pool_replace_registry(WorkerPool& pool, EngineRegistry registry);

// Removes a finished job's record; false for unknown or unfinished jobs.
bool job_pool_forget_job(WorkerPool& pool, JobId job);

// The state of a queued, running or retained finished job.
std::optional<JobState> job_pool_job_state(WorkerPool& pool, JobId job);

// Cancels what is still queued, then waits for running jobs to finish and
// joins the workers. A second call does nothing more.
void job_pool_shutdown(WorkerPool& pool);

}  // namespace quorvanta::core
