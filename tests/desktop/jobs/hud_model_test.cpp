/*
 * Checks how the job list becomes the rows of the HUD: titles, status lines, time estimates,
 * fading, and the feedback given when a batch ends. A test submits a batch, applies job events to
 * the list, then refreshes the rows for an instant it chooses, so time passes without sleeping.
 * The HUD state remembers things between refreshes, such as progress samples and dismissed rows,
 * so the order and the instants of the refreshes are part of each test. Input records and output
 * sizes are filled in by hand, and no file is read or written.
 */
#include "desktop/jobs/hud_model.h"

#include <gtest/gtest.h>
#include <fmt/format.h>

#include "core/error/refusal.h"

namespace quorvanta::desktop::jobs {
namespace {

using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so batch and input numbers can start again at 1.
// Loops inside one test get no such reset and have to replace hud_ and list_ themselves.
class HudModelTest : public ::testing::Test {
 protected:
  // Puts a record straight into the registry that the refresh reads, without creating a file. The
  // format is stored as its canonical id, so callers may write the short spelling, such as "jpg".
  InputId add_input(const std::string& path, std::string_view format, std::uint64_t size) {
    core::IntakeRecord record;
    record.id = next_id_++;
    record.path = path;
    record.file_name = std::filesystem::path(path).filename().string();
    record.size = size;
    record.is_regular = true;
    record.format = core::canonical_format_id(format);
    registry_.records[record.id] = record;
    return record.id;
  }
  void submit(BatchId batch, std::string title, std::vector<std::vector<InputId>> inputs) {
    std::vector<JobId> ids;
    // Job ids are the batch number times 100 plus the index, so the eleventh job of batch 2 is
    // 210. The expected cancel targets and keys rely on this, and ids stay distinct between
    // batches only below 100 jobs each.
    for (std::size_t i = 0; i < inputs.size(); ++i) ids.push_back(batch * 100 + i);
    jobs_register_batch(list_, SubmittedBatch{batch, ids}, std::move(title), inputs);
    track_hud_batch(hud_, batch);
  }
  // Rebuilds the job id with the same formula as submit, so the batch has to be submitted first
  // and the index must be one of its jobs.
  void set(BatchId batch, std::size_t index, core::JobState state, float progress = 0.0F) {
    jobs_apply_event(list_, core::JobEvent{std::move(state), batch, batch * 100 + index, progress});
  }
  // Returns the first row only, and there must be one: front() on an empty vector is undefined.
  // Tests that expect no rows call refresh_hud_rows directly. The reference points into hud_.rows,
  // so a row needed after a later refresh has to be copied, as some tests below do.
  const HudRow& refresh(Instant at) {
    refresh_hud_rows(hud_, list_, registry_, at);
    return hud_.rows.front();
  }
  static core::JobSucceeded saved(std::vector<std::filesystem::path> outputs,
                                  std::vector<core::ReportNote> notes = {}) {
    core::JobSucceeded done;
    done.report.outputs = std::move(outputs);
    done.report.notes = std::move(notes);
    return done;
  }
  // The path and detail here are fixed and differ from the inputs the tests submit. Expected texts
  // such as "Couldn’t read q10.png" therefore show that the file name comes from the job's input,
  // not from the error.
  static core::JobFailed failed(core::ErrorKind kind) {
    return core::JobFailed{core::error_new(kind, "convert", "/in/x.png", "bad")};
  }

  // An arbitrary fixed start. Later instants are written as offsets from it, which keeps results
  // independent of the real clock.
  Instant t0 = std::chrono::steady_clock::time_point{} + 1000s;
  HudState hud_ = create_hud_state();
  JobList list_;
  core::PinnedInputs registry_;
  InputId next_id_ = 1;
};

TEST_F(HudModelTest, SingleQueuedRunningAndCommittingRows) {
  submit(1, "Convert PNG to JPEG", {{add_input("/in/photo.png", "png", 10)}});
  const HudRow& queued = refresh(t0);
  EXPECT_EQ(queued.title, "Converting to JPEG");
  EXPECT_EQ(queued.badge, "PNG");
  EXPECT_EQ(queued.status, "photo.png");
  EXPECT_EQ(queued.detail, "waiting to start");
  EXPECT_FALSE(queued.has_progress);
  EXPECT_EQ(queued.cancel_message, (CancelTarget{CancelTarget::Kind::Job, 100}));
  EXPECT_EQ(queued.key, (RowJobKey{1, 100}));

  set(1, 0, core::JobRunning{core::JobStage::Encode}, 0.5F);
  const HudRow& running = refresh(t0);
  EXPECT_TRUE(running.has_progress);
  EXPECT_EQ(running.detail, "50% · encoding");

  set(1, 0, core::JobCommitting{}, 0.95F);
  const HudRow& committing = refresh(t0);
  EXPECT_EQ(committing.detail, "saving · cancellation is too late");
  // Once a job is committing its output, the row offers no cancel and hides the progress bar,
  // although the event still carries 0.95.
  EXPECT_FALSE(committing.cancel_message);
  EXPECT_FALSE(committing.has_progress);
}

TEST_F(HudModelTest, RemainingTimeFollowsTheFirstAndLastSamples) {
  struct Case {
    float first;
    std::chrono::seconds after;
    float now;
    std::string eta;
  };
  for (const Case& c : {Case{0.10F, 10s, 0.55F, "about 10 s left"}, Case{0.10F, 10s, 0.30F, "about 35 s left"},
                        Case{0.10F, 20s, 0.20F, "about 3 min left"}, Case{0.10F, 10s, 0.99F, "about 5 s left"}}) {
    // Each case uses batch 1 again, so samples kept from the case before would distort the rate.
    // Both the HUD state and the list start afresh.
    HudState hud = create_hud_state();
    std::swap(hud, hud_);
    list_ = JobList{};
    submit(1, "Compress", {{add_input("/in/a.png", "png", 1)}});
    set(1, 0, core::JobRunning{}, c.first);
    // This refresh takes the first sample; with only one there is no rate, and the status is the
    // bare file name.
    EXPECT_EQ(refresh(t0).status, "a.png");
    set(1, 0, core::JobRunning{core::JobStage::Encode}, c.now);
    const Instant later = t0 + c.after;
    // The fraction grew less than 2 s ago: the last sample is taken now.
    EXPECT_EQ(refresh(later).status, "a.png · " + c.eta) << c.now;
    // No growth for more than 2 s: no estimate.
    EXPECT_EQ(refresh(later + 3s).status, "a.png");
  }
}

TEST_F(HudModelTest, NoEstimateInTheFirstTwoSecondsAndADropRestarts) {
  submit(1, "Compress", {{add_input("/in/a.png", "png", 1)}});
  set(1, 0, core::JobRunning{}, 0.1F);
  refresh(t0);
  set(1, 0, core::JobRunning{core::JobStage::Encode}, 0.4F);
  // Progress has grown, but only 1 s has passed since the first sample, too short for an estimate.
  EXPECT_EQ(refresh(t0 + 1s).status, "a.png");
  // The job stays at 0.4 while the remembered fraction is raised to 0.9, so the next refresh sees
  // a fall. It must drop the old samples and take a new first one at t0 + 3s, which leaves no
  // estimate yet.
  hud_.row_memory[HudRowKey::batch(1)].eta_last->fraction = 0.9F;  // as if the fraction had dropped
  EXPECT_EQ(refresh(t0 + 3s).status, "a.png");
  EXPECT_EQ(hud_.row_memory[HudRowKey::batch(1)].eta_first->at, t0 + 3s);
}

TEST_F(HudModelTest, SeveralUnfinishedJobsShowCountsStageAndCanceled) {
  std::vector<std::vector<InputId>> inputs;
  for (int i = 0; i < 5; ++i) inputs.push_back({add_input(fmt::format("/in/p{}.jpg", i), "jpg", 1)});
  submit(2, "Convert JPEG to PNG", inputs);
  set(2, 0, saved({"/in/p0.png"}));
  set(2, 1, core::JobCancelled{});
  set(2, 2, core::JobRunning{core::JobStage::Encode}, 0.5F);
  const HudRow& row = refresh(t0);
  EXPECT_EQ(row.title, "Converting 5 photos to PNG");
  EXPECT_EQ(row.badge, "5");
  // Saved and canceled jobs both count as finished, hence 2 of 5 and 40%. The running job's own
  // 0.5 is left out; with it the figure would be 50%. The file named is the one being worked on.
  EXPECT_EQ(row.status, "2 of 5 · p2.jpg");
  EXPECT_EQ(row.detail, "40% · encoding · 1 canceled");
  EXPECT_EQ(row.cancel_message, (CancelTarget{CancelTarget::Kind::Batch, 2}));

  // One HEIC file among the JPEGs is enough to change "photos" to "files" in the title.
  const InputId heic = add_input("/in/x.heic", "heic", 1);
  list_.groups[0].jobs[4].inputs = {heic};
  EXPECT_EQ(refresh(t0).title, "Converting 5 files to PNG");
}

TEST_F(HudModelTest, SucceededRowSaysWhereAndHowBig) {
  submit(1, "Convert PNG to JPEG", {{add_input("/in/photo.png", "png", 2100000)}});
  set(1, 0, saved({"/in/photo.jpg"}), 1.0F);
  // Output sizes come from this map, keyed by output path. Sizes use steps of 1000: 412000 bytes
  // is 412.0 KB and 2100000 is 2.1 MB.
  hud_.output_facts["/in/photo.jpg"] = OutputFact{412000, false};
  const HudRow& row = refresh(t0);
  EXPECT_EQ(row.state, HudRowState::Succeeded);
  EXPECT_EQ(row.title, "Saved photo.jpg");
  EXPECT_EQ(row.title_file_name, "photo.jpg");
  // The wheel and every other window write sizes the same way.
  EXPECT_EQ(row.status, "beside the original · 412.0 KB (was 2.1 MB)");
  EXPECT_EQ(row.reveal_path, "/in/photo.jpg");
  EXPECT_FALSE(row.cancel_message);

  // Without a known output size the whole size part goes, including the original's size, and the
  // place remains.
  hud_.output_facts.clear();
  EXPECT_EQ(refresh(t0).status, "beside the original");
  // An output in another folder than its input is described by that folder's path.
  list_.groups[0].jobs[0].state = saved({"/out/photo.jpg"});
  EXPECT_EQ(refresh(t0).status, "/out");
  // An action that writes nothing (copying a path) has nothing to reveal.
  list_.groups[0].jobs[0].state = saved({});
  EXPECT_EQ(refresh(t0).status, "Done");

  // Several files went beside their originals.
  std::vector<std::vector<InputId>> inputs;
  for (int i = 0; i < 3; ++i) inputs.push_back({add_input(fmt::format("/in/p{}.png", i), "png", 1)});
  submit(2, "Convert PNG to JPEG", inputs);
  for (std::size_t i = 0; i < 3; ++i) set(2, i, saved({fmt::format("/in/p{}.jpg", i)}));
  const HudRow& several = refresh(t0);  // newest batch first
  EXPECT_EQ(several.title, "Saved 3 files");
  EXPECT_EQ(several.status, "beside the originals");
}

TEST_F(HudModelTest, FailuresOfSingleAndSeveralJobs) {
  submit(1, "Convert PNG to JPEG", {{add_input("/in/photo.png", "png", 1)}});
  set(1, 0, failed(core::ErrorKind::StorageFull));
  // Copied rather than referenced, because further refreshes follow in this test.
  const HudRow single = refresh(t0);
  EXPECT_EQ(single.state, HudRowState::Failed);
  EXPECT_EQ(single.title, "Couldn’t convert photo.png");
  EXPECT_EQ(single.status, "There isn’t enough free space. Free some space and try again. Nothing was saved.");

  std::vector<std::vector<InputId>> inputs;
  for (int i = 0; i < 12; ++i) inputs.push_back({add_input(fmt::format("/in/q{}.png", i), "png", 1)});
  submit(2, "Convert PNG to JPEG", inputs);
  // Jobs 0 to 9 are saved, and 10 and 11 fail for different reasons. The row spells out the first
  // failure in job order and counts the other in more_failures; its key names job 210, the one
  // described.
  for (std::size_t i = 0; i < 10; ++i) set(2, i, saved({fmt::format("/in/q{}.jpg", i)}));
  set(2, 10, failed(core::ErrorKind::DecodeFailed));
  set(2, 11, failed(core::ErrorKind::StorageFull));
  const HudRow& several = refresh(t0);  // newest batch first
  EXPECT_EQ(several.state, HudRowState::PartlyFailed);
  EXPECT_EQ(several.title, "Saved 10 of 12 · 2 failed");
  EXPECT_EQ(several.status, "Couldn’t read q10.png. Try exporting it again.");
  EXPECT_EQ(several.more_failures, 1u);
  EXPECT_EQ(several.key, (RowJobKey{1, 210}));

  // A refusal among several keeps its own sentence, named by its file.
  submit(3, "Convert Pages to Markdown", {{add_input("/in/sheet.pages", "pages", 1)}, {add_input("/in/b.pages", "pages", 1)}});
  set(3, 1, saved({"/in/b.md"}));
  set(3, 0, core::JobFailed{core::refusal(core::ErrorKind::DecodeFailed, "/in/sheet.pages",
                                          "This is a Numbers spreadsheet, not a Pages document")});
  EXPECT_EQ(refresh(t0).status, "sheet.pages: This is a Numbers spreadsheet, not a Pages document");
}

// A succeeded row stays fully opaque for 4 s, then fades over about 150 ms: at 4075 ms it is
// halfway, 0.5. Hovering during the fade brings it back to full and holds it. Leaving at 10 s
// starts the wait again, so the row is still full at 13 s and gone by 14.2 s.
TEST_F(HudModelTest, SucceededRowsFadeAndHoverHolds) {
  submit(1, "Compress", {{add_input("/in/a.png", "png", 1)}});
  set(1, 0, saved({"/in/a 2.png"}));
  EXPECT_FLOAT_EQ(refresh(t0).opacity, 1.0F);
  EXPECT_FLOAT_EQ(refresh(t0 + 4s).opacity, 1.0F);
  EXPECT_NEAR(refresh(t0 + 4075ms).opacity, 0.5F, 0.01F);
  set_hud_row_hovered(hud_, HudRowKey::batch(1), true, t0 + 4100ms);
  EXPECT_FLOAT_EQ(refresh(t0 + 10s).opacity, 1.0F);
  set_hud_row_hovered(hud_, HudRowKey::batch(1), false, t0 + 10s);
  EXPECT_FLOAT_EQ(refresh(t0 + 13s).opacity, 1.0F);
  refresh_hud_rows(hud_, list_, registry_, t0 + 14200ms);
  EXPECT_TRUE(hud_.rows.empty());
  refresh_hud_rows(hud_, list_, registry_, t0 + 15s);
  EXPECT_TRUE(hud_.rows.empty());  // a dismissed row never returns
}

TEST_F(HudModelTest, NoticeComesFirstAndOutlivesHiddenJobRows) {
  submit(1, "Compress", {{add_input("/in/a.png", "png", 1)}});
  hud_show_notice(hud_, "X11 overlay unavailable");
  refresh(t0);
  ASSERT_EQ(hud_.rows.size(), 2u);
  EXPECT_EQ(hud_.rows[0].anchor, HudRowKey::notice());
  EXPECT_EQ(hud_.rows[0].title, kNoticeTitle);
  // Hiding job rows leaves the notice in place. Dismissing the notice also clears it from the
  // state, so a refresh cannot bring it back.
  hud_.show_job_rows = false;
  refresh(t0);
  ASSERT_EQ(hud_.rows.size(), 1u);
  dismiss_hud_row(hud_, HudRowKey::notice());
  refresh_hud_rows(hud_, list_, registry_, t0);
  EXPECT_TRUE(hud_.rows.empty());
  EXPECT_FALSE(hud_.notice);
}

// Feedback waits for the last job of the batch, so two finished jobs out of three give nothing. An
// all-saved batch gives 2, one with a failure gives 3, and a canceled job silences the batch even
// when another failed. The second collection must be empty, or the feedback would repeat.
TEST_F(HudModelTest, FinishFeedbackOncePerBatchAndNeverAfterACancel) {
  struct Case {
    std::vector<core::JobState> states;
    std::vector<std::uint8_t> kinds;
  };
  for (const Case& c : {Case{{saved({}), saved({}), saved({})}, {2}},
                        Case{{saved({}), saved({}), failed(core::ErrorKind::Io)}, {3}},
                        Case{{saved({}), core::JobCancelled{}, failed(core::ErrorKind::Io)}, {}}}) {
    hud_ = create_hud_state();
    list_ = JobList{};
    submit(1, "t", {{1}, {2}, {3}});
    jobs_apply_event(list_, core::JobEvent{c.states[0], 1, 100, 1});
    jobs_apply_event(list_, core::JobEvent{c.states[1], 1, 101, 1});
    EXPECT_TRUE(collect_finished_batch_feedback(hud_, list_).empty());
    jobs_apply_event(list_, core::JobEvent{c.states[2], 1, 102, 1});
    EXPECT_EQ(collect_finished_batch_feedback(hud_, list_), c.kinds);
    EXPECT_TRUE(collect_finished_batch_feedback(hud_, list_).empty());
  }
  // An event for a batch that was neither registered nor tracked gives no feedback and leaves no
  // entry behind.
  JobList untracked;
  jobs_apply_event(untracked, core::JobEvent{saved({}), 9, 9, 1});
  HudState fresh = create_hud_state();
  EXPECT_TRUE(collect_finished_batch_feedback(fresh, untracked).empty());
  EXPECT_TRUE(fresh.batch_feedback.empty());
}

TEST_F(HudModelTest, CanceledAndPartlyDoneRows) {
  submit(1, "Compress", {{add_input("/in/a.png", "png", 1)}});
  set(1, 0, core::JobCancelled{});
  const HudRow canceled = refresh(t0);
  EXPECT_EQ(canceled.state, HudRowState::Canceled);
  EXPECT_EQ(canceled.title, "Canceled a.png");
  EXPECT_EQ(canceled.status, "Nothing was saved.");

  submit(2, "Compress", {{add_input("/in/b.xlsx", "xlsx", 1)}});
  set(2, 0, saved({"/in/b.csv"}, {{core::ReportNoteCode::SheetsSkipped, "Two sheets were skipped."}}));
  // The job succeeded and wrote its file, but the note about skipped sheets makes the row partly
  // failed. The explanation goes into notes, so the status stays empty.
  const HudRow& partly = refresh(t0);
  EXPECT_EQ(partly.title, "Partly done");
  EXPECT_EQ(partly.state, HudRowState::PartlyFailed);
  EXPECT_EQ(partly.status, "");
  EXPECT_EQ(partly.notes, std::vector<std::string>{"Two sheets were skipped."});
}

}  // namespace
}  // namespace quorvanta::desktop::jobs
