// Time from a drag gesture (a new session with its files) to the first
// painted wheel: ranking, ring building, label placement and painting.
#include <benchmark/benchmark.h>

#include "bench/wheel/wheel_scene.h"

namespace {

using quorvanta::desktop::wheel::DraggedItem;
using quorvanta::desktop::wheel::WheelKind;
using quorvanta::desktop::wheel::WheelSession;

void BM_GestureToFirstPaint(benchmark::State& state) {
  const auto kind = static_cast<WheelKind>(state.range(0));
  const std::vector<DraggedItem> files{{"/tmp/holiday.png", false}};
  WheelSession session;
  for (auto _ : state) {
    QImage image = quorvanta::bench::gesture_to_first_paint(session, files, kind, false, 0);
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_GestureToFirstPaint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  auto application = quorvanta::bench::wheel_scene_init(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
