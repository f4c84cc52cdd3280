// hud-preview: quorvanta-desktop's interface loop with a staged HUD scene
// (one saved and one running conversion), for looking at the HUD window.
// Runs until it is closed or killed; used by scripts/screenshot-hud.
#include <QApplication>
#include <QScreen>

#include <cstdlib>
#include <filesystem>

#include "desktop/app/boot.h"
#include "desktop/background/task_runner.h"
#include "desktop/ui/runtime.h"
#include "tests/desktop/hud/hud_scene.h"

int main(int argc, char** argv) {
  using namespace quorvanta::desktop;
  QApplication application(argc, argv);
  app::register_embedded_fonts();
  background::TaskRunner runner;
  ui::Runtime<app::App, app::Message> runtime(app::app_program(), runner);

  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quorvanta-hud-preview";
  std::filesystem::create_directories(folder);
  app::BootContext context;
  context.pool = std::make_shared<app::StandInJobPool>(1);
  context.stop = std::make_shared<std::atomic<bool>>(false);
  context.sender = runtime.sender();
  context.monitor_width = [] { return QGuiApplication::primaryScreen()->geometry().width(); };
  auto [state, boot] = app::app_boot(context);
  app::App& app = *state;
  runtime.start(std::move(state), std::move(boot));
  app::testing::stage_hud_scene(app, folder, [&](app::Message m) { runtime.dispatch(std::move(m)); });
  const int status = QApplication::exec();
  std::filesystem::remove_all(folder);
  return status;
}
