// The hook through which the shared imaging code re-reads staged images.
//
// The imaging module installs its implementation once at start-up; until
// then built-in validation of an image fails with "image codec is
// unavailable". Installing and reading the hook are thread-safe; the
// implementation must tolerate calls from several workers at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

#include "core/error/result.h"
#include "core/job/limits.h"

namespace quorvanta::core {

class ImageOutputChecks {
 public:
  virtual ~ImageOutputChecks() = default;

  // Width and height from the image header, read from the open file's
  // current position through a buffered decoder within `limits`.
  virtual Result<std::pair<std::uint32_t, std::uint32_t>> read_dimensions(
      int fd, std::string_view format, const IntakeLimits& limits) const = 0;

  // Re-reads the whole staged image: its signature must be `format` and it
  // must decode to exactly width x height within `limits`.
  virtual Result<void> validate_output_image(int fd, const std::filesystem::path& path,
                                             std::string_view format, std::uint32_t width,
                                             std::uint32_t height,
                                             const IntakeLimits& limits) const = 0;
};

void set_image_output_checks(std::shared_ptr<const ImageOutputChecks> checks);
std::shared_ptr<const ImageOutputChecks> image_output_checks();

}  // namespace quorvanta::core
