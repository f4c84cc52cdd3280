/*
 * Describes the pixel layouts in one table, converts images between them and chooses the layout
 * each output format is given. A conversion is dispatched on the source's sample type, then on the
 * target's, and ends in one loop over the pixels. The choice for a format returns nothing when the
 * image can be used as it stands, which spares a copy. Alpha is blended over a background only for
 * JPEG; the other formats either keep it or have none to keep.
 */
#include "core/imaging/pixel_image.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/memory/large_buffer.h"

namespace quorvanta::core {

namespace {

struct LayoutInfo {
  std::uint32_t channels;
  std::uint32_t sample_bytes;
  bool alpha;
  bool grey;
  std::string_view name;
};

LayoutInfo info(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::L8: return {1, 1, false, true, "L8"};
    case PixelLayout::La8: return {2, 1, true, true, "La8"};
    case PixelLayout::Rgb8: return {3, 1, false, false, "Rgb8"};
    case PixelLayout::Rgba8: return {4, 1, true, false, "Rgba8"};
    case PixelLayout::L16: return {1, 2, false, true, "L16"};
    case PixelLayout::La16: return {2, 2, true, true, "La16"};
    case PixelLayout::Rgb16: return {3, 2, false, false, "Rgb16"};
    case PixelLayout::Rgba16: return {4, 2, true, false, "Rgba16"};
    case PixelLayout::Rgb32F: return {3, 4, false, false, "Rgb32F"};
    case PixelLayout::Rgba32F: return {4, 4, true, false, "Rgba32F"};
  }
  // Reached only for a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new layout lacks its row.
  return {3, 1, false, false, "Rgb8"};
}

// Sample conversions between the three sample types.
template <class To>
To convert_sample(std::uint8_t v) {
  if constexpr (std::is_same_v<To, std::uint8_t>) return v;
  // 257 is 65535 / 255, so the full range maps onto the full range: 255 becomes 65535 and 128
  // becomes 32896.
  if constexpr (std::is_same_v<To, std::uint16_t>) return static_cast<std::uint16_t>(v * 257U);
  if constexpr (std::is_same_v<To, float>) return static_cast<float>(v) / 255.0F;
}
template <class To>
To convert_sample(std::uint16_t v) {
  // Adding half the divisor rounds to the nearest value: 32896 goes back to 128, and 65535 gives
  // 65663 / 257, cut to 255, so the result always fits.
  if constexpr (std::is_same_v<To, std::uint8_t>) return static_cast<std::uint8_t>((v + 128U) / 257U);
  if constexpr (std::is_same_v<To, std::uint16_t>) return v;
  if constexpr (std::is_same_v<To, float>) return static_cast<float>(v) / 65535.0F;
}
template <class To>
To convert_sample(float v) {
  if constexpr (std::is_same_v<To, float>) {
    return v;
  } else {
    constexpr float kMax = std::is_same_v<To, std::uint8_t> ? 255.0F : 65535.0F;
    // std::clamp passes a NaN through and lround has no defined result for it, so it is caught
    // first.
    if (std::isnan(v)) return 0;
    return static_cast<To>(std::lround(std::clamp(v, 0.0F, 1.0F) * kMax));
  }
}

template <class T>
T opaque() {
  if constexpr (std::is_same_v<T, float>) return 1.0F;
  else return std::numeric_limits<T>::max();
}

// The source must hold pixels times from.channels samples; the loop does not check. A grey target
// takes the first colour channel without any luma weighting, and a target without alpha drops it
// without blending, so callers must pick suitable targets. For example La8 (128, 255) to Rgba16
// gives 32896 three times and alpha 65535.
template <class From, class To>
std::vector<To> convert_samples(const std::vector<From>& src, LayoutInfo from, LayoutInfo to,
                                std::uint64_t pixels) {
  std::vector<To> out =
      platform::large_zeroed_vector<To>(static_cast<std::size_t>(pixels * to.channels));
  const From* s = src.data();
  To* d = out.data();
  for (std::uint64_t p = 0; p < pixels; ++p, s += from.channels, d += to.channels) {
    // Colour channels as r, g, b (grey replicated) and alpha.
    To rgb[3];
    if (from.grey) {
      rgb[0] = rgb[1] = rgb[2] = convert_sample<To>(s[0]);
    } else {
      for (int c = 0; c < 3; ++c) rgb[c] = convert_sample<To>(s[c]);
    }
    const To alpha = from.alpha ? convert_sample<To>(s[from.channels - 1]) : opaque<To>();
    if (to.grey) {
      // Only grey sources reach a grey target.
      d[0] = rgb[0];
    } else {
      d[0] = rgb[0];
      d[1] = rgb[1];
      d[2] = rgb[2];
    }
    if (to.alpha) {
      d[to.channels - 1] = alpha;
    }
  }
  return out;
}

template <class From>
SampleBuffer convert_from(const std::vector<From>& src, LayoutInfo from, LayoutInfo to,
                          std::uint64_t pixels) {
  switch (to.sample_bytes) {
    case 1: return convert_samples<From, std::uint8_t>(src, from, to, pixels);
    case 2: return convert_samples<From, std::uint16_t>(src, from, to, pixels);
    default: return convert_samples<From, float>(src, from, to, pixels);
  }
}

PixelImage flatten_rgba8(const PixelImage& rgba, Rgb background) {
  PixelImage out = PixelImage::blank(PixelLayout::Rgb8, rgba.width, rgba.height);
  const auto& s = rgba.bytes();
  auto& d = out.bytes();
  const std::size_t pixels = s.size() / 4;
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint8_t a = s[p * 4 + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      d[p * 3 + c] = blend_over(s[p * 4 + c], a, background[c]);
    }
  }
  return out;
}

std::optional<PixelImage> to_layout(const PixelImage& image, PixelLayout target) {
  if (image.layout == target) return std::nullopt;
  return convert_layout(image, target);
}

// The reference may point into the optional, so it must not outlive it. The calls below pass a
// temporary optional, which lasts until the end of the full expression and so through the
// flattening call.
const PixelImage& either(const std::optional<PixelImage>& converted, const PixelImage& image) {
  return converted ? *converted : image;
}

PixelImage prepare_for_jpeg(const PixelImage& image, Rgb background) {
  switch (image.layout) {
    case PixelLayout::La8:
    case PixelLayout::La16:
      // A grey background keeps the result grey, in one channel. A tinted one such as (255, 240,
      // 200) needs three, so the image takes the RGBA path below.
      if (background[0] == background[1] && background[1] == background[2]) {
        return flatten_luma_alpha(either(to_layout(image, PixelLayout::La8), image), background[0]);
      }
      [[fallthrough]];
    case PixelLayout::Rgba8:
    case PixelLayout::Rgba16:
    case PixelLayout::Rgba32F:
      // Wider samples are reduced to 8 bits before the blend, which works on bytes.
      return flatten_rgba8(either(to_layout(image, PixelLayout::Rgba8), image), background);
    case PixelLayout::L8:
    case PixelLayout::L16: return convert_layout(image, PixelLayout::L8);
    case PixelLayout::Rgb8:
    case PixelLayout::Rgb16:
    case PixelLayout::Rgb32F: return convert_layout(image, PixelLayout::Rgb8);
  }
  return image;
}

}  // namespace

PixelImage PixelImage::blank(PixelLayout layout, std::uint32_t width, std::uint32_t height) {
  const LayoutInfo li = info(layout);
  // The product is formed in 64 bits: 70000 x 70000 pixels would already overflow 32.
  const auto count = static_cast<std::size_t>(std::uint64_t{width} * height * li.channels);
  PixelImage image{layout, width, height, {}};
  switch (li.sample_bytes) {
    case 1: image.samples = platform::large_zeroed_vector<std::uint8_t>(count); break;
    case 2: image.samples = platform::large_zeroed_vector<std::uint16_t>(count); break;
    default: image.samples = platform::large_zeroed_vector<float>(count); break;
  }
  return image;
}

std::uint32_t layout_channels(PixelLayout layout) { return info(layout).channels; }
std::uint32_t layout_sample_bytes(PixelLayout layout) { return info(layout).sample_bytes; }
bool layout_has_alpha(PixelLayout layout) { return info(layout).alpha; }
bool layout_is_grey(PixelLayout layout) { return info(layout).grey; }
std::string_view layout_name(PixelLayout layout) { return info(layout).name; }

std::uint64_t image_sample_count(const PixelImage& image) {
  return std::visit([](const auto& v) { return static_cast<std::uint64_t>(v.size()); }, image.samples);
}

std::uint64_t image_decoded_bytes(const PixelImage& image) {
  return image_sample_count(image) * layout_sample_bytes(image.layout);
}

// An image already in the target layout is still copied sample by sample; to_layout skips that
// case.
PixelImage convert_layout(const PixelImage& image, PixelLayout target) {
  const LayoutInfo from = info(image.layout);
  const LayoutInfo to = info(target);
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  PixelImage out{target, image.width, image.height, {}};
  out.samples = std::visit([&](const auto& src) { return convert_from(src, from, to, pixels); },
                           image.samples);
  return out;
}

// Adding 127 before the division rounds to the nearest value. Alpha 255 gives the value back
// unchanged and alpha 0 the background; value 200 at alpha 128 over 255 gives 58112 / 255, cut to
// 227.
std::uint8_t blend_over(std::uint8_t value, std::uint8_t alpha, std::uint8_t background) {
  const unsigned sum = unsigned{value} * alpha + (255U - alpha) * background + 127U;
  return static_cast<std::uint8_t>(sum / 255U);
}

// Takes La8 only: each output sample is made from a pair of source bytes, luma then alpha.
PixelImage flatten_luma_alpha(const PixelImage& la8, std::uint8_t grey) {
  PixelImage out = PixelImage::blank(PixelLayout::L8, la8.width, la8.height);
  const auto& s = la8.bytes();
  auto& d = out.bytes();
  for (std::size_t p = 0; p < d.size(); ++p) {
    d[p] = blend_over(s[p * 2], s[p * 2 + 1], grey);
  }
  return out;
}

// An empty result means the image can go to the encoder as it is, which includes formats not
// listed here. PNG keeps 8- and 16-bit samples and gets float as 16-bit, while TIFF keeps float
// but has grey with alpha widened to RGBA. The BMP, WebP, AVIF and HEIC branches reduce to 8 bits,
// and of these only BMP keeps grey.
std::optional<PixelImage> prepared_pixels(const PixelImage& image, std::string_view format,
                                          Rgb background) {
  const PixelLayout layout = image.layout;
  const bool alpha = layout_has_alpha(layout);
  if (format == "jpg") {
    if (layout == PixelLayout::L8 || layout == PixelLayout::Rgb8) return std::nullopt;
    return prepare_for_jpeg(image, background);
  }
  if (format == "png") {
    if (layout == PixelLayout::Rgb32F) return convert_layout(image, PixelLayout::Rgb16);
    if (layout == PixelLayout::Rgba32F) return convert_layout(image, PixelLayout::Rgba16);
    return std::nullopt;
  }
  if (format == "bmp") {
    if (alpha) return to_layout(image, PixelLayout::Rgba8);
    if (layout_is_grey(layout)) return to_layout(image, PixelLayout::L8);
    return to_layout(image, PixelLayout::Rgb8);
  }
  if (format == "tiff") {
    if (layout == PixelLayout::La8) return convert_layout(image, PixelLayout::Rgba8);
    if (layout == PixelLayout::La16) return convert_layout(image, PixelLayout::Rgba16);
    return std::nullopt;
  }
  if (format == "webp" || format == "avif" || format == "heic") {
    return to_layout(image, alpha ? PixelLayout::Rgba8 : PixelLayout::Rgb8);
  }
  return std::nullopt;
}

// For JPEG, PNG and TIFF this must stay in step with prepared_pixels: it is true exactly where
// that function returns nothing. Other formats answer false even when no conversion is needed, as
// with an Rgb8 image for BMP.
bool encodes_rows_as_decoded(PixelLayout layout, std::string_view format) {
  if (format == "jpg") return layout == PixelLayout::L8 || layout == PixelLayout::Rgb8;
  if (format == "png") return layout_sample_bytes(layout) != 4;
  if (format == "tiff") return layout != PixelLayout::La8 && layout != PixelLayout::La16;
  return false;
}

// Returns an image by value, so one that needs no conversion is copied whole. A caller that can
// use the source in place should call prepared_pixels instead.
PixelImage prepare_pixels_for_format(const PixelImage& image, std::string_view format,
                                     Rgb background) {
  auto converted = prepared_pixels(image, format, background);
  return converted ? std::move(*converted) : image;
}

}  // namespace quorvanta::core
