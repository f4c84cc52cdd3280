// The colour palette editor's search as the editor runs it: the picture
// decoded at most 1,600 px a side (the editor's preview), then colors_find
// at the given count. Prints the search's own time on standard error (goal:
// within 150 ms of the preview) and the colours on standard output; the
// comparison script times whole runs beside ImageMagick's histogram of the
// same file.
//
//   desktop_colors_find_bench <image> <count>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/error/error.h"
#include "core/imaging/preview.h"
#include "desktop/editor/colors/colors.h"

int main(int argc, char** argv) {
  using namespace quorvanta;
  if (argc != 3) {
    std::fprintf(stderr, "usage: desktop_colors_find_bench <image> <count>\n");
    return 2;
  }
  const auto count = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const auto preview = core::decode_preview(argv[1], desktop::editor::kColorsMaxPreviewSide, core::IntakeLimits{},
                                            core::new_cancel_flag());
  if (!preview) {
    std::fprintf(stderr, "%s\n", core::error_text(preview.error()).c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto found = desktop::editor::colors_find(*preview, count, core::new_cancel_flag());
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  if (!found) {
    std::fprintf(stderr, "%s\n", found.error().c_str());
    return 1;
  }
  std::fprintf(stderr, "colors_find %ux%u count %u: %.1f ms\n", preview->width, preview->height, count, took.count());
  for (const auto& colour : *found) std::printf("%s %.3f\n", desktop::editor::colors_hex(colour).c_str(), colour.share);
  return 0;
}
