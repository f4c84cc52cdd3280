// Fixtures of the built-in raster engine's tests: images written with the
// shared encoders (and cjxl), intake records pinned from them, and a job over
// one input with a destination folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/imaging/pixel_image.h"
#include "core/intake/intake_record.h"
#include "core/job/job_context.h"
#include "core/job/planned_job.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {

// Encodes `image` as `format` ("png", "jpg", "webp", "tiff", "bmp") into `path`.
void write_image(const std::filesystem::path& path, const core::PixelImage& image, std::string_view format);

// A JPEG with an EXIF block whose orientation is `orientation`.
std::vector<std::uint8_t> jpeg_with_orientation(const core::PixelImage& image, std::uint16_t orientation);
// A PNG whose eXIf chunk with `orientation` comes after the image data.
std::vector<std::uint8_t> png_with_trailing_orientation(const core::PixelImage& image, std::uint16_t orientation);

// A TIFF with `pages` RGB pages of the given size.
void write_multipage_tiff(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height,
                          std::uint32_t pages);

// A lossless 8-bit RGB JPEG XL whose extra channels have `extra_types`
// (JxlExtraChannelType values, each 8 bits deep), made with libjxl's encoder.
std::vector<std::uint8_t> jxl_with_extra_channels(std::uint32_t width, std::uint32_t height,
                                                  const std::vector<int>& extra_types);

// The intake record of a file as intake would pin it now.
core::IntakeRecord pin(const std::filesystem::path& path, std::string_view format);

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path);

// One input, one destination folder, the operation by id.
class RasterJob {
 public:
  RasterJob(const core::IntakeRecord& input, std::string_view operation, std::filesystem::path destination);
  core::PlannedJob& plan() { return plan_; }
  core::JobContext& context();

 private:
  core::PlannedJob plan_;
  std::optional<core::JobContext> context_;
};

}  // namespace quorvanta::testing
