// The vectorize editor's live preview, in four steps the editor's background
// tasks run one after another, each stoppable through the shared
// cancellation flag: a bounded preview of the raster source, its reduction to
// about one megapixel with the automatic preset, a trace into a preview SVG
// of at most 16 MiB with statistics, and the render of that SVG into the
// editor's viewport on the SVG worker. Nothing is written to disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/canvas/cairo_canvas.h"
#include "core/engine/engine.h"
#include "core/error/result.h"
#include "core/imaging/preview.h"
#include "core/imaging/source_decoders.h"
#include "core/intake/intake_record.h"
#include "core/job/cancel_flag.h"
#include "core/job/limits.h"
#include "core/params/param_spec.h"

namespace quorvanta::engines::vector {

inline constexpr std::string_view kPreviewCancelledText = "vector preview cancelled";

core::Result<void> check_vector_preview_cancelled(const core::CancelFlag& cancel, const std::filesystem::path& path);

// Nothing when `convert.<format>.svg` is offered, else why not.
std::optional<std::string> vector_preview_operation_id(std::string_view format,
                                                       const core::EngineDescriptor& descriptor);

// GIF (the first frame), HEIC or AVIF bytes in memory. Any other format is
// refused.
core::Result<core::DecodedImage> decode_vector_source_bytes(std::span<const std::uint8_t> bytes,
                                                            std::string_view format,
                                                            const std::filesystem::path& path,
                                                            const core::IntakeLimits& limits);

core::Result<core::PreviewImage> open_vector_preview(const core::IntakeRecord& source, std::uint32_t max_side,
                                                     const core::IntakeLimits& limits,
                                                     const core::CancelFlag& cancel);

struct PreparedVectorPreview {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string auto_preset;
  std::uint64_t source_pixels = 0;
};

core::Result<PreparedVectorPreview> prepare_vector_preview_input(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 std::uint32_t source_width,
                                                                 std::uint32_t source_height,
                                                                 const std::filesystem::path& path,
                                                                 const core::CancelFlag& cancel);

struct VectorPreviewTrace {
  std::string svg;
  std::chrono::nanoseconds elapsed{0};
  std::uint64_t paths = 0;
  std::uint64_t fill_colours = 0;
  std::uint64_t estimated_full_bytes = 0;
};

core::Result<VectorPreviewTrace> trace_vector_preview(const PreparedVectorPreview& prepared,
                                                      const core::ParamMap& params,
                                                      const std::filesystem::path& path,
                                                      const core::CancelFlag& cancel);

struct PreviewTarget {
  float x = 0, y = 0, width = 0, height = 0;
};

// The trace drawn into a viewport of straight RGBA pixels, the picture in
// `target`, transparent around it. `storage` may bring an earlier render's
// buffer to write into: its contents are replaced, its capacity reused.
core::Result<core::canvas::RgbaPixels> render_vector_preview(std::string_view svg, std::uint32_t viewport_width,
                                                             std::uint32_t viewport_height,
                                                             const PreviewTarget& target,
                                                             const std::filesystem::path& path,
                                                             const core::CancelFlag& cancel,
                                                             std::vector<std::uint8_t> storage = {});

// The editor's settings for a preset.
core::ParamMap vectorize_settings_to_params(std::string_view preset);

// The preview SVG's size times how many times larger the source is than the
// traced size (at least once), saturated.
std::uint64_t estimate_full_trace_bytes(std::uint64_t svg_bytes, std::uint64_t source_pixels,
                                        std::uint32_t width, std::uint32_t height);

// The path budget of one preview path.
inline constexpr std::uint64_t kPreviewPathPointLimit = 1'000'000;
core::Result<void> check_preview_path_points(std::uint64_t points, const std::filesystem::path& path);

}  // namespace quorvanta::engines::vector
