/*
 * Predicts how many bytes an image tool run holds at its peak and refuses runs that would not fit.
 * An ImageSpec is turned into pixel bytes, then costs are combined by phase: buffers held together
 * are added, and peaks that do not coincide are joined with max. imagetools_estimate_working_set
 * picks a tool's own estimate by operation id and widens it with encode and source-decode costs;
 * the resulting ToolEstimate is the type imagetools_check_pixel_budget judges. PNG optimisation,
 * collages and QR reading have formulas of their own. No state is kept between calls.
 */
#include "engines/imagetools/budget.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/imaging/encode_admission.h"
#include "engines/imagetools/adjust.h"
#include "engines/imagetools/annotate_items.h"
#include "engines/imagetools/backdrop.h"
#include "engines/imagetools/palette_tool.h"
#include "engines/imagetools/crop.h"
#include "engines/imagetools/fit.h"
#include "engines/imagetools/params.h"
#include "engines/imagetools/redact.h"

namespace quorvanta::engines::imagetools {

using core::PixelLayout;

namespace {

// Doubles as the overflow marker: a sum stuck here lies far above kWorkingSetCeiling, so an
// overflowing estimate is refused instead of wrapping to a small number.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t layout_bpp(PixelLayout layout) {
  return std::uint64_t{core::layout_channels(layout)} * core::layout_sample_bytes(layout);
}

bool has_colour(PixelLayout layout) { return !core::layout_is_grey(layout); }

bool above_eight_bits(PixelLayout layout) { return core::layout_sample_bytes(layout) > 1; }

// The layout the encoder of `format` takes for `layout`.
PixelLayout encoder_layout(const ImageSpec& output, std::string_view format) {
  const PixelLayout p = output.layout;
  // JPEG takes neither alpha nor more than 8 bits here, so Rgba16 becomes Rgb8 and La8 becomes L8.
  if (format == "jpg") return has_colour(p) ? PixelLayout::Rgb8 : PixelLayout::L8;
  if (format == "png") {
    if (p == PixelLayout::Rgba32F) return PixelLayout::Rgba16;
    if (p == PixelLayout::Rgb32F) return PixelLayout::Rgb16;
    return p;
  }
  // WebP gets no grey layout: L8 is counted as Rgb8, three bytes a pixel instead of one.
  if (format == "webp") return core::layout_has_alpha(p) ? PixelLayout::Rgba8 : PixelLayout::Rgb8;
  if (format == "tiff" && (p == PixelLayout::La8 || p == PixelLayout::La16)) return tool_working_layout(output);
  return p;
}

// Decimal gigabytes, so the 2 GiB ceiling prints as 2.15; the messages also carry the limit in
// exact bytes.
std::string gigabytes(std::uint64_t bytes) { return fmt::format("{:.2f}", static_cast<double>(bytes) / 1e9); }

}  // namespace

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  // a is tested first because it is the divisor. With a = 4, a b above kMax / 4 would pass 2^64 -
  // 1 and gives kMax.
  if (a != 0 && b > kMax / a) return kMax;
  return a * b;
}

ImageSpec image_spec_of(const core::PixelImage& image) { return {image.width, image.height, image.layout}; }

// The sides must be widened before multiplying: 70000 x 70000 is 4.9 billion, which a 32-bit
// product would wrap. In 64 bits two such sides cannot overflow.
std::uint64_t spec_pixels(const ImageSpec& spec) { return sat_mul(spec.width, spec.height); }

std::uint64_t imagetools_pixel_bytes(const ImageSpec& spec) { return sat_mul(spec_pixels(spec), layout_bpp(spec.layout)); }

PixelLayout tool_working_layout(const ImageSpec& spec) {
  return core::layout_sample_bytes(spec.layout) == 1 ? PixelLayout::Rgba8 : PixelLayout::Rgba16;
}

// Takes the largest of three moments and adds 2 MiB: the tool at work (base), two copies of the
// source, and the source beside either the conversion or the encoder. For a 4000 x 3000 Rgb8 image
// saved as jpg with base 72,000,000, the encoder needs 72,000,000 and the source 36,000,000, so
// 108,000,000 wins and the result is 110,097,152.
ToolEstimate imagetools_encode_working_set(const ImageSpec& source, const ImageSpec& output, std::uint64_t base,
                                           std::string_view format) {
  const PixelLayout q = encoder_layout(output, format);
  const std::uint64_t l = layout_bpp(q);
  const std::uint64_t px = spec_pixels(output);
  const std::uint64_t u = sat_mul(l, px);
  std::uint64_t conversion = u;
  if (q != output.layout) {
    conversion = sat_add(imagetools_pixel_bytes(output), u);
    // Dropping alpha for jpg adds another 4 bytes per pixel: an Rgba8 output counts 4 + 3 + 4 =
    // 11.
    if (format == "jpg" && core::layout_has_alpha(output.layout)) conversion = sat_add(conversion, sat_mul(4, px));
  }
  std::uint64_t encoder = sat_mul(2, u);
  if (format == "png") {
    // Filtered PNG data has one extra byte per row, hence height + u. For 1000 x 1000 Rgb8, z is
    // 3,001,000; with a hundredth and 64 bytes on top, doubled, it is 6,062,148, and the pixels
    // plus three rows bring the encoder to 9,071,148.
    const std::uint64_t z = sat_add(output.height, u);
    const std::uint64_t u2 = above_eight_bits(q) ? sat_mul(2, u) : u;
    encoder = sat_add(sat_add(sat_mul(2, sat_add(sat_add(z, z / 100), 64)), u2),
                      sat_mul(sat_mul(output.width, l), 3));
  } else if (format == "heic") {
    encoder = sat_add(sat_mul(40, px), u);
  } else if (format == "webp") {
    encoder = sat_add(sat_mul(14, px), u);
  }
  const std::uint64_t s = imagetools_pixel_bytes(source);
  const std::uint64_t bytes =
      sat_add(std::max({base, sat_mul(2, s), sat_add(s, std::max(conversion, encoder))}), 2 * kMiB);
  return {output, bytes};
}

// Treats the decoded image as its own output by passing spec twice with a base of two copies, then
// adds what lies outside the pixels: four times the file, eight times the ICC profile and 48 bytes
// per pixel of the longer side.
std::uint64_t imagetools_decode_working_set(const ImageSpec& spec, std::uint64_t input_size,
                                            std::uint64_t icc_length, std::string_view format) {
  const std::uint64_t s = imagetools_pixel_bytes(spec);
  std::uint64_t b = imagetools_encode_working_set(spec, spec, sat_mul(2, s), format).bytes;
  if (format == "webp") b = std::max(b, sat_add(sat_add(s, sat_mul(4, spec_pixels(spec))), 2 * kMiB));
  b = sat_add(b, sat_mul(4, input_size));
  b = sat_add(b, sat_mul(8, icc_length));
  return sat_add(b, sat_mul(48, std::max(spec.width, spec.height)));
}

// Splits memory into a fixed part and a part per thread, then fits threads into what the budget
// leaves. For 1000 x 1000 Rgb8, a 1,000,000 byte file, effort "balanced" and nothing held, fixed
// is 65,780,736 and a thread 17,412,608. A 2 GiB budget fits 119, so 8 cores give the cap of 4
// threads and 135,431,168 bytes.
core::Result<PngOptimizePlan> png_optimize_plan(const ImageSpec& spec, std::uint64_t input_size,
                                                std::string_view effort, std::uint64_t budget,
                                                std::uint64_t used, const std::filesystem::path& path,
                                                std::uint64_t cores) {
  const std::uint64_t g = sat_add(imagetools_pixel_bytes(spec), sat_mul(8, spec.height));
  const std::uint64_t fixed = sat_add(sat_add(sat_add(used, sat_mul(4, g)), sat_mul(16, input_size)), 36 * kMiB);
  // The larger per-thread allowance applies only up to 2,000,000 pixels; a bigger image at "max"
  // is costed like the other efforts.
  const bool max_effort = effort == "max" && spec_pixels(spec) <= 2000000;
  const std::uint64_t per_thread = sat_add(sat_mul(3, g), max_effort ? 136 * kMiB : 8 * kMiB);
  // Testing budget < fixed first keeps the unsigned subtraction from wrapping into a huge thread
  // count. per_thread is at least 8 MiB, so the divisor is never zero.
  const std::uint64_t fit = budget < fixed ? 0 : (budget - fixed) / per_thread;
  const std::uint64_t threads = std::min({std::max<std::uint64_t>(cores, 1), fit, std::uint64_t{4}});
  if (threads == 0) {
    return std::unexpected(imagetools_error_owned(
        core::ErrorKind::LimitsExceeded, "optimize PNG", path,
        fmt::format("Image too large to optimize: {} × {} px needs about {} GB of working memory with one "
                    "thread; the limit is {} GB ({} bytes).",
                    spec.width, spec.height, gigabytes(sat_add(fixed, per_thread)), gigabytes(budget), budget)));
  }
  return PngOptimizePlan{threads, sat_add(fixed, sat_mul(per_thread, threads))};
}

core::Result<PngOptimizePlan> png_optimize_plan(const ImageSpec& spec, std::uint64_t input_size,
                                                std::string_view effort, std::uint64_t budget,
                                                std::uint64_t used, const std::filesystem::path& path) {
  return png_optimize_plan(spec, input_size, effort, budget, used, path, core::available_cores());
}

// Cost while one input is placed: the canvas stays held, and beside it comes the larger of base
// and, for heic and jxl, a figure for that format. For other formats extra is 0 and base decides.
std::uint64_t collage_input_working_set(const ImageSpec& canvas, const ImageSpec& source,
                                        std::uint32_t target_width, std::uint32_t target_height,
                                        const ImageSpec& placed, std::string_view format,
                                        std::uint64_t input_size, std::uint64_t icc_length,
                                        std::uint64_t kept_icc_length) {
  const std::uint64_t px = spec_pixels(source);
  std::uint64_t base = sat_add(sat_mul(32, px), imagetools_pixel_bytes(placed));
  base = sat_add(base, sat_mul(sat_mul(16, placed.height), target_width));
  base = sat_add(base, sat_mul(32, std::max(target_width, target_height)));
  base = sat_add(base, sat_mul(4, input_size));
  base = sat_add(base, sat_mul(8, icc_length));
  base = sat_add(base, sat_mul(8, kept_icc_length));
  base = sat_add(base, 2 * kMiB);
  std::uint64_t extra = 0;
  if (format == "heic") {
    // The pixel and file figures for heic also stand in qr_working_set and
    // imagetools_estimate_working_set, and those for jxl in the latter, so a change here leaves
    // the others behind.
    extra = sat_add(sat_add(sat_add(sat_mul(36, px), sat_mul(2, input_size)), 4 * kMiB + 65536),
                    sat_mul(8, kept_icc_length));
  } else if (format == "jxl") {
    const std::uint64_t per_pixel = core::layout_has_alpha(source.layout) ? 48 : 32;
    extra = sat_add(sat_add(sat_add(sat_mul(px, per_pixel), sat_mul(5, input_size)), 8 * kMiB),
                    sat_mul(8, kept_icc_length));
  }
  return sat_add(imagetools_pixel_bytes(canvas), std::max(base, extra));
}

std::uint64_t qr_working_set(const ImageSpec& source, std::string_view format, std::uint64_t input_size,
                             std::uint64_t icc_length) {
  constexpr std::uint64_t kFramePixels = 12192768;  // 4032 x 3024
  const std::uint64_t px = spec_pixels(source);
  std::uint64_t frame = px;
  if (px > kFramePixels) {
    const double scale = std::sqrt(static_cast<double>(kFramePixels) / static_cast<double>(px));
    // The minimum of 1 stops a very thin image from rounding a side to 0, which would make the
    // frame cost vanish.
    const auto w = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(source.width * scale)));
    const auto h = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::floor(source.height * scale)));
    frame = sat_mul(w, h);
  }
  const std::uint64_t s = imagetools_pixel_bytes(source);
  const std::uint64_t m = std::max({sat_mul(2, s), sat_add(s, format == "webp" ? sat_mul(4, px) : 0),
                                    sat_add(sat_mul(68, frame), s)});
  std::uint64_t result = sat_add(sat_add(sat_add(m, sat_mul(4, input_size)), sat_mul(8, icc_length)),
                                 sat_add(sat_mul(48, std::max(source.width, source.height)), 2 * kMiB));
  if (format == "heic") {
    result = std::max(result, sat_add(sat_add(sat_mul(36, px), sat_mul(2, input_size)), 4 * kMiB + 65536));
  }
  return result;
}

// Dispatches on the operation id. The compress, optimise and palette branches return a finished
// estimate; the others fill tool with an output spec and bytes, then share the encode and
// source-format steps at the end. A job without an operation has an empty id and ends as an
// unsupported tool. Only the first input is measured.
core::Result<ToolEstimate> imagetools_estimate_working_set(const core::PlannedJob& job, const ImageSpec& source,
                                                           const std::optional<ImageSpec>& background,
                                                           std::string_view format,
                                                           std::uint64_t allocation_limit) {
  if (job.inputs.empty()) return std::unexpected(imagetools_param_error(job.destination, "input", "missing image"));
  const core::IntakeRecord& input = job.inputs.front();
  const std::uint64_t n = input.size;
  const std::string_view id = job.operation != nullptr ? job.operation->id : std::string_view();
  const std::uint64_t s = imagetools_pixel_bytes(source);
  if (id == "tool.image.compress") {
    // Assumes a 4 MiB ICC profile, the most the prescan in codec.cpp accepts, since the real
    // length is not passed in.
    std::uint64_t d = imagetools_decode_working_set(source, n, 4 * kMiB, format);
    if (format == "png") {
      // Plans without a memory limit, so cores and the cap of four set the threads, then cuts the
      // bytes to the limit and the ceiling. This step alone cannot lift the estimate above
      // kWorkingSetCeiling; the decode figure already in d still can.
      const PngOptimizePlan plan =
          QV_TRY(png_optimize_plan(source, sat_add(sat_mul(2, s), 8 * kMiB + 65536), "balanced", kMax,
                                   sat_add(sat_add(n, s), 4 * kMiB), input.path));
      d = std::max(d, std::min({allocation_limit, plan.bytes, kWorkingSetCeiling}));
    }
    return ToolEstimate{source, d};
  }
  if (id == "tool.image.optimize_png") {
    const std::string effort = imagetools_param_str(job.params, "effort");
    const std::uint64_t used = effort == "max" ? sat_add(s, sat_mul(2, n)) : 0;
    const PngOptimizePlan plan = QV_TRY(
        png_optimize_plan(source, n, effort, std::min(allocation_limit, kWorkingSetCeiling), used, input.path));
    return ToolEstimate{source, plan.bytes};
  }
  ToolEstimate tool;
  if (id == "tool.image.crop") {
    const CropPlan plan = QV_TRY(parse_crop_params(source.width, source.height, source.layout, job.params, input.path));
    tool.spec = {plan.out_width, plan.out_height, source.layout};
    tool.bytes = QV_TRY(crop_estimate_working_set(source.width, source.height, source.layout, job.params, input.path));
  } else if (id == "tool.image.adjust_colors") {
    tool = adjust_estimate_working_set(source, job.params);
  } else if (id == "tool.image.redact" || id == "tool.image.clean_for_sharing") {
    tool = QV_TRY(redact_estimate_working_set(source.width, source.height, source.layout, job.params, input.path));
  } else if (id == "tool.image.palette") {
    // The card is written whole by the tool; its estimate covers the encode.
    return palette_estimate_working_set(source, job.params);
  } else if (id == "tool.image.annotate") {
    const AnnotateEstimate annotate =
        QV_TRY(annotate_estimate_working_set(source.width, source.height, source.layout, job.params, input.path));
    tool.spec = {annotate.width, annotate.height, core::PixelLayout::Rgba8};
    tool.bytes = annotate.bytes;
  } else if (id == "tool.image.fit") {
    auto fitted = fit_estimate_working_set(source.width, source.height, job.params);
    if (!fitted) return std::unexpected(error_replace_path(std::move(fitted).error(), input.path));
    tool = *fitted;
  } else if (id == "tool.image.add_background") {
    const BackdropParams params = parse_backdrop_params(job.params);
    auto backdrop = backdrop_estimate_working_set(source, background, params);
    if (!backdrop) return std::unexpected(error_replace_path(std::move(backdrop).error(), input.path));
    tool.spec = {backdrop->width, backdrop->height, backdrop->layout};
    tool.bytes = backdrop->bytes;
    // For modes other than "image" the bytes are replaced and only the tool's size and layout
    // stay. Each output and source pixel counts 16 bytes: 1200 x 1200 from 1000 x 1000 gives
    // 39,040,000, plus the largest of source, output and blur.
    if (params.mode != "image") {
      const BackdropLayout layout = QV_TRY(backdrop_layout_canvas(params, source.width, source.height));
      const std::uint64_t blur = QV_TRY(backdrop_blur_working_set(params, layout, source.width, source.height));
      tool.bytes = sat_add(sat_mul(16, sat_add(spec_pixels(tool.spec), spec_pixels(source))),
                           std::max({s, imagetools_pixel_bytes(tool.spec), blur}));
    }
  } else {
    // The other pixel tools bring their own estimates as they are built.
    return std::unexpected(imagetools_param_error(input.path, "operation", "unsupported image tool"));
  }
  // Covers editing and encoding; the source formats below can only raise it, as decoding is a
  // separate peak. A heic of 12,000,000 pixels and 2,000,000 bytes asks for 440,259,840 whatever
  // the tool does.
  std::uint64_t total = imagetools_encode_working_set(source, tool.spec, tool.bytes, format).bytes;
  const std::string_view source_format = input.format ? input.format->as_str() : std::string_view();
  const std::uint64_t px = spec_pixels(source);
  if (source_format == "webp") {
    total = std::max(total, sat_add(sat_add(s, sat_mul(4, px)), 2 * kMiB));
  } else if (source_format == "heic") {
    total = std::max(total, sat_add(sat_add(sat_mul(36, px), sat_mul(2, n)), 4 * kMiB + 65536));
  } else if (source_format == "jxl") {
    const std::uint64_t per_pixel = core::layout_has_alpha(source.layout) ? 48 : 32;
    total = std::max(total, sat_add(sat_add(sat_mul(px, per_pixel), sat_mul(5, n)), 8 * kMiB));
  }
  return ToolEstimate{tool.spec, total};
}

// Judges the output's size, not the source's. Bytes are tested first, so an image over both limits
// gets the memory message; a value exactly at a limit passes.
core::Result<void> imagetools_check_pixel_budget(const ToolEstimate& estimate, const core::JobContext& context,
                                                 const std::filesystem::path& path) {
  const std::uint32_t w = estimate.spec.width;
  const std::uint32_t h = estimate.spec.height;
  if (estimate.bytes > kWorkingSetCeiling) {
    return std::unexpected(imagetools_error_owned(
        core::ErrorKind::LimitsExceeded, kAllocateToolBuffers, path,
        fmt::format("Image too large to edit: {} × {} px needs about {} GB of working memory; the limit is {} GB "
                    "({} bytes).",
                    w, h, gigabytes(estimate.bytes), gigabytes(kWorkingSetCeiling), kWorkingSetCeiling)));
  }
  const std::uint32_t side = std::min(context.intake_limits.max_image_side, kSideCap);
  // An output with a zero side can pass the byte check above, so it is caught here.
  if (w == 0 || h == 0 || w > side || h > side) {
    return std::unexpected(imagetools_error_owned(
        core::ErrorKind::LimitsExceeded, kAllocateToolBuffers, path,
        fmt::format("Image too large to edit: {} × {} px exceeds the {} px dimension limit (estimated working "
                    "memory {} bytes; limit {} bytes).",
                    w, h, side, estimate.bytes, kWorkingSetCeiling)));
  }
  if (context.engine_limits.max_output_entries == 0 || context.engine_limits.max_output_depth == 0) {
    return std::unexpected(imagetools_error(core::ErrorKind::LimitsExceeded, kAllocateToolBuffers, path,
                                            "one output file requires one entry and one level of depth"));
  }
  return {};
}

}  // namespace quorvanta::engines::imagetools
