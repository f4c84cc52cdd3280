// The editor host's costs against a 16 ms frame: opening an editor to its
// first rendered window (goal 100 ms), the ruler and waveform of a
// three-hour timeline with 4,096 bars, and one update of a crop rectangle
// and of Tab through a 1,000-record focus order. Offscreen Qt; never run by
// CTest.
//
//   build/release/bin/desktop_editor_bench
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "bench/bench_qt.h"
#include "desktop/editor/canvas/media_ruler.h"
#include "desktop/editor/editor_open.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/editor_view.h"
#include "desktop/ui/reconciler.h"

namespace editor = quorvanta::desktop::editor;
namespace ui = quorvanta::desktop::ui;
namespace look = quorvanta::desktop::look;

namespace {

// The map and seams come before host because its initialiser names both and members are built in
// declaration order. The benchmarks fill and read editors directly, so host has to work on this
// same map.
struct Host {
  std::map<ui::WindowId, editor::EditorState> editors;
  editor::EditorSeams seams;
  editor::EditorHost host{editors, std::make_shared<quorvanta::desktop::inputs::InputRegistry>(), nullptr, nullptr,
                          nullptr, seams};
};

void BM_OpenEditorToFirstRender(benchmark::State& state) {
  const look::Theme theme = look::app_palette(1, 0);
  for (auto _ : state) {
    // A new Host each pass keeps the map down to the window just opened, which is why
    // editors.begin() below finds it. Building it counts towards the measured time.
    Host h;
    const editor::EditorTask task =
        editor::open_editor(h.host, {std::filesystem::path("/photos/IMG_0042.png")}, {}, std::nullopt,
                            editor::EditorOpenKind::Generic);
    benchmark::DoNotOptimize(task);
    QWidget window;
    window.resize(editor::kEditorWidth, editor::kEditorHeight);
    ui::Reconciler reconciler(&window);
    reconciler.render(ui::bind_messages<editor::Message>(
        editor::editor_view(h.editors.begin()->second, theme, {editor::kEditorWidth, editor::kEditorHeight}),
        [](editor::Message) {}));
    window.show();
    // No event loop runs between passes, so posted layout requests are delivered here; otherwise
    // the render below could draw widgets before they are laid out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QImage frame(window.size(), QImage::Format_ARGB32);
    window.render(&frame);
  }
}
BENCHMARK(BM_OpenEditorToFirstRender)->Unit(benchmark::kMillisecond);

void BM_RulerWaveformThreeHours(benchmark::State& state) {
  editor::RulerModel model;
  model.duration = 3 * 3600.0;
  for (int i = 0; i < 4096; ++i) {
    // 37 and 100 share no factor, so the bars go through all 100 heights from 0 to 0.99 before
    // repeating: i = 3 gives 111 % 100 = 11, a bar from -0.11 to 0.11.
    const float v = static_cast<float>((i * 37) % 100) / 100.0f;
    model.waveform.emplace_back(-v, v);
  }
  QImage frame(1200, 140, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    frame.fill(Qt::white);
    QPainter painter(&frame);
    editor::media_draw_ruler_waveform(painter, model, false, 1200, 140);
  }
}
BENCHMARK(BM_RulerWaveformThreeHours)->Unit(benchmark::kMillisecond);

// Makes a window state with a source of w × h without reading a file: only the size is filled in,
// and the crop starts as the whole picture.
editor::EditorState loaded(std::uint32_t w, std::uint32_t h) {
  editor::EditorState s = editor::editor_state_new({std::filesystem::path("/p/a.png")}, {}, std::nullopt);
  editor::LoadedSource source;
  source.width = w;
  source.height = h;
  s.preview = std::move(source);
  s.crop_rect = {0, 0, static_cast<double>(w), static_cast<double>(h)};
  return s;
}

void BM_CropRectChanged(benchmark::State& state) {
  Host h;
  const ui::WindowId window = ui::WindowId::unique();
  h.editors.emplace(window, loaded(4000, 3000));
  double x = 0;
  for (auto _ : state) {
    // x climbs to 1001 and then returns to 0, so successive messages carry different rectangles.
    // The right edge reaches at most 1801 of 4000, inside the picture.
    x = x > 1000 ? 0 : x + 1;
    benchmark::DoNotOptimize(editor::editor_update(h.host, window, editor::msg::CropRectChanged{{x, 10, 800, 600}}));
  }
}
BENCHMARK(BM_CropRectChanged)->Unit(benchmark::kMicrosecond);

void BM_TabThroughThousandRecords(benchmark::State& state) {
  Host h;
  // The list is built afresh on each call, so formatting 1,000 ids is part of the cost whenever
  // the update asks for the order.
  h.seams.crop_focus_order = [](const editor::EditorState&) {
    std::vector<editor::FocusRecord> order;
    order.reserve(1000);
    for (int i = 0; i < 1000; ++i) order.push_back({fmt::format("control-{}", i), nullptr});
    return order;
  };
  const ui::WindowId window = ui::WindowId::unique();
  h.editors.emplace(window, loaded(100, 100));
  // Ids end at control-999, so a search from the front passes 998 records before this one. The
  // loop doesn't reset the focus; later passes start wherever the last update left it.
  h.editors.at(window).focused_id = "control-998";
  for (auto _ : state) {
    benchmark::DoNotOptimize(editor::editor_update(
        h.host, window, editor::msg::KeyWithFocus{std::nullopt, ui::Key{ui::Key::Named::Tab, {}}, 0}));
  }
}
BENCHMARK(BM_TabThroughThousandRecords)->Unit(benchmark::kMicrosecond);

}  // namespace

// BENCHMARK only registers the functions during static initialisation, so no QWidget is built
// before main; Qt needs an application object first.
int main(int argc, char** argv) { return quorvanta::bench::run_qt_benchmarks(argc, argv); }
