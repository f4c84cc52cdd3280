/*
 * Hands a plan to the worker pool and keeps, under each accepted job's id, what is needed to plan
 * that job again. Once the pool accepts, the linked drop sessions that match the plan are marked
 * as submitted, which depends on comparing paths in one absolute form. The retry store and the
 * drop link each have their own mutex.
 */
#include "desktop/jobs/submission.h"

#include <algorithm>

#include "core/catalog/operation_catalog.h"

namespace quorvanta::desktop::jobs {
namespace {

bool same_output(const core::OperationRecord& a, const core::OperationRecord& b) {
  return a.output_kind == b.output_kind && a.output_format == b.output_format;
}

bool session_matches(const wheel::DropSession& session, const core::OperationPlan& plan) {
  const core::OperationRecord* dropped = core::find_operation(session.operation);
  if (!dropped || !plan.operation || dropped->op_class != plan.operation->op_class) return false;
  // A drop on the Convert wheel may match a plan with a different operation id, as long as class,
  // output kind and output format agree. Other wheels need the same id.
  if (session.wheel == wheel::WheelKind::Convert) {
    if (!same_output(*dropped, *plan.operation)) return false;
  } else if (session.operation != plan.operation->id) {
    return false;
  }
  if (session.paths.size() != plan.inputs.size()) return false;
  // Paths are compared position by position, so the same files in another order do not match.
  for (std::size_t i = 0; i < session.paths.size(); ++i) {
    const auto path = absolute_lexical(session.paths[i]);
    if (!path || *path != plan.inputs[i].path) return false;
  }
  return true;
}

// Marks every recorded drop that this plan carries out as submitted.
void confirm_drop_sessions(JobRuntimeShared& runtime, const core::OperationPlan& plan) {
  std::shared_ptr<wheel::DropSessionRegistry> sessions;
  {
    // The lock covers only copying the pointer. The copy keeps the registry alive if another
    // thread links a new one while sessions are being marked.
    std::lock_guard link_lock(runtime.drop_link_mutex);
    sessions = runtime.drop_sessions;
  }
  if (!sessions) return;
  sessions->mark_submitted_if([&](const wheel::DropSession& s) { return session_matches(s, plan); });
}

}  // namespace

core::Result<SubmittedBatch> submit_planned_operation(JobRuntimeShared& runtime, core::OperationPlan plan) {
  // Built before submission and paired with the returned ids by index, so it relies on both
  // plan_into_jobs calls giving the same job order.
  std::vector<RetryPlan> plans;
  for (const core::PlannedJob& job : core::plan_into_jobs(plan)) {
    plans.push_back(RetryPlan{plan.destination, plan.limits, plan.collision_style, job.operation, plan.params});
  }
  if (!runtime.pool) {
    return std::unexpected(core::error_new(core::ErrorKind::Shutdown, "submit batch", {}, "worker pool is shut down"));
  }
  // Held until the plans are stored, so retry_store_take cannot look for a job that was just
  // accepted and miss its plan.
  std::lock_guard retry_lock(runtime.retry_mutex);
  auto submitted = core::submit_batch(*runtime.pool, core::plan_into_jobs(plan));
  if (!submitted) return std::unexpected(std::move(submitted.error()));
  for (std::size_t i = 0; i < submitted->job_ids.size() && i < plans.size(); ++i) {
    runtime.retry_store.insert_or_assign(submitted->job_ids[i], std::move(plans[i]));
  }
  // The drops this batch carries out count for the learned order once the
  // pool has accepted it.
  confirm_drop_sessions(runtime, plan);
  return SubmittedBatch{submitted->batch_id, submitted->job_ids};
}

std::vector<std::pair<JobId, RetryPlan>> retry_store_take(JobRuntimeShared& runtime,
                                                          const std::vector<JobId>& jobs) {
  std::vector<std::pair<JobId, RetryPlan>> taken;
  std::lock_guard lock(runtime.retry_mutex);
  for (JobId job : jobs) {
    const auto it = runtime.retry_store.find(job);
    // Ids without a stored plan are skipped. An id listed twice is answered once, since its first
    // match is erased.
    if (it == runtime.retry_store.end()) continue;
    taken.emplace_back(job, std::move(it->second));
    runtime.retry_store.erase(it);
  }
  return taken;
}

void job_runtime_link_drop_sessions(JobRuntimeShared& runtime,
                                    std::shared_ptr<wheel::DropSessionRegistry> sessions) {
  std::lock_guard lock(runtime.drop_link_mutex);
  runtime.drop_sessions = std::move(sessions);
}

core::SourceKey source_kind_of(const std::vector<core::IntakeRecord>& inputs) {
  if (inputs.empty()) return core::SourceKey::mixed();
  if (std::all_of(inputs.begin(), inputs.end(), [](const core::IntakeRecord& r) { return r.is_directory; })) {
    return core::SourceKey::folder();
  }
  const auto& first = inputs.front();
  // Once the first record has a format, a later one without a format compares unequal and also
  // gives mixed.
  if (first.is_directory || !first.format) return core::SourceKey::mixed();
  for (const core::IntakeRecord& record : inputs) {
    if (record.is_directory || record.format != first.format) return core::SourceKey::mixed();
  }
  return core::SourceKey::format(*first.format);
}

std::optional<std::filesystem::path> absolute_lexical(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  std::filesystem::path full = path;
  if (path.is_relative()) {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error) return std::nullopt;
    full = cwd / path;
  }
  std::filesystem::path out;
  for (const auto& part : full) {
    // A trailing slash yields an empty part, so /tmp/./a//b/ becomes /tmp/a/b. Parts named ".."
    // stay, because removing them as text could name another place when a link is involved.
    if (part == "." || part.empty()) continue;
    out /= part;
  }
  return out;
}

}  // namespace quorvanta::desktop::jobs
