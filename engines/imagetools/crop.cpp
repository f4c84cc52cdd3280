/*
 * Turns crop parameters into a pixel plan and carries it out. parse_crop_params checks the
 * rectangle with validate_tool_rect, compares it with the aspect preset, rounds it to whole pixels
 * and works out the output size. run_crop and crop_estimate_working_set both start from that plan,
 * so the estimate describes the same cut and scale that the run performs. fit_size_to_aspect
 * stands apart and shares just the rounding.
 */
#include "engines/imagetools/crop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/imaging/lanczos.h"
#include "engines/imagetools/params.h"

namespace quorvanta::engines::imagetools {

namespace {

// The detail for a rectangle refused before clamping; one that vanishes through clamping gets a
// different text.
constexpr std::string_view kOutsideImage = "rectangle must be finite, positive and inside the oriented image";

// Rounds halves away from zero into 0..=2^32 - 1.
std::uint32_t round_u32(double value) {
  const double rounded = std::round(value);
  // The negated test sends NaN to 0 along with zero and negative values, keeping it away from the
  // cast.
  if (!(rounded > 0.0)) return 0;
  if (rounded >= 4294967295.0) return 4294967295U;
  return static_cast<std::uint32_t>(rounded);
}

// An empty result has two meanings: "free", which sets no ratio, and an error, which is also
// stored in `failure`. The caller has to look at `failure` before it uses the ratio. "original"
// takes the ratio of the whole image, not of the rectangle.
std::optional<double> aspect_ratio_of(std::string_view preset, std::uint32_t width, std::uint32_t height,
                                      const core::ParamMap& params, const std::filesystem::path& path,
                                      core::Result<void>& failure) {
  if (preset == "original") return static_cast<double>(width) / static_cast<double>(height);
  if (preset == "square") return 1.0;
  if (preset == "wide") return 16.0 / 9.0;
  if (preset == "tall") return 9.0 / 16.0;
  if (preset == "custom") {
    const core::ParamValue* value = core::params_lookup(params, "aspect_ratio");
    const std::optional<double> ratio = value != nullptr ? value->as_float() : std::nullopt;
    if (!ratio) failure = std::unexpected(imagetools_param_error(path, "aspect_ratio", "required for custom aspect"));
    return ratio;
  }
  if (preset == "free") return std::nullopt;
  failure = std::unexpected(imagetools_param_error(path, "aspect", "unknown preset"));
  return std::nullopt;
}

std::optional<std::int64_t> int_param(const core::ParamMap& params, std::string_view key) {
  const core::ParamValue* value = core::params_lookup(params, key);
  return value != nullptr ? value->as_int() : std::nullopt;
}

// Bounds the value before narrowing, so -5 becomes 0 and 4294967296 becomes 4294967295 instead of
// wrapping around.
std::uint32_t clamp_u32(std::int64_t value) {
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, 4294967295LL));
}

// Copies the cut row by row into a target that holds exactly the planned size. Offsets count
// samples, and just the memcpy length is in bytes. With a source 10 wide, left 2, top 1 and 3
// channels, the first row starts at sample (1 * 10 + 2) * 3 = 36. The plan must lie inside the
// source, as nothing is checked here.
template <class T>
void copy_cut(const std::vector<T>& source, std::uint32_t source_width, std::vector<T>& target,
              const CropPlan& plan, std::uint32_t channels) {
  const std::size_t row = std::size_t{plan.width} * channels;
  for (std::uint32_t y = 0; y < plan.height; ++y) {
    const std::size_t from = (std::size_t{plan.top + y} * source_width + plan.left) * channels;
    std::memcpy(target.data() + std::size_t{y} * row, source.data() + from, row * sizeof(T));
  }
}

}  // namespace

// Accepts edges up to half a pixel outside the image, then clamps them to it. For a width of 100,
// x = -0.25 with width 100.5 ends at 100.25 and becomes 0 to 100.
core::Result<ToolRect> validate_tool_rect(const core::ParamRect& rect, std::uint32_t width, std::uint32_t height,
                                          const std::filesystem::path& path, std::string_view key) {
  const double w = width;
  const double h = height;
  const double right = rect.x + rect.width;
  const double bottom = rect.y + rect.height;
  // The far edges are tested too, because two finite numbers can add up to infinity.
  const bool finite = std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) &&
                      std::isfinite(rect.height) && std::isfinite(right) && std::isfinite(bottom);
  if (!finite || rect.x < -0.5 || rect.y < -0.5 || !(rect.width > 0) || !(rect.height > 0) || right > w + 0.5 ||
      bottom > h + 0.5) {
    return std::unexpected(imagetools_param_error(path, key, kOutsideImage));
  }
  ToolRect out{std::min(w, std::max(rect.x, 0.0)), std::min(h, std::max(rect.y, 0.0)),
               std::min(w, std::max(right, 0.0)), std::min(h, std::max(bottom, 0.0))};
  // Clamping can use up the whole rectangle: x = -0.4 with width 0.3 lies within the tolerance,
  // but both edges land on 0.
  if (out.left >= out.right || out.top >= out.bottom) {
    return std::unexpected(imagetools_param_error(path, key, "rectangle has no area"));
  }
  return out;
}

core::Result<CropPlan> parse_crop_params(std::uint32_t width, std::uint32_t height, core::PixelLayout layout,
                                         const core::ParamMap& params, const std::filesystem::path& path) {
  const core::ParamValue* rect_value = core::params_lookup(params, "rect");
  const std::optional<core::ParamRect> rect = rect_value != nullptr ? rect_value->as_rect() : std::nullopt;
  if (!rect) return std::unexpected(imagetools_param_error(path, "rect", "required"));
  const ToolRect cut = QV_TRY(validate_tool_rect(*rect, width, height, path, "rect"));

  const core::ParamValue* aspect_value = core::params_lookup(params, "aspect");
  const std::string* preset = aspect_value != nullptr ? aspect_value->as_any_text() : nullptr;
  // "aspect" has to be given even for a free crop; leaving it out reports the same error as an
  // unknown name.
  if (preset == nullptr) return std::unexpected(imagetools_param_error(path, "aspect", "unknown preset"));
  core::Result<void> failure;
  const std::optional<double> ratio = aspect_ratio_of(*preset, width, height, params, path, failure);
  if (!failure) return std::unexpected(failure.error());

  const double w = cut.right - cut.left;
  const double h = cut.bottom - cut.top;
  // One side within a pixel of the ratio is enough, measured before rounding. At 16:9, a cut of
  // 160 by 90.8 is 1.4 off in width but 0.8 off in height, so it passes. A NaN ratio fails both
  // comparisons and is refused.
  if (ratio && !(std::abs(w - h * *ratio) <= 1.0 || std::abs(h - w / *ratio) <= 1.0)) {
    return std::unexpected(imagetools_param_error(path, "rect", "does not match aspect ratio within 1 px"));
  }

  CropPlan plan;
  plan.layout = layout;
  plan.left = round_u32(cut.left);
  plan.top = round_u32(cut.top);
  // Offset and size are rounded separately and can overshoot together. In an image 10 wide, a cut
  // from 0.5 to 10 gives left 1 and width 10, which is trimmed to 9. A cut from 9.5 to 10 starts
  // at 10 and has nothing left, so it is refused below.
  plan.width = std::min(round_u32(w), plan.left <= width ? width - plan.left : 0U);
  plan.height = std::min(round_u32(h), plan.top <= height ? height - plan.top : 0U);
  if (plan.width == 0 || plan.height == 0) {
    return std::unexpected(imagetools_param_error(path, "rect", "rounded rectangle has no pixels"));
  }
  const std::optional<std::int64_t> out_width = int_param(params, "width");
  const std::optional<std::int64_t> out_height = int_param(params, "height");
  plan.out_width = plan.width;
  plan.out_height = plan.height;
  // Two given sizes are taken as they are and may stretch the image. With one, the other follows
  // the shape of the rounded cut and is at least 1: a 300 by 200 cut with width 150 gets height
  // 100.
  if (out_width && out_height) {
    plan.out_width = clamp_u32(*out_width);
    plan.out_height = clamp_u32(*out_height);
  } else if (out_width) {
    plan.out_width = clamp_u32(*out_width);
    plan.out_height = std::max(round_u32(static_cast<double>(*out_width) * plan.height / plan.width), 1U);
  } else if (out_height) {
    plan.out_height = clamp_u32(*out_height);
    plan.out_width = std::max(round_u32(static_cast<double>(*out_height) * plan.width / plan.height), 1U);
  }
  return plan;
}

core::Result<core::PixelImage> run_crop(const core::PixelImage& image, const core::ParamMap& params,
                                        core::JobContext& job, const std::filesystem::path& path) {
  const CropPlan plan = QV_TRY(parse_crop_params(image.width, image.height, image.layout, params, path));
  QV_TRY(core::check_job_deadline(job));
  QV_TRY(core::job_report_stage(job, core::JobStage::Transform));
  core::PixelImage cut = core::PixelImage::blank(image.layout, plan.width, plan.height);
  const std::uint32_t channels = core::layout_channels(image.layout);
  std::visit(
      [&](const auto& source) {
        using Vector = std::decay_t<decltype(source)>;
        // `cut` was made with the source's layout, so its samples hold the same vector type and
        // std::get finds it.
        copy_cut(source, image.width, std::get<Vector>(cut.samples), plan, channels);
      },
      image.samples);
  if (plan.out_width == plan.width && plan.out_height == plan.height) return cut;
  // Scaling starts from the finished cut, so pixels outside the rectangle cannot bleed into its
  // edges.
  core::Result<core::PixelImage> scaled = core::resample_lanczos3(cut, plan.out_width, plan.out_height, job.cancel);
  if (!scaled) return std::unexpected(error_replace_path(std::move(scaled.error()), path));
  QV_TRY(core::check_job_deadline(job));
  QV_TRY(core::job_report_stage(job, core::JobStage::Transform));
  return std::move(*scaled);
}

// Adds up the bytes of the source and the cut, plus the output and scaling buffers when the size
// changes. For a 100 by 100 Rgb8 image cut to 50 by 40 and scaled to 25 by 20, that is 30000 +
// 6000 + 1500 + 16000 + 1600 = 55100. Bad parameters fail here with the same errors as in
// run_crop.
core::Result<std::uint64_t> crop_estimate_working_set(std::uint32_t width, std::uint32_t height,
                                                      core::PixelLayout layout, const core::ParamMap& params,
                                                      const std::filesystem::path& path) {
  const CropPlan plan = QV_TRY(parse_crop_params(width, height, layout, params, path));
  const std::uint64_t b = core::layout_channels(layout) * core::layout_sample_bytes(layout);
  std::uint64_t estimate = sat_add(sat_mul(sat_mul(width, height), b), sat_mul(sat_mul(plan.width, plan.height), b));
  if (plan.out_width != plan.width || plan.out_height != plan.height) {
    estimate = sat_add(estimate, sat_mul(sat_mul(plan.out_width, plan.out_height), b));
    estimate = sat_add(estimate, sat_mul(sat_mul(16, plan.width), plan.out_height));
    estimate = sat_add(estimate, sat_mul(32, std::max(plan.width, plan.height)));
  }
  return estimate;
}

// Finds the largest size of the given ratio inside the box. A box wider than the ratio keeps its
// height, otherwise it keeps its width: 1920 by 1080 at 1:1 gives 1080 by 1080, and 801 by 801 at
// 2:1 gives 801 by 401, as 400.5 rounds up. The computed side is held between 1 and the box, so a
// 10 by 10 box at 100:1 gives 10 by 1.
AspectSize fit_size_to_aspect(std::uint32_t box_width, std::uint32_t box_height, std::uint32_t numerator,
                              std::uint32_t denominator) {
  const double r = static_cast<double>(numerator) / static_cast<double>(denominator);
  if (static_cast<double>(box_width) / static_cast<double>(box_height) > r) {
    return {std::min(box_width, std::max(round_u32(box_height * r), 1U)), box_height};
  }
  return {box_width, std::min(box_height, std::max(round_u32(box_width / r), 1U))};
}

}  // namespace quorvanta::engines::imagetools
