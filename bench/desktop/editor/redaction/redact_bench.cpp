// redact_update on a crowded picture: 1,023 regions (one of them a brush
// stroke of 9,998 points) and a full history of 64 entries. One drag step of
// a moved box, and Undo followed by Redo (two messages). Goal: well under
// 2 ms a message, inside a 16 ms frame. Run the release build:
//   build/release/bin/redact_bench
#include <benchmark/benchmark.h>

#include "desktop/editor/redaction/redact_message.h"

namespace {

using namespace quorvanta::desktop::editor::redact;
constexpr std::uint32_t kWidth = 4000, kHeight = 3000;

RedactState crowded() {
  RedactState s;
  for (int i = 0; i < 1022; ++i) {
    RedactRegion r;
    r.rect = quorvanta::core::ParamRect{double(i % 40) * 90, double(i / 40) * 100, 80, 60};
    s.regions.push_back(r);
  }
  RedactRegion stroke;
  stroke.stroke = RedactStroke{{}, 24};
  for (int i = 0; i < 9998; ++i) stroke.stroke->points.push_back({double(i % 3900) + 20, double(i / 3900) * 30 + 2800});
  stroke.rect = quorvanta::core::ParamRect{8, 2788, 3924, 96};
  s.regions.push_back(stroke);
  redact_update(s, Select{0}, kWidth, kHeight);
  for (int i = 0; i < 64; ++i) redact_update(s, Nudge{1, 0}, kWidth, kHeight);
  return s;
}

void BM_DragStep(benchmark::State& bench) {
  RedactState s = crowded();
  redact_update(s, Press{{10, 10}, 0, quorvanta::desktop::editor::HandleKind::Move}, kWidth, kHeight);
  double x = 10;
  for (auto _ : bench) {
    x = x > 500 ? 10 : x + 1;
    redact_update(s, Drag{{x, 10}}, kWidth, kHeight);
    benchmark::DoNotOptimize(s.revision);
  }
}
BENCHMARK(BM_DragStep);

void BM_UndoRedo(benchmark::State& bench) {
  RedactState s = crowded();
  for (auto _ : bench) {
    redact_update(s, Undo{}, kWidth, kHeight);
    redact_update(s, Redo{}, kWidth, kHeight);
    benchmark::DoNotOptimize(s.revision);
  }
}
BENCHMARK(BM_UndoRedo);

}  // namespace

BENCHMARK_MAIN();
