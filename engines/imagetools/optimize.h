// Lossless PNG optimisation as a tool: the source's chunks are listed, the
// optimiser runs with the settings the effort asks for, the source's colour
// chunks go back right after IHDR, text and time chunks go when asked, and
// the result is decoded and compared with the source pixels before it is
// staged and again, from the staged file, just before publication.
//
// Thread-safety: runs on the job's worker thread (the optimiser has its own
// pool); the validator is immutable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/intake/intake_record.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"
#include "core/output/engine_output.h"
#include "core/output/output_validator.h"

namespace quorvanta::engines::imagetools {

// The chunks of a PNG in file order, each from its length to its CRC.
using PngChunkList = std::vector<std::span<const std::uint8_t>>;

core::Result<PngChunkList> png_chunk_list(std::span<const std::uint8_t> bytes, const std::filesystem::path& path);

struct PngOptimizeResult {
  std::vector<std::uint8_t> bytes;
  core::PixelImage pixels;
};

// The optimiser's settings for an effort on an image of `pixels` pixels
// (deadline, clock and cancellation left to the caller).
struct PngOptimizerSettings;
PngOptimizerSettings png_optimizer_settings(std::string_view effort, std::uint64_t pixels, bool clean_transparent,
                                            bool colour_chunks, std::uint64_t threads);

core::Result<PngOptimizeResult> png_optimize_run(std::span<const std::uint8_t> source, const core::IntakeRecord& input,
                                                 core::JobContext& job, std::string_view effort,
                                                 bool clean_transparent, bool remove_metadata,
                                                 std::uint64_t bytes_in_use);

// The balanced run with no options; the pixels are released.
core::Result<std::vector<std::uint8_t>> png_optimize_balanced(std::span<const std::uint8_t> source,
                                                              const core::IntakeRecord& input, core::JobContext& job,
                                                              std::uint64_t bytes_in_use);

core::Result<core::PixelImage> decode_optimized_png(std::span<const std::uint8_t> bytes, std::uint64_t max_alloc,
                                                    std::uint32_t max_side, const std::filesystem::path& path);

// Row by row through 16-bit RGBA; with `clean_transparent` two pixels that
// are both fully transparent count as equal.
core::Result<void> compare_optimized_pixels(const core::PixelImage& source, const core::PixelImage& output,
                                            bool clean_transparent, const std::filesystem::path& path,
                                            const core::JobContext& job);

// The pre-publication check of an optimised PNG.
class OptimizedPngValidator final : public core::FileValidator {
 public:
  OptimizedPngValidator(core::PixelImage pixels, core::MonotonicInstant deadline, core::MonotonicClock clock,
                        core::CancelFlag cancel)
      : pixels_(std::move(pixels)), deadline_(deadline), clock_(std::move(clock)), cancel_(std::move(cancel)) {}
  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits& limits,
                              const core::ValidationProgress& progress) const override;

 private:
  core::PixelImage pixels_;
  core::MonotonicInstant deadline_;
  core::MonotonicClock clock_;
  core::CancelFlag cancel_;
};

// "1.23 MB → 987.65 kB · 20% smaller · pixels unchanged"
std::string optimize_png_note(std::uint64_t old_size, std::uint64_t new_size);

core::Result<core::EngineOutput> run_optimize_png(const core::PlannedJob& job, core::JobContext& context);

}  // namespace quorvanta::engines::imagetools
