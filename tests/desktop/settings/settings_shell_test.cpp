// The settings window inside the application: its choices survive a
// restart through settings.json, an accepted wheel key re-sends the gesture
// configuration, and a learned use made before a reset is dropped.
#include <gtest/gtest.h>

#include "desktop/app/app_state.h"
#include "desktop/app/update.h"
#include "desktop/app/wheel_gesture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::app {
namespace {

using A = ui::Action<Message>;
using quorvanta::testing::TempDir;

class SettingsShellTest : public ::testing::Test {
 protected:
  // Each call builds an application on the same settings.json, so calling it again after stop acts
  // as a restart.
  std::unique_ptr<App> start() {
    return app_new(std::make_shared<StandInJobPool>(1), std::make_shared<std::atomic<bool>>(false),
                   ui::Sender<Message>(), WindowId::unique(), dir_.path() / "settings.json");
  }
  static AppTask send(App& app, settings::Message m) { return app_handle_message(app, msg::Settings{std::move(m)}); }
  // Runs the task's one background work and hands its answer to the app.
  static void run_background(App& app, const AppTask& task) {
    // Runs the work on the test's own thread, so its answer has been handled when this returns.
    // perform points into task, which the caller keeps alive.
    const auto* perform = task.find<A::Perform>();
    ASSERT_NE(perform, nullptr);
    app_handle_message(app, perform->work());
  }
  static void stop(App& app) {
    // Closes the settings writer and joins its thread, so settings.json is complete before a test
    // reads it or starts again, and nothing writes to dir_ while it is removed. The result may be
    // empty or not joinable; then there is nothing to wait for.
    if (auto writer = persist::close_settings_writer(app.settings_store); writer && writer->joinable()) writer->join();
  }

  TempDir dir_;
};

TEST_F(SettingsShellTest, TheOutputChoicesSurviveARestart) {
  {
    auto app = start();
    std::optional<std::filesystem::path> chosen = dir_.path() / "results";
    // Holds chosen by reference, so one dialog serves both calls: it returns the folder first and,
    // after chosen.reset(), nullopt for a cancelled dialog.
    app->dialogs = [&](const dialogs::DialogRequest&) -> std::optional<std::vector<std::filesystem::path>> {
      if (!chosen) return std::nullopt;
      return std::vector<std::filesystem::path>{*chosen};
    };
    app_handle_message(*app, msg::OpenSettings{});
    // Choosing a folder takes two steps: the message returns work that asks the dialog, and the
    // answer of that work stores the path.
    run_background(*app, send(*app, settings::msg::ChooseOutputFolder{}));
    chosen.reset();  // a cancelled second dialog changes nothing
    run_background(*app, send(*app, settings::msg::ChooseOutputFolder{}));
    send(*app, settings::msg::SetCollisionStyle{1});
    send(*app, settings::msg::SetRevealAfterConvert{false});
    EXPECT_FALSE(app->job_list.reveal_outputs);  // the progress window follows at once
    stop(*app);
  }
  const std::string saved = quorvanta::testing::read_file(dir_.path() / "settings.json");
  // The style was sent as the number 1 but is saved by name. The match includes the space after
  // the colon, so it depends on the file's formatting too.
  EXPECT_NE(saved.find(R"("collision_style": "paren_number")"), std::string::npos) << saved;
  auto again = start();
  EXPECT_EQ(again->prefs.output_folder, (dir_.path() / "results").string());
  EXPECT_EQ(again->prefs.collision_style, persist::CollisionStyle::ParenNumber);
  EXPECT_FALSE(again->prefs.reveal_after_convert);
  stop(*again);
}

TEST_F(SettingsShellTest, AnAcceptedKeySendsTheGestureConfigurationAgain) {
  auto app = start();
  app->gestures_available = true;
  // Modifier reports carry a window id, so the settings window has to be open before the capture
  // can receive any.
  const WindowId window = [&] {
    app_handle_message(*app, msg::OpenSettings{});
    return *app->settings_window;
  }();
  app->settings_ui.page = 1;
  send(*app, settings::msg::StartCapture{0});
  const std::uint64_t before = app->wheel.config_generation;
  // A first report with nothing held gives the starting point, so the Alt that follows counts as a
  // press.
  app_handle_message(*app, msg::ModifiersChanged{window, 0});
  const AppTask accepted = app_handle_message(*app, msg::ModifiersChanged{window, ui::kAlt});
  // Ring 0 is Convert, and Alt is kept in keys.control. Convert already had a key, so Alt is
  // accepted at once as a swap with Actions.
  EXPECT_EQ(app->prefs.keys.control, persist::WheelRing::Convert);
  EXPECT_EQ(app->wheel.config_generation, before + 1);
  const auto* configure = accepted.find<A::Perform>();
  ASSERT_NE(configure, nullptr);
  EXPECT_EQ(configure->label, "configure gestures");
  // A refused key sends nothing.
  send(*app, settings::msg::StartCapture{3});
  // Ring 3 holds no key, so Ctrl, which another ring still uses, is refused. The generation
  // therefore stays at the value the accepted Alt gave it.
  app_handle_message(*app, msg::ModifiersChanged{window, 0});
  const AppTask refused = app_handle_message(*app, msg::ModifiersChanged{window, ui::kCtrl});
  EXPECT_EQ(refused.count<A::Perform>(), 0u);
  EXPECT_EQ(app->wheel.config_generation, before + 1);
  stop(*app);
}

TEST_F(SettingsShellTest, AUseDroppedBeforeAResetTeachesNothing) {
  auto app = start();
  const std::vector<std::filesystem::path> photo{dir_.path() / "photo.png"};
  // Stands for a drop on the wheel that became a job. The same paths and operation id are used for
  // both calls, because mark_submitted finds the recorded session by them; generation is the
  // learning generation at the time of the drop.
  auto drop = [&](std::uint64_t generation) {
    app->wheel.session.drop_sessions->record(wheel::DropSession{
        photo, "convert.png.jpg", std::make_shared<std::atomic<bool>>(false), generation, 0, wheel::WheelKind::Convert});
    ASSERT_TRUE(app->wheel.session.drop_sessions->mark_submitted(photo, "convert.png.jpg"));
  };
  drop(app->settings_ui.learned_generation);
  // The reset moves the learned generation on, so the drop recorded above carries an outdated one
  // and is passed over, although it was submitted.
  send(*app, settings::msg::ResetLearnedOrder{});
  wheel_learn_from_submission(*app);
  EXPECT_TRUE(app->prefs.learned_order.empty());
  EXPECT_TRUE(app->prefs.learned_order_cleared);

  // A drop of the current generation is learned and the note goes.
  drop(app->settings_ui.learned_generation);
  wheel_learn_from_submission(*app);
  // One entry, not two: the earlier drop isn't counted late.
  EXPECT_EQ(app->prefs.learned_order.size(), 1u);
  EXPECT_FALSE(app->prefs.learned_order_cleared);
  stop(*app);
}

// The processor option rebuilds the engines: the wheel forgets a ring it
// was about to open and works with the new set.
TEST_F(SettingsShellTest, ANewEngineSetResetsTheWheelsDrag) {
  auto app = start();
  app->engines = std::make_shared<const core::EngineRegistry>();
  app_handle_message(*app, msg::OpenSettings{});
  // Puts the wheel in the middle of a drag, with a ring about to open and nothing cancelled, so
  // both resets below are visible.
  app->wheel.pending = wheel::WheelKind::Convert;
  app->wheel.cancelled = false;
  // Keeps the old registry alive, so the new one can't land at the same address and the comparison
  // of pointers below is reliable.
  const auto before = app->engines;
  // Sends the opposite of the current value, so it is a real change whatever the default is.
  send(*app, settings::msg::SetBackgroundRemovalCpuOnly{!app->prefs.background_removal_cpu_only});
  EXPECT_EQ(app->wheel.pending, wheel::WheelKind::None);
  EXPECT_TRUE(app->wheel.cancelled);
  EXPECT_NE(app->engines, before);
  // Both must share one registry; otherwise the wheel would go on offering operations from the old
  // set.
  EXPECT_EQ(app->wheel.engines, app->engines);
  stop(*app);
}

// Launch at login that someone turned on outside the program.
class OutsideLogin final : public jobs::LoginItemService {
 public:
  // Reports On without login_item_set ever being called, and counts the reads so that a test can
  // tell a fresh read from a remembered status.
  jobs::LoginItemStatus login_item_status() override {
    ++reads;
    return jobs::LoginItemStatus::On;
  }
  std::expected<void, std::string> login_item_set(std::uint8_t) override { return {}; }
  std::expected<void, std::string> login_item_open_settings() override { return {}; }
  int reads = 0;
};

TEST_F(SettingsShellTest, OpeningTheWindowReadsLaunchAtLoginAgain) {
  auto app = start();
  auto login = std::make_shared<OutsideLogin>();
  app->settings_ui.login_service = login;
  const AppTask first = app_handle_message(*app, msg::OpenSettings{});
  // The status is read in the task's background work, so the state learns it once that work has
  // run and its answer is handled.
  run_background(*app, first);
  EXPECT_EQ(app->settings_ui.login_status, jobs::LoginItemStatus::On);
  // Opening it again brings it forward and reads once more.
  const AppTask again = app_handle_message(*app, msg::OpenSettings{});
  EXPECT_NE(again.find<A::FocusWindow>(), nullptr);
  run_background(*app, again);
  // One read for each opening: the second one finds the window already there and still asks the
  // service again.
  EXPECT_EQ(login->reads, 2);
  const auto* opened = first.find<A::OpenWindow>();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->settings.width, 760);
  EXPECT_EQ(opened->settings.height, 560);
  EXPECT_EQ(opened->settings.min_size, (std::pair{640, 480}));
  // Tab has to reach the program, because the settings code walks its own focus order, starting at
  // the sidebar.
  EXPECT_TRUE(opened->settings.program_handles_tab);
  EXPECT_EQ(app->settings_ui.focus_id, "sidebar");
  stop(*app);
}

}  // namespace
}  // namespace quorvanta::desktop::app
