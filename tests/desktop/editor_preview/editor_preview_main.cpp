// editor-preview: quorvanta-desktop's interface loop with the editor of one
// operation open on the given files, reached by the road a wheel drop takes
// (the real engines, the settings of $XDG_CONFIG_HOME). Until an operation's
// editor lands, its placeholder window shows. Runs until it is closed or
// killed; used by scripts/screenshot-editor.
//
//   editor-preview tool.image.crop photo.png
//   editor-preview recipe:square-photo a.png b.png
//   editor-preview tool.image.crop a.jpg b.jpg c.jpg
//
// An editor the wheel offers for one file only (crop, redaction) opens on
// several by the road the main window's list takes: one batch window that
// moves to the next file after each save.
// A recipe is dropped on the Recipes wheel: when no key opens that wheel,
// Alt does for this run, and the recipe is starred so that the wheel shows it.
#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "desktop/app/boot.h"
#include "desktop/app/job_runtime.h"
#include "desktop/app/pool_adapter.h"
#include "desktop/app/quit_signals.h"
#include "desktop/background/task_runner.h"
#include "desktop/panel/editor_kind.h"
#include "desktop/persist/settings_load.h"
#include "desktop/ui/runtime.h"
#include "tests/desktop/editor_preview/preview_drop.h"

int main(int argc, char** argv) {
  using namespace quorvanta::desktop;
  if (argc < 3) {
    std::fprintf(stderr, "usage: editor-preview OPERATION FILE...\n");
    return 2;
  }
  const std::string operation = argv[1];
  std::vector<app::Path> files;
  for (int i = 2; i < argc; ++i) {
    std::error_code ec;
    const app::Path file = std::filesystem::absolute(argv[i], ec);
    if (ec || !std::filesystem::exists(file, ec)) {
      std::fprintf(stderr, "editor-preview: no file %s\n", argv[i]);
      return 2;
    }
    files.push_back(file);
  }

  QApplication application(argc, argv);
  app::register_embedded_fonts();
  background::TaskRunner runner;
  ui::Runtime<app::App, app::Message> runtime(app::app_program(), runner);

  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  app::EngineStartupOptions options =
      app::engine_startup_options(ec ? std::nullopt : std::optional(executable), ::getenv);
  // The real worker pool, so an editor's save writes its copy.
  auto created = quorvanta::core::create_worker_pool(2, 64, 256, app::build_desktop_registry(options));
  if (!created) {
    std::fprintf(stderr, "editor-preview: %s\n", quorvanta::core::error_text(created.error()).c_str());
    return 1;
  }
  auto adapter = app::CorePoolAdapter::wrap(std::move(*created));
  if (!adapter) {
    std::fprintf(stderr, "editor-preview: %s\n", adapter.error().c_str());
    return 1;
  }
  std::shared_ptr<quorvanta::core::WorkerPool> core_pool(*adapter, &(*adapter)->pool());
  std::shared_ptr<app::JobPool> pool = std::move(*adapter);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto state = app::app_new(pool, stop, runtime.sender(), std::nullopt, persist::settings_path());
  options.background_removal_cpu_only = state->prefs.background_removal_cpu_only;
  if (operation.starts_with("recipe:")) {
    persist::SettingsRecord& prefs = state->prefs;
    const auto recipes = quorvanta::core::WheelRing::Recipes;
    if (prefs.keys.shift != recipes && prefs.keys.command != recipes && prefs.keys.control != recipes) {
      prefs.keys.control = recipes;
    }
    const std::string id = operation.substr(7);
    if (std::find(prefs.recipe_stars.begin(), prefs.recipe_stars.end(), id) == prefs.recipe_stars.end()) {
      prefs.recipe_stars.insert(prefs.recipe_stars.begin(), id);
    }
  }
  auto engines = std::make_shared<const quorvanta::core::EngineRegistry>(app::build_desktop_registry(options));
  state->engines = engines;
  state->wheel.engines = engines;
  state->job_runtime->pool = core_pool;
  const ui::Sender<app::Message> events_to = runtime.sender();
  auto forwarder = app::spawn_job_event_forwarder(
      pool, stop, [events_to](app::JobEvent e) { return events_to.send(app::msg::JobEventMsg{std::move(e)}); });
  if (!forwarder) {
    std::fprintf(stderr, "editor-preview: %s\n", forwarder.error().c_str());
    pool->shutdown();
    return 1;
  }
  // Every road out stops the pool and joins the event forwarder: a thread
  // still joinable when it is destroyed ends the program with an abort.
  const auto finish = [&](int status) {
    pool->cancel_all();
    pool->shutdown();
    stop->store(true);
    if (forwarder->joinable()) forwarder->join();
    return status;
  };

  auto opened = app::testing::replay_wheel_drop(*state, operation, files);
  const std::uint8_t route = panel::tool_editor_kind_of(operation);
  if (!opened && files.size() > 1 && route >= 2 && route <= 6) {
    opened = app::open_operation_route(*state, route, operation, files);
  }
  if (!opened) {
    std::fprintf(stderr, "editor-preview: %s\n", opened.error().c_str());
    return finish(1);
  }
  if (state->editors.empty()) {
    std::fprintf(stderr, "editor-preview: a drop on %s opens no editor\n", operation.c_str());
    return finish(1);
  }
  // A termination signal quits as in the program: one ordered shutdown.
  const ui::Sender<app::Message> sender = runtime.sender();
  const auto quit_signals = app::QuitSignals::install([sender] { sender.send(app::msg::QuitRequested{}); });
  return finish(runtime.run(std::move(state), std::move(*opened)));
}
