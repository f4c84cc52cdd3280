// HEIC and AVIF source decoding through libheif (libde265 for HEVC, dav1d or
// aom for AV1). The file is read whole (it is compressed, small beside the
// pixels); the container is parsed and the primary image's size, depth and
// alpha are checked against the limits before libheif decodes a pixel.
// libheif applies the clean aperture, irot and imir itself, so the pixels come
// out upright and the EXIF orientation (which HEIF readers ignore) is not
// applied a second time.
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/imaging/colour_transform.h"
#include "core/imaging/source_codecs.h"
#include "platform/heic/heic_error.h"
#include "platform/heic/heif_library.h"
#include "platform/memory/large_buffer.h"

namespace quorvanta::core {

namespace {

using Context = std::unique_ptr<heif_context, void (*)(heif_context*)>;
using Handle = std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)>;
using Image = std::unique_ptr<heif_image, void (*)(const heif_image*)>;

// libde265 and libheif free tens of megabytes of working buffers (a few MiB
// each) inside one decode call, just before libheif allocates the RGB picture.
// Under glibc's sliding mmap threshold those buffers come from the heap and
// stay resident once freed, so the RGB picture lands on top of them; with a
// fixed threshold they are mapped on their own and go back on free. Set once
// for the process, before the first HEIF decode.
constexpr int kMmapThresholdBytes = 256 << 10;

void map_large_buffers_apart() {
  static const bool once = [] { return ::mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes) == 1; }();
  (void)once;
}

// Top-level images a file may hold; more is a refused source, not a slow one.
constexpr int kMaxTopLevelImages = 64;

std::string with_format_name(std::string text, bool avif) {
  if (!avif) return text;
  for (std::size_t at = text.find("HEIC"); at != std::string::npos; at = text.find("HEIC", at + 4)) {
    text.replace(at, 4, "AVIF");
  }
  return text;
}

Error heif_decode_error(bool avif, const std::filesystem::path& path, std::string_view why) {
  return error_new(ErrorKind::DecodeFailed, avif ? "decode AVIF" : "decode HEIC", path,
                   with_format_name(platform::heic_error_text(platform::HeicDecode{std::string(why)}), avif));
}

Error heif_limits_error(bool avif, const std::filesystem::path& path, std::string_view what) {
  return error_new(ErrorKind::LimitsExceeded, avif ? "decode AVIF" : "decode HEIC", path,
                   with_format_name(platform::heic_error_text(platform::HeicLimits{std::string(what)}), avif));
}

std::string heif_message(const heif_error& error) {
  return error.message != nullptr && *error.message != '\0' ? std::string(error.message) : std::string("invalid file");
}

IccBytes embedded_profile(const platform::HeifLibrary& heif, const heif_image_handle* handle) {
  const heif_color_profile_type type = heif.heif_image_handle_get_color_profile_type(handle);
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return std::nullopt;
  const std::size_t size = heif.heif_image_handle_get_raw_color_profile_size(handle);
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(size);
  if (heif.heif_image_handle_get_raw_color_profile(handle, bytes.data()).code != heif_error_Ok) return std::nullopt;
  if (!icc_profile_plausible(bytes, kIccSpaceRgb) && !icc_profile_plausible(bytes, 0x47524159 /* 'GRAY' */)) {
    return std::nullopt;
  }
  return bytes;
}

// libheif's picture is handed over a band of rows at a time: our buffer is
// reserved, not touched, and grows row by row while the whole pages behind the
// rows already copied go back to the system, so libheif's pixels and ours are
// never both resident in full (libheif frees its picture after the copy).
constexpr std::size_t kReleaseBand = std::size_t{1} << 20;
constexpr std::uintptr_t kPageMask = ~std::uintptr_t{4095};

class PlaneRelease {
 public:
  explicit PlaneRelease(std::uint8_t* plane) : plane_(plane) {}
  // Every byte before `plane + done` has been read for the last time.
  void copied(std::size_t done) {
    if (done - released_ < kReleaseBand) return;
    (void)platform::return_whole_pages(plane_ + released_, done - released_);
    // The next band starts on the page this one stopped before.
    const std::uintptr_t origin = reinterpret_cast<std::uintptr_t>(plane_);
    released_ = ((origin + done) & kPageMask) - origin;
  }

 private:
  std::uint8_t* plane_;
  std::size_t released_ = 0;
};

template <typename T>
std::vector<T> reserved_samples(std::size_t count) {
  std::vector<T> samples;
  samples.reserve(count);
  platform::advise_huge_pages(samples.data(), count * sizeof(T));
  return samples;
}

// Moves libheif's interleaved rows (with their stride) into an image; samples
// of more than 8 bits are widened to the full 16-bit range. The plane reads
// as zeros afterwards.
PixelImage take_rows(std::uint8_t* plane, int stride, int bits, PixelLayout layout, std::uint32_t width,
                     std::uint32_t height) {
  const std::size_t row_samples = std::size_t{width} * layout_channels(layout);
  const auto row_stride = static_cast<std::size_t>(stride);
  PlaneRelease release(plane);
  PixelImage out{layout, width, height, {}};
  if (bits <= 8) {
    std::vector<std::uint8_t> px = reserved_samples<std::uint8_t>(row_samples * height);
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* row = plane + y * row_stride;
      px.insert(px.end(), row, row + row_samples);
      release.copied((y + 1) * row_stride);
    }
    out.samples = std::move(px);
    return out;
  }
  std::vector<std::uint16_t> px = reserved_samples<std::uint16_t>(row_samples * height);
  const std::uint32_t max = (1U << bits) - 1U;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = plane + y * row_stride;
    px.resize(px.size() + row_samples);
    std::uint16_t* dst = px.data() + y * row_samples;
    for (std::size_t i = 0; i < row_samples; ++i) {
      const std::uint32_t v = std::min<std::uint32_t>(max, row[2 * i] | (std::uint32_t{row[2 * i + 1]} << 8));
      dst[i] = static_cast<std::uint16_t>((v * 65535U + max / 2) / max);
    }
    release.copied((y + 1) * row_stride);
  }
  out.samples = std::move(px);
  return out;
}

}  // namespace

Result<DecodedImage> decode_heif_source(EncodedInput& input, const DecodeRequest& request, bool avif) {
  const std::filesystem::path& path = request.path;
  std::vector<std::uint8_t> owned;
  const auto& library = platform::heif_library();
  if (!library) {
    return std::unexpected(error_new(ErrorKind::UnsupportedInput, avif ? "decode AVIF" : "decode HEIC", path,
                                     "image codec is unavailable (" + library.error() + ")"));
  }
  const platform::HeifLibrary& heif = *library;
  const std::span<const std::uint8_t> bytes = QV_TRY(whole_input(input, owned, path));
  const Context context(heif.heif_context_alloc(), heif.heif_context_free);
  if (!context) return std::unexpected(heif_decode_error(avif, path, "out of memory"));
  // libheif's own bound on the image area, under ours: never above the side limit squared.
  const std::uint64_t side = request.limits.max_image_side;
  heif.heif_context_set_maximum_image_size_limit(
      context.get(), static_cast<int>(std::min<std::uint64_t>(side, 1U << 15)));
  heif_error error = heif.heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr);
  if (error.code != heif_error_Ok) {
    if (error.code == heif_error_Memory_allocation_error || error.subcode == heif_suberror_Security_limit_exceeded) {
      return std::unexpected(heif_limits_error(avif, path, "image dimensions"));
    }
    return std::unexpected(heif_decode_error(avif, path, heif_message(error)));
  }
  const int images = heif.heif_context_get_number_of_top_level_images(context.get());
  if (images > kMaxTopLevelImages) {
    return std::unexpected(error_new(ErrorKind::LimitsExceeded, avif ? "decode AVIF" : "decode HEIC", path,
                                     with_format_name(platform::heic_error_text(platform::HeicTooManyImages{
                                                          static_cast<std::uint64_t>(images)}),
                                                      avif)));
  }
  heif_image_handle* raw_handle = nullptr;
  error = heif.heif_context_get_primary_image_handle(context.get(), &raw_handle);
  if (error.code != heif_error_Ok || raw_handle == nullptr) {
    return std::unexpected(heif_decode_error(avif, path, heif_message(error)));
  }
  const Handle handle(raw_handle, heif.heif_image_handle_release);
  // The size after the image's own transformations (irot swaps the sides).
  const int width = heif.heif_image_handle_get_width(handle.get());
  const int height = heif.heif_image_handle_get_height(handle.get());
  if (width <= 0 || height <= 0) {
    return std::unexpected(error_new(ErrorKind::DecodeFailed, "set decoder limits", path, "image has no pixels"));
  }
  const bool alpha = heif.heif_image_handle_has_alpha_channel(handle.get()) != 0;
  const int bits = std::max(heif.heif_image_handle_get_luma_bits_per_pixel(handle.get()), 8);
  if (bits > 16) return std::unexpected(heif_decode_error(avif, path, "unsupported bit depth"));
  const bool deep = bits > 8;
  const PixelLayout layout = deep ? (alpha ? PixelLayout::Rgba16 : PixelLayout::Rgb16)
                                  : (alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
  DecodedImage out;
  out.icc = embedded_profile(heif, handle.get());
  out.metadata_present = heif.heif_image_handle_get_number_of_metadata_blocks(handle.get(), nullptr) > 0;
  out.orientation = 1;
  out.coded_width = static_cast<std::uint32_t>(width);
  out.coded_height = static_cast<std::uint32_t>(height);
  const DecodeHeader header{out.coded_width, out.coded_height, layout, 1};
  QV_TRY(admit_decode_header(request, header));
  // libheif holds the decoded planes and the RGB conversion at once: twice the pixels.
  QV_TRY(check_decoded_allocation(
      saturating_mul(std::uint64_t{out.coded_width} * out.coded_height,
                     std::uint64_t{2} * layout_channels(layout) * layout_sample_bytes(layout)),
      request.limits.max_decode_alloc_bytes, path));
  QV_TRY(input.check_deadline());
  map_large_buffers_apart();
  heif_image* raw_image = nullptr;
  const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                  : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  // libheif 1.15 mirrors (imir) 8-bit images only; a mirrored deeper one
  // fails here in libheif's words.
  error = heif.heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB, chroma, nullptr);
  if (error.code != heif_error_Ok || raw_image == nullptr) {
    return std::unexpected(heif_decode_error(avif, path, heif_message(error)));
  }
  const Image image(raw_image, heif.heif_image_release);
  QV_TRY(input.check_deadline());
  int stride = 0;
  std::uint8_t* plane = heif.heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  const int decoded_width = heif.heif_image_get_primary_width(image.get());
  const int decoded_height = heif.heif_image_get_primary_height(image.get());
  if (plane == nullptr || decoded_width != width || decoded_height != height ||
      stride < width * static_cast<int>(layout_channels(layout) * layout_sample_bytes(layout))) {
    return std::unexpected(heif_decode_error(avif, path, "the decoded image does not match its header"));
  }
  const int plane_bits = deep ? std::max(heif.heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved), 9)
                              : 8;
  out.pixels = take_rows(plane, stride, plane_bits, layout, out.coded_width, out.coded_height);
  return out;
}

}  // namespace quorvanta::core
