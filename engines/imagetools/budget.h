// Working-set estimates and pixel budgets: every image tool estimates the
// bytes its whole run holds at its peak from the image's size and layout, the
// input's size, the ICC profile's length and the output format, and is
// refused above 2 GiB or the side limit before any pixel buffer exists.
// All sums and products saturate at 2^64 - 1.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"

namespace quorvanta::engines::imagetools {

inline constexpr std::uint64_t kWorkingSetCeiling = 2147483648ULL;  // 2 GiB
inline constexpr std::uint32_t kSideCap = 16384;
inline constexpr std::uint64_t kMiB = 1048576;

struct ImageSpec {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  core::PixelLayout layout = core::PixelLayout::Rgb8;
  bool operator==(const ImageSpec&) const = default;
};

// An output spec and the bytes a tool holds for it.
struct ToolEstimate {
  ImageSpec spec;
  std::uint64_t bytes = 0;
  bool operator==(const ToolEstimate&) const = default;
};

struct PngOptimizePlan {
  std::uint64_t threads = 1;
  std::uint64_t bytes = 0;
  bool operator==(const PngOptimizePlan&) const = default;
};

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b);
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b);

ImageSpec image_spec_of(const core::PixelImage& image);
std::uint64_t spec_pixels(const ImageSpec& spec);
std::uint64_t imagetools_pixel_bytes(const ImageSpec& spec);
// RGBA8 for layouts of at most 8 bits per channel, RGBA16 for the others.
core::PixelLayout tool_working_layout(const ImageSpec& spec);

// Encoding `output` into `format` after a tool that holds `base` bytes, with
// the source `source` still held.
ToolEstimate imagetools_encode_working_set(const ImageSpec& source, const ImageSpec& output, std::uint64_t base,
                                           std::string_view format);
std::uint64_t imagetools_decode_working_set(const ImageSpec& spec, std::uint64_t input_size,
                                            std::uint64_t icc_length, std::string_view format);

// Threads (1..4) and bytes of a lossless PNG optimisation within `budget`
// with `used` bytes already held; LimitsExceeded "optimize PNG" when not even
// one thread fits. `cores` is the platform's parallelism.
core::Result<PngOptimizePlan> png_optimize_plan(const ImageSpec& spec, std::uint64_t input_size,
                                                std::string_view effort, std::uint64_t budget,
                                                std::uint64_t used, const std::filesystem::path& path,
                                                std::uint64_t cores);
core::Result<PngOptimizePlan> png_optimize_plan(const ImageSpec& spec, std::uint64_t input_size,
                                                std::string_view effort, std::uint64_t budget,
                                                std::uint64_t used, const std::filesystem::path& path);

// One input of a collage placed at `placed` on a `canvas`, scaled through a
// target of target_width x target_height.
std::uint64_t collage_input_working_set(const ImageSpec& canvas, const ImageSpec& source,
                                        std::uint32_t target_width, std::uint32_t target_height,
                                        const ImageSpec& placed, std::string_view format,
                                        std::uint64_t input_size, std::uint64_t icc_length,
                                        std::uint64_t kept_icc_length);
// QR reading's analysis working set.
std::uint64_t qr_working_set(const ImageSpec& source, std::string_view format, std::uint64_t input_size,
                             std::uint64_t icc_length);

// The whole run's estimate of a tool on a decoded `source` into `format`.
// `background` is the add-background tool's picture, absent for the others.
core::Result<ToolEstimate> imagetools_estimate_working_set(const core::PlannedJob& job, const ImageSpec& source,
                                                           const std::optional<ImageSpec>& background,
                                                           std::string_view format,
                                                           std::uint64_t allocation_limit);

// Refuses an estimate above 2 GiB, a side of 0 or above min(job side limit,
// 16384), and a job whose output limits allow no entry or no depth.
core::Result<void> imagetools_check_pixel_budget(const ToolEstimate& estimate, const core::JobContext& context,
                                                 const std::filesystem::path& path);

}  // namespace quorvanta::engines::imagetools
