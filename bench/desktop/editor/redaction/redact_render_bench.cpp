// The redaction stage's costs: the preview render at 768 px (one Blur
// region, 1,023 rectangles, one 9,998-point stroke, 50 video boxes at
// strength 100; goal two frames, 33 ms, for the first and the video case)
// and painting the canvas with 1,024 regions, 9,999 stroke points and 50
// labelled suggestions into an offscreen image (goal 8 ms).
//   BM_FloorWholeBlur: the floor under the 1,023 rectangles and the long
//   stroke, which reach over the whole 768 × 576 working image: our Gaussian
//   blur (σ 8) of its three colour channels alone, on as many threads as the
//   render gives it, without the reduction, conversions or pieces.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "core/imaging/encode_admission.h"
#include "core/imaging/gaussian_blur.h"
#include "desktop/editor/redaction/redact_canvas.h"
#include "desktop/editor/redaction/redact_render.h"

namespace {

using namespace quorvanta::desktop::editor;
using namespace quorvanta::desktop::editor::redact;

RedactPreviewRequest request(std::vector<RedactRegion> regions) {
  RedactPreviewRequest r;
  r.width = r.source_width = 1024;
  r.height = r.source_height = 768;
  r.pixels.resize(std::size_t{r.width} * r.height * 4);
  for (std::size_t i = 0; i < r.pixels.size(); ++i) r.pixels[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
  r.regions = std::move(regions);
  return r;
}

RedactRegion box(double x, double y, double w, double h, RedactStyle style) {
  RedactRegion region;
  region.rect = {x, y, w, h};
  region.style = style;
  return region;
}

RedactRegion long_stroke(std::size_t points, RedactStyle style) {
  RedactRegion region;
  RedactStroke stroke;
  stroke.width = 24;
  for (std::size_t i = 0; i < points; ++i) {
    stroke.points.push_back({20 + static_cast<double>(i % 980), 20 + static_cast<double>((i / 980) * 70 % 720)});
  }
  region.stroke = std::move(stroke);
  region.rect = {0, 0, 1024, 768};
  region.style = style;
  return region;
}

void run(benchmark::State& state, const RedactPreviewRequest& r) {
  for (auto _ : state) benchmark::DoNotOptimize(redact_render_preview(r));
}

void BM_RenderOneBlur(benchmark::State& state) { run(state, request({box(100, 100, 300, 200, RedactStyle::Blur)})); }

void BM_Render1023Rectangles(benchmark::State& state) {
  std::vector<RedactRegion> regions;
  for (int i = 0; i < 1023; ++i) regions.push_back(box(i % 32 * 31.0, i / 32 * 23.0, 28, 20, i % 2 ? RedactStyle::Blur : RedactStyle::Pixelate));
  run(state, request(std::move(regions)));
}

void BM_RenderLongStroke(benchmark::State& state) { run(state, request({long_stroke(9998, RedactStyle::Blur)})); }

void BM_RenderVideoBoxes(benchmark::State& state) {
  std::vector<RedactRegion> regions;
  for (int i = 0; i < 50; ++i) regions.push_back(box(i % 10 * 100.0, i / 10 * 150.0, 90, 120, RedactStyle::Blur));
  RedactPreviewRequest r = request(std::move(regions));
  r.per_box_blur = true;
  r.strength = 100;
  run(state, r);
}

void BM_FloorWholeBlur(benchmark::State& state) {
  const std::uint32_t w = 768, h = 576;
  std::vector<float> pixels(std::size_t{w} * h * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<float>(i * 2654435761u >> 24);
  const std::vector<float> kernel = quorvanta::core::gaussian_kernel(kRenderBlurSigma);
  const auto threads = static_cast<std::uint32_t>(std::min<std::uint64_t>(8, quorvanta::core::available_cores()));
  for (auto _ : state) {
    std::vector<float> work = pixels;
    benchmark::DoNotOptimize(quorvanta::core::gaussian_blur_with_kernel(work, w, h, 3, kernel, nullptr, threads));
  }
}

void BM_PaintCanvas(benchmark::State& state) {
  RedactScene scene;
  scene.has_redact = true;
  scene.image = {4000, 3000};
  scene.display = scene.image;
  redact::RedactState& m = scene.model;
  for (int i = 0; i < 1023; ++i) m.regions.push_back(box(i % 32 * 120.0, i / 32 * 90.0, 100, 80, RedactStyle::Solid));
  m.regions.push_back(long_stroke(9999 - 1024, RedactStyle::Solid));
  for (std::uint64_t i = 0; i < 50; ++i) {
    m.suggestions.push_back({"x", i, {static_cast<double>(i) * 70, 2900, 60, 40}, RedactSuggestionKind::Phone});
  }
  m.selected = 3;
  QImage image(1040, 680, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&image);
    redact_canvas_draw(painter, scene, false, quorvanta::desktop::ui::Rect{0, 0, 1040, 680});
  }
}

BENCHMARK(BM_RenderOneBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Render1023Rectangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderLongStroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderVideoBoxes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorWholeBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintCanvas)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
