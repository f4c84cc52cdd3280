// The redaction editors' live preview: Pixelate and Blur regions baked into
// a reduced copy of the loaded picture (at most 768 px a side), so the
// canvas can show how the saved copy will look. Solid regions are left to
// the canvas and never rendered here.
//
// A pure function of its request; it runs on a background thread and shares
// only the cancel flag, read at the start and before every piece.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/job/cancel_flag.h"
#include "desktop/editor/redaction/redact.h"
#include "desktop/jobs/preview_tasks.h"

namespace quorvanta::desktop::editor::redact {

inline constexpr std::uint32_t kRenderSide = 768;
inline constexpr double kRenderBlurSigma = 8.0;
inline constexpr std::uint32_t kPixelateBlock = 20;
inline constexpr std::string_view kRenderCanceled = "Preview redact image: canceled";
inline constexpr std::string_view kRenderInvalidPixels = "Preview redact image: invalid pixels";

struct RedactPreviewRequest {
  std::vector<std::uint8_t> pixels;  // 8-bit RGBA, width × 4 bytes a row
  std::uint32_t width = 0, height = 0;
  std::uint32_t source_width = 0, source_height = 0;  // the regions' pixels
  std::vector<RedactRegion> regions;                   // drawing order
  RedactStyle style = RedactStyle::Solid;              // for regions without their own
  bool per_box_blur = false;                           // the video editor: each box blurred on its own
  double strength = 20;                                // the video editor's blur strength, 0..100
  core::CancelFlag cancel;
};

using RedactPreviewResult = std::expected<jobs::RenderedPixels, std::string>;

RedactPreviewResult redact_render_preview(const RedactPreviewRequest& request);

// The size the picture is worked at: inside 768 × 768, aspect kept.
std::pair<std::uint32_t, std::uint32_t> redact_render_size(std::uint32_t width, std::uint32_t height);

// The video editor's blur of a box of `width` × `height` source pixels at
// `strength`, in working pixels (`scale` working pixels a source pixel).
double redact_box_blur_sigma(double width, double height, double strength, double scale);

// A region's style, the editor's where it has none of its own.
RedactStyle redact_effective_style(const RedactRegion& region, RedactStyle editor_style);

}  // namespace quorvanta::desktop::editor::redact
