// Crop: cuts a rectangle out of the decoded, upright image, checks it against
// an aspect preset within one pixel and optionally scales the cut to an
// output size with the shared Lanczos-3 resampler. Also the rectangle check
// shared with redaction and collage, and aspect fitting for add background.
//
// Thread-safety: runs on the job's worker thread; pure apart from the job's
// progress.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/job/job_context.h"
#include "core/params/param_spec.h"
#include "engines/imagetools/budget.h"

namespace quorvanta::engines::imagetools {

struct CropPlan {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t out_width = 0;
  std::uint32_t out_height = 0;
  core::PixelLayout layout = core::PixelLayout::Rgb8;
  bool operator==(const CropPlan&) const = default;
};

// Corners of a rectangle clamped into the image.
struct ToolRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  bool operator==(const ToolRect&) const = default;
};

struct AspectSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const AspectSize&) const = default;
};

core::Result<ToolRect> validate_tool_rect(const core::ParamRect& rect, std::uint32_t width, std::uint32_t height,
                                          const std::filesystem::path& path, std::string_view key);

core::Result<CropPlan> parse_crop_params(std::uint32_t width, std::uint32_t height, core::PixelLayout layout,
                                         const core::ParamMap& params, const std::filesystem::path& path);

core::Result<core::PixelImage> run_crop(const core::PixelImage& image, const core::ParamMap& params,
                                        core::JobContext& job, const std::filesystem::path& path);

// Bytes held by the crop itself: source, cut and, when scaled, the output and
// the resampler's rows.
core::Result<std::uint64_t> crop_estimate_working_set(std::uint32_t width, std::uint32_t height,
                                                      core::PixelLayout layout, const core::ParamMap& params,
                                                      const std::filesystem::path& path);

// The largest size of ratio numerator / denominator inside the box.
AspectSize fit_size_to_aspect(std::uint32_t box_width, std::uint32_t box_height, std::uint32_t numerator,
                              std::uint32_t denominator);

}  // namespace quorvanta::engines::imagetools
