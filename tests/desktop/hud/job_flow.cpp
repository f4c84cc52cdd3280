// The whole road inside the application: a planning task run by the
// background runner submits a real PNG to JPEG conversion to the worker pool,
// the pool's events drive the job list and the HUD rows, a broken input shows
// its failure text and is retried, the results page lists the outputs, and
// "Show in Files" opens the folder through xdg-open.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <algorithm>
#include <future>

#include "desktop/app/app_state.h"
#include "desktop/app/job_tracking.h"
#include "desktop/app/pool_adapter.h"
#include "desktop/app/update.h"
#include "desktop/background/task_runner.h"
#include "tests/desktop/app/app_drive.h"
#include "core/texts/labels.h"
#include "desktop/jobs/failure_text.h"
#include "desktop/jobs/planning_tasks.h"
#include "desktop/jobs/small_tasks.h"
#include "tests/desktop/jobs/conversion_fixture.h"
#include "tests/desktop/jobs/fake_opener.h"

namespace quorvanta::desktop::app {
namespace {

using A = ui::Action<Message>;
using jobs::HudRowState;

// A copy of what a row showed after one event. The rows in the application change with later
// messages, so references to them could not tell the history.
struct RowSeen {
  HudRowState state;
  bool has_progress;
  std::string detail;
  std::string title;
  std::string status;
};

// Joins the application state to a real worker pool without an event loop. Nothing moves by
// itself: a test submits work through run(), then takes the pool's events one at a time and hands
// them to the message handler. State can therefore be inspected between two events without a race
// with the handler.
class JobFlowTest : public ::testing::Test {
 protected:
  JobFlowTest() {
    auto created = core::create_worker_pool(1, 64, 256, engines_);
    core_pool_ = std::shared_ptr<core::WorkerPool>(std::move(*created));
    // The fixture takes the receiving end itself, so an event reaches the application only when a
    // test reads and forwards it.
    events_ = core::job_pool_take_events(*core_pool_);
    app_ = app_new(std::make_shared<StandInJobPool>(1), std::make_shared<std::atomic<bool>>(false),
                   ui::Sender<Message>(), WindowId::unique(), std::nullopt);
    app_->job_runtime->pool = core_pool_;
    app_->engines = std::make_shared<const core::EngineRegistry>(engines_);
    // Keeps saved jobs from opening a file manager. A test that wants this turns it on through
    // job_settings_apply.
    app_->job_list.reveal_outputs = false;
  }
  // Runs before the members are destroyed. The directory is declared last and so goes first among
  // them; the pool has to be shut down by then, as its jobs read and write there.
  ~JobFlowTest() override { core::job_pool_shutdown(*core_pool_); }

  // Runs every background action of the task on the runner and handles the
  // messages they answer, the way the loop does.
  void run(AppTask task) { testing::drive(*app_, runner_, task); }

  // Registering ties the id to the file as it is now: a job on a file replaced after this call
  // fails. Tests that need such a failure call add() before replacing the file.
  jobs::InputId add(const std::filesystem::path& path) {
    return app_->wheel.inputs->register_paths({path}).value().front();
  }

  // Handles pool events until the job of `batch` is final, noting its row.
  std::vector<RowSeen> follow(std::uint64_t batch) {
    std::vector<RowSeen> seen;
    // Reaching the deadline is not reported here. The rows seen so far are returned, possibly
    // none, so callers check that the result is not empty and that its last entry is the state
    // they expect.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
      // The short wait returns control even when no event comes, so that the deadline is tested
      // again.
      auto event = events_->recv_timeout(std::chrono::milliseconds(50));
      if (!event) continue;
      // The event is handled before the rows are read, so each entry shows the row after the
      // event. Events of other batches are handled too, and also add an entry if the followed row
      // is present.
      run(app_handle_message(*app_, testing::forwarded(*event)));
      for (const auto& row : app_->hud.rows) {
        if (row.anchor == jobs::HudRowKey::batch(batch)) {
          seen.push_back(RowSeen{row.state, row.has_progress, row.detail, row.title, row.status});
        }
      }
      // Stops at the first finished job of the batch, which suits batches of one job. The check
      // comes after the row was noted, so the last entry is the final one.
      if (event->batch_id == batch && core::job_state_finished(event->state)) break;
    }
    return seen;
  }

  // Needs at least one group, and names the newest batch only while new groups are appended at the
  // end. Tests read it right after submitting.
  std::uint64_t last_batch() const { return app_->job_list.groups.back().batch_id; }

  // Declared before the other members and filled before the constructor body, which hands it to
  // both the pool and the application.
  core::EngineRegistry engines_ = jobs::testing::raster_registry();
  std::shared_ptr<core::WorkerPool> core_pool_;
  std::unique_ptr<core::JobEventReceiver> events_;
  std::unique_ptr<App> app_;
  background::TaskRunner runner_{2};
  quorvanta::testing::TempDir dir_;
};

// A drop of 500 files is one batch: the HUD follows it to its end.
TEST_F(JobFlowTest, FiveHundredFilesEndAsOneSavedRow) {
  std::vector<jobs::InputId> ids;
  for (int i = 0; i < 500; ++i) {
    // Three digits give photo-000 to photo-499, so the output checked at the end belongs to the
    // last file.
    const auto path = dir_ / fmt::format("photo-{:03}.png", i);
    jobs::testing::write_png(path);
    ids.push_back(add(path));
  }
  run(app_plan_operation(*app_, ids, "convert.png.jpg", {}, jobs::PlanRequest{}));
  // When planning is refused no group appears, and the reason is the latest panel note; printing
  // it explains the failure.
  ASSERT_EQ(app_->job_list.groups.size(), 1u) << (app_->panel.notes.empty() ? "" : app_->panel.notes.back());
  // This reference is used through the whole loop below, which works only because no message
  // handled there adds or removes a group.
  const jobs::JobGroup& group = app_->job_list.groups[0];
  // Looks at all jobs of the group. follow() would not do here, as it returns when the first of
  // the 500 is finished.
  auto all_final = [&] {
    return std::all_of(group.jobs.begin(), group.jobs.end(),
                       [](const jobs::JobEntry& e) { return core::job_state_finished(e.state); });
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!all_final() && std::chrono::steady_clock::now() < give_up) {
    auto event = events_->recv_timeout(std::chrono::milliseconds(50));
    if (!event) continue;
    run(app_handle_message(*app_, testing::forwarded(*event)));
  }
  ASSERT_TRUE(all_final());
  ASSERT_FALSE(app_->hud.rows.empty());
  EXPECT_EQ(app_->hud.rows.front().title, "Saved 500 files");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "photo-499.jpg"));
}

TEST_F(JobFlowTest, AConversionGoesFromQueuedThroughRunningToSaved) {
  jobs::testing::write_png(dir_ / "photo.png");
  const jobs::InputId id = add(dir_ / "photo.png");
  run(app_plan_operation(*app_, {id}, "convert.png.jpg", {}, jobs::PlanRequest{}));
  ASSERT_EQ(app_->job_list.groups.size(), 1u) << (app_->panel.notes.empty() ? "" : app_->panel.notes.back());
  EXPECT_EQ(app_->job_list.groups[0].title, "Convert PNG to JPEG");
  ASSERT_EQ(app_->hud.rows.size(), 1u);
  // No pool event has been handled yet: the row, its window and the retry plan come from the
  // submission alone.
  EXPECT_EQ(app_->hud.rows[0].title, "Converting to JPEG");
  ASSERT_TRUE(app_->hud_window);
  EXPECT_EQ(app_->retry_plans.size(), 1u);

  const auto seen = follow(last_batch());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().detail, "waiting to start");
  // How many progress events arrive, and at which percentage, depends on timing, so one running
  // row with a percentage is enough.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const RowSeen& r) {
    return r.state == HudRowState::Running && r.has_progress && r.detail.find("% · ") != std::string::npos;
  }));
  EXPECT_EQ(seen.back().state, HudRowState::Succeeded);
  EXPECT_EQ(seen.back().title, "Saved photo.jpg");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "photo.jpg"));

  // The output's size arrives from its inspection task.
  EXPECT_NE(app_->hud.rows[0].status.find("beside the original · "), std::string::npos) << app_->hud.rows[0].status;
  EXPECT_NE(app_->hud.rows[0].status.find("(was "), std::string::npos);

  // The results page lists the output; "Show in Files" opens its folder.
  run(app_handle_message(*app_, msg::HudActionMsg{hud::HudMessage::show_all()}));
  EXPECT_TRUE(app_->results_shown);
  // Kept in a variable because the row and button pointers below point into this tree.
  const Element page = app_results_view(*app_, app_palette(1, 0));
  const Element* row = page.find(fmt::format("hud-result-JobId({})", app_->job_list.groups[0].jobs[0].job_id));
  ASSERT_NE(row, nullptr);
  const Element* reveal = page.find("results-show-in-files");
  ASSERT_NE(reveal, nullptr);
  // Must exist before the button is pressed. It records one line for each opened path, and the
  // expected line is the folder, not the output file.
  jobs::testing::FakeOpener opener;
  // Sends the button's own message, so the link from the view to the handler is tested as well.
  run(app_handle_message(*app_, *reveal->on_press));
  EXPECT_EQ(opener.opened(), dir_.path().string() + "\n");
}

// "Show in Files after converting from a wheel" shows a wheel's outputs and
// not the main window's; once no file manager answered, no "Show in Files"
// is offered anywhere.
TEST_F(JobFlowTest, OnlyWheelRunsAreShownAndAMissingFileManagerWithdrawsShowInFiles) {
  // The note that no file manager was found lives outside the application object. It is cleared
  // here and again at the end, so that neither an earlier test nor a later one is affected.
  jobs::forget_missing_file_manager();
  persist::SettingsRecord record;
  record.reveal_after_convert = true;
  job_settings_apply(*app_, record);
  jobs::testing::FakeOpener opener;
  // Each call uses its own folder, so the opener's record tells which run was shown. An ASSERT
  // inside the lambda leaves only the lambda, and the test goes on after it.
  auto convert = [&](const std::string& folder, bool from_wheel) {
    std::filesystem::create_directories(dir_ / folder);
    jobs::testing::write_png(dir_ / folder / "photo.png");
    const jobs::InputId id = add(dir_ / folder / "photo.png");
    if (from_wheel) {
      // The wheel's way is played without the wheel: the plan is made directly and its result
      // delivered as WheelSubmitResult. That message, instead of app_plan_operation, is what marks
      // the run as coming from a wheel.
      auto submitted = jobs::plan_operation_task(*app_->wheel.inputs, *app_->job_runtime, *app_->engines, {id},
                                                 "convert.png.jpg", {}, jobs::PlanRequest{});
      run(app_handle_message(*app_, msg::WheelSubmitResult{std::move(submitted)}));
    } else {
      run(app_plan_operation(*app_, {id}, "convert.png.jpg", {}, jobs::PlanRequest{}));
    }
    const auto seen = follow(last_batch());
    ASSERT_FALSE(seen.empty());
    ASSERT_EQ(seen.back().state, HudRowState::Succeeded) << seen.back().status;
  };
  convert("main", false);
  EXPECT_EQ(opener.opened(), "") << "a main-window run is not shown";
  convert("wheel", true);
  // The opener is the same as for the first run, so a single line also shows that the main
  // window's run was not opened later.
  EXPECT_EQ(opener.opened(), (dir_ / "wheel").string() + "\n");
  EXPECT_TRUE(std::any_of(app_->hud.rows.begin(), app_->hud.rows.end(),
                          [](const jobs::HudRow& r) { return r.reveal_path.has_value(); }));

  {
    jobs::testing::FakeOpener no_file_manager(3);  // xdg-open: no tool found
    convert("later", true);
  }
  EXPECT_NE(std::find(app_->panel.notes.begin(), app_->panel.notes.end(), jobs::kNoFileManagerText),
            app_->panel.notes.end());
  EXPECT_TRUE(app_->job_list.file_manager_missing);
  // Covers older rows too: the row of the "wheel" run had a reveal path before and must have lost
  // it.
  for (const auto& row : app_->hud.rows) EXPECT_FALSE(row.reveal_path) << row.title;
  run(app_handle_message(*app_, msg::HudActionMsg{hud::HudMessage::show_all()}));
  const Element page = app_results_view(*app_, app_palette(1, 0));
  EXPECT_EQ(page.find("results-show-in-files"), nullptr);
  EXPECT_EQ(page.find("result-reveal"), nullptr);
  jobs::forget_missing_file_manager();
}

// A zipped folder was as big as what it holds, not as its own directory entry.
TEST_F(JobFlowTest, AZippedFolderWasTheSizeOfItsContents) {
  const auto folder = dir_ / "report";
  std::filesystem::create_directories(folder / "inner");
  auto write = [](const std::filesystem::path& path, std::size_t bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string data(bytes, 'q');
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  };
  write(folder / "a.txt", 1'200'000);
  // The second file lies one level deeper, so only a sum over the whole tree gives 1,200,000 +
  // 2,500,000 = 3,700,000 bytes.
  write(folder / "inner" / "b.txt", 2'500'000);
  const jobs::InputId id = add(folder);
  run(app_plan_operation(*app_, {id}, "convert.folder.zip", {}, jobs::PlanRequest{}));
  ASSERT_EQ(app_->job_list.groups.size(), 1u) << (app_->panel.notes.empty() ? "" : app_->panel.notes.back());
  const auto seen = follow(last_batch());
  ASSERT_FALSE(seen.empty());
  ASSERT_EQ(seen.back().state, HudRowState::Succeeded) << seen.back().status;
  // The expected text comes from the shared size formatter, which leaves the test independent of
  // its units and rounding.
  const std::string was = fmt::format("(was {})", core::format_byte_size(3'700'000));
  EXPECT_NE(app_->hud.rows[0].status.find(was), std::string::npos) << app_->hud.rows[0].status;
}

TEST_F(JobFlowTest, AFailedJobShowsItsFailureTextAndCanBeRetried) {
  // The broken file passes planning; the failure comes from the job, and so reaches the row
  // through a pool event.
  jobs::testing::write_broken_png(dir_ / "broken.png");
  const jobs::InputId id = add(dir_ / "broken.png");
  run(app_plan_operation(*app_, {id}, "convert.png.jpg", {}, jobs::PlanRequest{}));
  const auto seen = follow(last_batch());
  ASSERT_FALSE(seen.empty());
  // std::get throws if the job is in another state. The reference points into the job list and
  // must not be used after the retry below, which replaces that job.
  const auto& failed = std::get<core::JobFailed>(app_->job_list.groups[0].jobs[0].state);
  EXPECT_EQ(seen.back().state, HudRowState::Failed);
  EXPECT_EQ(seen.back().title, "Couldn’t convert broken.png");
  EXPECT_EQ(seen.back().status, jobs::job_failure_text(failed.error) + " Nothing was saved.");

  // Copied before the retry, because afterwards the first job is a new one with a new id.
  const JobId job = app_->job_list.groups[0].jobs[0].job_id;
  const std::string title = app_->job_list.groups[0].title;
  run(app_retry_job(*app_, job));
  // The retry takes the failed job's place and fails in its turn.
  ASSERT_EQ(app_->job_list.groups.size(), 1u);
  EXPECT_EQ(app_->job_list.groups[0].title, title);
  EXPECT_NE(app_->job_list.groups[0].jobs[0].job_id, job);
  EXPECT_EQ(app_->job_list.groups[0].jobs[0].inputs, std::vector<jobs::InputId>{id});
  // The old id no longer has a plan, so the failed job cannot be started again under it.
  EXPECT_FALSE(app_->retry_plans.contains(job));
  EXPECT_EQ(follow(last_batch()).back().state, HudRowState::Failed);

  // Clearing drops the finished jobs and their retry plans.
  run(app_handle_message(*app_, msg::ClearResults{}));
  EXPECT_TRUE(app_->job_list.groups.empty());
  EXPECT_TRUE(app_->retry_plans.empty());
  EXPECT_FALSE(app_->hud_window);
}

// A job fails on an original that changed after it was added; its Retry,
// pressed in the main window, reads the file again and succeeds. One card
// is left, showing the success: no Retry stays on it, the progress window
// drops the failure, and pressing the old Retry writes nothing more.
TEST_F(JobFlowTest, ARetryThatSucceededLeavesNoRetryAndNoFailure) {
  jobs::testing::write_png(dir_ / "retry.png");
  // The order matters: the id is taken for the first picture, and the replacement on the next line
  // makes it out of date.
  const jobs::InputId id = add(dir_ / "retry.png");
  jobs::testing::replace_with_png(dir_ / "retry.png", 60, 50);
  run(app_plan_operation(*app_, {id}, "convert.png.jpg", {}, jobs::PlanRequest{}));
  ASSERT_EQ(follow(last_batch()).back().state, HudRowState::Failed);
  const JobId failed = app_->job_list.groups[0].jobs[0].job_id;
  ASSERT_TRUE(std::holds_alternative<core::JobFailed>(app_->job_list.groups[0].jobs[0].state));
  const std::string retry = "retry-" + panel::job_debug(failed);

  // Goes through the id of the panel's control, unlike the test above, which calls app_retry_job
  // directly. The id keeps naming the failed job, so the same press can be repeated after that job
  // is gone.
  auto press_retry = [&] {
    run(app_handle_message(*app_, msg::Panel{panel::control_activated(retry, panel::msg::Run{})}));
  };
  press_retry();
  ASSERT_EQ(app_->job_list.groups.size(), 1u) << (app_->panel.notes.empty() ? "" : app_->panel.notes.back());
  const auto seen = follow(last_batch());
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().state, HudRowState::Succeeded) << seen.back().status;
  ASSERT_EQ(app_->job_list.groups.size(), 1u);
  ASSERT_EQ(app_->job_list.groups[0].jobs.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<core::JobSucceeded>(app_->job_list.groups[0].jobs[0].state));
  EXPECT_FALSE(app_->retry_plans.contains(failed));
  // Looks at all rows, because a failure left under the old batch would not show in what follow()
  // returned for the new one.
  EXPECT_TRUE(std::none_of(app_->hud.rows.begin(), app_->hud.rows.end(), [](const jobs::HudRow& row) {
    return row.state == HudRowState::Failed || row.state == HudRowState::PartlyFailed;
  }));

  press_retry();
  EXPECT_EQ(app_->job_list.groups.size(), 1u);
  EXPECT_FALSE(app_->panel_submitting);
  std::vector<std::string> names;
  // The directory is iterated in no fixed order, hence the sort. Comparing the complete list also
  // catches a second output or a leftover temporary file.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"retry.jpg", "retry.png"}));
}

// A conversion fails on an original that changed after it was added; the
// file, added again, converts. Removing the failed card takes its
// "Couldn't convert retry.png" from the progress window too, while the
// conversion's row stays.
TEST_F(JobFlowTest, RemovingAFailedJobTakesItsFailureRowAway) {
  jobs::testing::write_png(dir_ / "retry.png");
  const jobs::InputId stale = add(dir_ / "retry.png");
  jobs::testing::replace_with_png(dir_ / "retry.png", 60, 50);
  run(app_plan_operation(*app_, {stale}, "convert.png.jpg", {}, jobs::PlanRequest{}));
  ASSERT_EQ(follow(last_batch()).back().title, "Couldn’t convert retry.png");
  const JobId failed = app_->job_list.groups[0].jobs[0].job_id;
  // The same path is registered again and gives a fresh id that matches the replaced file, while
  // the stale id stays with the failed job.
  const jobs::InputId fresh = add(dir_ / "retry.png");
  run(app_plan_operation(*app_, {fresh}, "convert.png.jpg", {}, jobs::PlanRequest{}));
  // Taken before the removal, to prove afterwards that the group and row left are those of the
  // successful conversion.
  const jobs::BatchId converted = last_batch();
  ASSERT_EQ(follow(converted).back().state, HudRowState::Succeeded);
  const auto failure_shown = [&] {
    return std::any_of(app_->hud.rows.begin(), app_->hud.rows.end(),
                       [](const jobs::HudRow& row) { return row.title == "Couldn’t convert retry.png"; });
  };
  // A new conversion of the same file, unlike a retry, leaves the old failure in place. Without
  // this check its absence after the removal would prove nothing.
  ASSERT_TRUE(failure_shown());

  const std::string remove = "job-remove-" + panel::job_debug(failed);
  run(app_handle_message(*app_, msg::Panel{panel::control_activated(remove, panel::msg::Run{})}));
  EXPECT_FALSE(failure_shown());
  ASSERT_EQ(app_->job_list.groups.size(), 1u);
  EXPECT_EQ(app_->job_list.groups[0].batch_id, converted);
  EXPECT_TRUE(std::any_of(app_->hud.rows.begin(), app_->hud.rows.end(), [&](const jobs::HudRow& row) {
    return row.anchor == jobs::HudRowKey::batch(converted) && row.state == HudRowState::Succeeded;
  }));
}

TEST_F(JobFlowTest, CancelAnswersBecomeNotes) {
  jobs::JobList& list = app_->job_list;
  // The batch is entered in the list only and the pool never received job 50, so the request to
  // cancel finds nothing to stop and its answer becomes the note.
  jobs::jobs_register_batch(list, jobs::SubmittedBatch{5, {50}}, "Compress", {{1}});
  run(app_handle_message(*app_, msg::HudActionMsg{hud::HudMessage::cancel_job(50)}));
  EXPECT_EQ(list.groups[0].jobs[0].cancel_note, "Already finished");
}

TEST_F(JobFlowTest, LoadedSettingsChooseJobRowsAndRevealing) {
  persist::SettingsRecord record;
  record.show_progress = false;
  record.reveal_after_convert = true;
  job_settings_apply(*app_, record);
  EXPECT_FALSE(app_->hud.show_job_rows);
  EXPECT_TRUE(app_->job_list.reveal_outputs);
  jobs::jobs_register_batch(app_->job_list, jobs::SubmittedBatch{5, {50}}, "Compress", {{1}});
  // The batch is tracked while job rows are turned off; it has to be remembered although no row is
  // shown.
  jobs::track_hud_batch(app_->hud, 5);
  auto job_rows = [&] {
    return std::count_if(app_->hud.rows.begin(), app_->hud.rows.end(),
                         [](const jobs::HudRow& r) { return r.anchor == jobs::HudRowKey::batch(5); });
  };
  // Handling an ordinary message must not bring the hidden row back.
  run(app_handle_message(*app_, msg::ShowPanel{}));
  EXPECT_EQ(job_rows(), 0);
  // Turning progress on shows the row at once for the batch tracked earlier, without registering
  // it again.
  run(app_handle_message(*app_, msg::ShowProgressChanged{true}));
  EXPECT_EQ(job_rows(), 1);
}

}  // namespace
}  // namespace quorvanta::desktop::app
