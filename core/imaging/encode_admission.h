// Encode admission: whether an image may be encoded within the job's limits,
// and for AVIF which worker-thread count and speed the encoder gets.
//
// Thread-safety: pure functions of their arguments (the available core count is
// read from the process's CPU affinity).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error/result.h"
#include "core/job/job_context.h"
#include "core/imaging/pixel_image.h"

namespace quorvanta::core {

struct AvifEncodeSettings {
  std::uint64_t threads = 1;          // 4, 2 or 1
  std::uint64_t working_set = 0;      // estimated bytes
  std::uint8_t speed = 8;             // 8, or 10 for large images

  bool operator==(const AvifEncodeSettings&) const = default;
};

// What the AVIF admission needs to know of an image.
struct AvifAdmissionInput {
  std::uint64_t pixels = 0;
  std::uint64_t decoded_bytes = 0;
  bool transparent = false;
  std::uint64_t max_alloc = 0;
  std::uint64_t available_cores = 1;
};

inline constexpr std::uint64_t kAvifMaxPixels = 50331648;

// LimitsExceeded "check image resources" with the memory sentence for the user.
Error image_memory_error(std::uint64_t needed, std::uint64_t limit,
                         const std::filesystem::path& path);

// The thread count, estimate and speed of an AVIF encode, or the error that
// refuses it (megapixel ceiling, memory budget).
Result<AvifEncodeSettings> admit_avif(const AvifAdmissionInput& input,
                                      const std::filesystem::path& path);

// Whether any alpha sample is not fully opaque; stops at the first one.
bool image_has_transparency(const PixelImage& image);

// The platform's available parallelism, 1 when it cannot be read.
std::uint64_t available_cores();

// The bytes a conversion into `format` (not AVIF) holds at its peak, for an
// image of `layout` decoded at width x height: the decoded pixels, their
// oriented copy (orientation other than 1), the copy prepared for the
// encoder, and the larger of the encoder's working set and the read-back's.
std::uint64_t conversion_working_set(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                                     std::uint8_t orientation, std::string_view format);

// The admission of an encode to `format`: settings for AVIF, none otherwise.
Result<std::optional<AvifEncodeSettings>> check_image_resources(const PixelImage& image,
                                                                std::string_view format,
                                                                const JobContext& job,
                                                                const std::filesystem::path& path);

// The same admission from a decoder's header, before any pixel exists, for an
// image that will be oriented by `orientation` and converted to `format`.
// AVIF is checked as an opaque image (transparency is only known from the
// pixels, which check_image_resources looks at after decoding).
Result<void> check_header_resources(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                                    std::uint8_t orientation, std::string_view format,
                                    const JobContext& job, const std::filesystem::path& path);

}  // namespace quorvanta::core
