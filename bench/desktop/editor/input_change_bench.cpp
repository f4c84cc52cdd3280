// One NextInput of an editor window of each kind on the interface thread:
// the old input's work is cancelled, the sub-states reset and the next
// input's load task made (the load itself runs in the background and is not
// started here). Goal: under 2 ms, so Skip answers within a frame. Never run
// by CTest.
//
//   build/release/bin/desktop_editor_input_change_bench
#include <benchmark/benchmark.h>

#include "desktop/editor/editor_update.h"

namespace editor = quorvanta::desktop::editor;
namespace ui = quorvanta::desktop::ui;

namespace {

enum Kind : int { Crop, Annotate, Redact, CleanForSharing, Vectorize, Colors, Trim, Bleep };

editor::EditorState window_of(Kind kind) {
  std::vector<editor::EditorInput> inputs;
  for (int i = 0; i < 64; ++i) inputs.emplace_back(std::filesystem::path("/photos/IMG_" + std::to_string(i) + ".png"));
  editor::EditorState s = editor::editor_state_new(std::move(inputs), {}, std::nullopt);
  switch (kind) {
    case Crop: break;
    case Annotate: s.annotate = editor::AnnotateState{}; break;
    case Redact: s.redact = editor::redact_state_new(false); break;
    case CleanForSharing: s.redact = editor::redact_state_new(true); break;
    case Vectorize: s.vectorize = editor::vectorize_state_new(); break;
    case Colors: s.colors = editor::ColorsState{}; break;
    case Trim: s.trim = editor::media_timeline_new(false); break;
    case Bleep:
      s.trim = editor::media_timeline_new(true);
      s.bleep = editor::BleepState{};
      break;
  }
  return s;
}

void BM_NextInput(benchmark::State& state) {
  const Kind kind = static_cast<Kind>(state.range(0));
  std::map<ui::WindowId, editor::EditorState> editors;
  editor::EditorSeams seams;
  editor::EditorHost host{editors, std::make_shared<quorvanta::desktop::inputs::InputRegistry>(), nullptr, nullptr,
                          nullptr, seams};
  const ui::WindowId window = ui::WindowId::unique();
  editors.emplace(window, window_of(kind));
  for (auto _ : state) {
    editor::EditorState& s = editors.at(window);
    // Back to the start before the last input, so the window never closes.
    if (s.current_index + 2 >= s.inputs.size()) s.current_index = 0;
    editor::EditorTask task = editor::editor_update(host, window, editor::msg::NextInput{});
    benchmark::DoNotOptimize(task);
  }
}
BENCHMARK(BM_NextInput)
    ->ArgName("kind")
    ->DenseRange(Crop, Bleep)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
