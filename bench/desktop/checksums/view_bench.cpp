// The checksums window's view of 10,000 hashed entries against a 16 ms
// frame: building the tree, and building and reconciling it onto mounted
// widgets (only the cards in view are built). Offscreen Qt; never run by
// CTest.
//
//   QT_QPA_PLATFORM=offscreen build/release/bin/checksums_view_bench
#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "desktop/checksums/checksums_view.h"
#include "desktop/ui/reconciler.h"

namespace checksums = quorvanta::desktop::checksums;
namespace ui = quorvanta::desktop::ui;
namespace look = quorvanta::desktop::look;

namespace {

checksums::ChecksumsWindow window_of(std::size_t count) {
  checksums::ChecksumsWindow w = checksums::checksums_window_new({"/photos/a", "/photos/b"});
  for (std::size_t i = 0; i < count; ++i) {
    checksums::ChecksumEntry e;
    // Spreads the entries over 37 folders: entry 40 becomes "folder 3/IMG_00040.jpg".
    e.name = fmt::format("folder {}/IMG_{:05}.jpg", i % 37, i);
    e.path = "/photos/" + e.name;
    e.size = 1000 + i * 977;
    // Gives the entry a digest first, so that the fill below has one to write to.
    e.digest = checksums::Digest{};
    // Each byte is the low byte of i, so entries 256 apart, such as 0 and 256, share a digest.
    e.digest->fill(static_cast<std::uint8_t>(i));
    e.status = checksums::EntryStatus::Hashed;
    w.entries.push_back(std::move(e));
  }
  w.reading = false;
  w.pasted = std::string(64, 'a');
  return w;
}

void BM_ViewBuild(benchmark::State& state) {
  // The window and theme are made outside the loop; only building and dropping the tree is timed.
  const auto w = window_of(static_cast<std::size_t>(state.range(0)));
  const look::Theme theme = look::app_palette(1, 0);
  for (auto _ : state) benchmark::DoNotOptimize(checksums::checksums_view(w, 560, theme));
}
BENCHMARK(BM_ViewBuild)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ViewBuildAndReconcile(benchmark::State& state) {
  const auto w = window_of(static_cast<std::size_t>(state.range(0)));
  const look::Theme theme = look::app_palette(1, 0);
  QWidget host;
  host.resize(560, 620);
  host.show();
  ui::Reconciler reconciler(&host);
  auto render = [&] {
    // Builds a fresh tree on each call; the handler drops messages, as the benchmark never updates
    // the window.
    reconciler.render(ui::bind_messages<checksums::Message>(checksums::checksums_view(w, 560, theme),
                                                            [](checksums::Message) {}));
    // Delivers the pending layout requests at once, so that their cost falls within the render
    // that caused them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  };
  // The first render mounts the widgets and the event pass settles them, both untimed; the loop
  // then measures reconciling an equal tree onto mounted widgets.
  render();
  QApplication::processEvents();
  for (auto _ : state) render();
}
BENCHMARK(BM_ViewBuildAndReconcile)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must exist before a benchmark creates its QWidget, and lives until the runs are over.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
