// Read-back validation of written images.
//
// ImageOutputValidator travels with every staged image: before the file is
// published it is read back in full and must be an image of the expected
// format and dimensions. PNG, JPEG, WebP, TIFF and BMP are decoded under the
// job's decode limits; AVIF, which we do not decode, is checked structurally by
// walking its ISO-BMFF boxes.
//
// Thread-safety: a validator is immutable and may be shared; one validation
// reads one file on the calling thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/job/limits.h"
#include "core/output/output_validator.h"

namespace quorvanta::core {

// The decode limits of a validation: the job's allocation budget and largest side.
struct ValidationLimits {
  std::uint64_t max_alloc = 0;
  std::uint32_t max_image_side = 0;
};

inline ValidationLimits validation_limits(const IntakeLimits& limits) {
  return {limits.max_decode_alloc_bytes, limits.max_image_side};
}

class ImageOutputValidator final : public FileValidator {
 public:
  ImageOutputValidator(std::string format, std::uint32_t width, std::uint32_t height)
      : format_(std::move(format)), width_(width), height_(height) {}

  // Reads the open file `fd` back; "avif" is walked, the rest decoded.
  Result<void> validate(int fd, const std::filesystem::path& path,
                        const ValidationLimits& limits) const;
  // The framework's call before publication.
  Result<void> validate(int fd, const std::filesystem::path& path, const IntakeLimits& limits,
                        const ValidationProgress& progress) const override;

  const std::string& format() const { return format_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  std::string format_;
  std::uint32_t width_;
  std::uint32_t height_;
};

Result<void> validate_output_image(int fd, const std::filesystem::path& path,
                                   std::string_view format, std::uint32_t width,
                                   std::uint32_t height, const ValidationLimits& limits);

Result<void> validate_avif_container(int fd, const std::filesystem::path& path,
                                     std::uint32_t width, std::uint32_t height,
                                     const ValidationLimits& limits);

}  // namespace quorvanta::core
