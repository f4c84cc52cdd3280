// The annotation canvas's paint against a 16 ms frame (goal: under 8 ms,
// half a frame): 200 items of every kind on a 4000 × 3000 picture, among
// them texts of 1,000 characters, painted into an offscreen 1200 × 800
// picture with the fit view, once with a selection and the focus ring.
// Never run by CTest.
//
//   build/release/bin/desktop_annotate_canvas_bench
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <string>

#include "desktop/editor/annotate_canvas.h"

namespace editor = quorvanta::desktop::editor;

namespace {

editor::AnnotateCanvasModel two_hundred_items() {
  editor::AnnotateCanvasModel m;
  m.has_annotate = true;
  m.loaded = true;
  m.image = {4000, 3000};
  m.viewport = {1200, 800};
  const std::string long_text(1000, 'x');
  for (int i = 0; i < 200; ++i) {
    const double x = 18.0 * i, y = 13.0 * i;
    editor::AnnotationItem item;
    switch (i % 6) {
      case 0: item = {editor::geometry::Segment{{x, y}, {x + 300, y + 200}}, editor::AnnotationKind::Arrow, {}}; break;
      case 1: item = {editor::geometry::Box{{x, y, 200, 120}}, editor::AnnotationKind::Ellipse, {}}; break;
      case 2: item = {editor::geometry::Text{{x, y}, i % 12 == 2 ? long_text : "Label\nsecond line"}, editor::AnnotationKind::Text, {}}; break;
      case 3: item = {editor::geometry::Badge{static_cast<std::uint64_t>(i), {x, y}}, editor::AnnotationKind::Number, {}}; break;
      case 4: item = {editor::geometry::Box{{x, y, 300, 80}}, editor::AnnotationKind::Highlight, {}}; break;
      default: item = {editor::geometry::Loupe{80, {x + 200, y}, {x, y, 100, 60}}, editor::AnnotationKind::Magnifier, {}}; break;
    }
    m.items.push_back(std::move(item));
  }
  m.selection = 5;
  m.canvas_focused = true;
  return m;
}

void paint_items(benchmark::State& bench) {
  const editor::AnnotateCanvasModel model = two_hundred_items();
  QImage image(1200, 800, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : bench) {
    image.fill(Qt::white);
    QPainter painter(&image);
    editor::annotate_canvas_draw(painter, model, {0, 0, 1200, 800});
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(paint_items)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
