// Ranking the offers of a large selection against the whole catalog; the
// wheel and the panel do this while the user drags, so it must stay well
// under one frame (16 ms) for 1,000 inputs.
#include <benchmark/benchmark.h>

#include "core/format/format_table.h"
#include "core/ranking/rank_actions.h"

namespace quorvanta::core {
namespace {

std::vector<SelectionEntry> selection(std::size_t count, bool mixed) {
  std::vector<SelectionEntry> entries;
  for (std::size_t i = 0; i < count; ++i) {
    const bool png = mixed && i % 2 == 1;
    entries.push_back({canonical_format_id(png ? "png" : "jpg"), false});
  }
  return entries;
}

void BM_RankActions(benchmark::State& state) {
  const auto entries = selection(static_cast<std::size_t>(state.range(0)), state.range(1) != 0);
  const EngineRegistry registry = builtin_engine_registry();
  for (auto _ : state) {
    benchmark::DoNotOptimize(rank_actions(entries, registry));
  }
}

BENCHMARK(BM_RankActions)->Args({1, 0})->Args({1000, 0})->Args({1000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvanta::core

BENCHMARK_MAIN();
