#include "desktop/app/app_state.h"

#include "desktop/persist/settings_load.h"

namespace quorvanta::desktop::app {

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

  persist::SettingsLoad load = persist::load_settings(
      settings_file, [sender] { sender.send(msg::SettingsSaveFailed{}); });
  app->settings_store = std::move(load.store);
  app->prefs = load.record;
  app->show_progress = load.record.show_progress;
  app->hud.show_job_rows = load.record.show_progress;
  app->job_list.reveal_outputs = load.record.reveal_after_convert;
  if (load.notice) jobs::hud_show_notice(app->hud, *load.notice);
  return app;
}

}  // namespace quorvanta::desktop::app
