// The settings window against its goals: opening it (the window state with
// the format rows and credits of the real engine registry, then the first
// render of its page) within 100 ms, and the update of one Tab well inside a
// 16 ms frame. Offscreen Qt; never run by CTest.
//
//   build/release/bin/desktop_settings_bench
#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "desktop/app/settings_window.h"
#include "desktop/look/palette.h"
#include "desktop/settings/settings_keys.h"
#include "desktop/settings/settings_view.h"
#include "desktop/ui/node.h"
#include "desktop/ui/reconciler.h"
#include "engines/registry/registry_build.h"

namespace settings = quorvanta::desktop::settings;
namespace ui = quorvanta::desktop::ui;

namespace {

const quorvanta::core::EngineRegistry& registry() {
  static const quorvanta::core::EngineRegistry engines =
      quorvanta::engines::registry::build_engine_registry(quorvanta::engines::registry::default_engine_config());
  return engines;
}

void BM_OpenSettingsWindow(benchmark::State& bench) {
  const auto prefs = quorvanta::desktop::persist::default_settings();
  const auto theme = quorvanta::desktop::look::app_palette(1, 0);
  for (auto _ : bench) {
    QWidget host;
    host.resize(760, 560);
    host.show();
    ui::Reconciler reconciler(&host);
    const settings::SettingsWindowState state = quorvanta::desktop::app::app_settings_state(registry(), nullptr);
    const settings::SettingsView view = settings::settings_view({state, prefs, true, true, theme});
    reconciler.render(ui::bind_messages<settings::Message>(view.element, [](settings::Message) {}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
  }
}
BENCHMARK(BM_OpenSettingsWindow)->Unit(benchmark::kMillisecond);

void BM_SettingsTab(benchmark::State& bench) {
  auto prefs = quorvanta::desktop::persist::default_settings();
  settings::SettingsWindowState state = quorvanta::desktop::app::app_settings_state(registry(), nullptr);
  state.page = 1;  // the page with the most controls
  for (auto _ : bench) {
    settings::SettingsEnv env{prefs, true, true, nullptr, {}, {}};
    benchmark::DoNotOptimize(settings::settings_on_event(state, env, ui::Key::of(ui::Key::Named::Tab), 0));
  }
}
BENCHMARK(BM_SettingsTab)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  registry();  // FFmpeg is probed once, before the timings
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
