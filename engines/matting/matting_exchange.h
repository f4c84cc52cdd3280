// The pictures background removal exchanges with its segmentation program:
// the source shrunk to at most 2048 pixels a side (a separable tent filter)
// and written as `input.png`, the grey `mask.png` read back under fixed
// limits, and the output whose alpha is that mask scaled up bilinearly.
//
// Plain functions on their arguments and on files of the run's own private
// folder; several jobs may call them at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/job/job_context.h"

namespace quorvanta::engines::matting {

inline constexpr std::uint32_t kMattingMaxSide = 2048;
inline constexpr std::uint64_t kMaskFileLimit = 67108864;  // 64 MiB

// The weights one output sample takes from the source: source indices
// [first, end), the tent's centre and support, and the raw weights' sum.
struct MattingFilterWeights {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  float centre = 0.0F;
  float support = 0.0F;
  float sum = 0.0F;
};

// The size the program sees: the source's when its longer side is at most
// 2048, else scaled so that the longer side is 2048 (the shorter truncated,
// at least 1).
std::pair<std::uint32_t, std::uint32_t> matting_target_size(std::uint32_t width, std::uint32_t height);

// Output sample `k` of `m` taken from `n` source samples.
MattingFilterWeights matting_filter_weights(std::uint32_t n, std::uint32_t m, std::uint32_t k);

// The raw tent weight of source index `i` under `weights`.
float matting_tent_weight(const MattingFilterWeights& weights, std::uint32_t i);

// An Rgb8 picture shrunk to the target size; unchanged pixels when no shrink
// is needed. Checks the job's deadline once a row.
core::Result<core::PixelImage> sanitize_matting_input(const core::PixelImage& source, core::JobContext& context);

// Writes `picture` (Rgb8) as a new 8-bit RGB PNG at `path` (exclusive, 0600).
core::Result<void> write_matting_input(const std::filesystem::path& path, const core::PixelImage& picture);

// The mask as one value in 0..1 per pixel of a width × height picture.
core::Result<std::vector<float>> read_matting_mask(const std::filesystem::path& path, std::uint32_t width,
                                                   std::uint32_t height);

// Rgba8 at the source's size: the source's colours under the mask scaled up
// bilinearly. Fully transparent pixels are black, so that the background
// cannot be recovered by dropping the alpha channel.
core::Result<core::PixelImage> compose_matting_output(const core::PixelImage& source, std::span<const float> mask,
                                                      std::uint32_t width, std::uint32_t height,
                                                      core::JobContext& context);

}  // namespace quorvanta::engines::matting
