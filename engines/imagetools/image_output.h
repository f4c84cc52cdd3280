// Output writing and validation for the image tools that encode in memory:
// the encoded bytes are staged in 64 KiB pieces, and a validator kept with
// the staged file proves just before publication that the file still holds
// exactly those bytes, decodes to the expected size, and, for lossless
// outputs, holds the source's pixels; on request also that no metadata is
// left in it.
//
// Thread-safety: writing runs on the job's worker thread; the validator is
// immutable and reads the job's cancellation token through a shared
// reference.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error/result.h"
#include "core/imaging/pixel_image.h"
#include "core/imaging/source_decoders.h"
#include "core/intake/intake_record.h"
#include "core/job/job_context.h"
#include "core/output/engine_output.h"
#include "core/output/output_validator.h"

namespace quorvanta::engines::imagetools {

// What a tool encoded: the pixels (whose size is the output's), the embedded
// profile, the output format id ("png", "jpg", "webp" or "tiff") and the
// report particulars taken from the source.
struct ImageOutputDescription {
  core::PixelImage pixels;
  core::IccBytes icc;
  std::string format;
  std::uint64_t ignored_pages = 0;
  bool oriented = false;
};

// The deferred check of one staged output.
struct ImageOutputCheck {
  std::vector<std::uint8_t> encoded;
  std::optional<core::PixelImage> expected_pixels;  // lossless outputs only
  core::MonotonicInstant deadline{};
  core::MonotonicClock clock;
  core::CancelFlag cancel;
  std::string format;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool verify_clean = false;
};

core::Result<void> validate_image_output(const ImageOutputCheck& check, int fd, const std::filesystem::path& path,
                                         const core::IntakeLimits& limits);

class ImageToolOutputValidator final : public core::FileValidator {
 public:
  explicit ImageToolOutputValidator(ImageOutputCheck check) : check_(std::move(check)) {}
  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits& limits,
                              const core::ValidationProgress& progress) const override;
  const ImageOutputCheck& check() const { return check_; }

 private:
  ImageOutputCheck check_;
};

// Stages `encoded` for the input and attaches the validator; the pixels are
// kept for the validator only when `lossless`.
core::Result<core::StagedFileOutput> write_image_output(const core::IntakeRecord& input,
                                                        ImageOutputDescription description,
                                                        std::vector<std::uint8_t> encoded, bool lossless,
                                                        bool verify_clean, core::JobContext& job);

}  // namespace quorvanta::engines::imagetools
