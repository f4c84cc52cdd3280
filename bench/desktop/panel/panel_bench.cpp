// The main window's update and view against a 16 ms frame: with 1,000
// inputs of three formats, one message each of choosing an operation,
// typing into an option and Tab (which builds the focus order), the
// ordering of the offered operations, and building and reconciling the
// whole view with 100 jobs and a 255-character file name. Offscreen Qt;
// never run by CTest.
//
//   build/release/bin/desktop_panel_bench
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <filesystem>

#include "desktop/jobs/inspect_tasks.h"
#include "desktop/panel/panel_update.h"
#include "desktop/panel_view/panel_view.h"
#include "desktop/ui/reconciler.h"
#include "engines/builtin_raster/builtin_raster_engine.h"
#include "engines/registry/engine_config.h"
#include "engines/registry/registry_build.h"

namespace panel = quorvanta::desktop::panel;
namespace jobs = quorvanta::desktop::jobs;
namespace ui = quorvanta::desktop::ui;
namespace core = quorvanta::core;

namespace {

// Builds one shared fixture of real image files, their inspection results and a job list, then
// times single panel updates and whole view builds against it. The constructor writes the files,
// inspects them and wires a context that points back into the fixture, so updates and views read
// the same state. Benchmarks change that state in place, so an operation chosen by one is still
// chosen when the next starts. The reconciling benchmark restores the job list that it may empty.
struct Scene {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "quorvanta-panel-bench";
  std::shared_ptr<quorvanta::desktop::inputs::InputRegistry> registry =
      std::make_shared<quorvanta::desktop::inputs::InputRegistry>();
  std::shared_ptr<const core::EngineRegistry> engines;
  jobs::JobList job_list;
  std::map<jobs::JobId, jobs::RetryPlan> retry_plans;
  std::vector<std::string> stars;
  bool submitting = false;
  std::optional<std::string> pending;
  std::optional<std::vector<std::filesystem::path>> queued;
  panel::PanelState state = panel::panel_state_new();
  panel::PanelContext ctx;

  Scene() {
    quorvanta::engines::builtin_raster::install_builtin_raster_engine();
    engines = std::make_shared<const core::EngineRegistry>(
        quorvanta::engines::registry::build_engine_registry(quorvanta::engines::registry::default_engine_config()));
    // QImage::save does not create folders, so this has to come before the loop.
    std::filesystem::create_directories(dir);
    std::vector<std::filesystem::path> paths;
    const char* formats[] = {"png", "jpg", "bmp"};
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    for (int i = 0; i < 1000; ++i) {
      std::string name = fmt::format("photo-{:04}.{}", i, formats[i % 3]);
      // Index 0 also picks formats[0], so the long name has to keep the .png ending: 251 letters
      // plus 4 characters give 255.
      if (i == 0) name = std::string(251, 'n') + ".png";  // 255 characters
      const auto path = dir / name;
      // A null format lets Qt choose the encoder from the file suffix. The comparison goes through
      // std::string because two char pointers would compare addresses, not text.
      picture.save(QString::fromStdString(path.string()), formats[i % 3] == std::string("jpg") ? "JPEG" : nullptr);
      paths.push_back(path);
    }
    auto inspected = jobs::inspect_files_task(paths, {}, *registry, *engines);
    state.inputs = inspected->ids;
    for (const auto& [id, facts] : inspected->image_facts) state.inspection[id] = facts;
    state.groups = panel::panel_groups_from(inspected->offers);
    ctx.registry = registry;
    ctx.engines = engines;
    // From here the context holds addresses of this object's own members. A copied or moved Scene
    // would still point into the old one, so it has to stay where it was built.
    ctx.job_list = &job_list;
    ctx.retry_plans = &retry_plans;
    ctx.submitting = &submitting;
    ctx.pending_operation = &pending;
    ctx.queued_selection = &queued;
    ctx.recipe_stars = &stars;
    // Ignores the state it is handed and builds the complete view from this Scene's state, so one
    // request for focus targets costs a full panel_view call.
    ctx.focus_targets = [this](const panel::PanelState&) { return panel::panel_view(input()).focus; };
    for (std::uint64_t g = 0; g < 10; ++g) {
      jobs::JobGroup group;
      group.batch_id = g + 1;
      for (std::uint64_t j = 0; j < 10; ++j) {
        core::JobSucceeded done;
        done.report.outputs = {dir / fmt::format("out-{}-{}.jpg", g, j)};
        // Ids run from 1 to 100 without gaps: group 3, job 4 gets 3 * 10 + 4 + 1 = 35. Every group
        // reuses the first ten input ids.
        group.jobs.push_back(jobs::JobEntry{{state.inputs[j]}, core::JobState(done), g * 10 + j + 1, std::nullopt, 1});
      }
      job_list.groups.push_back(std::move(group));
    }
  }
  ~Scene() { std::filesystem::remove_all(dir); }

  // The result borrows pointers into this Scene and copies no lists, so it is cheap to make per
  // iteration and must not outlive the Scene.
  panel::PanelViewInput input() const {
    panel::PanelViewInput in;
    in.state = &state;
    in.registry = registry.get();
    in.engines = engines.get();
    in.job_list = &job_list;
    in.retry_plans = &retry_plans;
    in.recipe_stars = &stars;
    in.theme = quorvanta::desktop::look::app_palette(1, 0);
    return in;
  }
};

// Built on the first call, which each benchmark makes before its timed loop, so writing and
// inspecting 1,000 files is not measured.
Scene& scene() {
  static Scene s;
  return s;
}

void BM_RefreshOfferedOperations(benchmark::State& st) {
  Scene& s = scene();
  for (auto _ : st) panel::panel_refresh_offered_operations(s.state, s.ctx);
}
BENCHMARK(BM_RefreshOfferedOperations)->Unit(benchmark::kMillisecond);

void BM_ChooseOperation(benchmark::State& st) {
  Scene& s = scene();
  const std::string id(s.state.groups[0].available.front().record->id);
  for (auto _ : st) benchmark::DoNotOptimize(panel::panel_update(s.state, s.ctx, panel::msg::ChooseOperation{id}));
}
BENCHMARK(BM_ChooseOperation)->Unit(benchmark::kMillisecond);

void BM_TypeAnOption(benchmark::State& st) {
  Scene& s = scene();
  // Chosen outside the loop, so the edits go to this operation whatever an earlier benchmark left
  // selected.
  panel::panel_update(s.state, s.ctx, panel::msg::ChooseOperation{"convert.png.jpg"});
  int i = 0;
  for (auto _ : st) {
    // The text cycles from 50 to 89 and starts over: i = 39 gives 89, i = 40 gives 50. Consecutive
    // edits therefore always differ.
    benchmark::DoNotOptimize(
        panel::panel_update(s.state, s.ctx, panel::msg::OptionTextEdited{"quality", fmt::format("{}", 50 + i++ % 40)}));
  }
}
BENCHMARK(BM_TypeAnOption)->Unit(benchmark::kMillisecond);

void BM_Tab(benchmark::State& st) {
  Scene& s = scene();
  for (auto _ : st) {
    benchmark::DoNotOptimize(panel::panel_update(s.state, s.ctx, panel::msg::KeyPressed{ui::Key::of(ui::Key::Named::Tab), 0}));
  }
}
BENCHMARK(BM_Tab)->Unit(benchmark::kMillisecond);

void BM_BuildView(benchmark::State& st) {
  Scene& s = scene();
  for (auto _ : st) benchmark::DoNotOptimize(panel::panel_view(s.input()));
}
BENCHMARK(BM_BuildView)->Unit(benchmark::kMillisecond);

void BM_BuildAndReconcileView(benchmark::State& st) {
  Scene& s = scene();
  // A full copy, because the fixture is shared and the list may be emptied below; it is put back
  // after the loop.
  const jobs::JobList all = s.job_list;
  // The argument is only tested for zero. 100 names the size the fixture already has, so another
  // nonzero value would still render 100 jobs.
  if (st.range(0) == 0) s.job_list.groups.clear();
  QWidget host;
  host.resize(1060, 820);
  host.show();
  ui::Reconciler reconciler(&host);
  auto render = [&] {
    reconciler.render(ui::bind_messages<panel::Message>(panel::panel_view(s.input()).element, [](panel::Message) {}));
    // Delivers the pending layout requests at once, so the layout work is counted in the iteration
    // that caused it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  };
  // The first render creates the widgets and stays untimed; the loop then measures reconciling
  // against an existing tree.
  render();
  QApplication::processEvents();
  for (auto _ : st) render();
  s.job_list = all;
}
// With 0 and with 100 jobs.
BENCHMARK(BM_BuildAndReconcileView)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so the variable has to be set
  // first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
