// Traced SVGs: proving that a traced document is what the tracer meant to
// write (well-formed, of the expected pixel size and view box, not empty),
// and painting it into straight-alpha pixels for the vectorize preview, in
// strips of 128 rows so that a stop request is seen between strips.
//
// Both open the SVG with open_svg_safely first and run on the SVG worker
// thread; nothing is written to disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/canvas/cairo_canvas.h"
#include "core/error/result.h"
#include "engines/vector/svg/errors.h"

namespace quorvanta::vector::svg {

inline constexpr std::string_view kTracedSvgShapeText =
    "traced SVG must contain paths and the expected dimensions/viewBox; try a lower speckle filter for an empty "
    "trace";
inline constexpr std::string_view kTracedSvgSizeText = "unexpected parsed SVG dimensions";
inline constexpr std::string_view kPreviewCancelledText = "vector preview cancelled";
inline constexpr std::string_view kPreviewAllocationText = "cannot allocate vector preview";
inline constexpr std::string_view kPreviewStripText = "invalid preview strip";
inline constexpr std::uint32_t kPreviewStripRows = 128;

struct TracedSvgRequest {
  std::vector<std::uint8_t> bytes;
  std::filesystem::path source;
  std::uint64_t byte_budget = 1'073'741'824;
  bool fonts_up_front = false;
  SvgJobCheck job_check;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

core::Result<void> validate_traced_svg(const TracedSvgRequest& request);

struct PreviewRenderRequest {
  std::vector<std::uint8_t> bytes;
  std::filesystem::path source;
  std::uint64_t byte_budget = 1'073'741'824;
  bool fonts_up_front = false;
  SvgJobCheck job_check;
  // Whether the requesting side asked to stop; read before rendering, before
  // each strip, after the last and before each row of the post-processing.
  std::function<bool()> stop_requested;
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  float target_x = 0, target_y = 0, target_width = 0, target_height = 0;
  std::function<void(int)> on_strip;
};

// Only what the tracer writes is painted (groups with transform and opacity,
// paths with solid paint); anything else is DecodeFailed naming the element.
// `storage` is a buffer for the pixels: its contents are replaced, its
// capacity reused (an earlier render's buffer spares the new one fresh pages).
core::Result<core::canvas::RgbaPixels> render_svg_preview_pixels(const PreviewRenderRequest& request,
                                                                 std::vector<std::uint8_t> storage = {});

}  // namespace quorvanta::vector::svg
