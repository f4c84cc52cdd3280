// The annotation preview after an edit, as the editor runs it: one arrow
// across the picture turned into the tool's parameters, then planned,
// annotated, encoded into a private folder and decoded at 2,048 px by
// annotation_preview_task. One preview per run; the comparison script times
// whole runs beside one ImageMagick drawing of the same line.
//
//   desktop_editor_preview_bench <image> <width> <height>
#include <cstdio>
#include <cstdlib>

#include "core/engine/engine_registry.h"
#include "bench/desktop/editor/bench_source.h"
#include "core/error/error.h"
#include "desktop/editor/annotate/annotate_items.h"
#include "desktop/jobs/inspect_tasks.h"
#include "engines/imagetools/lib.h"

int main(int argc, char** argv) {
  using namespace quorvanta;
  if (argc != 4) {
    std::fprintf(stderr, "usage: desktop_editor_preview_bench <image> <width> <height>\n");
    return 2;
  }
  const auto picked = bench::editor_bench_source(argv[1]);
  if (!picked) return 1;
  const core::IntakeRecord& source = *picked;
  const auto width = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const auto height = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
  desktop::editor::AnnotateState state;
  state.items.push_back({desktop::editor::geometry::Segment{{0.1 * width, 0.1 * height}, {0.9 * width, 0.9 * height}},
                         desktop::editor::AnnotationKind::Line, {}});
  core::EngineRegistry engines = core::builtin_engine_registry();
  core::register_engine(engines, engines::imagetools::make_image_tools_engine());
  const auto preview = desktop::jobs::annotation_preview_task(
      source, desktop::editor::annotate_build_params(state, width, height), engines, {}, core::new_cancel_flag());
  if (!preview) {
    std::fprintf(stderr, "%s\n", preview.error().c_str());
    return 1;
  }
  std::printf("%u %u\n", preview->width, preview->height);
  return 0;
}
