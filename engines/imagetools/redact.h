// Redaction: hides rectangles and brush strokes of one upright image behind a
// solid colour, a pixelation or a blur, at 8 or 16 bits per channel. Also the
// brush coverage test, the run's working-set estimate and the texts of a
// failed private-region detection.
//
// Thread-safety: runs on the job's worker thread; pure apart from the job's
// notes and progress.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>

#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/job/job_context.h"
#include "core/params/param_spec.h"
#include "engines/imagetools/budget.h"

namespace quorvanta::engines::imagetools {

inline constexpr std::string_view kRedactAdvice =
    "Pixelate and blur hide details at a glance, but they can sometimes be reversed. Use Solid for private "
    "information.";
inline constexpr std::string_view kStrokeSkipped = "Brush stroke covers no image pixels; it was skipped.";

// Every style a region can end up with once `mode` filled in the missing ones.
core::RedactStyle redact_effective_style(const core::RedactRegion& region, const core::ParamMap& params);

// The blur's standard deviation and its base for a region of the given
// bounds and a `blur` value of `strength`; the fast three-box blur runs when
// sigma > base, otherwise a true Gaussian of `redact_gaussian_taps` taps.
struct RedactBlurRadius {
  float sigma = 0;
  float base = 0;
};
RedactBlurRadius redact_blur_radius(float strength, double width, double height);
std::uint32_t redact_gaussian_taps(float sigma);
// The window margin around a blurred region.
std::uint64_t redact_blur_margin(const RedactBlurRadius& radius);

// The pixelation cell size of a width × height image.
std::uint32_t redact_block_size(std::uint32_t width, std::uint32_t height);

// Redacts a decoded image of any layout. An empty region list gives the image
// back unchanged; otherwise the result is 8-bit RGBA for sources of at most
// 8 bits per channel and 16-bit RGBA for the others.
core::Result<core::PixelImage> redact_image(core::PixelImage image, const core::ParamMap& params,
                                            core::JobContext& job, const std::filesystem::path& path);

// Paints the regions into an Rgba8 or Rgba16 image; `rgb` is 0xRRGGBB.
core::Result<void> apply_redaction(core::PixelImage& image, std::uint32_t rgb, const core::ParamMap& params,
                                   core::JobContext& job, const std::filesystem::path& path);

// Whether the region covers the pixel square [x, x + 1] × [y, y + 1]; the
// deadline is checked before the first and every 256th stroke segment.
core::Result<bool> region_covers_pixel(const core::RedactRegion& region, std::uint32_t x, std::uint32_t y,
                                       const core::JobContext& job);

// Whether a brush of diameter `width` dragged from (x0, y0) to (x1, y1)
// touches the pixel square at (px, py); touching at exactly half the width
// does not count.
bool capsule_touches_pixel(double width, double x0, double y0, double x1, double y1, std::uint32_t px,
                           std::uint32_t py);

// The run's working set on a source of width × height in `layout`: the
// working RGBA copy, pixelation and each blurred region's float window.
core::Result<ToolEstimate> redact_estimate_working_set(std::uint32_t width, std::uint32_t height,
                                                       core::PixelLayout layout, const core::ParamMap& params,
                                                       const std::filesystem::path& path);

// How the private-region detection service can fail.
struct DetectionUnavailable {};
struct DetectionInvalidImage {};
struct DetectionFailed {
  std::string message;
};
using RegionDetectionError = std::variant<DetectionUnavailable, DetectionInvalidImage, DetectionFailed>;

core::Error region_detection_error_to_error(const RegionDetectionError& error, const std::filesystem::path& path);

}  // namespace quorvanta::engines::imagetools
