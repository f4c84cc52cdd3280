// The main window's runs end to end inside the application: a dropped PNG
// converted to JPEG through the real worker pool and the built-in raster
// engine, a failed job retried, and the special actions' notices.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <atomic>
#include <future>

#include "core/catalog/operation_catalog.h"
#include "desktop/app/app_state.h"
#include "desktop/app/panel_glue.h"
#include "desktop/app/pool_adapter.h"
#include "desktop/app/update.h"
#include "desktop/background/task_runner.h"
#include "tests/desktop/app/app_drive.h"
#include "tests/desktop/jobs/conversion_fixture.h"

namespace quorvanta::desktop::app {
namespace {


// Fails its first run, then converts as the engine it wraps.
class FailsOnce final : public core::Engine {
 public:
  // The wrapped engine must not be null: the domain, the descriptor and each run after the first
  // are read through it with no check.
  explicit FailsOnce(std::shared_ptr<const core::Engine> inner) : inner_(std::move(inner)) {}
  std::string_view engine_id() const override { return "fails-once"; }
  core::EngineDomain engine_domain() const override { return inner_->engine_domain(); }
  // Domain and descriptor come from the wrapped engine, so this one offers the same operations and
  // differs in its id and its first run.
  core::EngineDescriptor engine_describe() const override { return inner_->engine_describe(); }
  core::Result<core::EngineOutput> engine_run(const core::PlannedJob& job, core::JobContext& context) const override {
    // `exchange` stores true and hands back the value before it. The first run gets false and
    // takes the error branch; a later run gets true and goes on to the wrapped engine. The flag is
    // atomic because worker threads run engines, and mutable because `engine_run` is const.
    if (!failed_.exchange(true)) {
      return std::unexpected(core::error_new(core::ErrorKind::EncodeFailed, "encode image", {}, "first attempt"));
    }
    return inner_->engine_run(job, context);
  }

 private:
  std::shared_ptr<const core::Engine> inner_;
  mutable std::atomic<bool> failed_{false};
};

// Holds an application whose jobs go through a real worker pool. A test calls `start` before
// anything else, since `app_` is null until then, sends messages with `panel` or `drop`, and calls
// `follow` after a run, because the pool's events reach the application only there.
class PanelRunTest : public ::testing::Test {
 protected:
  void start(bool fail_once) {
    core::EngineRegistry engines = jobs::testing::raster_registry();
    if (fail_once) {
      // The lookup is an argument, so it is done before the registration and finds the raster
      // engine rather than the new wrapper.
      core::register_engine(engines, std::make_shared<FailsOnce>(core::find_engine_for_operation(
                                         engines, *core::find_operation("convert.png.jpg"))));
      // Moves the last entry to the front: a, b, F becomes F, a, b. The retry test counts on the
      // wrapper being picked ahead of the engine it wraps, as both offer the same conversion.
      std::rotate(engines.entries.begin(), engines.entries.end() - 1, engines.entries.end());
    }
    auto created = core::create_worker_pool(1, 64, 256, engines);
    core_pool_ = std::shared_ptr<core::WorkerPool>(std::move(*created));
    events_ = core::job_pool_take_events(*core_pool_);
    app_ = app_new(std::make_shared<StandInJobPool>(1), std::make_shared<std::atomic<bool>>(false),
                   ui::Sender<Message>(), WindowId::unique(), std::nullopt);
    app_->job_runtime->pool = core_pool_;
    app_->engines = std::make_shared<const core::EngineRegistry>(engines);
    app_->job_list.reveal_outputs = false;
  }
  ~PanelRunTest() override {
    // The body runs before the members are destroyed, and `dir_`, declared last, is the first of
    // those to go. Shutting the pool down here ends its work before the folder goes. The check
    // covers a test that ended before `start` made the pool.
    if (core_pool_) core::job_pool_shutdown(*core_pool_);
  }

  void run(AppTask task) { testing::drive(*app_, runner_, task); }
  void panel(panel::Message m) { run(app_handle_message(*app_, msg::Panel{std::move(m)})); }

  void drop(const std::filesystem::path& path) {
    run(app_handle_message(*app_, msg::WindowEventMsg{*app_->main_window,
                                                      ui::WindowEvent(ui::WindowEvent::Type::FileDropped, path)}));
  }

  // Handles pool events until every job of the last batch is final.
  void follow() {
    // Past the deadline the loop just ends without a failure of its own; the test's next look at
    // the job's state then reports it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto final = [&] {
      // Read anew on each call, since handling an event may change the list. There must be at
      // least one group, as `back()` on an empty list is undefined.
      const auto& jobs = app_->job_list.groups.back().jobs;
      return std::all_of(jobs.begin(), jobs.end(),
                         [](const jobs::JobEntry& e) { return core::job_state_finished(e.state); });
    };
    while (!final() && std::chrono::steady_clock::now() < give_up) {
      // The short wait lets the loop look at the deadline again even when no event comes.
      auto event = events_->recv_timeout(std::chrono::milliseconds(50));
      if (!event) continue;
      run(app_handle_message(*app_, testing::forwarded(*event)));
    }
  }

  bool staging_left() const {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      if (entry.path().filename().string().starts_with(".quorvanta-")) return true;
    }
    return false;
  }

  std::shared_ptr<core::WorkerPool> core_pool_;
  std::unique_ptr<core::JobEventReceiver> events_;
  std::unique_ptr<App> app_;
  background::TaskRunner runner_{2};
  quorvanta::testing::TempDir dir_;
};

TEST_F(PanelRunTest, RunWritesTheChosenConversionBesideTheSource) {
  start(false);
  jobs::testing::write_png(dir_ / "photo.png");
  drop(dir_ / "photo.png");
  ASSERT_EQ(app_->panel.inputs.size(), 1u) << (app_->panel.notes.empty() ? "" : app_->panel.notes[0]);
  panel(panel::msg::ChooseOperation{"convert.png.jpg"});
  ASSERT_TRUE(app_->panel.chosen);
  panel(panel::msg::Run{});
  ASSERT_EQ(app_->job_list.groups.size(), 1u) << (app_->panel.notes.empty() ? "" : app_->panel.notes[0]);
  // The flag must be down again once the submission has been answered, or the panel would still
  // count as submitting.
  EXPECT_FALSE(app_->panel_submitting);
  follow();
  EXPECT_TRUE(std::holds_alternative<core::JobSucceeded>(app_->job_list.groups[0].jobs[0].state));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "photo.jpg"));
  EXPECT_FALSE(staging_left());
}

TEST_F(PanelRunTest, AFailedJobOffersRetryAndTheRetrySucceeds) {
  start(true);
  jobs::testing::write_png(dir_ / "photo.png");
  drop(dir_ / "photo.png");
  panel(panel::msg::ChooseOperation{"convert.png.jpg"});
  panel(panel::msg::Run{});
  ASSERT_EQ(app_->job_list.groups.size(), 1u);
  follow();
  // This refers to an entry inside the job list, and the retry replaces that entry. It is
  // therefore read up to the building of the retry message and not after.
  const jobs::JobEntry& failed = app_->job_list.groups[0].jobs[0];
  ASSERT_TRUE(std::holds_alternative<core::JobFailed>(failed.state));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "photo.jpg"));
  ASSERT_TRUE(app_->retry_plans.contains(failed.job_id));

  // The retry takes the failed job's place.
  panel(panel::control_activated(fmt::format("retry-JobId({})", failed.job_id), panel::msg::Run{}));
  ASSERT_EQ(app_->job_list.groups.size(), 1u);
  follow();
  EXPECT_TRUE(std::holds_alternative<core::JobSucceeded>(app_->job_list.groups[0].jobs[0].state));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "photo.jpg"));
  EXPECT_FALSE(staging_left());
}

TEST_F(PanelRunTest, RetryingAJobWhoseOriginalChangedShowsTheFileAsItIsNowOnItsRow) {
  start(false);
  const auto photo = dir_ / "photo.png";
  jobs::testing::write_png(photo);
  drop(photo);
  ASSERT_EQ(app_->panel.inputs.size(), 1u);
  const jobs::InputId id = app_->panel.inputs[0];
  auto row = [&] { return panel::panel_selection_summary(app_panel_view_input(*app_, look::Theme{}), id).summary; };
  EXPECT_NE(row().find("40 × 30 px"), std::string::npos) << row();
  // The file changes after its inspection and before Run, so the job meets a picture other than
  // the one read and fails with `SourceChanged`.
  jobs::testing::replace_with_png(photo, 80, 60);
  panel(panel::msg::ChooseOperation{"convert.png.jpg"});
  panel(panel::msg::Run{});
  follow();
  const jobs::JobEntry& failed = app_->job_list.groups[0].jobs[0];
  ASSERT_TRUE(std::holds_alternative<core::JobFailed>(failed.state));
  ASSERT_EQ(std::get<core::JobFailed>(failed.state).error.kind, core::ErrorKind::SourceChanged);

  panel(panel::control_activated(fmt::format("retry-JobId({})", failed.job_id), panel::msg::Run{}));
  ASSERT_EQ(app_->job_list.groups.size(), 1u) << (app_->panel.notes.empty() ? "" : app_->panel.notes[0]);
  follow();
  EXPECT_TRUE(std::holds_alternative<core::JobSucceeded>(app_->job_list.groups[0].jobs[0].state));
  EXPECT_FALSE(app_->panel.inspecting);
  EXPECT_NE(row().find("80 × 60 px"), std::string::npos) << row();
  EXPECT_EQ(row().find("40 × 30"), std::string::npos) << row();
}

TEST_F(PanelRunTest, RunOfAirDropShowsItsNotice) {
  start(false);
  jobs::testing::write_png(dir_ / "photo.png");
  drop(dir_ / "photo.png");
  // Whether the ranking offers AirDrop is left open. Where it does not, the entry is added by
  // hand, because choosing an operation that is not available does nothing.
  if (panel::panel_available_entry(app_->panel, "action.airdrop") == nullptr) {
    app_->panel.groups[2].available.push_back(
        panel::OfferedEntry{core::find_operation("action.airdrop"), std::nullopt, std::nullopt});
  }
  panel(panel::msg::ChooseOperation{"action.airdrop"});
  panel(panel::msg::Run{});
  ASSERT_TRUE(app_->hud.notice);
  EXPECT_EQ(app_->hud.notice->status, "AirDrop: AirDrop is only on Mac");
  EXPECT_TRUE(app_->job_list.groups.empty());
}

}  // namespace
}  // namespace quorvanta::desktop::app
