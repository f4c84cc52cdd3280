/*
 * Keeps the job list in step with two sources that may arrive in either order: job events and the
 * registration of the submitted batch. Both find or create the batch's group and then the job's
 * entry, so the first to come makes the entry and the other fills in its part. Outputs to show in
 * the file manager are answered as paths, and only for groups marked from_wheel; revealed_jobs and
 * revealed_folders keep repeats out. The removing functions take finished entries only and forget
 * their ids in revealed_jobs. Nothing here locks, so calls on one JobList must not overlap.
 */
#include "desktop/jobs/job_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace quorvanta::desktop::jobs {
namespace {

float clamp_fraction(float fraction) {
  // NaN compares false with both bounds, so std::clamp would hand it back unchanged. Otherwise 1.7
  // becomes 1 and -0.2 becomes 0.
  if (std::isnan(fraction)) return 0.0F;
  return std::clamp(fraction, 0.0F, 1.0F);
}

bool attention_first(const core::ReportNote& note) { return note.code == core::ReportNoteCode::ItemFailed; }

}  // namespace

std::string_view cancel_note_text(core::CancelOutcome outcome) {
  switch (outcome) {
    case core::CancelOutcome::Requested: return "Cancellation requested";
    case core::CancelOutcome::NotActive: return "Already finished";
    case core::CancelOutcome::TooLate: return "Too late — finishing";
  }
  // Reached only by a value outside the cases above; leaving it out would let the function end
  // without a return.
  return "Cancellation requested";
}

namespace {

std::vector<std::filesystem::path> outputs_to_reveal(JobList& list, JobGroup& group, JobId job,
                                                     const core::JobSucceeded& done) {
  std::vector<std::filesystem::path> reveal;
  // These tests come before the job is marked, so a job turned away here can still be revealed by
  // a later call.
  if (done.report.outputs.empty() || !list.reveal_outputs || list.file_manager_missing) return reveal;
  if (!list.revealed_jobs.insert(job).second) return reveal;
  for (const auto& output : done.report.outputs) {
    // One output stands for its folder: a/x, a/y and b/z reveal a/x and b/z. The group remembers
    // both folders, so a later job of the batch that writes to a reveals nothing there.
    if (group.revealed_folders.insert(output.parent_path()).second) reveal.push_back(output);
  }
  return reveal;
}

}  // namespace

// Creates the group when the batch is new. The reference points into list.groups, so it must not
// be kept across a call that adds or removes groups.
JobGroup& jobs_group_for_batch(JobList& list, BatchId batch) {
  for (JobGroup& group : list.groups) {
    if (group.batch_id == batch) return group;
  }
  JobGroup group;
  group.batch_id = batch;
  list.groups.push_back(std::move(group));
  return list.groups.back();
}

const JobGroup* jobs_find_group(const JobList& list, BatchId batch) {
  for (const JobGroup& group : list.groups) {
    if (group.batch_id == batch) return &group;
  }
  return nullptr;
}

std::pair<std::vector<std::filesystem::path>, bool> jobs_apply_event(JobList& list,
                                                                    const core::JobEvent& event) {
  JobGroup& group = jobs_group_for_batch(list, event.batch_id);
  std::vector<std::filesystem::path> reveal;
  // An event that comes before its batch is registered finds from_wheel still false and reveals
  // nothing; jobs_register_batch makes up for it.
  if (const auto* done = std::get_if<core::JobSucceeded>(&event.state); done && group.from_wheel) {
    reveal = outputs_to_reveal(list, group, event.job_id, *done);
  }
  const bool failed = std::holds_alternative<core::JobFailed>(event.state);

  const auto entry = std::find_if(group.jobs.begin(), group.jobs.end(),
                                  [&](const JobEntry& e) { return e.job_id == event.job_id; });
  if (entry == group.jobs.end()) {
    JobEntry fresh;
    fresh.state = event.state;
    fresh.job_id = event.job_id;
    fresh.progress = clamp_fraction(event.progress);
    group.jobs.push_back(std::move(fresh));
  } else if (!core::job_state_finished(entry->state)) {
    // Only an unfinished entry is updated, so a late running event cannot reopen a job that has
    // ended.
    entry->state = event.state;
    // Progress does not go backwards: 0.4 after 0.6 leaves 0.6.
    entry->progress = std::max(entry->progress, clamp_fraction(event.progress));
  }
  return {std::move(reveal), failed};
}

std::vector<std::filesystem::path> jobs_register_batch(JobList& list, const SubmittedBatch& batch, std::string title,
                                                       const std::vector<std::vector<InputId>>& job_inputs,
                                                       bool from_wheel) {
  JobGroup& group = jobs_group_for_batch(list, batch.batch_id);
  group.title = std::move(title);
  std::vector<std::filesystem::path> reveal;
  // Runs once per group, when it first turns out to come from the wheel, and catches up on jobs
  // that succeeded before this registration.
  if (from_wheel && !group.from_wheel) {
    group.from_wheel = true;
    for (const JobEntry& entry : group.jobs) {
      if (const auto* done = std::get_if<core::JobSucceeded>(&entry.state)) {
        auto more = outputs_to_reveal(list, group, entry.job_id, *done);
        reveal.insert(reveal.end(), more.begin(), more.end());
      }
    }
  }
  // Ids and input lists are paired by index, and the shorter one decides: three ids with two lists
  // register two jobs.
  const std::size_t count = std::min(batch.job_ids.size(), job_inputs.size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto entry = std::find_if(group.jobs.begin(), group.jobs.end(),
                                    [&](const JobEntry& e) { return e.job_id == batch.job_ids[i]; });
    if (entry != group.jobs.end()) {
      // The entry was made by an earlier event, so its state and progress are kept and only the
      // inputs are added.
      entry->inputs = job_inputs[i];
      continue;
    }
    JobEntry fresh;
    fresh.inputs = job_inputs[i];
    fresh.job_id = batch.job_ids[i];
    group.jobs.push_back(std::move(fresh));
  }
  return reveal;
}

namespace {

// Takes the finished entry `job` out of the list, outside the batch `kept`;
// where that leaves its batch without jobs, the batch goes too and its place
// in the list is answered.
std::optional<std::size_t> take_out_entry(JobList& list, JobId job, std::optional<BatchId> kept = std::nullopt) {
  for (auto group = list.groups.begin(); group != list.groups.end(); ++group) {
    // Skipping the retry's batch keeps an entry with the same job id there from being taken out in
    // place of the failed one.
    if (kept && group->batch_id == *kept) continue;
    const auto entry = std::find_if(group->jobs.begin(), group->jobs.end(),
                                    [&](const JobEntry& e) { return e.job_id == job; });
    if (entry == group->jobs.end()) continue;
    // An unfinished job stays in the list, and the search ends at it.
    if (!core::job_state_finished(entry->state)) return std::nullopt;
    group->jobs.erase(entry);
    list.revealed_jobs.erase(job);
    if (!group->jobs.empty()) return std::nullopt;
    // The position has to be worked out before the erase, which invalidates `group`.
    const auto at = static_cast<std::size_t>(group - list.groups.begin());
    list.groups.erase(group);
    return at;
  }
  return std::nullopt;
}

}  // namespace

void jobs_replace_retried(JobList& list, JobId failed, BatchId retry) {
  const std::optional<std::size_t> at = take_out_entry(list, failed, retry);
  if (!at) return;
  const auto retried = std::find_if(list.groups.begin(), list.groups.end(),
                                    [&](const JobGroup& g) { return g.batch_id == retry; });
  // Moves the retry into the emptied batch's place. From A, B, C, R with B gone, the list is A, C,
  // R and the place is 1; R at 2 is rotated forward, giving A, R, C. A retry already at or before
  // that place stays put.
  if (retried != list.groups.end() && static_cast<std::size_t>(retried - list.groups.begin()) > *at) {
    std::rotate(list.groups.begin() + static_cast<std::ptrdiff_t>(*at), retried, retried + 1);
  }
}

void jobs_remove_finished_job(JobList& list, JobId job) { (void)take_out_entry(list, job); }

void jobs_set_cancel_notes(JobList& list,
                           const std::vector<std::pair<JobId, core::CancelOutcome>>& outcomes) {
  for (const auto& [job, outcome] : outcomes) {
    bool done = false;
    for (JobGroup& group : list.groups) {
      for (JobEntry& entry : group.jobs) {
        if (entry.job_id == job) {
          entry.cancel_note = cancel_note_text(outcome);
          done = true;
          break;
        }
      }
      // The inner break leaves only this group's entries; the flag ends the walk over the groups.
      // An id not in the list is passed over.
      if (done) break;
    }
  }
}

std::vector<JobId> jobs_remove_finished(JobList& list) {
  std::vector<JobId> removed;
  for (JobGroup& group : list.groups) {
    const auto before = removed.size();
    for (const JobEntry& entry : group.jobs) {
      if (core::job_state_finished(entry.state)) removed.push_back(entry.job_id);
    }
    // `removed` runs across all groups, so the difference is this group's share: from 2 to 5 ids
    // adds 3. The ids have to be collected before the erase below loses them.
    group.removed_jobs += removed.size() - before;
    std::erase_if(group.jobs, [](const JobEntry& e) { return core::job_state_finished(e.state); });
  }
  // Groups that had no jobs to begin with go as well.
  std::erase_if(list.groups, [](const JobGroup& g) { return g.jobs.empty(); });
  for (JobId id : removed) list.revealed_jobs.erase(id);
  return removed;
}

std::vector<BatchId> jobs_trim_finished_batches(JobList& list, std::size_t keep) {
  auto finished = [](const JobGroup& g) {
    // all_of is true for an empty range, so without the first test a group with no jobs would
    // count as finished.
    return !g.jobs.empty() && std::all_of(g.jobs.begin(), g.jobs.end(), [](const JobEntry& e) {
             return core::job_state_finished(e.state);
           });
  };
  std::size_t count = 0;
  for (const JobGroup& g : list.groups) count += finished(g) ? 1 : 0;
  std::vector<BatchId> removed;
  if (count <= keep) return removed;
  std::size_t extra = count - keep;
  std::erase_if(list.groups, [&](const JobGroup& g) {
    // Groups are dropped from the front of the list until the surplus is used up: five finished
    // with keep at 3 lose the first two. Unfinished groups are passed over without using up
    // `extra`.
    if (extra == 0 || !finished(g)) return false;
    --extra;
    removed.push_back(g.batch_id);
    for (const JobEntry& e : g.jobs) list.revealed_jobs.erase(e.job_id);
    return true;
  });
  return removed;
}

std::vector<std::string> jobs_report_note_summary(const core::OperationReport& report) {
  std::vector<core::ReportNote> notes = report.notes;
  // Works on a copy so the report keeps its order. Failed items move to the front, and the order
  // within both parts is kept, so a failure is not hidden behind the limit of three.
  std::stable_partition(notes.begin(), notes.end(), attention_first);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < notes.size() && i < 3; ++i) out.push_back(notes[i].message);
  // Five notes give three messages and "+2 more".
  if (notes.size() > 3) out.push_back(fmt::format("+{} more", notes.size() - 3));
  return out;
}

bool jobs_entry_active(const JobList& list, JobId job) {
  for (const JobGroup& group : list.groups) {
    for (const JobEntry& entry : group.jobs) {
      if (entry.job_id == job) return !core::job_state_finished(entry.state);
    }
  }
  // A job not in the list answers the same as a finished one.
  return false;
}

}  // namespace quorvanta::desktop::jobs
