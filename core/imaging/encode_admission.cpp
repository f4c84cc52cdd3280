#include "core/imaging/encode_admission.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/imaging/encode_bands.h"

namespace quorvanta::core {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? kMax : r;
}

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? kMax : r;
}

Error resources_error(const std::filesystem::path& path, std::string detail) {
  return error_new(ErrorKind::LimitsExceeded, "check image resources", path, std::move(detail));
}

struct Coefficients {
  std::uint64_t per_kilopixel;
  std::uint64_t fixed;
};

// Measured working sets of the AVIF encoder by thread count, for images below
// and from 13,000,001 pixels.
Coefficients avif_coefficients(std::uint64_t threads, bool large) {
  switch (threads) {
    case 4: return large ? Coefficients{25693, 10938811} : Coefficients{27847, 10604116};
    case 2: return large ? Coefficients{18255, 47100333} : Coefficients{28285, 6388271};
    default: return large ? Coefficients{14861, 59358758} : Coefficients{17228, 50054649};
  }
}

constexpr std::uint64_t kLargeAvifPixels = 13000001;

// The layout prepare_pixels_for_format hands the encoder of `format`, and the
// bytes per pixel of the copies it makes on the way (none when the decoded
// layout goes in as it is).
std::uint64_t prepared_bytes_per_pixel(PixelLayout layout, std::string_view format) {
  const bool alpha = layout_has_alpha(layout);
  const bool grey = layout_is_grey(layout);
  const bool eight = layout_sample_bytes(layout) == 1;
  if (format == "jpg") {
    if (layout == PixelLayout::L8 || layout == PixelLayout::Rgb8) return 0;
    if (alpha) return (eight && layout != PixelLayout::La8 ? 0 : 4) + 3;  // an 8-bit RGBA step, then RGB
    return grey ? 1 : 3;
  }
  if (format == "png") {
    if (layout == PixelLayout::Rgb32F) return 6;
    if (layout == PixelLayout::Rgba32F) return 8;
    return 0;
  }
  if (format == "tiff") {
    if (layout == PixelLayout::La8) return 4;
    if (layout == PixelLayout::La16) return 8;
    return 0;
  }
  if (format == "bmp") {
    if (eight && !(layout == PixelLayout::La8)) return 0;
    return alpha ? 4 : grey ? 1 : 3;
  }
  if (format == "webp" || format == "heic") {
    return layout == PixelLayout::Rgb8 || layout == PixelLayout::Rgba8 ? 0 : alpha ? 4 : 3;
  }
  return 0;
}

// Working sets measured on photographs (peak resident memory beyond the
// pixels), with headroom: JPEG, PNG, TIFF and BMP encode and read back a few
// rows at a time; lossless WebP keeps ARGB copies and hash chains of the
// whole image, and its read-back holds the file and the decoded image.
// JPEG compresses up to eight bands of at most 256 rows at once into memory
// (at most 4 bytes a pixel even for noise at quality 100), each compressor
// with its own few rows.
// PNG from a megapixel up deflates bands of about 512 KiB on the same
// workers, up to eight of them in memory at once.
std::uint64_t encoder_bytes(std::uint32_t width, std::uint32_t height, PixelLayout layout, std::string_view format) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (format == "webp") return sat_add(sat_mul(pixels, 28), 16U << 20);
  // libheif's YCbCr copy, x265's frames and lookahead, and the file in memory.
  if (format == "heic") return sat_add(sat_mul(pixels, 36), 64U << 20);
  if (format == "jpg") return sat_add(sat_mul(width, 8 * 256 * 4 + 4 * 256), 16U << 20);
  std::uint64_t bands = 0;
  if (format == "png") {
    const std::uint64_t prepared = prepared_bytes_per_pixel(layout, format);
    const std::uint64_t pixel_bytes =
        prepared != 0 ? prepared : std::uint64_t{layout_channels(layout)} * layout_sample_bytes(layout);
    bands = png_bands_bytes(plan_png_bands(width, height, pixel_bytes), width, pixel_bytes);
  }
  return sat_add(sat_add(sat_mul(width, 256), 16U << 20), bands);
}

std::uint64_t read_back_bytes(std::uint64_t pixels, std::uint64_t width, std::string_view format) {
  if (format == "webp") return sat_add(sat_mul(pixels, 12), 16U << 20);
  // The file, libheif's planes and the RGBA copy.
  if (format == "heic") return sat_add(sat_mul(pixels, 12), 16U << 20);
  return sat_add(sat_mul(width, 64), 8U << 20);
}

}  // namespace

std::uint64_t conversion_working_set(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                                     std::uint8_t orientation, std::string_view format) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  const std::uint64_t decoded = sat_mul(pixels, std::uint64_t{layout_channels(layout)} * layout_sample_bytes(layout));
  // The oriented copy and the decoded pixels live together for a moment.
  const std::uint64_t oriented = orientation > 1 && orientation <= 8 ? decoded : 0;
  const std::uint64_t prepared = sat_mul(pixels, prepared_bytes_per_pixel(layout, format));
  const std::uint64_t encoding = sat_add(sat_add(decoded, prepared), encoder_bytes(width, height, layout, format));
  return std::max({sat_add(decoded, oriented), encoding, read_back_bytes(pixels, width, format)});
}

Error image_memory_error(std::uint64_t needed, std::uint64_t limit,
                         const std::filesystem::path& path) {
  return resources_error(
      path, fmt::format("This image needs about {:.2f} GB of memory; the limit is {:.2f} GB. Try a "
                        "smaller image.",
                        static_cast<double>(needed) / 1e9, static_cast<double>(limit) / 1e9));
}

Result<AvifEncodeSettings> admit_avif(const AvifAdmissionInput& input,
                                      const std::filesystem::path& path) {
  if (input.pixels > kAvifMaxPixels) {
    return std::unexpected(resources_error(
        path, fmt::format("This image is {:.1f} megapixels; AVIF works up to 50. Try JPEG or WEBP "
                          "instead.",
                          static_cast<double>(input.pixels) / 1e6)));
  }
  const std::uint64_t budget = std::min<std::uint64_t>(sat_mul(2, input.max_alloc), 2147483648ULL);
  const bool large = input.pixels >= kLargeAvifPixels;
  std::uint64_t smallest = kMax;
  for (const std::uint64_t threads : std::array<std::uint64_t, 3>{4, 2, 1}) {
    if (threads > input.available_cores) {
      continue;
    }
    const Coefficients k = avif_coefficients(threads, large);
    // pixels stay below 2^26 here, so the products cannot overflow.
    std::uint64_t base = (input.pixels * k.per_kilopixel + 999) / 1000 + k.fixed;
    if (input.transparent) {
      base *= 2;
    }
    std::uint64_t estimate = 3 * base - (3 * base) / 2;
    estimate = sat_add(estimate, input.decoded_bytes);
    estimate = sat_add(estimate, sat_mul(4, input.pixels));
    if (estimate <= budget) {
      return AvifEncodeSettings{threads, estimate,
                                static_cast<std::uint8_t>(large ? 10 : 8)};
    }
    smallest = std::min(smallest, estimate);
  }
  return std::unexpected(image_memory_error(smallest, budget, path));
}

bool image_has_transparency(const PixelImage& image) {
  if (!layout_has_alpha(image.layout)) {
    return false;
  }
  const std::size_t channels = layout_channels(image.layout);
  return std::visit(
      [channels](const auto& samples) {
        using T = typename std::decay_t<decltype(samples)>::value_type;
        for (std::size_t i = channels - 1; i < samples.size(); i += channels) {
          if constexpr (std::is_same_v<T, float>) {
            if (std::isnan(samples[i]) || samples[i] != 1.0F) return true;
          } else {
            if (samples[i] != std::numeric_limits<T>::max()) return true;
          }
        }
        return false;
      },
      image.samples);
}

std::uint64_t available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) {
    return 1;
  }
  const int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::uint64_t>(count) : 1;
}

Result<std::optional<AvifEncodeSettings>> check_image_resources(const PixelImage& image,
                                                                std::string_view format,
                                                                const JobContext& job,
                                                                const std::filesystem::path& path) {
  const std::uint64_t max_alloc = job.intake_limits.max_decode_alloc_bytes;
  if (job.engine_limits.max_output_entries == 0 || job.engine_limits.max_output_depth == 0) {
    return std::unexpected(
        resources_error(path, "one output file requires one entry and one level of depth"));
  }
  // Only the dimensions are read before AVIF: the pixels of a streamed image
  // are still being decoded.
  if (format != "avif") {
    const std::uint64_t needed = conversion_working_set(image.width, image.height, image.layout, 1, format);
    if (needed > max_alloc) {
      return std::unexpected(image_memory_error(needed, max_alloc, path));
    }
    return std::optional<AvifEncodeSettings>{};
  }
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  const std::uint64_t decoded = image_decoded_bytes(image);
  const AvifAdmissionInput input{pixels, decoded, image_has_transparency(image), max_alloc,
                                 available_cores()};
  return std::optional<AvifEncodeSettings>(QV_TRY(admit_avif(input, path)));
}

}  // namespace quorvanta::core

namespace quorvanta::core {

Result<void> check_header_resources(std::uint32_t width, std::uint32_t height, PixelLayout layout,
                                    std::uint8_t orientation, std::string_view format, const JobContext& job,
                                    const std::filesystem::path& path) {
  const std::uint64_t max_alloc = job.intake_limits.max_decode_alloc_bytes;
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (format == "avif") {
    const std::uint64_t decoded = sat_mul(pixels, std::uint64_t{layout_channels(layout)} * layout_sample_bytes(layout));
    QV_TRY(admit_avif(AvifAdmissionInput{pixels, decoded, false, max_alloc, available_cores()}, path));
    return {};
  }
  const std::uint64_t needed = conversion_working_set(width, height, layout, orientation, format);
  if (needed > max_alloc) return std::unexpected(image_memory_error(needed, max_alloc, path));
  return {};
}

}  // namespace quorvanta::core
