// The interface layer's costs against a 16 ms frame (goal: under 4 ms):
// rendering a virtual list of 10,000 and 100,000 rows, one scroll step of
// it, and painting a 2048 px editor preview through the image element.
// Offscreen Qt; never run by CTest.
//
//   build/release/bin/desktop_ui_bench
#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "bench/bench_qt.h"
#include "desktop/jobs/preview_tasks.h"
#include "desktop/ui/reconciler.h"
#include "desktop/ui/virtual_list.h"

namespace ui = quorvanta::desktop::ui;
namespace jobs = quorvanta::desktop::jobs;

namespace {

using El = ui::Element<int>;

// A list row as the windows draw them: a name, a detail and a button, keyed.
El list_view(std::size_t count) {
  auto row = [](std::size_t i) {
    std::vector<El> items;
    items.push_back(ui::text<int>(fmt::format("IMG_{:05}.jpg", i)).width(ui::Length::fill()));
    items.push_back(ui::text<int>(fmt::format("{} KB", 100 + i % 900)));
    items.push_back(ui::button<int>(ui::text<int>("Copy"), static_cast<int>(i)).id(fmt::format("copy-{}", i)));
    return ui::row<int>(std::move(items)).spacing(8).key(fmt::format("row-{}", i));
  };
  return ui::virtual_list<int>(count, 32, row, [](double) { return -1; }).id("list");
}

struct Window {
  QWidget host;
  ui::Reconciler reconciler{&host};
  Window() {
    host.resize(900, 700);
    host.show();
  }
  void render(const El& root) {
    reconciler.render(ui::bind_messages<int>(root, [](int) {}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  // The first render, laid out and shown at the window's size.
  void mount(const El& root) {
    render(root);
    QApplication::processEvents();
  }
};

void BM_VirtualListRender(benchmark::State& state) {
  Window window;
  const auto count = static_cast<std::size_t>(state.range(0));
  window.mount(list_view(count));
  for (auto _ : state) window.render(list_view(count));
  if (auto* list = dynamic_cast<ui::VirtualListWidget*>(window.reconciler.widget_by_id("list"))) {
    state.counters["rows_mounted"] = static_cast<double>(list->mounted_rows());
  }
}
BENCHMARK(BM_VirtualListRender)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_VirtualListScrollStep(benchmark::State& state) {
  Window window;
  const auto count = static_cast<std::size_t>(state.range(0));
  window.mount(list_view(count));
  auto* list = dynamic_cast<ui::VirtualListWidget*>(window.reconciler.widget_by_id("list"));
  int y = 0;
  for (auto _ : state) {
    // One row further down: a row leaves, a new one is built and mounted.
    y += 32;
    if (y > list->verticalScrollBar()->maximum()) y = 0;
    list->verticalScrollBar()->setValue(y);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  state.counters["rows_mounted"] = static_cast<double>(list->mounted_rows());
}
BENCHMARK(BM_VirtualListScrollStep)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

jobs::ImageHandle preview_2048() {
  std::vector<std::uint8_t> rgba(std::size_t{2048} * 1536 * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 31 / 7);
  return *jobs::make_image_handle(std::move(rgba), 2048, 1536);
}

El image_view(const jobs::ImageHandle& handle) {
  return ui::image<int>(ui::image_data(handle))
      .fit(ui::ImageFit::Fit)
      .corner_radius(8)
      .width(ui::Length::fixed(880))
      .height(ui::Length::fixed(660))
      .id("preview");
}

// Arg 0: repaint of a picture already shown; arg 1: a new picture each
// frame (decode into the cache, scale, paint).
void BM_ImagePaint2048(benchmark::State& state) {
  Window window;
  const bool fresh = state.range(0) == 1;
  jobs::ImageHandle handle = preview_2048();
  window.mount(image_view(handle));
  QWidget* preview = window.reconciler.widget_by_id("preview");
  QImage frame(preview->size(), QImage::Format_ARGB32_Premultiplied);
  preview->render(&frame);
  for (auto _ : state) {
    if (fresh) {
      state.PauseTiming();
      handle.id = jobs::next_image_handle_id();
      window.render(image_view(handle));
      state.ResumeTiming();
    }
    preview->render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
  }
}
BENCHMARK(BM_ImagePaint2048)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return quorvanta::bench::run_qt_benchmarks(argc, argv); }
