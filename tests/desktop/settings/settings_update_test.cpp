// What each settings message changes and starts, without any window.
#include <gtest/gtest.h>

#include "engines/matting/matting_engine.h"
#include "engines/registry/registry_build.h"
#include "settings_fixture.h"

namespace quorvanta::desktop::settings {
namespace {

using testing::A;
using testing::SettingsTest;
using persist::WheelRing;

// An in-memory login service: a test sets status and refusal directly, hands it to the window
// state, and reads sets afterwards.
class FakeLogin final : public jobs::LoginItemService {
 public:
  jobs::LoginItemStatus login_item_status() override { return status; }
  // The attempt is counted before a refusal is looked at, so sets includes refused calls. A
  // refusal returns its text and leaves status as it was. Otherwise 0 means Off and any other
  // request means On.
  std::expected<void, std::string> login_item_set(std::uint8_t request) override {
    ++sets;
    if (refusal) return std::unexpected(*refusal);
    status = request != 0 ? jobs::LoginItemStatus::On : jobs::LoginItemStatus::Off;
    return {};
  }
  std::expected<void, std::string> login_item_open_settings() override { return std::unexpected(std::string("no")); }

  jobs::LoginItemStatus status = jobs::LoginItemStatus::Off;
  // While this holds a text, login_item_set fails with it. Empty lets the call succeed.
  std::optional<std::string> refusal;
  int sets = 0;
};

// Focus ids carry no "settings-" prefix, unlike the widget ids in the element tree, so callers
// pass "login" and not "settings-login".
bool targets_hold(const SettingsView& view, std::string_view id) {
  for (const FocusTarget& t : view.targets) {
    if (t.id == id) return true;
  }
  return false;
}

// The capture and the notice are both put in place first, so that finding them empty afterwards
// shows that SelectPage removed them.
TEST_F(SettingsTest, SelectPageEndsACaptureAndClearsTheNotice) {
  send(msg::StartCapture{1});
  state_.notice = "Use Shift, Ctrl or Alt.";
  const SettingsStep step = send(msg::SelectPage{3});
  EXPECT_EQ(state_.page, 3);
  EXPECT_EQ(state_.focus_id, "sidebar");
  EXPECT_FALSE(state_.capture);
  EXPECT_FALSE(state_.notice);
  // Only the page's scroll back to its start.
  ASSERT_EQ(step.task.actions().size(), 1u);
  const auto* scroll = step.task.find<A::ScrollTo>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->widget_id, "settings-page");
  EXPECT_EQ(scroll->y, 0);
}

TEST_F(SettingsTest, APressMovesTheFocusThenHandlesTheControlsMessage) {
  state_.page = 1;
  // The message arrives wrapped with the id of the pressed control, so two focus changes compete:
  // the press asks for "change-Tools", then StartCapture moves on to the cancel button. The later
  // one has to win.
  const SettingsStep step = send(focused("change-Tools", msg::StartCapture{1}));
  EXPECT_EQ(state_.capture, WheelRing::Tools);
  // The capture moved the focus on: the task follows it, with the reveal.
  EXPECT_EQ(state_.focus_id, "capture-cancel");
  // The state holds the bare focus id, while the task names the widget with its "settings-"
  // prefix.
  EXPECT_EQ(focused_widget(step.task), "settings-capture-cancel");
  EXPECT_GE(step.task.count<A::Operate>(), 1u);
}

// One row of the table: the name becomes the test's suffix, stored judges the record after the
// message, and effects is compared as a whole, so an effect too many fails as well as a missing
// one.
struct MessageCase {
  std::string name;
  Message message;
  std::function<bool(const persist::SettingsRecord&)> stored;
  SettingsEffects effects;
};

class SettingsMessageTable : public SettingsTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(SettingsMessageTable, StoresTheSettingAndAsksTheShellForItsEffects) {
  const MessageCase& c = GetParam();
  // Set for every row because "beside" expects the folder to be gone. Without a folder here, that
  // row would pass even if its message did nothing.
  prefs_.output_folder = "/srv/results";
  const SettingsStep step = send(c.message);
  EXPECT_TRUE(c.stored(prefs_));
  EXPECT_EQ(step.effects, c.effects);
  // The messages are sent without a pressed control around them, so the focus stays on the
  // sidebar.
  EXPECT_EQ(focused_widget(step.task), "settings-sidebar");
}

// The effects shared by the wheel settings. The "wheels" and "reveal" rows add a field of their
// own to this, and "tap" uses it as it is.
SettingsEffects gestures() {
  SettingsEffects e;
  e.reapply_gestures = true;
  return e;
}

// Lambdas called on the spot build the effects that need single fields set. An appearance of 7
// names no theme and has to end as System. "updates" accepts any record, since its result is the
// effect. The row names use underscores because GoogleTest allows no dots or spaces in them.
INSTANTIATE_TEST_SUITE_P(
    Messages, SettingsMessageTable,
    ::testing::Values(
        MessageCase{"dark", msg::SetAppearance{2}, [](auto& p) { return p.appearance == persist::Appearance::Dark; }, {}},
        MessageCase{"bad_appearance", msg::SetAppearance{7},
                    [](auto& p) { return p.appearance == persist::Appearance::System; }, {}},
        MessageCase{"progress", msg::SetShowProgress{false}, [](auto& p) { return !p.show_progress; },
                    [] { SettingsEffects e; e.show_progress = false; return e; }()},
        MessageCase{"wheels", msg::SetShowWheels{false}, [](auto& p) { return !p.show_wheels; },
                    [] { SettingsEffects e = gestures(); e.reset_wheel_drag = true; return e; }()},
        MessageCase{"tap", msg::SetTriggerMode{1}, [](auto& p) { return p.trigger_mode == persist::TriggerMode::Tap; },
                    gestures()},
        MessageCase{"reveal", msg::SetRevealAfterConvert{false}, [](auto& p) { return !p.reveal_after_convert; },
                    [] { SettingsEffects e = gestures(); e.reveal_after_convert = false; return e; }()},
        MessageCase{"most_used", msg::SetMostUsedFirst{false}, [](auto& p) { return !p.most_used_first; },
                    [] { SettingsEffects e; e.learned_order_changed = true; return e; }()},
        MessageCase{"tar_zst", msg::SetCompressFormat{4},
                    [](auto& p) { return p.compress_format == persist::CompressFormat::TarZst; }, {}},
        MessageCase{"paren", msg::SetCollisionStyle{1},
                    [](auto& p) { return p.collision_style == persist::CollisionStyle::ParenNumber; }, {}},
        MessageCase{"beside", msg::OutputBesideOriginal{}, [](auto& p) { return !p.output_folder; }, {}},
        MessageCase{"updates", msg::CheckForUpdates{}, [](auto&) { return true; },
                    [] { SettingsEffects e; e.check_for_updates = true; return e; }()}),
    [](const auto& info) { return info.param.name; });

// The sound server is asked once, in the background; a preview plays only
// once it answered.
TEST_F(SettingsTest, TheSoundServerIsAskedOnceAndPreviewsPlayOnlyWhereItAnswered) {
  for (const bool answers : {false, true}) {
    // A fresh state for each answer: the result of the first round would otherwise count as
    // already known in the second.
    state_ = SettingsWindowState{};
    int asked = 0;
    state_.sound_probe = [&asked, answers] {
      ++asked;
      return answers;
    };
    EXPECT_FALSE(send(msg::PreviewSound{2}).effects.play_sound) << "not known yet";
    // Making the task already marks the question as asked, before anything has run. That is why
    // the second call below gets an empty task.
    const SettingsTask check = settings_sound_check_task(state_);
    ASSERT_EQ(check.count<A::Perform>(), 1u);
    EXPECT_TRUE(settings_sound_check_task(state_).empty()) << "already asking";
    // Running the task calls the probe and brings its answer back into the state.
    run_background(check);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(state_.sound_available, answers);
    EXPECT_TRUE(settings_sound_check_task(state_).empty()) << "already known";
    // With an answer of true the effect carries cue 2. With false it stays empty, as it was before
    // the question.
    EXPECT_EQ(send(msg::PreviewSound{2}).effects.play_sound, answers ? std::optional<std::uint8_t>(2) : std::nullopt);
    // 9 is outside the known cues, so nothing plays even in the round where the server answered.
    EXPECT_FALSE(send(msg::PreviewSound{9}).effects.play_sound);
  }
}

TEST_F(SettingsTest, LaunchAtLoginRunsOneOperationAtATime) {
  // The test keeps its own share of the service, so it can set a refusal and read the count after
  // the state has taken it.
  auto login = std::make_shared<FakeLogin>();
  state_.login_service = login;
  const SettingsStep started = send(msg::SetLaunchAtLogin{true});
  ASSERT_EQ(started.task.count<A::Perform>(), 1u);
  EXPECT_TRUE(state_.login_busy);
  // While it runs: no second operation, and the toggle can't be used.
  EXPECT_TRUE(send(msg::SetLaunchAtLogin{false}).task.empty());
  EXPECT_FALSE(targets_hold(view(), "login"));

  run_background(started.task);
  EXPECT_FALSE(state_.login_busy);
  EXPECT_EQ(state_.login_status, jobs::LoginItemStatus::On);
  EXPECT_FALSE(state_.login_error);
  // One call in total: the message sent while the first operation ran did not reach the service.
  EXPECT_EQ(login->sets, 1);
  EXPECT_TRUE(targets_hold(view(), "login"));

  // A refusal keeps the status it reads and shows the refusal's text.
  login->refusal = "Disable launch at login (/home/u/.config/autostart/quorvanta.desktop): busy";
  run_background(send(msg::SetLaunchAtLogin{false}).task);
  EXPECT_EQ(state_.login_status, jobs::LoginItemStatus::On);
  EXPECT_EQ(state_.login_error, login->refusal);
  EXPECT_NE(view().element.find("settings-login-error"), nullptr);
  // The next operation clears the text while it runs.
  send(msg::SetLaunchAtLogin{false});
  // The task of this last message is not run, so the text has to go when the message is handled,
  // not when the result arrives.
  EXPECT_FALSE(state_.login_error);
}

TEST_F(SettingsTest, TheFolderChooserOpensOnceAndACancelChangesNothing) {
  int shown = 0;
  std::optional<std::filesystem::path> answer = "/srv/wheel results";
  // The dialog reads answer by reference when it is shown, so resetting answer later turns the
  // next dialog into a cancel, which is an empty optional here.
  dialogs_ = [&](const dialogs::DialogRequest&) -> std::optional<std::vector<std::filesystem::path>> {
    ++shown;
    if (!answer) return std::nullopt;
    return std::vector<std::filesystem::path>{*answer};
  };
  const SettingsStep opened = send(msg::ChooseOutputFolder{});
  EXPECT_TRUE(state_.folder_chooser_busy);
  // The second request comes before the first task has run. It gets no task, so shown is 1 below.
  EXPECT_TRUE(send(msg::ChooseOutputFolder{}).task.empty());
  run_background(opened.task);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(state_.folder_chooser_busy);
  EXPECT_EQ(prefs_.output_folder, "/srv/wheel results");

  answer.reset();
  run_background(send(msg::ChooseOutputFolder{}).task);
  EXPECT_EQ(prefs_.output_folder, "/srv/wheel results");
  EXPECT_FALSE(state_.notice);

  // No folder together with a text is a failed dialog, sent by hand here. It differs from a cancel
  // by setting the notice, and like a cancel it keeps the stored folder.
  send(msg::OutputFolderChosen{std::nullopt, std::string("No folder dialog")});
  EXPECT_EQ(state_.notice, "No folder dialog");
  EXPECT_EQ(prefs_.output_folder, "/srv/wheel results");
}

TEST_F(SettingsTest, ResetLearnedOrderClearsItAndRaisesTheGeneration) {
  // One recorded use, so that the reset has something to remove.
  core::record_learned_use(prefs_.learned_order, core::SourceKey::format(core::FormatId("png")), WheelRing::Convert,
                           "convert.png.jpg", 1000);
  ASSERT_EQ(prefs_.learned_order.size(), 1u);
  // The note is looked for on the Gesture page, and the view builds the page named here.
  state_.page = 1;
  const SettingsStep step = send(msg::ResetLearnedOrder{});
  EXPECT_TRUE(prefs_.learned_order.empty());
  EXPECT_TRUE(prefs_.learned_order_cleared);
  EXPECT_EQ(state_.learned_generation, 1u);
  EXPECT_TRUE(step.effects.learned_order_changed);
  const SettingsView shown = view();
  const auto* note = shown.element.find("settings-learned-cleared");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->props.text, "Learned order cleared.");
}

// Finds the engine by its dynamic type, or gives null when the registry has none. The registry
// owns the result, so the pointer must not outlive it.
const engines::matting::MattingEngine* matting_of(const core::EngineRegistry& engines) {
  for (const auto& entry : engines.entries) {
    if (const auto* m = dynamic_cast<const engines::matting::MattingEngine*>(entry->engine.get())) return m;
  }
  return nullptr;
}

TEST_F(SettingsTest, TheProcessorOptionRebuildsTheEnginesOnce) {
  core::EngineRegistry start;
  for (auto& engine : engines::registry::collect_vision_engines({})) core::register_engine(start, std::move(engine));
  engines_ = std::make_shared<const core::EngineRegistry>(start);
  // A second owner keeps the first registry alive after the window replaces it, so the two can be
  // compared below.
  const auto before = engines_;
  // A fixed answer for each operation, so the rows do not depend on how an operation really stands
  // on this computer.
  state_.standing = [](const core::EngineRegistry&, const core::OperationRecord&) {
    return OperationStanding::Unavailable;
  };

  EXPECT_TRUE(send(msg::SetBackgroundRemovalCpuOnly{true}).effects.engines_changed);
  // The same value again is no change: no effect and no second registry, which is why handed_
  // holds one entry below.
  EXPECT_FALSE(send(msg::SetBackgroundRemovalCpuOnly{true}).effects.engines_changed);
  EXPECT_TRUE(prefs_.background_removal_cpu_only);
  // One new registry, handed to the pool for new jobs and kept by the window.
  ASSERT_EQ(handed_.size(), 1u);
  ASSERT_NE(engines_, before);
  ASSERT_NE(matting_of(*engines_), nullptr);
  EXPECT_TRUE(matting_of(*engines_)->cpu_only());
  EXPECT_TRUE(matting_of(handed_[0])->cpu_only());
  // The first registry keeps its old option: the change goes into a new registry, not into the one
  // others may still share.
  EXPECT_FALSE(matting_of(*before)->cpu_only());
  // The rows were computed again from the new registry.
  EXPECT_EQ(state_.family_rows.size(), 6u);

  EXPECT_TRUE(send(msg::SetBackgroundRemovalCpuOnly{false}).effects.engines_changed);
  EXPECT_EQ(handed_.size(), 2u);
  EXPECT_FALSE(matting_of(*engines_)->cpu_only());
}

}  // namespace
}  // namespace quorvanta::desktop::settings
