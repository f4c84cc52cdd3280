// The imaging side of the framework's image-output hook: header dimensions
// and full read-back validation of staged images. install_imaging_output_checks
// is called once at start-up by whoever builds the engines.
//
// Thread-safety: stateless; safe to call from several workers at once.
#pragma once

#include "core/output/image_output_checks.h"

namespace quorvanta::core {

class ImagingOutputChecks final : public ImageOutputChecks {
 public:
  Result<std::pair<std::uint32_t, std::uint32_t>> read_dimensions(
      int fd, std::string_view format, const IntakeLimits& limits) const override;
  Result<void> validate_output_image(int fd, const std::filesystem::path& path,
                                     std::string_view format, std::uint32_t width,
                                     std::uint32_t height, const IntakeLimits& limits) const override;
};

void install_imaging_output_checks();

}  // namespace quorvanta::core
