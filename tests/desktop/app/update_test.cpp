/*
 * Drives the application by messages: a test hands one to the fixture's handle, then checks the
 * state left in app_ and the actions in the returned AppTask. Background work shows up there as a
 * Perform action and is not run by handle; a test that needs its result calls work() and handles
 * the message it returns. Messages for a window are routed by the id they carry, so windows are
 * opened first and their ids kept. The event filter and the job runtime helpers need no
 * application state and are called directly.
 */
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "desktop/app/editor_link.h"
#include "desktop/app/job_tracking.h"
#include "desktop/app/look_names.h"
#include "desktop/app/subscriptions.h"
#include "desktop/app/view.h"
#include "desktop/app/wheel_gesture.h"

namespace quorvanta::desktop::app {
namespace {

using testing::AppTest;
using testing::ch;
using A = ui::Action<Message>;
using WE = ui::WindowEvent;

// One and the same drop is sent to three windows in turn, so the id alone decides who reacts.
TEST_F(AppTest, FileDropGoesToTheWindowItLandsOn) {
  const WindowId shelf = open_shelf();
  const WindowId settings = open_settings();
  const WE drop{WE::Type::FileDropped, "/tmp/a.png"};

  handle(msg::WindowEventMsg{shelf, drop});
  EXPECT_EQ(app_->shelf.items.size(), 1u);
  // A drop on the main window starts its inspection.
  EXPECT_EQ(handle(msg::WindowEventMsg{main(), drop}).count<A::Perform>(), 1u);
  EXPECT_TRUE(app_->panel.inspecting);
  // Put back by hand, because the read started above is not run here. Otherwise the last check
  // would see the value left by the main window's drop.
  app_->panel.inspecting = false;
  handle(msg::WindowEventMsg{settings, drop});
  EXPECT_EQ(app_->shelf.items.size(), 1u);
  EXPECT_FALSE(app_->panel.inspecting);
}

// Sizes are kept per window id. The events of the two windows are interleaved: the main window's
// second one replaces 900 by 640, and the shelf's 320 by 480 must stand.
TEST_F(AppTest, EachWindowsSizeFollowsItsResizeEvents) {
  const WindowId shelf = open_shelf();
  EXPECT_EQ(window_size(*app_, main()), std::nullopt);
  handle(msg::WindowEventMsg{main(), WE{WE::Type::Resized, {}, 900, 640}});
  handle(msg::WindowEventMsg{shelf, WE{WE::Type::Resized, {}, 320, 480}});
  handle(msg::WindowEventMsg{main(), WE{WE::Type::Resized, {}, 1200, 800}});
  EXPECT_EQ(window_size(*app_, main()), (ui::WindowSize{1200, 800}));
  EXPECT_EQ(window_size(*app_, shelf), (ui::WindowSize{320, 480}));
  // A moved window keeps its size; a closed one forgets it.
  handle(msg::WindowEventMsg{main(), WE{WE::Type::Moved, {}, 10, 20}});
  // A move carries its 10 and 20 in the same fields as a resize carries its size, so the event's
  // type has to be looked at before they are stored.
  EXPECT_EQ(window_size(*app_, main()), (ui::WindowSize{1200, 800}));
  handle(msg::WindowEventMsg{shelf, WE{WE::Type::Closed}});
  EXPECT_EQ(window_size(*app_, shelf), std::nullopt);
}

// One row of the routing table: the key is sent to the window named by `where`, and the three
// flags say what it may change. opens_settings means opened by this very key, so the row that
// starts with the settings open expects false.
struct KeyCase {
  const char* name;
  enum Where { Main, Shelf, Settings } where;
  ui::Key key;
  std::uint32_t modifiers;
  bool opens_settings;
  // Judged by the modifiers the shelf has stored, so a row that expects true must press one: with
  // 0 the result looks the same as for a key that never arrived.
  bool reaches_shelf;
  bool reaches_panel;
};

class KeyRoutingTest : public AppTest, public ::testing::WithParamInterface<KeyCase> {};

// The shelf is open in each row, so a key for another window has a wrong place it could reach.
TEST_P(KeyRoutingTest, RoutesFirstMatch) {
  const KeyCase& c = GetParam();
  const WindowId shelf = open_shelf();
  WindowId target = c.where == KeyCase::Shelf ? shelf : main();
  if (c.where == KeyCase::Settings) target = open_settings();
  // Taken before the key is sent. In the settings row the window is open already, and without this
  // it would count as opened by the key.
  const bool settings_before = app_->settings_window.has_value();
  const AppTask task = handle(msg::KeyPressed{target, c.key, c.modifiers});
  EXPECT_EQ(!settings_before && app_->settings_window.has_value(), c.opens_settings);
  // The shelf stores the modifiers of every key it is given.
  EXPECT_EQ(app_->shelf.modifiers != 0, c.reaches_shelf);
  // A focused control is the sign that the panel acted on the key. No row expects one, not even
  // the plain letter in the main window.
  EXPECT_EQ(app_->panel.focused_control.has_value(), c.reaches_panel);
  if (c.opens_settings) {
    EXPECT_NE(task.find<A::OpenWindow>(), nullptr);
  }
}

// Ctrl+comma stands here twice: it opens the settings from the main window, but goes to the shelf
// when the shelf has the key. The row's name becomes part of the test's name, so it must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyRoutingTest,
    ::testing::Values(
        KeyCase{"ctrl_comma_main", KeyCase::Main, ch(","), ui::kCtrl, true, false, false},
        KeyCase{"ctrl_comma_shelf", KeyCase::Shelf, ch(","), ui::kCtrl, false, true, false},
        KeyCase{"letter_main", KeyCase::Main, ch("a"), 0, false, false, false},
        KeyCase{"escape_settings", KeyCase::Settings, ui::Key::of(ui::Key::Named::Escape), 0,
                false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Feedback cues are played in the background where a player is given: the
// settings' previews once the sound server answered, a job's end, a drop.
// Without a player they stay in the queue.
TEST_F(AppTest, QueuedSoundCuesArePlayedInTheBackground) {
  std::vector<std::uint8_t> played;
  app_->prefs.haptic_feedback = false;  // its cues have nothing to play them anyway
  // The queue is an optional: it must exist before the checks below dereference it.
  app_->settings_ui.feedback_queue.emplace();
  app_->settings_ui.sound_probe = [] { return true; };
  app_->play_sound = [&played](std::uint8_t cue) { played.push_back(cue); };
  // Opening the window asks the sound server, in the background.
  const AppTask opened = handle(msg::OpenSettings{});
  // One message may start several pieces of work, so all of them are collected. The pointers lead
  // into the task's own actions, which is why each task is kept in a variable while its work runs.
  const auto performs = [](const AppTask& t) {
    std::vector<const A::Perform*> out;
    for (const A& a : t.actions()) {
      if (const auto* p = std::get_if<A::Perform>(&a.value)) out.push_back(p);
    }
    return out;
  };
  // Calling work() takes the place of the background thread. The probe's answer is in the message
  // it returns, so sound_available is set only once that message is handled.
  for (const A::Perform* p : performs(opened)) handle(p->work());
  ASSERT_EQ(app_->settings_ui.sound_available, true);

  const AppTask preview = handle(msg::Settings{settings::msg::PreviewSound{3}});
  for (const A::Perform* p : performs(preview)) handle(p->work());
  app_queue_drop_feedback(*app_);
  // Queueing a cue does not play it. The queue is emptied when a message is handled, and a notice
  // without text serves as that message.
  const AppTask drop = handle(msg::Notice{std::nullopt});
  for (const A::Perform* p : performs(drop)) handle(p->work());
  // 3 is the cue the preview asked for and 1 the one the drop queued, played in the order they
  // were asked for.
  EXPECT_EQ(played, (std::vector<std::uint8_t>{3, 1}));
  EXPECT_TRUE(app_->settings_ui.feedback_queue->empty());

  app_->play_sound = nullptr;
  app_queue_drop_feedback(*app_);
  handle(msg::Notice{std::nullopt});
  EXPECT_EQ(app_->settings_ui.feedback_queue->size(), 1u) << "kept for whoever reads the queue";
}

// The letter arrives as a capital with no Shift among the modifiers, and still counts as the
// shortcut.
TEST_F(AppTest, CtrlWClosesSettings) {
  const WindowId settings = open_settings();
  const AppTask task = handle(msg::KeyPressed{settings, ch("W"), ui::kCtrl});
  ASSERT_NE(task.find<A::CloseWindow>(), nullptr);
  EXPECT_EQ(task.find<A::CloseWindow>()->id, settings);
  // The slot is cleared together with the close request; no Closed event has been sent at this
  // point.
  EXPECT_FALSE(app_->settings_window);
}

TEST_F(AppTest, ClosingSettingsEndsAKeyCapture) {
  const WindowId settings = open_settings();
  app_->settings_ui.capture = persist::WheelRing::Tools;
  // While capturing, keys (Ctrl+W too) belong to the capture.
  EXPECT_EQ(handle(msg::KeyPressed{settings, ch("w"), ui::kCtrl}).count<A::CloseWindow>(), 0u);
  EXPECT_EQ(app_->settings_ui.notice, "Use Shift, Ctrl or Alt.");
  // The capture has taken Ctrl+W, so the window is closed by its own request. The capture lives in
  // settings_ui, which outlasts the window: left set, it would still claim the keys when the
  // settings open again.
  const AppTask task = handle(msg::WindowEventMsg{settings, WE{WE::Type::CloseRequested}});
  EXPECT_NE(task.find<A::CloseWindow>(), nullptr);
  EXPECT_FALSE(app_->settings_window);
  EXPECT_FALSE(app_->settings_ui.capture);
  EXPECT_FALSE(app_->settings_ui.notice);
  // The focus is left on the ring whose capture was ended, here Tools.
  EXPECT_EQ(app_->settings_ui.focus_id, "change-Tools");
}

// Quitting has two phases. The first message marks the application as shutting down and returns
// one piece of work; the exit is asked for only when that work's ShutdownFinished is handled.
TEST_F(AppTest, QuittingHandlesOnlyShutdownMessages) {
  AppTask quit = handle(msg::WindowEventMsg{main(), WE{WE::Type::CloseRequested}});
  EXPECT_TRUE(app_->shutting_down);
  EXPECT_EQ(quit.count<A::Perform>(), 1u);

  EXPECT_TRUE(handle(msg::KeyPressed{main(), ch(","), ui::kCtrl}).empty());
  EXPECT_TRUE(handle(msg::Panel{panel::msg::Run{}}).empty());
  EXPECT_TRUE(handle(msg::WindowEventMsg{main(), WE{WE::Type::FileDropped, "/tmp/a.png"}}).empty());
  // An empty task does not prove that nothing changed, so the state that the ignored shortcut and
  // drop would have touched is checked as well.
  EXPECT_FALSE(app_->settings_window);
  EXPECT_FALSE(app_->panel.inspecting);
  JobEvent running{7, "running", std::nullopt, {}};
  running.pool_state = core::JobRunning{};
  // Job events still get through while quitting. Job 7 belongs to no batch registered here, and
  // the list makes a group for it.
  handle(msg::JobEventMsg{running});
  ASSERT_EQ(app_->job_list.groups.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<core::JobRunning>(app_->job_list.groups[0].jobs[0].state));

  // The shutdown task itself: cancel, shut down, stop.
  const A::Perform* perform = quit.find<A::Perform>();
  const Message done = perform->work();
  EXPECT_EQ(pool_->cancel_all_calls(), 1);
  EXPECT_TRUE(pool_->is_shut_down());
  EXPECT_TRUE(stop_->load());
  // Without a text the message means success and leads to the exit. With one it reports a failure,
  // and the application goes on running, as FailedShutdownKeepsRunning shows.
  EXPECT_EQ(done, Message(msg::ShutdownFinished{}));
  EXPECT_NE(handle(done).find<A::Exit>(), nullptr);
}

TEST_F(AppTest, ARepeatedNoteIsKeptOnce) {
  const std::string failed = "reveal /tmp/a.jpg: file manager exited with 3";
  // The text is what is compared: three equal notices leave one note, and the different one is
  // added behind it.
  for (int i = 0; i < 3; ++i) handle(msg::Notice{failed});
  handle(msg::Notice{std::string("another failure")});
  EXPECT_EQ(app_->panel.notes, (std::vector<std::string>{failed, "another failure"}));

  // Each note can be dismissed.
  const Element panel = app_view(*app_, main());
  // The id ends in the note's position, so 0 is the first one kept, and pressing it must leave the
  // second.
  const Element* dismiss = panel.find("panel-note-dismiss-0");
  ASSERT_NE(dismiss, nullptr);
  ASSERT_TRUE(dismiss->on_press);
  // on_press holds the message itself, so handling it has the effect of a press.
  handle(*dismiss->on_press);
  EXPECT_EQ(app_->panel.notes, std::vector<std::string>{"another failure"});
}

// An error from the shutdown takes the quit back. If the flag stayed set, OpenSettings below would
// be ignored like other messages during a shutdown.
TEST_F(AppTest, FailedShutdownKeepsRunning) {
  handle(msg::QuitRequested{});
  handle(msg::ShutdownFinished{"workers did not stop"});
  EXPECT_FALSE(app_->shutting_down);
  EXPECT_EQ(app_->panel.notes, std::vector<std::string>{"workers did not stop"});
  handle(msg::OpenSettings{});
  EXPECT_TRUE(app_->settings_window);
}

TEST_F(AppTest, SaveFailureIsShownOncePerRun) {
  // No settings path: no writer, so the first changed snapshot fails.
  app_->prefs.sound_effects = false;
  // ShowPanel has nothing to do with settings. Any handled message will do here, because the
  // snapshot is compared afterwards and sound_effects makes it differ.
  handle(msg::ShowPanel{});
  EXPECT_EQ(app_->hud.notice->status, std::string(kSaveFailedText));
  EXPECT_EQ(app_->hud.notice->title, "Couldn’t save settings") << "settings, not a wheel action";
  // Taken away by hand, so that a second report would show up as a new notice.
  app_->hud.notice.reset();
  handle(msg::SettingsSaveFailed{});
  app_->prefs.sound_effects = true;
  handle(msg::ShowPanel{});
  EXPECT_FALSE(app_->hud.notice);
}

TEST_F(AppTest, WriterFailureMessageShowsTheCardOnce) {
  // The card is shown only while this flag is false. The first failure uses that up, so the second
  // one, with the card already gone, brings nothing back.
  app_->settings_store.failure_reported = false;
  handle(msg::SettingsSaveFailed{});
  EXPECT_EQ(app_->hud.notice->status, std::string(kSaveFailedText));
  EXPECT_EQ(app_->hud.notice->title, "Couldn’t save settings");
  app_->hud.notice.reset();
  handle(msg::SettingsSaveFailed{});
  EXPECT_FALSE(app_->hud.notice);
}

// "Couldn't save settings" holds while the saves fail: the writer's word
// that one succeeded again takes it away, and a later failure shows it
// again; another notice stays.
TEST_F(AppTest, TheSaveFailureGoesOnceASaveSucceeds) {
  app_->settings_store.failure_reported = false;
  handle(msg::SettingsSaveFailed{});
  ASSERT_TRUE(app_->hud.notice);
  EXPECT_EQ(app_->hud.notice->title, "Couldn’t save settings");
  // This takes the card away and also lets the next failure be reported. Without the second part
  // the failure below would stay silent, as in the test before.
  handle(msg::SettingsSaved{});
  EXPECT_FALSE(app_->hud.notice);
  handle(msg::SettingsSaveFailed{});
  ASSERT_TRUE(app_->hud.notice) << "failing again shows it again";
  EXPECT_EQ(app_->hud.notice->title, "Couldn’t save settings");

  handle(msg::SettingsSaved{});
  handle(msg::WheelSubmitResult{std::unexpected(std::string("Drop failed"))});
  ASSERT_TRUE(app_->hud.notice);
  // The notice is now the wheel's, so the message has to tell what a notice is about before it
  // removes it; otherwise this failure would vanish with the next good save.
  handle(msg::SettingsSaved{});
  EXPECT_EQ(app_->hud.notice->status, "Drop failed") << "a notice of something else stays";
}

// One editor per file and operation: the same request again raises the
// editor already open rather than opening a second over it, while another
// file or another operation opens its own. Each editor opened takes the
// keyboard.
TEST_F(AppTest, ASecondRequestRaisesTheEditorAlreadyOpen) {
  const Path photo = "/p/photo.png", other = "/p/other.png";
  // Gives the id only when the task opens a window and focuses that same one. Raising an editor
  // focuses without opening and yields nullopt, so a true result means a new editor.
  const auto opened = [&](const AppTask& task) -> std::optional<WindowId> {
    const auto* open = task.find<A::OpenWindow>();
    const auto* focus = task.find<A::FocusWindow>();
    if (open == nullptr || focus == nullptr || focus->id != open->id) return std::nullopt;
    return open->id;
  };
  const auto crop = opened(app_open_tool_editor(*app_, "tool.image.crop", {photo}));
  ASSERT_TRUE(crop) << "an editor opens and takes the keyboard";
  const auto metadata = opened(app_open_tool_editor(*app_, "tool.image.edit_metadata", {photo}));
  ASSERT_TRUE(metadata);
  struct Again {
    const char* operation;
    WindowId raised;
  };
  // Two editors are open on the same photo, so a match by file alone could raise the wrong one.
  // Each operation must lead back to its own window.
  for (const Again& again : {Again{"tool.image.crop", *crop}, Again{"tool.image.edit_metadata", *metadata}}) {
    SCOPED_TRACE(again.operation);
    const AppTask task = app_open_tool_editor(*app_, again.operation, {photo});
    EXPECT_EQ(task.find<A::OpenWindow>(), nullptr);
    ASSERT_NE(task.find<A::FocusWindow>(), nullptr);
    EXPECT_EQ(task.find<A::FocusWindow>()->id, again.raised);
  }
  EXPECT_EQ(app_->editors.size(), 2u);
  EXPECT_TRUE(opened(app_open_tool_editor(*app_, "tool.image.crop", {other}))) << "another file";
  EXPECT_TRUE(opened(app_open_tool_editor(*app_, "tool.image.redact", {photo}))) << "another operation";
  // The inputs count as a whole list: photo and other together are not the same request as photo
  // alone, although both are open for cropping already.
  EXPECT_TRUE(opened(app_open_tool_editor(*app_, "tool.image.crop", {photo, other}))) << "a batch with it";
  // Two from the start, then one each for the other file, the other operation and the batch: 2 + 3
  // = 5. The two raises added none.
  EXPECT_EQ(app_->editors.size(), 5u);
  // Once closed, the same request opens it anew.
  app_->editors.erase(*crop);
  EXPECT_TRUE(opened(app_open_tool_editor(*app_, "tool.image.crop", {photo})));
}

TEST_F(AppTest, HudWindowFollowsTheJobs) {
  // No job exists here: a notice alone is enough to open the window.
  AppTask shown = handle(msg::WheelSubmitResult{std::unexpected(std::string("Drop failed"))});
  const A::OpenWindow* open = shown.find<A::OpenWindow>();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->settings.width, kHudWidth);
  EXPECT_EQ(app_->hud_window, open->id);

  // An id that is not in the slot. Such a window is closed as soon as it reports itself open, and
  // the one in the slot is kept.
  const WindowId stale = WindowId::unique();
  AppTask closed_stale = handle(msg::HudWindowOpened{stale});
  ASSERT_NE(closed_stale.find<A::CloseWindow>(), nullptr);
  EXPECT_EQ(closed_stale.find<A::CloseWindow>()->id, stale);

  // With no jobs and no notice there is nothing left to show. Resetting the notice does not close
  // the window by itself; the next handled message does, and clears the placement along with the
  // id.
  app_->hud.notice.reset();
  AppTask gone = handle(msg::ShowPanel{});
  ASSERT_NE(gone.find<A::CloseWindow>(), nullptr);
  EXPECT_FALSE(app_->hud_window);
  EXPECT_FALSE(app_->hud_placement);
}

TEST_F(AppTest, DetailsShowOnlyTheRowsBatch) {
  // Batch 7 has the jobs 70 and 71, batch 8 has 80: three rows in all, two of them in the first
  // batch.
  jobs::jobs_register_batch(app_->job_list, jobs::SubmittedBatch{7, {70, 71}}, "Convert HEIC to JPEG", {{1}, {2}});
  jobs::jobs_register_batch(app_->job_list, jobs::SubmittedBatch{8, {80}}, "Compress", {{3}});
  // The message names job 71 only. Its batch, 7, is looked up, and the page keeps both rows of
  // that batch, not just the one pressed.
  handle(msg::HudActionMsg{hud::HudMessage::details(jobs::RowJobKey{1, 71})});
  EXPECT_TRUE(app_->results_shown);
  EXPECT_EQ(app_->results_batch, 7u);
  const Element page = app_results_view(*app_, app_palette(1, 0));
  EXPECT_EQ(page.find("results-title")->props.text, "Convert HEIC to JPEG");
  EXPECT_EQ(page.find("hud-result-list")->children.size(), 2u);
  // "Show all" shows every batch again.
  handle(msg::HudActionMsg{hud::HudMessage::show_all()});
  EXPECT_FALSE(app_->results_batch);
  EXPECT_EQ(app_results_view(*app_, app_palette(1, 0)).find("hud-result-list")->children.size(), 3u);
}

TEST_F(AppTest, AnchorsLeaveWithTheirBatches) {
  // The anchor is stored under the batch's id, 9, while the job in it is 42.
  handle(msg::SubmitResultRouted{Anchor{1, 2, 3, 4}, jobs::PlanSubmitted{{9, {42}}, "Compress", {{1}}}, true});
  EXPECT_EQ(app_->job_anchors.count(9), 1u);
  EXPECT_EQ(app_->job_list.groups.size(), 1u);
  // Job 42 fails, which ends batch 9, and ClearResults then removes its group. The anchor has to
  // go in the same step, or job_anchors would keep entries for batches that no longer exist.
  JobEvent failed{42, "failed", std::nullopt, {}};
  failed.batch = 9;
  failed.pool_state = core::JobFailed{};
  handle(msg::JobEventMsg{failed});
  handle(msg::ClearResults{});
  EXPECT_TRUE(app_->job_list.groups.empty());
  EXPECT_EQ(app_->job_anchors.count(9), 0u);
}

TEST_F(AppTest, AnEditorsSaveKeepsTheAnchorItWasOpenedFrom) {
  editor::EditorHost host = app_editor_host(*app_);
  // The editor hands over where it was opened from as an EditorOrigin, and the application keeps
  // the same four numbers as an Anchor.
  host.track_jobs(jobs::PlanSubmitted{{11, {50}}, "Crop", {{1}}}, editor::EditorOrigin{5, 6, 7, 8});
  host.track_jobs(jobs::PlanSubmitted{{12, {51}}, "Crop", {{2}}}, std::nullopt);
  ASSERT_EQ(app_->job_anchors.count(11), 1u);
  EXPECT_EQ(app_->job_anchors[11], (Anchor{5, 6, 7, 8}));
  // A save without an origin still gets an entry, only an empty one. The count is checked first
  // because the subscript below would itself create a missing entry.
  ASSERT_EQ(app_->job_anchors.count(12), 1u);
  EXPECT_FALSE(app_->job_anchors[12]);
  EXPECT_EQ(app_->job_list.groups.size(), 2u);
}

TEST_F(AppTest, ChecksumsWindowsOpenForASelectionAndCloseOnEscape) {
  // An empty selection opens nothing: there is neither an action nor any state for a window.
  EXPECT_TRUE(checksums_open_window(*app_, {}).empty());
  EXPECT_TRUE(app_->checksum_windows.empty());
  const AppTask opened = checksums_open_window(*app_, {"/a/1.txt", "/a/2.txt"});
  ASSERT_EQ(app_->checksum_windows.size(), 1u);
  const auto& [id, window] = *app_->checksum_windows.begin();
  // `id` and `window` refer into the map, and Escape erases that entry. What is needed afterwards,
  // the id and the cancel flag, is copied out first.
  const WindowId window_id = id;
  const auto* open = opened.find<A::OpenWindow>();
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->id, window_id);
  EXPECT_EQ(app_window_title(*app_, window_id), "Checksums · 2 files");
  const core::CancelFlag cancel = window.worker.cancel();

  // Messages for another window id change nothing.
  handle(msg::Checksums{WindowId::unique(), checksums::message::Close{}});
  EXPECT_EQ(app_->checksum_windows.size(), 1u);
  handle(msg::Checksums{window_id, checksums::message::PasteChanged{"abc"}});
  EXPECT_EQ(app_->checksum_windows.at(window_id).pasted, "abc");

  const AppTask closed = handle(msg::KeyPressed{window_id, ui::Key::of(ui::Key::Named::Escape), 0});
  EXPECT_TRUE(app_->checksum_windows.empty());
  // Closing the window also tells its worker to stop, or it would go on working for a window that
  // is gone.
  EXPECT_NE(cancel->load(), core::CancelState::Running);
  ASSERT_NE(closed.find<A::CloseWindow>(), nullptr);
  EXPECT_EQ(closed.find<A::CloseWindow>()->id, window_id);

  // A save that answers after the window closed: its job is still tracked.
  handle(msg::Checksums{window_id, checksums::message::SaveSubmitted{jobs::PlanSubmitted{{9, {42}}, "Checksums", {{1}}}}});
  // The job runs in the pool whatever became of the window. Dropping the late answer would leave
  // it without a row, and handling it must not bring the window's state back.
  EXPECT_EQ(app_->job_list.groups.size(), 1u);
  EXPECT_TRUE(app_->checksum_windows.empty());
}

TEST_F(AppTest, CopiedMarkClearsAfterOneAndAHalfSeconds) {
  const WindowId window = WindowId::unique();
  // Ticks carry their own time, so nothing has to wait: 1490 ms after the mark it still stands,
  // and at exactly 1500 ms it is cleared.
  const Instant marked = std::chrono::steady_clock::now();
  app_->checksum_windows[window].entries.resize(1);
  app_->checksum_windows[window].entries[0].copied_at = marked;
  EXPECT_TRUE(app_needs_clock(*app_));
  handle(msg::ClockTick{marked + std::chrono::milliseconds(1490)});
  EXPECT_TRUE(app_->checksum_windows[window].entries[0].copied_at);
  handle(msg::ClockTick{marked + std::chrono::milliseconds(1500)});
  EXPECT_FALSE(app_->checksum_windows[window].entries[0].copied_at);
  // With the last mark gone the clock is no longer needed, so an idle application does not keep
  // ticking.
  EXPECT_FALSE(app_needs_clock(*app_));
}

TEST_F(AppTest, DownloadFailureOpensAboutPageWithNotice) {
  // The settings are not open yet, so the failure opens them. The notice is a fixed sentence
  // telling the user what to do; the reason, "no browser", is not part of it.
  const AppTask task = handle(msg::DownloadPageResult{"no browser"});
  EXPECT_EQ(app_->settings_ui.page, 4);
  EXPECT_EQ(app_->settings_ui.notice,
            "Couldn’t open the browser. Visit quorvanta.app to download the latest version.");
  EXPECT_NE(task.find<A::OpenWindow>(), nullptr);
}

TEST(RuntimeEventFilterTest, CapturedKeysPassOnlyTheShortcuts) {
  const WindowId w = WindowId::unique();
  struct Case {
    ui::Key key;
    std::uint32_t modifiers;
    // Holds for a captured key only; the loop sends each key a second time uncaptured, and then it
    // passes in every row.
    bool passes;
  };
  const std::vector<Case> cases = {
      {ui::Key::of(ui::Key::Named::Escape), 0, true}, {ui::Key::of(ui::Key::Named::Tab), 0, true},
      {ch("a"), 0, false},                            {ch("w"), ui::kCtrl, true},
      {ch(","), ui::kCtrl | ui::kShift, true},        {ch("x"), ui::kCtrl, false},
  };
  for (const Case& c : cases) {
    // A key is held back by returning nullopt, so no message is made of it. Ctrl alone does not
    // let a key through: Ctrl+W passes, Ctrl+X does not.
    EXPECT_EQ(app_filter_runtime_event(ui::KeyPress{w, c.key, c.modifiers, true}).has_value(), c.passes)
        << c.key.text;
    EXPECT_TRUE(app_filter_runtime_event(ui::KeyPress{w, c.key, c.modifiers, false}).has_value());
  }
}

TEST(RuntimeEventFilterTest, DropOnTheWheelWindowIsAWheelDrag) {
  const WindowId wheel = WindowId::unique();
  const WindowId main = WindowId::unique();
  // The filter is given the event and no App, so it knows the wheel's window from this slot. The
  // slot outlives the test and is emptied at the end, so that later tests start without a wheel
  // window.
  set_wheel_window_slot(wheel);
  const WE drop{WE::Type::FileDropped, "/tmp/x.png"};
  const auto on_wheel = app_filter_runtime_event(ui::WindowNotice{wheel, drop});
  ASSERT_TRUE(on_wheel && std::holds_alternative<msg::WheelWindowFileDrag>(*on_wheel));
  // The file's path is not passed on for the wheel, although the drop had one; the same drop on
  // the main window keeps it.
  EXPECT_TRUE(std::get<msg::WheelWindowFileDrag>(*on_wheel).event.path.empty());
  const auto on_main = app_filter_runtime_event(ui::WindowNotice{main, drop});
  ASSERT_TRUE(on_main && std::holds_alternative<msg::WindowEventMsg>(*on_main));
  EXPECT_EQ(std::get<msg::WindowEventMsg>(*on_main).event.path, "/tmp/x.png");
  set_wheel_window_slot(std::nullopt);
}

TEST(JobRuntimeTest, WorkerCountIsCappedAtFour) {
  // Without a known count there is still one worker. Counts up to four are taken as they are, and
  // 16 is cut to 4.
  EXPECT_EQ(worker_count(std::nullopt), 1u);
  for (auto [n, expected] : std::vector<std::pair<unsigned, std::size_t>>{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {16, 4}}) {
    EXPECT_EQ(worker_count(n), expected);
  }
}

TEST(JobRuntimeTest, ForwarderDeliversEventsAndStopsOnTheFlag) {
  auto pool = std::make_shared<StandInJobPool>(1);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::mutex mutex;
  std::vector<JobId> seen;
  // Pushed before the thread exists, so the event has to wait in the pool and still be delivered.
  pool->push_event(JobEvent{3, "running", std::nullopt, {}});
  // The callback runs on the forwarder's thread. It raises the stop flag at the first event, which
  // is what lets join() return.
  auto thread = spawn_job_event_forwarder(pool, stop, [&](JobEvent e) {
    std::lock_guard lock(mutex);
    seen.push_back(e.job);
    stop->store(true);
    return true;
  });
  ASSERT_TRUE(thread);
  thread->join();
  // Read without the lock: after join() no other thread can touch it.
  EXPECT_EQ(seen, std::vector<JobId>{3});
}

}  // namespace
}  // namespace quorvanta::desktop::app

namespace quorvanta::desktop::app::testing {
namespace {

TEST_F(AppTest, ScanWhenRedactOpensTurnedOffInOneWindowIsOffEverywhereAndStored) {
  const auto redaction_window = [&] {
    editor::EditorState state = editor::editor_state_new({std::filesystem::path("/p/a.png")}, {}, std::nullopt);
    state.redact = editor::redact_state_new(false);
    editor::LoadedSource source;
    source.width = source.height = 10;
    state.preview = std::move(source);
    const WindowId window = WindowId::unique();
    app_->editors.emplace(window, std::move(state));
    return window;
  };
  // Two windows are open before the change and a third is made after it, so the choice must reach
  // an open window as well as a later one.
  const WindowId first = redaction_window(), second = redaction_window();
  ASSERT_TRUE(app_->prefs.redact_scan_on_open);
  (void)handle(msg::Editor{editor::msg::Redact{editor::redact::SetScanOnOpen{false}}, first});
  EXPECT_FALSE(app_->prefs.redact_scan_on_open);
  // The message went to the first window only; the second gets the value through the shared
  // preference.
  EXPECT_EQ(app_->editors.at(second).redact->model.scan_on_open, false);
  EXPECT_EQ(snapshot_settings(*app_).redact_scan_on_open, false) << "the settings file gets it";
  // Placed in the map by hand, this window has not met the preference yet. The brush message has
  // nothing to do with scanning, but handling it is enough to pass the preference on.
  const WindowId third = redaction_window();
  (void)handle(msg::Editor{editor::msg::Redact{editor::redact::SetBrush{true}}, third});
  EXPECT_EQ(app_->editors.at(third).redact->model.scan_on_open, false) << "a window opened later";
}

}  // namespace
}  // namespace quorvanta::desktop::app::testing
