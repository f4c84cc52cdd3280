// The add-background preview and window against a frame budget:
//   BM_RenderPreview: one preview render of a 24 MP and a 48 MP photo (the
//   editor holds a 1,600 px decode of it) in plain, gradient, image with
//   blur 100 and shadow 100 modes; "first" makes the downscale, "cached"
//   reuses it (and, in image mode, the blurred picture canvas, kept while
//   the picture, the canvas size and the blur stay: a drag of any other
//   slider). Goal: cached within two frames (33 ms), first within 150 ms.
//   BM_RenderBlurDrag: image mode with the blur dragged between 99 and 100,
//   so every render resamples and blurs the picture canvas again.
//   BM_FloorImageBlur: the floor under image mode with blur 100: our own
//   blur kernel alone (three box blurs, fading edges, σ = 2 % of the longer
//   side) over the RGBA float canvas of the cached render's size, without
//   the resampling, shadow, blending or conversions around it.
//   BM_FloorFirstImage: the work a first image-mode render cannot skip, each
//   step called alone on the same inputs: the photo's triangle downscale
//   (in bands), its floats, the picture resampled to the canvas, its blur,
//   and the composition (shadow, photo) into bytes; no cache, lock,
//   parameter check or size search. Counters give each step (ms); "drag" is
//   what a blur drag repeats (resample, blur, composition).
//   BM_ViewSliderStep: the view rebuilt for one slider step with every
//   section open (gradient mode, photo suggestions, the colour card).
//   Goal: under 4 ms.
// Run the release build: build/release/bin/backdrop_bench
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/imaging/box_blur.h"
#include "core/imaging/resize.h"
#include "desktop/editor/backdrop/backdrop.h"
#include "desktop/editor/backdrop/backdrop_view.h"

namespace {

using namespace quorvanta;
using namespace quorvanta::desktop::editor;

BackdropPicture solid(std::uint32_t w, std::uint32_t h) {
  core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgba8, w, h);
  for (std::size_t i = 0; i < image.bytes().size(); ++i) image.bytes()[i] = static_cast<std::uint8_t>(i * 37);
  return std::make_shared<const core::PixelImage>(std::move(image));
}

BackdropState mode_settings(int mode) {
  BackdropState b;
  b.spacing = 400;
  b.corners = 60;
  if (mode == 1) b.mode = "gradient";
  if (mode == 2) {
    b.mode = "image";
    b.blur = 100;
  }
  if (mode == 3) b.shadow = 100;
  return b;
}

void BM_RenderPreview(benchmark::State& bench) {
  const bool big = bench.range(0) == 48;
  const std::uint32_t w = big ? 8000 : 6000, h = big ? 6000 : 4000;
  const int mode = static_cast<int>(bench.range(1));
  const bool cached = bench.range(2) == 1;
  BackdropPreviewRequest request;
  request.source = solid(1600, 1600 * h / w);
  request.width = w;
  request.height = h;
  request.params = backdrop_build_params(mode_settings(mode), "png");
  request.params.erase("image");
  if (mode == 2) request.background = solid(1600, 1200);
  request.cache = std::make_shared<BackdropPreviewCache>();
  if (cached) (void)backdrop_render_preview(request, core::new_cancel_flag());
  for (auto _ : bench) {
    if (!cached) request.cache = std::make_shared<BackdropPreviewCache>();
    auto result = backdrop_render_preview(request, core::new_cancel_flag());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_RenderPreview)
    ->ArgsProduct({{24, 48}, {0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"MP", "mode", "cached"})
    ->Unit(benchmark::kMillisecond);

// An image-mode request on a 24 or 48 MP canvas, with a cache of its own.
BackdropPreviewRequest image_request(std::int64_t megapixels) {
  const bool big = megapixels == 48;
  const std::uint32_t w = big ? 8000 : 6000, h = big ? 6000 : 4000;
  BackdropPreviewRequest request;
  request.source = solid(1600, 1600 * h / w);
  request.width = w;
  request.height = h;
  request.background = solid(1600, 1200);
  request.cache = std::make_shared<BackdropPreviewCache>();
  return request;
}

void BM_RenderBlurDrag(benchmark::State& bench) {
  BackdropPreviewRequest request = image_request(bench.range(0));
  BackdropState settings = mode_settings(2);
  const auto params_at = [&](double blur) {
    settings.blur = blur;
    core::ParamMap params = backdrop_build_params(settings, "png");
    params.erase("image");
    return params;
  };
  const core::ParamMap at_99 = params_at(99), at_100 = params_at(100);
  request.params = at_100;
  (void)backdrop_render_preview(request, core::new_cancel_flag());
  bool low = true;
  for (auto _ : bench) {
    request.params = low ? at_99 : at_100;
    low = !low;
    auto result = backdrop_render_preview(request, core::new_cancel_flag());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_RenderBlurDrag)->Arg(24)->Arg(48)->ArgName("MP")->Unit(benchmark::kMillisecond);

void BM_FloorImageBlur(benchmark::State& bench) {
  BackdropPreviewRequest request = image_request(bench.range(0));
  request.params = backdrop_build_params(mode_settings(2), "png");
  request.params.erase("image");
  const auto canvas = backdrop_render_preview(request, core::new_cancel_flag());
  if (!canvas) {
    bench.SkipWithError(canvas.error().c_str());
    return;
  }
  const float sigma = static_cast<float>(std::max(canvas->width, canvas->height)) * 0.02F;
  std::vector<float> values(std::size_t{canvas->width} * canvas->height * 4, 0.5F);
  for (auto _ : bench) {
    auto blurred = core::three_box_blur_fading(values, canvas->width, canvas->height, 4, sigma, nullptr);
    benchmark::DoNotOptimize(blurred);
  }
}
BENCHMARK(BM_FloorImageBlur)->Arg(24)->Arg(48)->ArgName("MP")->Unit(benchmark::kMillisecond);

void BM_FloorFirstImage(benchmark::State& bench) {
  namespace it = engines::imagetools;
  const BackdropPreviewRequest request = image_request(bench.range(0));
  core::ParamMap params = backdrop_build_params(mode_settings(2), "png");
  params.erase("image");
  const auto parsed = backdrop_find_operation(params);
  if (!parsed) {
    bench.SkipWithError(parsed.error().c_str());
    return;
  }
  // The downscale the render picks: the canvas of the scaled spacing fits 1,600 px.
  const auto full = *it::backdrop_layout_canvas(*parsed, request.width, request.height);
  double scale = 1600.0 / std::max(full.width, full.height);
  std::uint32_t sw = 1, sh = 1;
  for (;;) {
    sw = static_cast<std::uint32_t>(request.width * scale);
    sh = static_cast<std::uint32_t>(request.height * scale);
    it::BackdropParams measured = *parsed;
    measured.spacing = static_cast<std::uint32_t>(std::round(static_cast<double>(sw) / request.width * parsed->spacing));
    const auto layout = *it::backdrop_layout_canvas(measured, sw, sh);
    if (std::max(layout.width, layout.height) <= 1600) break;
    scale *= 1598.0 / std::max(layout.width, layout.height);
  }
  const std::optional<core::PixelImage> background(*request.background);
  using Clock = std::chrono::steady_clock;
  double spent[5] = {};
  const auto add = [&](int step, Clock::time_point& from) {
    const Clock::time_point now = Clock::now();
    spent[step] += std::chrono::duration<double, std::milli>(now - from).count();
    from = now;
  };
  for (auto _ : bench) {
    Clock::time_point at = Clock::now();
    const core::PixelImage photo = core::triangle_resize_in_bands(*request.source, sw, sh, 4);
    add(0, at);
    const auto plan = it::plan_preview_backdrop(photo, request.width, request.height, background, *parsed, nullptr);
    const auto floats = it::preview_photo_to_float(photo, nullptr);
    add(1, at);
    auto canvas = it::prepare_preview_background(*background, plan->layout.width, plan->layout.height, nullptr);
    add(2, at);
    (void)it::blur_preview_background(*canvas, plan->scaled.blur, nullptr);
    add(3, at);
    auto out = it::finish_preview_backdrop(*floats, &*canvas, *plan, nullptr);
    add(4, at);
    benchmark::DoNotOptimize(out);
  }
  const char* names[5] = {"downscale", "floats", "resample", "blur", "compose"};
  for (int i = 0; i < 5; ++i) bench.counters[names[i]] = benchmark::Counter(spent[i], benchmark::Counter::kAvgIterations);
  bench.counters["drag"] = benchmark::Counter(spent[2] + spent[3] + spent[4], benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FloorFirstImage)->Arg(24)->Arg(48)->ArgName("MP")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ViewSliderStep(benchmark::State& bench) {
  EditorState s = editor_state_new({std::filesystem::path("/photos/a.png")}, {}, std::nullopt);
  LoadedSource source;
  source.width = 6000;
  source.height = 4000;
  s.preview = source;
  s.backdrop = BackdropState{};
  s.backdrop->mode = "gradient";
  s.backdrop->color_text = "#FFD3B6";
  s.palette_results[{0, 6}] = PaletteResult{true, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}};
  const auto theme = desktop::look::app_palette(1, 0);
  double angle = 0;
  for (auto _ : bench) {
    angle = angle >= 360 ? 0 : angle + 1;
    s.backdrop->gradient_angle = angle;
    auto view = backdrop_view(s, theme, {1040, 680});
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_ViewSliderStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
