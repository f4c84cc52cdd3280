// Fit to canvas: turns one photo into an image of an exact canvas size by
// cropping around a focal point ("fill"), padding ("pad") or shrinking into
// a box ("inside"); resamples with Lanczos-3 in premultiplied floats, writes
// JPEG (searching the quality under a byte limit) or PNG, and attaches a
// check that the staged file still has the canvas size and stays under the
// limit. The parameter reading, geometry and preview are also used by the
// desktop's recipe and fit editors.
//
// Thread-safety: runs on one worker thread (the preview on the desktop's
// background task thread); pure apart from the job's progress and notes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/job/cancel_flag.h"
#include "core/job/job_context.h"
#include "core/job/limits.h"
#include "core/output/output_validator.h"
#include "core/params/param_spec.h"
#include "engines/imagetools/budget.h"

namespace quorvanta::engines::imagetools {

struct FitParams {
  std::optional<std::uint64_t> target_bytes;
  std::string fit;
  double focal_x = 0.5;
  double focal_y = 0.5;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool enlarge = false;
  bool pad_blur = false;
  bool jpeg = false;
  bool strict = false;
  core::Rgb color = core::kWhite;
  std::uint8_t quality = 0;
  std::uint8_t quality_min = 0;
};

struct FitGeometry {
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  double crop_x = 0;
  double crop_y = 0;
  double crop_width = 0;
  double crop_height = 0;
  std::uint32_t offset_x = 0;
  std::uint32_t offset_y = 0;
  std::uint32_t placed_width = 0;
  std::uint32_t placed_height = 0;
  double scale = 0;
  bool enlarged = false;
  bool operator==(const FitGeometry&) const = default;
};

struct FitOutputCheck {
  bool strict_limit = false;
  std::uint64_t target_bytes = 0;
  std::uint32_t canvas_width = 0;
  std::uint32_t canvas_height = 0;
  bool jpeg = false;
};

// 8-bit RGBA pixels, four bytes a pixel in row order.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

struct EncodedCandidate {
  std::vector<std::uint8_t> bytes;
  std::uint8_t quality = 0;
};

FitParams parse_fit_params(const core::ParamMap& params);

core::Result<FitGeometry> fit_compute_geometry(const FitParams& params, std::uint32_t source_width,
                                               std::uint32_t source_height);

core::Result<ToolEstimate> fit_estimate_working_set(std::uint32_t source_width, std::uint32_t source_height,
                                                    const core::ParamMap& params);

core::Result<RgbaImage> fit_resample_image(const RgbaImage& source, double x, double y, double width, double height,
                                           std::uint32_t out_width, std::uint32_t out_height,
                                           const core::CancelFlag& cancel);

// Turns a canvas-sized picture into the blurred padding behind a fitted
// one: flattened over `color`, then the backdrop composition's picture
// background at blur 150 (sigma 0.03 x the longer side).
core::Result<void> fit_blur_backdrop(RgbaImage& picture, core::Rgb color, const core::CancelFlag& cancel);

core::Result<RgbaImage> fit_render_on_canvas(const RgbaImage& source, const FitGeometry& geometry,
                                             const FitParams& params, const core::CancelFlag& cancel);

core::Result<std::vector<std::uint8_t>> fit_encode_candidate(const RgbaImage& canvas, bool jpeg,
                                                             core::JobContext& job, std::uint8_t quality,
                                                             const std::filesystem::path& path);

core::Result<EncodedCandidate> fit_search_jpeg_quality(const FitParams& params, const std::filesystem::path& path,
                                                       const RgbaImage& canvas, core::JobContext& job);

core::Result<void> fit_validate_output(const FitOutputCheck& check, int fd, const std::filesystem::path& path,
                                       const core::IntakeLimits& limits);

std::string fit_format_size(std::uint64_t bytes);

struct BlendPixel {
  float r = 0, g = 0, b = 0, a = 0;
};
// `src` at weight `k` over `dst` (straight alpha); inline for the per-row
// loops of the compositions.
inline BlendPixel blend_pixel_over(BlendPixel dst, float src_r, float src_g, float src_b, float k) {
  const float a2 = dst.a * (1 - k) + k;
  if (!(a2 > 0)) return {};
  const float keep = dst.a * (1 - k);
  return {(keep * dst.r + k * src_r) / a2, (keep * dst.g + k * src_g) / a2, (keep * dst.b + k * src_b) / a2, a2};
}

core::Result<core::EngineOutput> run_fit(const core::PlannedJob& job, core::JobContext& context);

core::Result<RgbaImage> preview_fit(const RgbaImage& proxy, std::uint32_t source_width, std::uint32_t source_height,
                                    const std::optional<std::vector<std::uint8_t>>& icc, const FitParams& params,
                                    std::uint32_t max_side, const core::CancelFlag& cancel);

// Called with the staged file's path after it is written and before the
// framework checks it; tests replace the file there.
void set_fit_staged_hook_for_tests(std::function<void(const std::filesystem::path&)> hook);

}  // namespace quorvanta::engines::imagetools
