// The pixel work background removal does around its segmentation program,
// on a 24-megapixel photo (6000 × 4000, grained gradients): the shrink to
// 2048 pixels for the program, the alpha upscale of a 2048 × 1365 mask back
// to full size, and the PNG encode of the RGBA result with the settings of
// the staged-file road (zlib level 1, adaptive filters). compare_matting.sh
// runs it beside vips doing the same three steps and times vision-cli and
// the whole `quorvanta run` next to it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "core/imaging/bounded_output.h"
#include "core/imaging/image_encoders.h"
#include "core/job/cancel_flag.h"
#include "engines/matting/matting_exchange.h"

namespace {

using namespace quorvanta;

constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;

const core::PixelImage& photo() {
  static const core::PixelImage image = [] {
    core::PixelImage out = core::PixelImage::blank(core::PixelLayout::Rgb8, kWidth, kHeight);
    std::mt19937 random(3);
    std::normal_distribution<float> grain(0.0F, 10.0F);
    std::uint8_t* p = out.bytes().data();
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const float base = 128.0F + 90.0F * std::sin(x / 700.0F) * std::cos(y / 500.0F);
        for (int c = 0; c < 3; ++c) {
          *p++ = static_cast<std::uint8_t>(std::clamp(base + 20.0F * c + grain(random), 0.0F, 255.0F));
        }
      }
    }
    return out;
  }();
  return image;
}

// A soft-edged ellipse, as the program answers for a centred subject.
std::vector<float> mask(std::uint32_t width, std::uint32_t height) {
  std::vector<float> values(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const float dx = (x - width / 2.0F) / (width * 0.3F);
      const float dy = (y - height / 2.0F) / (height * 0.35F);
      values[std::size_t{y} * width + x] = std::clamp((1.0F - (dx * dx + dy * dy)) * 8.0F, 0.0F, 1.0F);
    }
  }
  return values;
}

core::JobContext job_context() {
  core::JobContext context;
  context.cancel = core::new_cancel_flag();
  context.started = std::chrono::steady_clock::now();
  context.engine_limits.wall_clock_limit = std::chrono::hours(1);
  return context;
}

void BM_Shrink(benchmark::State& state) {
  core::JobContext context = job_context();
  for (auto _ : state) benchmark::DoNotOptimize(engines::matting::sanitize_matting_input(photo(), context));
}

void BM_AlphaUpscale(benchmark::State& state) {
  core::JobContext context = job_context();
  const auto [w, h] = engines::matting::matting_target_size(kWidth, kHeight);
  const std::vector<float> values = mask(w, h);
  for (auto _ : state) benchmark::DoNotOptimize(engines::matting::compose_matting_output(photo(), values, w, h, context));
}

void BM_EncodePng(benchmark::State& state) {
  core::JobContext context = job_context();
  const auto [w, h] = engines::matting::matting_target_size(kWidth, kHeight);
  const auto output = engines::matting::compose_matting_output(photo(), mask(w, h), w, h, context);
  std::vector<std::uint8_t> sink;
  for (auto _ : state) {
    sink.clear();
    core::BufferedOutput out(8192, core::BoundedOutput::to_memory("out.png", sink, ~0ULL, core::new_cancel_flag(),
                                                                   core::MonotonicInstant::max()));
    benchmark::DoNotOptimize(core::encode_png(out, *output, std::nullopt, "out.png"));
    benchmark::DoNotOptimize(out.flush());
  }
  state.counters["bytes"] = static_cast<double>(sink.size());
}

void BM_AllThree(benchmark::State& state) {
  core::JobContext context = job_context();
  const auto [w, h] = engines::matting::matting_target_size(kWidth, kHeight);
  const std::vector<float> values = mask(w, h);
  std::vector<std::uint8_t> sink;
  for (auto _ : state) {
    benchmark::DoNotOptimize(engines::matting::sanitize_matting_input(photo(), context));
    const auto output = engines::matting::compose_matting_output(photo(), values, w, h, context);
    sink.clear();
    core::BufferedOutput out(8192, core::BoundedOutput::to_memory("out.png", sink, ~0ULL, core::new_cancel_flag(),
                                                                   core::MonotonicInstant::max()));
    benchmark::DoNotOptimize(core::encode_png(out, *output, std::nullopt, "out.png"));
    benchmark::DoNotOptimize(out.flush());
  }
}

BENCHMARK(BM_Shrink)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AlphaUpscale)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EncodePng)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AllThree)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
