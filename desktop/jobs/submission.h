// Submission of planned operations to the worker pool, with a retry plan kept
// for every submitted job and the wheel's drop sessions told which of their
// drops were submitted.
//
// JobRuntimeShared is shared by the interface thread and every planning task.
// Lock order inside submit_planned_operation: the retry store, held across the
// pool's submit_batch so that a plan is kept only for an accepted batch; then
// the drop link and the drop session registry.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error/result.h"
#include "core/plan/operation_plan.h"
#include "core/pool/worker_pool.h"
#include "core/ranking/learned_order.h"
#include "desktop/jobs/job_list.h"
#include "desktop/wheel/drop_sessions.h"

namespace quorvanta::desktop::jobs {

// One job's plan, kept so that a failed job can be planned again exactly.
struct RetryPlan {
  std::optional<std::filesystem::path> destination;
  core::IntakeLimits limits;
  core::CollisionStyle collision_style = core::CollisionStyle::SpaceNumber;
  const core::OperationRecord* operation = nullptr;
  core::ParamMap params;
};

struct JobRuntimeShared {
  std::shared_ptr<core::WorkerPool> pool;
  // The wheel's recent drops; a submission that carries one out marks it.
  std::mutex drop_link_mutex;
  std::shared_ptr<wheel::DropSessionRegistry> drop_sessions;
  std::mutex retry_mutex;
  std::map<JobId, RetryPlan> retry_store;
};

// Submits the plan's batch; the pool's refusal ("pending batch queue is
// full", "worker pool is shut down") comes back unchanged and keeps nothing.
core::Result<SubmittedBatch> submit_planned_operation(JobRuntimeShared& runtime, core::OperationPlan plan);

// Removes and answers the stored plans of these jobs, in the given order.
std::vector<std::pair<JobId, RetryPlan>> retry_store_take(JobRuntimeShared& runtime,
                                                          const std::vector<JobId>& jobs);

void job_runtime_link_drop_sessions(JobRuntimeShared& runtime,
                                    std::shared_ptr<wheel::DropSessionRegistry> sessions);

// Format(id) when every input is a file of one detected format, Folder when
// every input is a folder, Mixed otherwise (also for no input).
core::SourceKey source_kind_of(const std::vector<core::IntakeRecord>& inputs);

// A relative path joined to the working directory, "." parts and repeated
// separators dropped, links kept; none for an empty path.
std::optional<std::filesystem::path> absolute_lexical(const std::filesystem::path& path);

}  // namespace quorvanta::desktop::jobs
