/*
 * Builds the application's state record and answers small reads from it: app_new stores the shared
 * handles, loads the settings, keeps the store that came with them and applies the loaded record
 * to the new App.
 */
#include "desktop/app/app_state.h"

#include "desktop/app/job_tracking.h"
#include "desktop/persist/settings_load.h"

namespace quorvanta::desktop::app {

std::optional<ui::WindowSize> window_size(const App& app, WindowId window) {
  const auto it = app.window_sizes.find(window);
  if (it == app.window_sizes.end()) return std::nullopt;
  return it->second;
}

// The live show_progress replaces the copy inside prefs, so true in App and false in prefs gives a
// record with true.
persist::SettingsRecord snapshot_settings(const App& app) {
  persist::SettingsRecord record = app.prefs;
  record.show_progress = app.show_progress;
  return record;
}

std::unique_ptr<App> app_new(std::shared_ptr<JobPool> pool,
                             std::shared_ptr<std::atomic<bool>> stop, ui::Sender<Message> sender,
                             std::optional<WindowId> main_window,
                             const std::optional<std::filesystem::path>& settings_file) {
  auto app = std::make_unique<App>();
  app->pool = std::move(pool);
  app->forwarder_stop = std::move(stop);
  app->sender = sender;
  app->main_window = main_window;
  app->started_at = std::chrono::steady_clock::now();
  app->shelf.placement_hooks = shelf::default_placement_hooks();
  app->shelf.clipboard = shelf::default_shelf_clipboard();

  // The callback holds its own copy of the sender and no pointer to App, so a save result reaches
  // the state only as a message.
  persist::SettingsLoad load = persist::load_settings(
      settings_file, [sender](bool saved) {
        sender.send(saved ? Message(msg::SettingsSaved{}) : Message(msg::SettingsSaveFailed{}));
      });
  app->settings_store = std::move(load.store);
  job_settings_apply(*app, load.record);
  if (load.notice) jobs::hud_show_notice(app->hud, *load.notice);
  return app;
}

}  // namespace quorvanta::desktop::app
