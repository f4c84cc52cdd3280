// The editors' source preview as an editor opens it: the path taken into a
// fresh input registry, then decoded and shrunk to 2,048 px on the longer
// side by load_editor_preview_task. One preview per run; the comparison
// script times whole runs beside vipsthumbnail and ImageMagick.
//
//   editor_preview_bench <image>
#include <cstdio>

#include "desktop/jobs/preview_tasks.h"

int main(int argc, char** argv) {
  using namespace quorvanta;
  if (argc != 2) {
    std::fprintf(stderr, "usage: editor_preview_bench <image>\n");
    return 2;
  }
  desktop::inputs::InputRegistry registry;
  const auto preview = desktop::jobs::load_editor_preview_task(
      desktop::jobs::PreviewSource{std::filesystem::path(argv[1])}, core::new_cancel_flag(), registry,
      core::IntakeLimits{}, {}, {});
  if (!preview) {
    std::fprintf(stderr, "%s\n", desktop::jobs::preview_error_text(preview.error()).c_str());
    return 1;
  }
  std::printf("%u %u\n", preview->picture.width, preview->picture.height);
  return 0;
}
