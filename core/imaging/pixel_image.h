// PixelImage: decoded pixels of one image, and the conversions that prepare
// them for an encoder that cannot take them as they are.
//
// Samples are interleaved, rows top to bottom without padding, in native byte
// order: 8-bit layouts hold bytes, 16-bit layouts 16-bit words, float layouts
// floats (nominally 0 to 1). Thread-safety: plain values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvanta::core {

enum class PixelLayout : std::uint8_t { L8, La8, Rgb8, Rgba8, L16, La16, Rgb16, Rgba16, Rgb32F, Rgba32F };

using SampleBuffer =
    std::variant<std::vector<std::uint8_t>, std::vector<std::uint16_t>, std::vector<float>>;

struct PixelImage {
  PixelLayout layout = PixelLayout::Rgb8;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  SampleBuffer samples;

  // A zeroed image of the layout and size.
  static PixelImage blank(PixelLayout layout, std::uint32_t width, std::uint32_t height);

  const std::vector<std::uint8_t>& bytes() const { return std::get<0>(samples); }
  std::vector<std::uint8_t>& bytes() { return std::get<0>(samples); }
  const std::vector<std::uint16_t>& words() const { return std::get<1>(samples); }
  std::vector<std::uint16_t>& words() { return std::get<1>(samples); }
  const std::vector<float>& floats() const { return std::get<2>(samples); }
  std::vector<float>& floats() { return std::get<2>(samples); }

  bool operator==(const PixelImage&) const = default;
};

std::uint32_t layout_channels(PixelLayout layout);
std::uint32_t layout_sample_bytes(PixelLayout layout);
bool layout_has_alpha(PixelLayout layout);
bool layout_is_grey(PixelLayout layout);
std::string_view layout_name(PixelLayout layout);

// Number of samples in the buffer, and the bytes they take when decoded.
std::uint64_t image_sample_count(const PixelImage& image);
std::uint64_t image_decoded_bytes(const PixelImage& image);

// The same pixels in another layout: grey is replicated into RGB, a missing
// alpha becomes opaque, alpha is dropped when the target has none, and samples
// are rescaled between depths (16 to 8 bits rounds, floats are clamped to
// 0..1 and rounded, NaN becomes 0).
PixelImage convert_layout(const PixelImage& image, PixelLayout target);

using Rgb = std::array<std::uint8_t, 3>;
inline constexpr Rgb kWhite = {255, 255, 255};

// Blends one 8-bit sample with alpha over a background value, rounding to nearest.
std::uint8_t blend_over(std::uint8_t value, std::uint8_t alpha, std::uint8_t background);

// Grey+alpha 8-bit pixels flattened over a grey level into grey 8-bit pixels.
PixelImage flatten_luma_alpha(const PixelImage& la8, std::uint8_t grey);

// The pixels an encoder of the format takes: JPEG gets L8 or Rgb8 (alpha
// blended over the background), PNG 16 bits instead of floats, BMP L8, Rgb8 or
// Rgba8, TIFF RGBA instead of grey+alpha, WebP and AVIF Rgb8 or Rgba8.
PixelImage prepare_pixels_for_format(const PixelImage& image, std::string_view format,
                                     Rgb background);

// The same preparation without copying pixels that are already right: none
// when the image can be encoded as it is.
// Whether the encoder of `format` ("png", "jpg" or "tiff") takes `layout` as
// it is and reads it row by row (prepared_pixels makes no copy).
bool encodes_rows_as_decoded(PixelLayout layout, std::string_view format);

std::optional<PixelImage> prepared_pixels(const PixelImage& image, std::string_view format,
                                          Rgb background);

}  // namespace quorvanta::core
