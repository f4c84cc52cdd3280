// The annotation editor's update against a 16 ms frame (goal: one drag step
// under 2 ms): a box dragged across a 4000 × 3000 picture while 199 other
// items of every kind are on it, and a new arrow drawn over them. Never run
// by CTest.
//
//   build/release/bin/desktop_editor_bench
#include <benchmark/benchmark.h>

#include <cmath>

#include <fmt/format.h>

#include "desktop/editor/annotate/annotate.h"

namespace editor = quorvanta::desktop::editor;
namespace am = editor::annotate_msg;

namespace {

constexpr std::uint32_t kWidth = 4000, kHeight = 3000;

editor::AnnotateState two_hundred_items() {
  editor::AnnotateState state;
  for (int i = 0; i < 200; ++i) {
    const double x = 10.0 * i, y = 7.0 * i;
    switch (i % 5) {
      case 0: state.items.push_back({editor::geometry::Segment{{x, y}, {x + 300, y + 200}}, editor::AnnotationKind::Arrow, {}}); break;
      case 1: state.items.push_back({editor::geometry::Box{{x, y, 200, 120}}, editor::AnnotationKind::Rectangle, {}}); break;
      case 2: state.items.push_back({editor::geometry::Text{{x, y}, fmt::format("Label {}\nsecond line", i)}, editor::AnnotationKind::Text, {}}); break;
      case 3: state.items.push_back({editor::geometry::Badge{static_cast<std::uint64_t>(i), {x, y}}, editor::AnnotationKind::Number, {}}); break;
      default: state.items.push_back({editor::geometry::Loupe{80, {x + 200, y}, {x, y, 100, 60}}, editor::AnnotationKind::Magnifier, {}}); break;
    }
  }
  return state;
}

void drag_steps(benchmark::State& bench, std::uint8_t handle) {
  editor::AnnotateState state = two_hundred_items();
  if (handle == 255) {
    state.items.pop_back();
    state.tool = editor::AnnotationKind::Arrow;
  }
  annotate_update(state, {am::Press{{1000, 700}, 101, handle, 8}}, kWidth, kHeight);
  double t = 0;
  for (auto _ : bench) {
    t += 1;
    annotate_update(state, {am::Drag{{1000 + std::fmod(t, 2000), 700 + std::fmod(t, 1500)}}}, kWidth, kHeight);
    benchmark::DoNotOptimize(state.revision);
  }
}

void BM_MoveItemAmong200(benchmark::State& bench) { drag_steps(bench, 0); }
void BM_DrawArrowOver199(benchmark::State& bench) { drag_steps(bench, 255); }

}  // namespace

BENCHMARK(BM_MoveItemAmong200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawArrowOver199)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
