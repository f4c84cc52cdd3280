// JobList: the desktop's own record of every batch submitted to the worker
// pool during this run and of every job in it, fed by the pool's job events
// and by the planning tasks' reports. The HUD rows, the results page and the
// panel's job lines are all built from it.
//
// Interface thread only; no lock guards it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error/report.h"
#include "core/pool/event_channel.h"
#include "core/pool/worker_pool.h"

namespace quorvanta::desktop::jobs {

using core::BatchId;
using core::JobId;
using InputId = std::uint64_t;

struct JobEntry {
  std::vector<InputId> inputs;  // empty until the batch is registered
  core::JobState state = core::JobQueued{};
  JobId job_id = 0;
  std::optional<std::string_view> cancel_note;
  float progress = 0.0F;
};

struct JobGroup {
  std::string title = "Operation";
  std::vector<JobEntry> jobs;
  BatchId batch_id = 0;
  std::uint64_t removed_jobs = 0;  // jobs already taken out by jobs_remove_finished
  // Folders already shown in the file manager for this batch: a batch of many
  // files opens each folder once, not once per file.
  std::set<std::filesystem::path> revealed_folders;
  // Started from a wheel: only these batches show their outputs in the
  // file manager after converting.
  bool from_wheel = false;
};

struct JobList {
  std::vector<JobGroup> groups;
  std::set<JobId> revealed_jobs;
  bool reveal_outputs = false;
  // Set once no file manager answered: no "Show in Files" is offered for the
  // rest of the session, since none can work.
  bool file_manager_missing = false;
};

// What a planning task reports after the pool accepted its batch.
struct SubmittedBatch {
  BatchId batch_id = 0;
  std::vector<JobId> job_ids;  // in submission order
  bool operator==(const SubmittedBatch&) const = default;
};

// The note text of a cancel answer: "Cancellation requested", "Already
// finished" or "Too late — finishing".
std::string_view cancel_note_text(core::CancelOutcome outcome);

JobGroup& jobs_group_for_batch(JobList& list, BatchId batch);
const JobGroup* jobs_find_group(const JobList& list, BatchId batch);

// Applies one pool event; answers the paths to reveal (each job's outputs at
// most once, for batches started from a wheel, while reveal_outputs is on
// and a file manager may answer) and whether the event is a failure.
std::pair<std::vector<std::filesystem::path>, bool> jobs_apply_event(JobList& list,
                                                                    const core::JobEvent& event);

// Records a batch the pool accepted. A batch started from a wheel answers
// the outputs of its jobs that already finished before it was registered, to
// reveal as jobs_apply_event would have.
std::vector<std::filesystem::path> jobs_register_batch(JobList& list, const SubmittedBatch& batch, std::string title,
                                                       const std::vector<std::vector<InputId>>& job_inputs,
                                                       bool from_wheel = false);

// A retry of the failed job `failed` was submitted as batch `retry`: the
// failed entry leaves the list, so that its card and its progress row give
// way to the retry's and no Retry is left to write the file once more. A
// batch left without jobs gives its place in the list to the retry's.
void jobs_replace_retried(JobList& list, JobId failed, BatchId retry);

// A finished job the user removed leaves the list, so that its progress row
// (a failure's "Couldn't convert …") goes with its card; a batch left
// without jobs leaves too. Nothing happens to a job still running.
void jobs_remove_finished_job(JobList& list, JobId job);

void jobs_set_cancel_notes(JobList& list,
                           const std::vector<std::pair<JobId, core::CancelOutcome>>& outcomes);

// Drops the plans of jobs that are final or no longer listed.
template <class Plan>
void job_list_prune(std::map<JobId, Plan>& retry_plans, const JobList& list);

// Removes every final job; answers their ids, groups in order.
std::vector<JobId> jobs_remove_finished(JobList& list);

// Takes the oldest batches whose jobs are all final out of the list until at
// most `keep` such batches are left; answers their batch ids, oldest first.
// Batches with a job still running stay.
std::vector<BatchId> jobs_trim_finished_batches(JobList& list, std::size_t keep);

// At most three note messages, ItemFailed first, then "+<n> more".
std::vector<std::string> jobs_report_note_summary(const core::OperationReport& report);

// Whether the entry with this id is listed and not yet final.
bool jobs_entry_active(const JobList& list, JobId job);

// ---- implementation of the template ----

template <class Plan>
void job_list_prune(std::map<JobId, Plan>& retry_plans, const JobList& list) {
  std::erase_if(retry_plans, [&](const auto& entry) { return !jobs_entry_active(list, entry.first); });
}

}  // namespace quorvanta::desktop::jobs
