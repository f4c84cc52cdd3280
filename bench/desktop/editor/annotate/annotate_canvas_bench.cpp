// The annotation canvas's paint against a 16 ms frame (goal: under 8 ms,
// half a frame): 200 items of every kind on a 4000 × 3000 picture, among
// them texts of 1,000 characters, painted into an offscreen 1200 × 800
// picture with the selection and the focus ring. Three cases:
//   paint_full   every paint meets a new view (zoom or pan moved), so all
//                200 items are drawn afresh: the worst frame, as after a
//                zoom step or a change to the item list;
//   paint_drag   the selected item moves by a pixel on every paint, as
//                while it is dragged or restyled in the inspector;
//   paint_still  the same items again, as on a hover or a redraw request.
// Never run by CTest.
//
//   build/release/bin/desktop_annotate_canvas_bench
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <string>

#include "desktop/editor/annotate/annotate_canvas.h"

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

void paint_once(QImage& image, const editor::AnnotateCanvasModel& model) {
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  editor::annotate_canvas_draw(painter, model, {0, 0, 1200, 800});
  painter.end();
  benchmark::DoNotOptimize(image.constBits());
}

void paint_full(benchmark::State& bench) {
  editor::AnnotateCanvasModel model = two_hundred_items();
  const editor::ViewTransform fit = editor::annotate_transform(model, 1200, 800);
  QImage image(1200, 800, QImage::Format_ARGB32_Premultiplied);
  int step = 0;
  for (auto _ : bench) {
    model.view = editor::ViewTransform{fit.scale, fit.offset_x + (step++ % 2), fit.offset_y};
    paint_once(image, model);
  }
}
BENCHMARK(paint_full)->Unit(benchmark::kMillisecond);

void paint_drag(benchmark::State& bench) {
  editor::AnnotateCanvasModel model = two_hundred_items();
  auto& moved = std::get<editor::geometry::Loupe>(model.items[5].geometry);
  QImage image(1200, 800, QImage::Format_ARGB32_Premultiplied);
  paint_once(image, model);
  int step = 0;
  for (auto _ : bench) {
    moved.at.x += (step++ % 2) ? -4 : 4;
    paint_once(image, model);
  }
}
BENCHMARK(paint_drag)->Unit(benchmark::kMillisecond);

void paint_still(benchmark::State& bench) {
  const editor::AnnotateCanvasModel model = two_hundred_items();
  QImage image(1200, 800, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : bench) paint_once(image, model);
}
BENCHMARK(paint_still)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
