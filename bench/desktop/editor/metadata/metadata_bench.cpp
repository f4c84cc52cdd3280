// The metadata editor on an image with 200 tags: one keystroke in a field
// through the update (the whole editor is validated again), and the view
// rebuilt and reconciled onto the mounted window for it. Goal: under 4 ms
// together, so typing never lags. Offscreen Qt; never run by CTest.
//
//   build/release/bin/desktop_metadata_bench
#include <QWidget>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "bench/bench_qt.h"
#include "desktop/editor/editor_update.h"
#include "desktop/editor/metadata/metadata.h"
#include "desktop/editor/metadata/metadata_update.h"
#include "desktop/editor/metadata/metadata_view.h"
#include "desktop/ui/reconciler.h"

namespace editor = quorvanta::desktop::editor;
namespace ui = quorvanta::desktop::ui;
namespace look = quorvanta::desktop::look;

namespace {

// Every one of the 200 tags is a changed title-like row, so each keystroke
// validates 200 rows.
editor::EditorState crowded() {
  editor::EditorState state = editor::editor_state_new({std::filesystem::path("/photos/IMG_0042.jpg")}, {}, std::nullopt);
  state.metadata = editor::metadata_state_new("tool.image.edit_metadata");
  state.source_name = "IMG_0042.jpg";
  editor::MetadataLoad load;
  load.intake.path = "/photos/IMG_0042.jpg";
  const char* keys[] = {"title", "description", "artist", "copyright", "keywords", "date_taken"};
  for (int i = 0; i < 200; ++i) load.entries.push_back({keys[i % 6], "Tag", fmt::format("value {}", i), true});
  editor::metadata_apply_load(*state.metadata, load);
  for (std::size_t i = 0; i < 200; i += 2) {
    editor::metadata_apply_message(*state.metadata,
                                   editor::MetadataMessage{editor::metadata_msg::FieldEdited{"changed", i}});
  }
  return state;
}

struct Host {
  std::map<ui::WindowId, editor::EditorState> editors;
  editor::EditorHost host{editors, nullptr, nullptr, nullptr, nullptr};
};

void BM_KeystrokeUpdateViewReconcile(benchmark::State& bench) {
  Host h;
  const ui::WindowId window = ui::WindowId::unique();
  h.editors.emplace(window, crowded());
  const look::Theme theme = look::app_palette(1, 0);
  QWidget widget;
  widget.resize(editor::kMetadataWidth, editor::kMetadataHeight);
  ui::Reconciler reconciler(&widget);
  auto render = [&] {
    reconciler.render(ui::bind_messages<editor::Message>(
        editor::metadata_view(h.editors.at(window), theme, {editor::kMetadataWidth, editor::kMetadataHeight}),
        [](editor::Message) {}));
  };
  render();
  std::string text = "typed";
  for (auto _ : bench) {
    text.push_back('x');
    if (text.size() > 60) text = "typed";
    benchmark::DoNotOptimize(editor::editor_update(
        h.host, window, editor::msg::Metadata{editor::MetadataMessage{editor::metadata_msg::FieldEdited{text, 0}}}));
    render();
  }
}
BENCHMARK(BM_KeystrokeUpdateViewReconcile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return quorvanta::bench::run_qt_benchmarks(argc, argv); }
