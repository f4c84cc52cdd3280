// Raster tracing into SVG: the source decoded within the job's budgets, the
// pixel and working-memory budgets, presets and the parameter parser that
// give the tracer its settings, the automatic preset, progress and
// cancellation during tracing, the document assembled under its byte limit
// and validated before staging and again before publication.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"
#include "core/output/engine_output.h"
#include "core/output/output_validator.h"
#include "core/params/param_spec.h"
#include "engines/vector/trace/tracer.h"

namespace quorvanta::engines::vector {

namespace trace = ::quorvanta::vector::trace;
using trace::TraceSettings;

inline constexpr std::string_view kTooDetailedText =
    "This image is too detailed to trace as SVG. Try the Poster preset or fewer colors.";
inline constexpr std::string_view kGifFrameNote = "GIF tracing uses only the first frame.";
inline constexpr std::string_view kIccNote = "SVG tracing does not retain the source ICC profile.";
inline constexpr std::string_view kWorkingMemoryText =
    "trace working memory exceeds the allocation budget; lower max_pixels";
inline constexpr std::string_view kInvalidFragmentText = "tracer returned an invalid SVG fragment";
inline constexpr std::uint64_t kTraceOutputLimit = 67'108'864;

// Never fails: unknown names get the default row, ranges are the catalog's.
TraceSettings build_trace_settings(std::string_view preset, const core::ParamMap& params);

// "line_art", "pixel_art", "photo" or "poster" for an Rgba8 image.
std::string_view choose_auto_preset(const core::PixelImage& rgba8);

// The traced size under a pixel budget.
struct TracedSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
TracedSize traced_size(std::uint32_t width, std::uint32_t height, double budget_pixels);

// Each colour channel flattened onto white, alpha made opaque.
void flatten_onto_white(std::span<std::uint8_t> rgba);

core::Result<void> check_traced_svg(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                    std::uint32_t height, const std::filesystem::path& path, std::uint64_t limit);

// What the staged output's validator checks.
struct TracedSvgCheck {
  std::uint64_t limit = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
std::shared_ptr<const core::FileValidator> traced_svg_validator(std::shared_ptr<const TracedSvgCheck> check);

core::Result<core::EngineOutput> trace_raster_to_svg(const core::PlannedJob& job, const core::IntakeRecord& input,
                                                     core::JobContext& context, std::uint64_t output_limit);

}  // namespace quorvanta::engines::vector
