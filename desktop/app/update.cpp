/*
 * Turns application messages into changes of App and tasks for the toolkit. app_handle_message is
 * the full path: app_update_message brings app.now up to date, app_update dispatches on the
 * message's type, and app_settle then saves settings, trims the job list and brings the HUD in
 * line. Messages of the checksums, duplicates and settings windows go to their own modules, whose
 * tasks are converted so that the answers come back as application messages. Slow work goes
 * through `background`, and its result returns as a message too.
 */
#include "desktop/app/update.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "core/texts/labels.h"
#include "desktop/app/editor_link.h"
#include "desktop/app/job_tracking.h"
#include "desktop/app/shelf_glue.h"
#include "desktop/app/panel_glue.h"
#include "desktop/app/subscriptions.h"
#include "desktop/app/wheel_gesture.h"
#include "desktop/checksums/checksums_update.h"
#include "desktop/hud/results_page.h"
#include "desktop/jobs/small_tasks.h"
#include "desktop/background/background_task.h"
#include "desktop/services/shared_clipboard.h"
#include "desktop/duplicates/duplicates_update.h"
#include "desktop/settings/settings_keys.h"
#include "desktop/ui/task_convert.h"

namespace quorvanta::desktop::app {
namespace {

using background::run_background_task;
using background::TaskResult;
using ui::Key;
using Named = ui::Key::Named;
using WE = ui::WindowEvent::Type;

// `work` runs away from the interface thread, so the lambdas passed here capture copies and never
// App; `map` turns the result or its error into the message that reports back.
template <class T, class F>
AppTask background(std::string label, std::function<TaskResult<T>()> work, F map) {
  return run_background_task<T, Message>(std::move(label), std::move(work),
                                         std::function<Message(TaskResult<T>)>(map));
}

// Compares without regard to case, so Ctrl+w and Ctrl+Shift+W both match 'w'. The casts matter
// because std::tolower is undefined for negative char values, which bytes of UTF-8 text can be.
bool is_char(const Key& key, char c) {
  return key.named == Named::None && key.text.size() == 1 &&
         std::tolower(static_cast<unsigned char>(key.text[0])) == std::tolower(static_cast<unsigned char>(c));
}
bool ctrl(std::uint32_t m) { return (m & ui::kCtrl) != 0; }

// An empty slot matches no window.
bool is_window(const std::optional<WindowId>& slot, WindowId id) { return slot && *slot == id; }

// ---- routing into the checksums, duplicates and editor windows, and their services ----

checksums::ChecksumsServices checksums_services(App& app) {
  // Built anew for each message, so a changed preference or engine set reaches a checksums window
  // that is already open.
  checksums::ChecksumsServices s;
  s.inputs = app.wheel.inputs;
  s.runtime = app.job_runtime;
  s.engines = wheel_engines(app);
  s.collision_style = app.prefs.collision_style == persist::CollisionStyle::ParenNumber ? core::CollisionStyle::ParenNumber
                                                                                       : core::CollisionStyle::SpaceNumber;
  s.clipboard = services::shared_desktop_clipboard;
  s.now = app.now;
  return s;
}

// The window id travels inside the conversion, so an answer finds its own window when several are
// open.
AppTask checksums_task(WindowId window, checksums::Task task) {
  return ui::convert_task<Message>(std::move(task),
                                [window](checksums::Message m) { return Message(msg::Checksums{window, std::move(m)}); });
}

AppTask checksums_update(App& app, WindowId window, ChecksumsMessage m) {
  // Tasks can outlive their window, so a message for an unknown id is expected here and is
  // dropped, apart from the save below.
  const auto it = app.checksum_windows.find(window);
  if (it == app.checksum_windows.end()) {
    // A save that answers after its window closed still runs: the progress window follows it.
    const auto* saved = std::get_if<checksums::message::SaveSubmitted>(&m);
    if (saved && saved->result) app_track_jobs(app, *saved->result);
    return AppTask::none();
  }
  checksums::ChecksumsOutcome out = checksums::checksums_update(it->second, window, std::move(m), checksums_services(app));
  if (out.track) app_track_jobs(app, *out.track);
  // `it` must not be used after this erase. The outcome holds its own task, which is still
  // returned for a window whose state is gone.
  if (out.drop) app.checksum_windows.erase(window);
  return checksums_task(window, std::move(out.task));
}

AppTask duplicates_update(App& app, WindowId window, DuplicatesMessage m) {
  return duplicates_window_update(app, window, std::move(m));
}

AppTask editor_update(App& app, WindowId window, EditorMessage m) {
  return app_editor_update(app, window, std::move(m));
}

// One note per distinct text: a failure that repeats after every job (a file
// manager that cannot open folders) does not pile up.
void panel_push_note(App& app, std::string text) { panel::panel_push_note(app.panel, std::move(text)); }

// ---- the settings window ----

settings::SettingsEnv settings_env(App& app) {
  settings::SettingsEnv env{app.prefs, app.show_progress, false, nullptr, {}, {}};
  env.show_progress = app.show_progress;
  env.wheels_available = app.gestures_available;
  env.engines = &app.engines;
  // Holds the pool itself rather than App, and does nothing when there is none. app.job_runtime
  // must be set by now, because it is dereferenced here.
  env.hand_to_pool = [pool = app.job_runtime->pool](const core::EngineRegistry& engines) {
    if (pool) core::job_pool_replace_registry(*pool, engines);
  };
  env.dialogs = app.dialogs;
  return env;
}

// The window's task in application messages, then what only the shell does.
AppTask settings_route(App& app, settings::SettingsStep step) {
  // Only the task is moved out of `step`; its effects are still read below.
  AppTask task = ui::convert_task<Message>(std::move(step.task),
                                          [](settings::Message m) { return Message(msg::Settings{std::move(m)}); });
  const settings::SettingsEffects& e = step.effects;
  // A wheel opened over the old engine set offers what may no longer run.
  if (e.reset_wheel_drag || e.engines_changed) {
    // Ends the gesture in progress: it is marked cancelled, no wheel stays pending, and a session
    // that is still running is closed.
    app.wheel.cancelled = true;
    app.wheel.pending = wheel::WheelKind::None;
    if (app.wheel.session.wheel != wheel::WheelKind::None && !app.wheel.session.finished) {
      wheel::wheel_end_session(app.wheel.session);
    }
  }
  // Emptied so that no session kept from before the new order is used again.
  if (e.learned_order_changed && app.wheel.session.drop_sessions) app.wheel.session.drop_sessions->clear();
  if (e.engines_changed) app.wheel.engines = app.engines;
  if (e.learned_order_changed || e.engines_changed) app_panel_refresh_offers(app);
  // These effects are tested for presence, not for their value: a show_progress that holds false
  // still sends ShowProgressChanged with false, while an absent one changes nothing.
  if (e.reveal_after_convert) app.job_list.reveal_outputs = *e.reveal_after_convert;
  if (e.show_progress) task.append(app_update(app, msg::ShowProgressChanged{*e.show_progress}));
  if (e.reapply_gestures) task.append(app_apply_setting(app));
  if (e.check_for_updates) task.append(app_update(app, msg::OpenDownloadPage{}));
  // Only queued here, on channel 0; play_queued_sounds picks it up when the message is settled.
  if (e.play_sound && app.settings_ui.feedback_queue) app.settings_ui.feedback_queue->emplace_back(0, *e.play_sound);
  return task;
}

AppTask settings_update(App& app, SettingsMessage m) {
  settings::SettingsEnv env = settings_env(app);
  return settings_route(app, settings::settings_update(app.settings_ui, env, std::move(m)));
}

AppTask settings_on_event(App& app, const Key& key, std::uint32_t modifiers) {
  settings::SettingsEnv env = settings_env(app);
  return settings_route(app, settings::settings_on_event(app.settings_ui, env, key, modifiers));
}

AppTask settings_end_capture(App& app) {
  // Without a running capture there is nothing to undo. Otherwise the focus goes back to the
  // control named by focus_id.
  if (!settings::settings_end_capture(app.settings_ui)) return AppTask::none();
  return settings_route(app, {settings::settings_focus_task(app.settings_ui.focus_id), {}});
}

// ---- application handlers ----

AppTask on_window_event(App& app, WindowId window, const ui::WindowEvent& event) {
  // Sizes are kept for every window, whichever branch below handles the event, and forgotten when
  // the window closes.
  if (event.type == WE::Resized) app.window_sizes[window] = ui::WindowSize{event.x, event.y};
  if (event.type == WE::Closed) app.window_sizes.erase(window);
  const bool file_drag = event.type == WE::FileHovered || event.type == WE::FileDropped ||
                         event.type == WE::FilesHoveredLeft;
  if (event.type == WE::CloseRequested) {
    if (app.duplicates_windows.contains(window)) {
      return duplicates_update(app, window, duplicates::msg::CloseWindow{});
    }
    if (app.checksum_windows.contains(window)) {
      return checksums_update(app, window, checksums::message::Close{});
    }
  }
  // The shelf gets all its events, including the request to close.
  if (is_window(app.shelf_window, window)) return app_shelf_window_event(app, event);
  if (is_window(app.settings_window, window)) {
    if (event.type == WE::CloseRequested) return close_settings_window(app, window);
    // A capture ends when the window gains or loses focus, so it does not go on taking keys after
    // the user has been elsewhere.
    if (event.type == WE::Focused || event.type == WE::Unfocused) return settings_end_capture(app);
    return AppTask::none();
  }
  if (event.type == WE::CloseRequested && app.editors.contains(window)) {
    return editor_update(app, window, editor::msg::Close{});
  }
  // The main window has no slot of its own: it is whatever is not listed here or handled above. A
  // new kind of window must be added to this list, or its close button quits the program. Keys
  // follow the same idea in on_key.
  const bool known_other = app.editors.contains(window) || app.duplicates_windows.contains(window) ||
                           app.checksum_windows.contains(window) || is_window(app.hud_window, window) ||
                           is_window(app.wheel_window, window);
  if (!known_other) {
    if (file_drag) return app_panel_update(app, panel::msg::WindowEvent{event});
    if (event.type == WE::CloseRequested) return app_handle_message(app, msg::QuitRequested{});
  }
  return AppTask::none();
}

// The first window kind that matches takes the key, and the order decides what a shortcut means.
// Ctrl+comma, for example, opens the settings from the main window or an editor, but not from the
// duplicates, checksums or shelf windows, which return earlier.
AppTask on_key(App& app, WindowId window, const Key& key, std::uint32_t modifiers) {
  const bool close_key = ctrl(modifiers) && is_char(key, 'w');
  if (const auto dup = app.duplicates_windows.find(window); dup != app.duplicates_windows.end()) {
    DuplicatesMessage m;
    if (key.named == Named::Tab) return AppTask::none();  // focus order of the window
    // Escape first steps back from a confirmation or a comparison; with
    // neither open it closes the window.
    const bool nothing_to_leave = !dup->second.confirm_trash && !dup->second.compare;
    if (key.named == Named::ArrowDown || key.named == Named::ArrowUp) {
      m = duplicates::msg::StepGroup{key.named == Named::ArrowDown ? 1 : -1};
    } else if (key.named == Named::Escape && !nothing_to_leave) {
      m = duplicates::msg::Escape{};
    } else if (key.named == Named::Enter && dup->second.confirm_trash) {
      // Enter confirms as Space on the focused "Move to Trash" does.
      m = duplicates::msg::ConfirmMoveToTrash{};
    } else if (key.named == Named::Escape || close_key) {
      m = duplicates::msg::CloseWindow{};
    } else {
      return AppTask::none();
    }
    return duplicates_update(app, window, std::move(m));
  }
  if (app.checksum_windows.contains(window)) {
    // Tab moves the toolkit's focus along the window's controls.
    if (key.named == Named::Escape || (ctrl(modifiers) && is_char(key, 'w'))) {
      return checksums_update(app, window, checksums::message::Close{});
    }
    return AppTask::none();
  }
  if (is_window(app.shelf_window, window)) {
    // Ctrl+W closes the shelf as its Escape does.
    if (close_key) return app_shelf_message(app, shelf::message::Action{shelf::ShelfAction::Close, 0});
    return app_shelf_key(app, key, modifiers);
  }
  const bool settings = is_window(app.settings_window, window);
  // Comes before the shortcuts below, so that while a key combination is being captured Ctrl+W or
  // Escape goes to the capture instead of closing the window.
  if (settings && app.settings_ui.capture) return settings_on_event(app, key, modifiers);
  if (ctrl(modifiers) && is_char(key, ',') && !settings) return settings_window_open(app);
  if (settings && (close_key || key.named == Named::Escape)) return close_settings_window(app, window);
  if (settings) return settings_on_event(app, key, modifiers);
  if (app.editors.contains(window)) {
    // Ctrl+W closes an editor as the window's close button does; Escape is
    // the editor's own (it may first close a dialog inside the window).
    if (close_key) return editor_update(app, window, editor::msg::Close{});
    return editor_update(app, window, editor::msg::KeyPressed{key, modifiers});
  }
  // The HUD and wheel windows take no keys; what remains is the main window.
  const bool other = is_window(app.hud_window, window) || is_window(app.wheel_window, window);
  if (!other) return app_update(app, msg::PanelKeyPressed{window, key, modifiers});
  return AppTask::none();
}

// Starts the shutdown and returns at once. The waiting is done in the background, and
// ShutdownFinished then ends the program or reports the error.
AppTask on_quit(App& app) {
  // From here app_update drops most messages, among them a second QuitRequested, so the shutdown
  // is not started twice.
  app.shutting_down = true;
  app.checksum_windows.clear();
  app.duplicates_windows.clear();
  app.editors.clear();
  // std::thread can only be moved, while std::function needs a copyable callable; the shared
  // pointer lets the lambda own the writer thread all the same.
  auto writer = std::make_shared<std::optional<std::thread>>(
      persist::close_settings_writer(app.settings_store));
  auto pool = app.pool;
  auto stop = app.forwarder_stop;
  return background<std::monostate>(
      "shutdown job runtime",
      [pool, stop, writer]() -> TaskResult<std::monostate> {
        // With a running pool the writer thread is handed to the ordered shutdown. Without one it
        // is joined here, because destroying a joinable std::thread terminates the program.
        if (pool && stop) shutdown_job_runtime(*pool, *stop, std::move(*writer));
        else if (*writer && (*writer)->joinable()) (*writer)->join();
        return std::monostate{};
      },
      [](TaskResult<std::monostate> r) -> Message {
        return msg::ShutdownFinished{r ? std::nullopt : std::optional<std::string>(r.error())};
      });
}

}  // namespace

void wheel_action_error_text(jobs::HudState& hud, std::string text) {
  jobs::hud_show_notice(hud, std::move(text));
}

ui::WindowSettings main_window_settings() {
  ui::WindowSettings s;
  s.width = 1060;
  s.height = 820;
  s.min_size = std::pair{900, 640};
  // The panel keeps its own focus order; its update gets Tab.
  s.program_handles_tab = true;
  return s;
}

ui::WindowSettings settings_window_settings() {
  ui::WindowSettings s;
  s.width = 760;
  s.height = 560;
  s.min_size = std::pair{640, 480};
  // The settings window keeps its own focus order; its update gets Tab.
  s.program_handles_tab = true;
  return s;
}

AppTask checksums_open_window(App& app, std::vector<Path> selection) {
  const WindowId id = WindowId::unique();
  auto opened = checksums::checksums_open_window(id, std::move(selection));
  // No state comes back when the window is not to be opened, and then none is stored.
  if (!opened) return AppTask::none();
  // Stored before the task is returned, so the task's first answer already finds its window.
  app.checksum_windows.insert_or_assign(id, std::move(opened->state));
  return checksums_task(id, std::move(opened->task));
}

namespace {

// The callback keeps its own copy of the sender and does not refer to App, so it stays usable for
// as long as the duplicates code holds it.
duplicates::Services duplicates_services(const App& app) {
  const ui::Sender<Message> sender = app.sender;
  return duplicates::Services{
      [sender](WindowId window, DuplicatesMessage m) { return sender.send(msg::Duplicates{window, std::move(m)}); },
      app.dialogs};
}

}  // namespace

AppTask duplicates_window_open(App& app, std::vector<Path> selection) {
  auto opened = duplicates::duplicates_open_window(app.duplicates_windows, std::move(selection), duplicates_services(app));
  // Without an id no window was opened, and there is nothing to address messages to.
  if (!opened.id) return AppTask::none();
  return ui::convert_task<Message>(std::move(opened.task), [window = *opened.id](DuplicatesMessage m) -> Message {
    return msg::Duplicates{window, std::move(m)};
  });
}

// The module receives the whole map and looks the window up itself, unlike the checksums path,
// which finds the state first.
AppTask duplicates_window_update(App& app, WindowId window, DuplicatesMessage m) {
  return ui::convert_task<Message>(
      duplicates::duplicates_update(app.duplicates_windows, window, std::move(m), duplicates_services(app)),
      [window](DuplicatesMessage out) -> Message { return msg::Duplicates{window, std::move(out)}; });
}

AppTask settings_window_open(App& app) {
  // Launch at login may have changed outside: read it again on every opening.
  AppTask task = settings_route(app, {settings::settings_login_task(app.settings_ui, 2), {}});
  task.append(settings_route(app, {settings::settings_sound_check_task(app.settings_ui), {}}));
  // append returns a reference to `task`; std::move keeps the return from copying it.
  if (app.settings_window) return std::move(task.append(AppTask::focus_window(*app.settings_window)));
  const WindowId id = WindowId::unique();
  // Set before the window exists, so a second request in the meantime focuses this id instead of
  // opening another window.
  app.settings_window = id;
  app.settings_ui.focus_id = "sidebar";
  task.append(AppTask::open_window(id, settings_window_settings(), nullptr));
  return task;
}

AppTask close_settings_window(App& app, WindowId window) {
  // Whether a capture was running does not matter here: the window is going away, so no focus task
  // is needed.
  settings::settings_end_capture(app.settings_ui);
  app.settings_window.reset();
  return AppTask::close_window(window);
}

// With a job the HUD shows the details of that job's row, without one it shows all.
AppTask show_results(App& app, std::optional<JobId> job) {
  return app_hud_message(app, job ? hud::HudMessage::details(jobs::RowJobKey{1, *job}) : hud::HudMessage::show_all());
}

AppTask app_update(App& app, Message message) {
  // During shutdown only three messages pass: failed settings saves, job events and the end of the
  // shutdown itself. Without the last one the program would never reach exit.
  if (app.shutting_down && !std::holds_alternative<msg::SettingsSaveFailed>(message) &&
      !std::holds_alternative<msg::JobEventMsg>(message) &&
      !std::holds_alternative<msg::ShutdownFinished>(message)) {
    return AppTask::none();
  }
  return std::visit(
      [&](auto&& m) -> AppTask {
        using T = std::decay_t<decltype(m)>;
        // The branches are chosen at compile time by the message's exact type. A type with no
        // branch compiles as well and ends in the last else, which does nothing.
        if constexpr (std::is_same_v<T, msg::Checksums>) {
          return checksums_update(app, m.window, std::move(m.message));
        } else if constexpr (std::is_same_v<T, msg::Duplicates>) {
          return duplicates_update(app, m.window, std::move(m.message));
        } else if constexpr (std::is_same_v<T, msg::Shelf>) {
          return app_shelf_message(app, std::move(m.message));
        } else if constexpr (std::is_same_v<T, msg::Editor>) {
          return editor_update(app, m.window, std::move(m.message));
        } else if constexpr (std::is_same_v<T, msg::Settings>) {
          return settings_update(app, std::move(m.message));
        } else if constexpr (std::is_same_v<T, msg::EditorFrame>) {
          AppTask task;
          // The ids are collected first because an editor's update may change app.editors, which
          // would invalidate a loop over the map. Every trim editor gets the tick, also one that
          // is not playing.
          std::vector<WindowId> ids;
          for (const auto& [id, record] : app.editors) {
            if (record.trim) ids.push_back(id);
          }
          for (WindowId id : ids) {
            task.append(editor_update(app, id, editor::msg::Trim{editor::timeline::ClockTick{m.instant}}));
          }
          return task;
        } else if constexpr (std::is_same_v<T, msg::WindowEventMsg>) {
          return on_window_event(app, m.window, m.event);
        } else if constexpr (std::is_same_v<T, msg::KeyPressed>) {
          return on_key(app, m.window, m.key, m.modifiers);
        } else if constexpr (std::is_same_v<T, msg::WheelWindowOpened>) {
          app.wheel_window = m.window;
          // The slot repeats the id for app_filter_runtime_event, which has no access to App.
          // Until it is set, file drags over the wheel are reported as ordinary window events.
          set_wheel_window_slot(m.window);
          return attach_gesture_overlay(app);
        } else if constexpr (std::is_same_v<T, msg::OpenDownloadPage>) {
          // Removes the notice of an earlier failed attempt before trying again.
          app.settings_ui.notice.reset();
          return background<std::monostate>(
              "open download page",
              []() -> TaskResult<std::monostate> {
                if (auto opened = jobs::open_download_page_task(kDownloadPage); !opened) {
                  return std::unexpected(opened.error());
                }
                return std::monostate{};
              },
              [](TaskResult<std::monostate> r) -> Message {
                return msg::DownloadPageResult{r ? std::nullopt : std::optional<std::string>(r.error())};
              });
        } else if constexpr (std::is_same_v<T, msg::DownloadPageResult>) {
          if (!m.error) {
            app.settings_ui.notice.reset();
            return AppTask::none();
          }
          // A failure is shown inside the settings window, so the notice and the page are set
          // first and the window is then opened or brought forward.
          app.settings_ui.notice = fmt::format(
              "Couldn’t open the browser. Visit {} to download the latest version.", kDownloadHost);
          app.settings_ui.page = 4;
          return settings_window_open(app);
        } else if constexpr (std::is_same_v<T, msg::QuitRequested>) {
          return on_quit(app);
        } else if constexpr (std::is_same_v<T, msg::ShutdownFinished>) {
          if (m.error) {
            panel_push_note(app, *m.error);
            // Lets app_update accept messages again, since the program keeps running after a
            // failed shutdown.
            app.shutting_down = false;
            return AppTask::none();
          }
          return AppTask::exit();
        } else if constexpr (std::is_same_v<T, msg::WheelSubmitResult>) {
          // A refused submission becomes a HUD notice here, whereas PanelSubmitResult puts it into
          // the main window's notes.
          if (!m.result) {
            wheel_action_error_text(app.hud, m.result.error());
            return AppTask::none();
          }
          AppTask reveal = app_track_jobs(app, *m.result, true);
          wheel_learn_from_submission(app);
          return reveal;
        } else if constexpr (std::is_same_v<T, msg::PanelSubmitResult>) {
          // Cleared for success and failure alike; while it is set, ClearResults is ignored.
          app.panel_submitting = false;
          if (!m.result) {
            panel_push_note(app, m.result.error());
            return AppTask::none();
          }
          AppTask task = app_track_jobs(app, *m.result);
          // The inputs the submission read again are reported so that the main window can inspect
          // the rows it shows for them.
          task.append(app_panel_inputs_reread(app, m.result->reread));
          return task;
        } else if constexpr (std::is_same_v<T, msg::SubmitResultRouted>) {
          // The batch id has to be read before the lines below move the result away. The anchor
          // lasts only if the batch is in the job list when the message is settled, because
          // app_settle removes anchors without a group.
          if (m.result) app.job_anchors[m.result->batch.batch_id] = m.anchor;
          if (m.from_wheel) return app_update(app, msg::WheelSubmitResult{std::move(m.result)});
          return app_update(app, msg::PanelSubmitResult{std::move(m.result)});
        } else if constexpr (std::is_same_v<T, msg::JobEventMsg>) {
          // The event is passed on twice, first to the editors and then to the job list, and both
          // tasks are returned.
          AppTask task = app_editor_job_event(app, m.event);
          task.append(app_apply_job_event(app, m.event));
          return task;
        } else if constexpr (std::is_same_v<T, msg::CancelJob>) {
          return app_cancel_job(app, m.job);
        } else if constexpr (std::is_same_v<T, msg::JobsMapUpdate>) {
          if (!m.result) {
            panel_push_note(app, m.result.error());
          } else {
            app_apply_jobs_map(app, *m.result);
          }
          return AppTask::none();
        } else if constexpr (std::is_same_v<T, msg::JobRemoved>) {
          if (!m.result) panel_push_note(app, m.result.error());
          return AppTask::none();
        } else if constexpr (std::is_same_v<T, msg::RevealPath>) {
          return app_reveal_paths(app, {std::move(m.path)});
        } else if constexpr (std::is_same_v<T, msg::Notice>) {
          // An empty notice is a valid message that changes nothing; play_queued_sounds uses it to
          // report that it is done.
          if (m.text) {
            // This particular text is also remembered as a flag in the job list, apart from the
            // note, which the user can dismiss.
            if (*m.text == jobs::kNoFileManagerText) app.job_list.file_manager_missing = true;
            panel_push_note(app, *m.text);
          }
          return AppTask::none();
        } else if constexpr (std::is_same_v<T, msg::DismissNote>) {
          // Notes are identified by their text, so this removes every note with that wording.
          std::erase(app.panel.notes, m.text);
          return AppTask::none();
        } else if constexpr (std::is_same_v<T, msg::ClearResults>) {
          // Finished results stay while a submission from the main window is still unanswered.
          if (app.panel_submitting) return AppTask::none();
          return app_clear_finished(app);
        } else if constexpr (std::is_same_v<T, msg::HudRowHover>) {
          jobs::set_hud_row_hovered(app.hud, m.row, m.hovered, app.now);
          return AppTask::none();
        } else if constexpr (std::is_same_v<T, msg::HudActionMsg>) {
          return app_hud_message(app, m.action);
        } else if constexpr (std::is_same_v<T, msg::ScrollResults>) {
          return hud::results_scroll_task<Message>(m.job);
        } else if constexpr (std::is_same_v<T, msg::ShowPanel>) {
          app.results_shown = false;
          return AppTask::none();
        } else if constexpr (std::is_same_v<T, msg::OpenSettings>) {
          return settings_window_open(app);
        } else if constexpr (std::is_same_v<T, msg::SettingsSaveFailed>) {
          // The flag limits a run of failing saves to one notice; SettingsSaved clears it, so a
          // later failure is reported again.
          if (!app.settings_store.failure_reported) {
            app.settings_store.failure_reported = true;
            jobs::hud_show_notice(app.hud, std::string(kSaveFailedText), core::kSettingsNotSavedTitle);
          }
          return AppTask::none();
        } else if constexpr (std::is_same_v<T, msg::SettingsSaved>) {
          // The settings are saved again: the notice no longer holds.
          app.settings_store.failure_reported = false;
          // The title is compared so that a different notice shown in the meantime stays.
          if (app.hud.notice && app.hud.notice->title == core::kSettingsNotSavedTitle) app.hud.notice.reset();
          return AppTask::none();
        } else if constexpr (std::is_same_v<T, msg::ModifiersChanged>) {
          // The shelf only stores the modifiers for later use, while the settings window has to
          // react to them, so it gets a full step with its effects.
          if (is_window(app.shelf_window, m.window)) app.shelf.modifiers = m.modifiers;
          if (is_window(app.settings_window, m.window)) {
            settings::SettingsEnv env = settings_env(app);
            return settings_route(app, settings::settings_on_modifiers_changed(app.settings_ui, env, m.modifiers));
          }
          return AppTask::none();
        } else if constexpr (std::is_same_v<T, msg::ShowProgressChanged>) {
          // Two copies are kept in step: the application's own setting and the one the HUD reads
          // for its job rows.
          app.show_progress = m.flag;
          app.hud.show_job_rows = m.flag;
          return AppTask::none();
        } else if constexpr (std::is_same_v<T, msg::SystemThemeChanged>) {
          app.system_theme = m.scheme;
          return AppTask::none();
        } else if constexpr (std::is_same_v<T, msg::ClockTick>) {
          // The checksums windows take the instant from the message. app.now is set before
          // wheel_clock_tick runs, so code called from there sees the new time.
          for (auto& [id, window] : app.checksum_windows) checksums::checksums_clock_tick(window, m.instant);
          app.hud_elapsed = m.instant - app.started_at;
          app.now = m.instant;
          return wheel_clock_tick(app, m.instant);
        } else if constexpr (std::is_same_v<T, msg::HudWindowOpened>) {
          // A window that is no longer the current HUD window by the time it opens is closed at
          // once, so that no second one stays on screen.
          if (is_window(app.hud_window, m.window)) {
            app.hud_placement.reset();
            return AppTask::none();
          }
          return AppTask::close_window(m.window);
        } else if constexpr (std::is_same_v<T, msg::PanelKeyPressed>) {
          return app_panel_update(app, panel::msg::KeyPressed{m.key, m.modifiers});
        } else if constexpr (std::is_same_v<T, msg::Panel>) {
          return app_panel_update(app, std::move(m.message));
        } else if constexpr (std::is_same_v<T, msg::X11GestureEvent>) {
          return wheel_gesture_event(app, m.event);
        } else if constexpr (std::is_same_v<T, msg::GestureAttachResult>) {
          return wheel_attach_result(app, m.result);
        } else if constexpr (std::is_same_v<T, msg::WheelWindowShow>) {
          return wheel_window_shown(app, m);
        } else if constexpr (std::is_same_v<T, msg::PayloadSizeMeasured>) {
          return wheel_payload_measured(app, m);
        } else if constexpr (std::is_same_v<T, msg::WheelMoveDestination>) {
          return wheel_move_destination(app, m);
        } else {
          // Wheel, gesture, HUD-row and job-query handling arrives with the
          // wheel, gesture and job-tracking changes.
          return AppTask::none();
        }
      },
      std::move(message));
}

AppTask app_update_message(App& app, Message message) {
  // Without the clock running the last tick can be long past: what happens
  // now (a row that starts to fade, a progress sample) is timed from now.
  if (!std::holds_alternative<msg::ClockTick>(message) && !app_needs_clock(app)) {
    // std::max keeps the time from going backwards: with app.now at 10.0 s and a clock reading of
    // 9.9 s it stays at 10.0 s. The test needs the state from before the message, so it stands
    // ahead of app_update.
    app.now = std::max(app.now, std::chrono::steady_clock::now());
  }
  return app_update(app, std::move(message));
}

namespace {

// The feedback cues queued since the last message, played in the
// background; the haptic ones have nothing to play them.
AppTask play_queued_sounds(App& app) {
  // With no player set, cues are left in the queue rather than cleared.
  if (!app.play_sound || !app.settings_ui.feedback_queue || app.settings_ui.feedback_queue->empty()) {
    return AppTask::none();
  }
  std::vector<std::uint8_t> cues;
  for (const auto& [channel, cue] : *app.settings_ui.feedback_queue) {
    // Keeps channel 0 and merges only neighbours: cues 3, 3, 5, 3 are played as 3, 5, 3. Entries
    // of other channels are skipped and do not separate equal cues, since the comparison is with
    // the last cue kept.
    if (channel == 0 && (cues.empty() || cues.back() != cue)) cues.push_back(cue);
  }
  // The whole queue is emptied, including the skipped channels, so nothing is played a second time
  // or piles up.
  app.settings_ui.feedback_queue->clear();
  if (cues.empty()) return AppTask::none();
  return background<std::monostate>(
      "play feedback",
      [play = app.play_sound, cues]() -> TaskResult<std::monostate> {
        // The cues are played one after another within a single background task, which keeps their
        // order.
        for (const std::uint8_t cue : cues) play(cue);
        return std::monostate{};
      },
      [](TaskResult<std::monostate>) -> Message { return msg::Notice{std::nullopt}; });
}

}  // namespace

AppTask app_settle(App& app) {
  // "Scan when Redact opens" is one setting: a redaction window's change
  // goes into the settings, and the stored value into every such window.
  for (auto& [id, editor] : app.editors) {
    if (!editor.redact || !editor.redact->model.scan_on_open_changed) continue;
    // Reset at once, so the change is taken over once and does not overwrite a later change of the
    // stored setting.
    editor.redact->model.scan_on_open_changed = false;
    // An unset value counts as true. If several windows changed in the same pass, the last one
    // visited decides.
    app.prefs.redact_scan_on_open = editor.redact->model.scan_on_open.value_or(true);
  }
  // A second loop, so that windows visited before the changed one also get the final value. It
  // runs every time, which gives a newly opened redaction window the stored setting as well.
  for (auto& [id, editor] : app.editors) {
    if (editor.redact) editor.redact->model.scan_on_open = app.prefs.redact_scan_on_open;
  }

  // Settings save: only a changed snapshot travels.
  // The store's flag is shared with SettingsSaveFailed: one notice while the
  // saves fail.
  if (persist::queue_settings_save(app.settings_store, snapshot_settings(app))) {
    // The notice is shown only when queue_settings_save asks for it through its return value.
    jobs::hud_show_notice(app.hud, std::string(kSaveFailedText), core::kSettingsNotSavedTitle);
  }

  // Finished batches beyond the kept number leave the list, oldest first.
  for (const jobs::BatchId batch : jobs::jobs_trim_finished_batches(app.job_list, kKeptFinishedBatches)) {
    // The HUD's memory of a row goes with its batch; otherwise entries for removed batches would
    // collect.
    app.hud.row_memory.erase(jobs::HudRowKey::batch(batch));
  }

  // Anchors of batches that left the job list.
  std::erase_if(app.job_anchors,
                [&](const auto& entry) { return jobs::jobs_find_group(app.job_list, entry.first) == nullptr; });

  // The HUD rows and window follow the jobs.
  AppTask task = app_keep_hud_in_line(app);
  // Comes last, so cues queued while the message was handled or settled are played now instead of
  // waiting for the next message.
  task.append(play_queued_sounds(app));
  return task;
}

AppTask app_handle_message(App& app, Message message) {
  // Read before the message is moved into the update, after which its content can no longer be
  // relied on.
  const bool hud_first = std::holds_alternative<msg::HudActionMsg>(message);
  AppTask update = app_update_message(app, std::move(message));
  // Settling always follows the update, because it compares and trims the state the update has
  // just left.
  AppTask hud = app_settle(app);
  // For an action in the HUD, the HUD's own tasks go ahead of those the action caused; for other
  // messages the update's tasks come first.
  if (hud_first) return std::move(hud.append(std::move(update)));
  return std::move(update.append(std::move(hud)));
}

}  // namespace quorvanta::desktop::app
