/*
 * Drives JobList values through the free functions that register batches, apply job events, attach
 * cancel notes and remove entries, then reads the groups back. A batch may be registered before or
 * after its first events, and both orders have to end in one group for that batch id. Applying an
 * event and registering a batch both return the output paths to reveal at that moment, so the
 * tests check these answers as well as the list left behind. No list is shared between tests.
 */
#include "desktop/jobs/job_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvanta::desktop::jobs {
namespace {

// The state is taken by value, so a single alternative such as core::JobRunning converts at the
// call and a path list inside it is moved on. Progress defaults to 0 for tests that look at the
// state alone.
core::JobEvent event(core::JobState state, BatchId batch, JobId job, float progress = 0.0F) {
  return core::JobEvent{std::move(state), batch, job, progress};
}

core::JobSucceeded succeeded(std::vector<std::filesystem::path> outputs) {
  core::JobSucceeded done;
  done.report.outputs = std::move(outputs);
  return done;
}

TEST(JobList, EventBeforeRegistrationMakesAnOperationGroupThatRegistrationCompletes) {
  JobList list;
  // Batch 7 is still unknown here, so the event itself has to create the group, with a placeholder
  // title and an entry for job 70 only.
  jobs_apply_event(list, event(core::JobRunning{core::JobStage::Encode}, 7, 70, 0.5F));
  ASSERT_EQ(list.groups.size(), 1u);
  EXPECT_EQ(list.groups[0].title, "Operation");
  // Job ids and input lists pair up by position. Job 70 already has an entry, so it gains input 1
  // and keeps Running at 0.5; only job 71 is added, which makes two entries and not three.
  jobs_register_batch(list, SubmittedBatch{7, {70, 71}}, "Convert PNG to JPEG", {{1}, {2}});
  const JobGroup& group = list.groups[0];
  EXPECT_EQ(group.title, "Convert PNG to JPEG");
  ASSERT_EQ(group.jobs.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<core::JobRunning>(group.jobs[0].state));
  EXPECT_FLOAT_EQ(group.jobs[0].progress, 0.5F);
  EXPECT_EQ(group.jobs[0].inputs, std::vector<InputId>{1});
  EXPECT_TRUE(std::holds_alternative<core::JobQueued>(group.jobs[1].state));
}

TEST(JobList, ProgressIsClampedAndNeverLowered) {
  struct Case {
    float first, second, expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // After 0.5 a report of 0.4 changes nothing, 1.7 is cut to 1.0 and -0.2 is raised to 0.0. NaN
  // has cases of its own because every ordered comparison with it is false, so a plain minimum or
  // maximum could let it through: a new entry must stay at 0.0 and one at 0.3 must stay there.
  for (const Case c : {Case{0.5F, 0.4F, 0.5F}, Case{0.1F, 1.7F, 1.0F}, Case{-0.2F, -0.2F, 0.0F},
                       Case{nan, nan, 0.0F}, Case{0.3F, nan, 0.3F}}) {
    JobList list;
    jobs_apply_event(list, event(core::JobRunning{}, 1, 1, c.first));
    jobs_apply_event(list, event(core::JobRunning{}, 1, 1, c.second));
    EXPECT_FLOAT_EQ(list.groups[0].jobs[0].progress, c.expected) << c.first << " then " << c.second;
  }
}

// A batch started from a wheel, registered before its events.
void wheel_batch(JobList& list, BatchId batch, std::vector<JobId> jobs) {
  // One input list for each job, counted before jobs is moved away below. With fewer lists the
  // last jobs would get no entry at registration.
  std::vector<std::vector<InputId>> inputs(jobs.size(), std::vector<InputId>{1});
  jobs_register_batch(list, SubmittedBatch{batch, std::move(jobs)}, "Convert", inputs, true);
}

TEST(JobList, FinalStateIsFrozenAndOutputsAreRevealedOnce) {
  JobList list;
  list.reveal_outputs = true;
  wheel_batch(list, 1, {1});
  // The first member holds the paths to reveal now, the second tells whether the event brought a
  // failure.
  auto [first, failed] = jobs_apply_event(list, event(succeeded({"/tmp/a.jpg"}), 1, 1, 1.0F));
  EXPECT_EQ(first, std::vector<std::filesystem::path>{"/tmp/a.jpg"});
  EXPECT_FALSE(failed);
  auto [second, _] = jobs_apply_event(list, event(succeeded({"/tmp/a.jpg"}), 1, 1, 1.0F));
  EXPECT_TRUE(second.empty());
  // A Running event that arrives late must not reopen a finished job.
  jobs_apply_event(list, event(core::JobRunning{}, 1, 1, 0.2F));
  EXPECT_TRUE(std::holds_alternative<core::JobSucceeded>(list.groups[0].jobs[0].state));

  // With its default settings a list reveals nothing on success, yet it still reports the failure
  // of job 2, a job known from its event alone.
  JobList quiet;
  EXPECT_TRUE(jobs_apply_event(quiet, event(succeeded({"/tmp/a.jpg"}), 1, 1)).first.empty());
  EXPECT_TRUE(jobs_apply_event(quiet, event(core::JobFailed{}, 1, 2)).second);
}

TEST(JobList, ABatchShowsEachOutputFolderOnce) {
  JobList list;
  list.reveal_outputs = true;
  const auto shown = [&](BatchId batch, JobId job, std::vector<std::filesystem::path> outputs) {
    return jobs_apply_event(list, event(succeeded(std::move(outputs)), batch, job, 1.0F)).first;
  };
  using Paths = std::vector<std::filesystem::path>;
  wheel_batch(list, 1, {1, 2, 3});
  wheel_batch(list, 2, {4});
  EXPECT_EQ(shown(1, 1, {"/photos/a.jpg"}), Paths{"/photos/a.jpg"});
  // Folder /photos was shown with a.jpg, so a second file in it adds nothing to show.
  EXPECT_TRUE(shown(1, 2, {"/photos/b.jpg"}).empty());
  // Of the three paths, /photos is already known, /other is new with c.jpg, and d.jpg repeats
  // /other. One path comes back.
  EXPECT_EQ(shown(1, 3, {"/photos/c.jpg", "/other/c.jpg", "/other/d.jpg"}), Paths{"/other/c.jpg"});
  // Another batch into the same folder shows it again.
  EXPECT_EQ(shown(2, 4, {"/photos/e.jpg"}), Paths{"/photos/e.jpg"});
}

// Only runs started from a wheel are shown after converting, also when a
// job finished before its batch was registered; once no file manager
// answered none is.
TEST(JobList, OutputsAreShownOnlyForWheelRunsWhileAFileManagerMayAnswer) {
  enum class Origin { Wheel, MainWindow };
  // A path is expected only for a wheel run with no file manager reported missing; whether the job
  // finished before registration must make no difference.
  struct Case {
    Origin origin;
    bool finished_before_registration;
    bool file_manager_missing;
    bool shown;
  };
  const Case cases[] = {
      {Origin::Wheel, false, false, true},
      {Origin::Wheel, true, false, true},
      {Origin::MainWindow, false, false, false},
      {Origin::MainWindow, true, false, false},
      {Origin::Wheel, false, true, false},
      {Origin::Wheel, true, true, false},
  };
  using Paths = std::vector<std::filesystem::path>;
  for (const Case& c : cases) {
    JobList list;
    list.reveal_outputs = true;
    list.file_manager_missing = c.file_manager_missing;
    const bool wheel = c.origin == Origin::Wheel;
    Paths revealed;
    if (c.finished_before_registration) revealed = jobs_apply_event(list, event(succeeded({"/p/a.jpg"}), 4, 40)).first;
    auto at_registration = jobs_register_batch(list, SubmittedBatch{4, {40}}, "Convert", {{1}}, wheel);
    // When the job finished first, the path may come from the event or from the registration. Both
    // answers are joined, so the comparison below accepts either source but fails if the path
    // comes twice.
    revealed.insert(revealed.end(), at_registration.begin(), at_registration.end());
    if (!c.finished_before_registration) revealed = jobs_apply_event(list, event(succeeded({"/p/a.jpg"}), 4, 40)).first;
    // A repeated event or registration shows nothing again.
    EXPECT_TRUE(jobs_apply_event(list, event(succeeded({"/p/a.jpg"}), 4, 40)).first.empty());
    EXPECT_TRUE(jobs_register_batch(list, SubmittedBatch{4, {40}}, "Convert", {{1}}, wheel).empty());
    EXPECT_EQ(revealed, c.shown ? Paths{"/p/a.jpg"} : Paths{})
        << wheel << c.finished_before_registration << c.file_manager_missing;
  }
}

TEST(JobList, RegistrationWithFewerInputListsLeavesTheRestToEvents) {
  JobList list;
  // Three ids but two input lists: job 3 has no list at its position and gets no entry here.
  jobs_register_batch(list, SubmittedBatch{3, {1, 2, 3}}, "Compress 3 items", {{10}, {11}});
  EXPECT_EQ(list.groups[0].jobs.size(), 2u);
}

TEST(JobList, CancelNotesFindTheFirstEntryAndIgnoreUnknownJobs) {
  JobList list;
  jobs_register_batch(list, SubmittedBatch{1, {5, 6}}, "t", {{1}, {2}});
  // Job 99 is in no group and its note goes nowhere, while job 5 is not named and keeps an empty
  // note.
  jobs_set_cancel_notes(list, {{6, core::CancelOutcome::TooLate}, {99, core::CancelOutcome::Requested}});
  EXPECT_FALSE(list.groups[0].jobs[0].cancel_note);
  EXPECT_EQ(list.groups[0].jobs[1].cancel_note, "Too late — finishing");
  EXPECT_EQ(cancel_note_text(core::CancelOutcome::NotActive), "Already finished");
}

TEST(JobList, ClearRemovesFinishedJobsThenEmptyGroupsAndLateEventsComeBack) {
  JobList list;
  list.reveal_outputs = true;
  jobs_register_batch(list, SubmittedBatch{1, {1, 2, 3}}, "Batch", {{1}, {2}, {3}});
  jobs_apply_event(list, event(succeeded({"/x/1.jpg"}), 1, 1));
  jobs_apply_event(list, event(core::JobFailed{}, 1, 2));
  jobs_apply_event(list, event(core::JobRunning{}, 1, 3));
  // Succeeded and Failed both count as finished, so jobs 1 and 2 go and their ids come back in
  // list order. Job 3 is running, which keeps the group, and removed_jobs remembers the two that
  // left it.
  EXPECT_EQ(jobs_remove_finished(list), (std::vector<JobId>{1, 2}));
  ASSERT_EQ(list.groups.size(), 1u);
  EXPECT_EQ(list.groups[0].removed_jobs, 2u);
  EXPECT_EQ(list.groups[0].jobs.size(), 1u);
  EXPECT_TRUE(list.revealed_jobs.empty());
  // Cancelled counts as finished too. Job 3 was the last entry, so its group goes with it.
  jobs_apply_event(list, event(core::JobCancelled{}, 1, 3));
  EXPECT_EQ(jobs_remove_finished(list), std::vector<JobId>{3});
  EXPECT_TRUE(list.groups.empty());
  // Nothing is remembered about a removed batch: a late event builds a new group with the
  // placeholder title, as for a batch never registered.
  jobs_apply_event(list, event(core::JobCancelled{}, 1, 3));
  ASSERT_EQ(list.groups.size(), 1u);
  EXPECT_EQ(list.groups[0].title, "Operation");
}

// A retry stands in for the job it retries: the failed entry leaves its
// batch, and a batch left empty hands its place to the retry's.
TEST(JobList, ARetryTakesThePlaceOfTheFailedJob) {
  struct Case {
    std::vector<JobId> first_batch;  // job 2 fails in it
    std::vector<BatchId> batches_left;
    std::vector<JobId> jobs_of_first;  // empty when the batch is gone
  };
  // Batch 9 is the retry, registered after the unrelated batch 5. With job 2 alone, batch 1
  // becomes empty and 9 moves to its place in front of 5. With jobs 1, 2 and 3, batch 1 keeps 1
  // and 3 and the order stays 1, 5, 9.
  for (const Case& c : {Case{{2}, {9, 5}, {}}, Case{{1, 2, 3}, {1, 5, 9}, {1, 3}}}) {
    JobList list;
    // Set by hand, so that the last check can show that the id of the retried job is dropped here
    // too.
    list.revealed_jobs = {2};
    std::vector<std::vector<InputId>> inputs(c.first_batch.size(), std::vector<InputId>{1});
    jobs_register_batch(list, SubmittedBatch{1, c.first_batch}, "Convert PNG to JPEG", inputs);
    for (JobId job : c.first_batch) {
      // Both arms are wrapped in core::JobState because a conditional expression needs one common
      // type, which JobFailed and JobSucceeded do not share.
      jobs_apply_event(list, event(job == 2 ? core::JobState{core::JobFailed{}} : core::JobState{succeeded({})}, 1, job));
    }
    jobs_register_batch(list, SubmittedBatch{5, {50}}, "Compress", {{7}});
    jobs_register_batch(list, SubmittedBatch{9, {90}}, "Convert PNG to JPEG", {{1}});
    jobs_replace_retried(list, 2, 9);
    std::vector<BatchId> left;
    for (const JobGroup& g : list.groups) left.push_back(g.batch_id);
    EXPECT_EQ(left, c.batches_left);
    std::vector<JobId> first;
    // The lookup answers null once batch 1 is gone, which leaves first empty, as the first case
    // expects.
    if (const JobGroup* g = jobs_find_group(list, 1)) {
      for (const JobEntry& e : g->jobs) first.push_back(e.job_id);
    }
    EXPECT_EQ(first, c.jobs_of_first);
    EXPECT_FALSE(jobs_find_group(list, 9)->jobs.empty());
    EXPECT_TRUE(list.revealed_jobs.empty());
  }
}

// A finished job the user removes leaves its batch, and a batch left empty
// leaves the list; a running job stays.
TEST(JobList, ARemovedFinishedJobLeavesTheList) {
  JobList list;
  jobs_register_batch(list, SubmittedBatch{1, {1, 2}}, "Convert PNG to JPEG", {{1}, {2}});
  jobs_register_batch(list, SubmittedBatch{5, {50}}, "Convert PNG to JPEG", {{1}});
  jobs_apply_event(list, event(core::JobFailed{}, 1, 1));
  jobs_apply_event(list, event(core::JobRunning{}, 1, 2));
  jobs_apply_event(list, event(succeeded({}), 5, 50));
  jobs_remove_finished_job(list, 1);
  // Job 2 is running, so this call must change nothing.
  jobs_remove_finished_job(list, 2);
  ASSERT_EQ(list.groups.size(), 2u);
  ASSERT_EQ(list.groups[0].jobs.size(), 1u);
  EXPECT_EQ(list.groups[0].jobs[0].job_id, 2u) << "the running job stays";
  jobs_remove_finished_job(list, 50);
  ASSERT_EQ(list.groups.size(), 1u);
  EXPECT_EQ(list.groups[0].batch_id, 1u);
}

TEST(JobList, TrimTakesTheOldestFinishedBatchesAndKeepsRunningOnes) {
  JobList list;
  // Batch n holds the single job n * 10. Batches 1, 3, 4 and 5 succeed; batch 2 gets no event.
  for (BatchId batch = 1; batch <= 5; ++batch) {
    jobs_register_batch(list, SubmittedBatch{batch, {batch * 10}}, "Convert PNG to JPEG", {{}});
    if (batch != 2) jobs_apply_event(list, event(succeeded({}), batch, batch * 10));
  }
  // Jobs of batches 1 and 3, the two trimmed below, so both ids have to be gone at the end.
  list.revealed_jobs = {10, 30};
  // The limit counts finished batches alone. Four are finished, so a limit of 4 removes none, and
  // a limit of 2 removes the oldest two, passing over the queued batch 2.
  EXPECT_EQ(jobs_trim_finished_batches(list, 4), std::vector<BatchId>{});
  EXPECT_EQ(jobs_trim_finished_batches(list, 2), (std::vector<BatchId>{1, 3}));
  std::vector<BatchId> left;
  for (const JobGroup& g : list.groups) left.push_back(g.batch_id);
  EXPECT_EQ(left, (std::vector<BatchId>{2, 4, 5}));  // batch 2 is still queued
  EXPECT_TRUE(list.revealed_jobs.empty());
}

TEST(JobList, PruneKeepsOnlyPlansOfUnfinishedListedJobs) {
  JobList list;
  jobs_register_batch(list, SubmittedBatch{1, {1, 2}}, "t", {{1}, {2}});
  jobs_apply_event(list, event(core::JobFailed{}, 1, 1));
  jobs_apply_event(list, event(core::JobRunning{}, 1, 2));
  // Job 1 has failed and job 3 is in no group, so only key 2 may stay; the values play no part.
  std::map<JobId, int> plans{{1, 0}, {2, 0}, {3, 0}};
  job_list_prune(plans, list);
  EXPECT_EQ(plans.size(), 1u);
  EXPECT_TRUE(plans.contains(2));
}

TEST(JobList, NoteSummaryPutsItemFailuresFirstAndCountsTheRest) {
  core::OperationReport report;
  for (int i = 0; i < 5; ++i) {
    report.notes.push_back(core::ReportNote{i == 3 ? core::ReportNoteCode::ItemFailed : core::ReportNoteCode::Other,
                                            "note " + std::to_string(i)});
  }
  // At most three notes are spelled out. The failure, note 3, comes first, then notes 0 and 1 in
  // report order, and the two left over become the count.
  EXPECT_EQ(jobs_report_note_summary(report),
            (std::vector<std::string>{"note 3", "note 0", "note 1", "+2 more"}));
  report.notes.resize(2);
  EXPECT_EQ(jobs_report_note_summary(report), (std::vector<std::string>{"note 0", "note 1"}));
}

}  // namespace
}  // namespace quorvanta::desktop::jobs
