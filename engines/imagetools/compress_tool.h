// Same-format compression as a tool: a JPEG searched for the highest quality
// that meets a byte target, PNG, WebP and TIFF re-encoded losslessly once
// (PNG also through the balanced PNG optimiser), always upright and with the
// source's ICC profile, never resized.
//
// Thread-safety: runs on the job's worker thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/error/result.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"
#include "core/output/engine_output.h"

namespace quorvanta::engines::imagetools {

// The bytes of one JPEG encode at a quality.
using QualityEncoder = std::function<core::Result<std::vector<std::uint8_t>>(std::uint8_t quality)>;

// The best encoding not longer than `target`, searching qualities 40 to 95;
// "That size is too small for this image without resizing." when even 40
// does not fit.
core::Result<std::vector<std::uint8_t>> jpeg_quality_search(std::uint64_t target, const QualityEncoder& encode,
                                                            core::JobContext& job, const std::filesystem::path& path);

// The byte target of a request for a source of `source_size` bytes, or the
// parameter error when both keys are present.
core::Result<std::uint64_t> compress_target(const core::ParamMap& params, std::uint64_t source_size,
                                            const std::filesystem::path& path);

core::Result<core::EngineOutput> compress_image_tool(const core::PlannedJob& job, core::JobContext& context);

}  // namespace quorvanta::engines::imagetools
