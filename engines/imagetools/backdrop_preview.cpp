// The backdrop editor's live preview: the job's layout, estimate and
// composition run on small RGBA 8-bit previews, with the size-dependent
// settings scaled to them and the preview's own limits and cancel flag.
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/imaging/row_bands.h"
#include "engines/imagetools/backdrop.h"
#include "engines/imagetools/crop.h"
#include "engines/imagetools/params.h"
#include "platform/memory/large_buffer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvanta::engines::imagetools {

namespace {

// Both limits hold at once: the side cap alone would let through long strips, but a preview 16384
// pixels wide may be only 183 rows high before it passes 3,000,000 pixels.
constexpr std::uint64_t kPreviewPixels = 3000000;
constexpr std::uint32_t kPreviewSide = 16384;
constexpr std::uint64_t kPreviewWorkingSet = 2147483648ULL;

// Used for the photo, the background and the laid-out canvas alike. The text spells out
// kPreviewPixels and kPreviewSide by hand, so a change to either constant needs a change here.
core::Error preview_limit_error() {
  return imagetools_error(core::ErrorKind::LimitsExceeded, kComposeBackdrop, {},
                          "preview inputs and canvas must be at most 3 MP and 16384 pixels per side");
}

core::Error overflow_error() {
  return imagetools_error(core::ErrorKind::LimitsExceeded, kComposeBackdrop, {},
                          "canvas dimensions overflow or are empty");
}

// A value in 0..1 as the nearest byte, halves away from zero, NaN as 0:
// the fraction of a float is exact, so no rounding call is needed.
std::uint8_t preview_byte(float v) {
  // Testing v > 0 first is what turns NaN into 0, since every comparison with NaN is false. For
  // example, 0.5 becomes 127.5, whole is 127, the fraction reaches one half and the result is 128.
  const float x = (v > 0.0F ? (v < 1.0F ? v : 1.0F) : 0.0F) * 255.0F;
  const auto whole = static_cast<std::uint32_t>(x);
  return static_cast<std::uint8_t>(whole + (x - static_cast<float>(whole) >= 0.5F ? 1U : 0U));
}

// `preview_byte` over a row, sixteen values a step: maxps hands back its
// second operand for a NaN, so max(v, 0) then min(·, 1) is the same clamp.
void preview_bytes(const float* in, std::uint8_t* out, std::size_t count) {
  // The index is shared with the scalar loop at the end, which finishes what the sixteen-wide
  // steps leave: a row of 5 pixels has 20 values, 16 done here and 4 there. Both paths must round
  // alike, or the last pixels of a row would differ from the rest.
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps();
  const __m128 one = _mm_set1_ps(1.0F);
  const __m128 top = _mm_set1_ps(255.0F);
  const __m128 half = _mm_set1_ps(0.5F);
  const auto four = [&](const float* p) {
    const __m128 x = _mm_mul_ps(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(p), zero), one), top);
    const __m128i whole = _mm_cvttps_epi32(x);
    const __m128 up = _mm_cmpge_ps(_mm_sub_ps(x, _mm_cvtepi32_ps(whole)), half);
    return _mm_sub_epi32(whole, _mm_castps_si128(up));  // the all-ones mask is -1
  };
  for (; i + 16 <= count; i += 16) {
    // The packs saturate, but the values are already 0..255, so they only narrow. Each pack puts
    // its first operand in the low half, which keeps the bytes in input order.
    const __m128i low = _mm_packs_epi32(four(in + i), four(in + i + 4));
    const __m128i high = _mm_packs_epi32(four(in + i + 8), four(in + i + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
  }
#endif
  for (; i < count; ++i) out[i] = preview_byte(in[i]);
}

// Limits are inclusive: 2000 x 1500 is exactly 3,000,000 pixels and passes, 2001 x 1500 does not.
// An empty side is refused, so later divisions and row loops have at least one pixel to work with.
bool within_preview_limits(std::uint32_t width, std::uint32_t height) {
  return width >= 1 && height >= 1 && width <= kPreviewSide && height <= kPreviewSide &&
         std::uint64_t{width} * height <= kPreviewPixels;
}

}  // namespace

// A null flag means the caller can't cancel, and the work runs to its end. Only the Requested
// state stops it.
core::Result<void> check_preview_cancel(const core::CancelFlag& cancel) {
  if (cancel != nullptr && cancel->load() == core::CancelState::Requested) {
    return std::unexpected(
        imagetools_error(core::ErrorKind::Cancelled, kPreviewBackdrop, {}, "cancellation requested"));
  }
  return {};
}

// Builds, for each destination pixel, the source pixels it reads and their shares, using a
// triangle filter centred on the pixel's position in the source. From 4 pixels to 2, destination 0
// has its centre at 1.0 and a reach of 2: sources 0, 1 and 2 get 0.75, 0.75 and 0.25, which become
// about 0.43, 0.43 and 0.14 after division by their sum.
core::Result<std::vector<std::vector<PreviewTap>>> preview_resample_weights(std::uint32_t source_length,
                                                                            std::uint32_t destination_length,
                                                                            const core::CancelFlag& cancel) {
  QV_TRY(check_preview_cancel(cancel));
  std::vector<std::vector<PreviewTap>> lists(destination_length);
  const double ratio = static_cast<double>(source_length) / static_cast<double>(destination_length);
  // When shrinking, the reach grows with the ratio so that no source pixel is skipped; when
  // enlarging it stays at 1, so a pixel still blends its two neighbours instead of repeating the
  // nearest.
  const double support = std::max(ratio, 1.0);
  const double tiny = std::ldexp(1.0, -150);
  for (std::uint32_t i = 0; i < destination_length; ++i) {
    if (i % 64 == 0) QV_TRY(check_preview_cancel(cancel));
    const double centre = (i + 0.5) * ratio;
    const double first = std::max(std::floor(centre - support), 0.0);
    const double last = std::min(std::ceil(centre + support), static_cast<double>(source_length));
    std::vector<PreviewTap>& list = lists[i];
    double sum = 0;
    for (double j = first; j < last; j += 1) {
      const double weight = std::max(0.0, 1.0 - std::fabs((j + 0.5 - centre) / support));
      if (weight <= tiny) continue;
      list.push_back({static_cast<std::uint32_t>(j), static_cast<float>(weight)});
      sum += weight;
    }
    // The triangle is cut off at the picture's edges and rarely sums to 1. Without this division
    // flat areas would change brightness and opaque alpha would drift from 1. The sum is positive
    // whenever the list has an entry.
    for (PreviewTap& tap : list) tap.weight = static_cast<float>(tap.weight / sum);
  }
  return lists;
}

core::Result<RgbaFloatImage> prepare_preview_background(const core::PixelImage& background, std::uint32_t width,
                                                        std::uint32_t height, const core::CancelFlag& cancel) {
  QV_TRY(check_preview_cancel(cancel));
  const std::uint32_t bw = background.width;
  const std::uint32_t bh = background.height;
  const AspectSize crop = fit_size_to_aspect(bw, bh, width, height);
  // The crop is centred, and an odd spare pixel falls on the right or bottom: 101 columns cropped
  // to 100 start at 0. The subtraction is unsigned, so the crop must not be larger than the
  // picture.
  const std::uint32_t x0 = (bw - crop.width) / 2;
  const std::uint32_t y0 = (bh - crop.height) / 2;
  const auto rows = QV_TRY(preview_resample_weights(crop.height, height, cancel));
  const auto cols = QV_TRY(preview_resample_weights(crop.width, width, cancel));
  const std::vector<std::uint8_t>& src = background.bytes();
  const std::size_t mid_stride = std::size_t{crop.width} * 4;
  RgbaFloatImage image{width, height, platform::large_zeroed_vector<float>(std::size_t{width} * height * 4), true};
  // Each band takes one canvas row at a time down the picture's columns into
  // its own row of floats, then along that row into the canvas.
  QV_TRY(check_preview_cancel(cancel));
  QV_TRY(core::in_bands(height, core::band_threads(std::uint64_t{height} * crop.width), [&cancel] { return check_preview_cancel(cancel); },
                        [&](std::uint32_t first, std::uint32_t last, const auto& keep_going) {
    // One scratch row per band, so the threads share nothing they write; it is cleared for each
    // canvas row because the taps add into it.
    std::vector<float> mid(mid_stride);
    for (std::uint32_t y = first; y < last; ++y) {
      if ((y - first) % 64 == 0 && y != first && !keep_going()) return;
      std::fill_n(mid.data(), mid_stride, 0.0F);
      for (const PreviewTap& tap : rows[y]) {
        // Row taps count from the top of the crop, so y0 and x0 are added here. The scratch row
        // then starts at the crop's left edge, which is why the column taps below need no offset.
        const std::uint8_t* in = src.data() + ((std::size_t{y0} + tap.index) * bw + x0) * 4;
        // Folding the byte scale into the weight lets one loop both convert to 0..1 and blend.
        const float w = tap.weight / 255.0F;
        for (std::size_t i = 0; i < mid_stride; ++i) mid[i] += w * static_cast<float>(in[i]);
      }
      float* out = image.pixels.data() + std::size_t{y} * width * 4;
      for (std::uint32_t x = 0; x < width; ++x) {
        float d[4] = {0, 0, 0, 0};
        for (const PreviewTap& tap : cols[x]) {
          const float* s = mid.data() + std::size_t{tap.index} * 4;
          d[0] += tap.weight * s[0];
          d[1] += tap.weight * s[1];
          d[2] += tap.weight * s[2];
          d[3] += tap.weight * s[3];
        }
        std::copy_n(d, 4, out + std::size_t{x} * 4);
      }
    }
  }));
  return image;
}

// Reads four bytes a pixel without checking the layout or the buffer size; plan_preview_backdrop
// makes those checks, so it has to accept the photo first.
core::Result<RgbaFloatImage> preview_photo_to_float(const core::PixelImage& photo, const core::CancelFlag& cancel) {
  QV_TRY(check_preview_cancel(cancel));
  RgbaFloatImage image{photo.width, photo.height,
                       platform::large_zeroed_vector<float>(std::size_t{photo.width} * photo.height * 4), true};
  const std::vector<std::uint8_t>& src = photo.bytes();
  const std::size_t stride = std::size_t{photo.width} * 4;
  QV_TRY(core::rows_in_bands(photo.height, photo.width, [&cancel] { return check_preview_cancel(cancel); }, [&](std::uint32_t y) {
    for (std::size_t i = stride * y; i < stride * (y + 1); ++i) image.pixels[i] = static_cast<float>(src[i]) / 255.0F;
  }));
  return image;
}

core::Result<PreviewBackdropPlan> plan_preview_backdrop(const core::PixelImage& photo, std::uint32_t source_width,
                                                        std::uint32_t source_height,
                                                        const std::optional<core::PixelImage>& background,
                                                        const BackdropParams& params, const core::CancelFlag& cancel) {
  QV_TRY(check_preview_cancel(cancel));
  if (source_width == 0 || source_height == 0) return std::unexpected(overflow_error());
  const auto is_rgba8 = [](const core::PixelImage& image) {
    return image.layout == core::PixelLayout::Rgba8 &&
           image.bytes().size() == std::size_t{image.width} * image.height * 4;
  };
  if (!within_preview_limits(photo.width, photo.height) || !is_rgba8(photo) ||
      (background && (!within_preview_limits(background->width, background->height) || !is_rgba8(*background)))) {
    return std::unexpected(preview_limit_error());
  }
  BackdropParams scaled = params;
  // The scale comes from the widths alone. A 4000-pixel photo shown at 1000 gives 0.25, so a
  // spacing of 101 becomes 25 and corners of 40 become 10. The other settings are passed on
  // unscaled.
  const double k = static_cast<double>(photo.width) / static_cast<double>(source_width);
  const double spacing = std::round(static_cast<double>(params.spacing) * k);
  // Checked before the cast, because converting a double outside the integer's range is undefined.
  // It can only trigger when the preview is wider than the source.
  if (spacing > 4294967295.0) return std::unexpected(overflow_error());
  scaled.spacing = static_cast<std::uint32_t>(spacing);
  scaled.corners = static_cast<float>(static_cast<double>(params.corners) * k);
  const BackdropLayout layout = QV_TRY(backdrop_layout_canvas(scaled, photo.width, photo.height));
  // Spacing and the aspect ratio can push the canvas past the limits even when the photo is within
  // them, so it is tested separately.
  if (!within_preview_limits(layout.width, layout.height)) return std::unexpected(preview_limit_error());

  const ImageSpec photo_spec{photo.width, photo.height, core::PixelLayout::Rgba8};
  std::optional<ImageSpec> background_spec;
  if (background) background_spec = ImageSpec{background->width, background->height, core::PixelLayout::Rgba8};
  const BackdropEstimate estimate = QV_TRY(backdrop_estimate_working_set(photo_spec, background_spec, scaled));
  const std::uint64_t total =
      imagetools_encode_working_set(photo_spec, {estimate.width, estimate.height, estimate.layout}, estimate.bytes,
                                    "png")
          .bytes;
  if (total > kPreviewWorkingSet) {
    return std::unexpected(imagetools_error(core::ErrorKind::LimitsExceeded, kComposeBackdrop, {},
                                            "preview exceeds the working-set limit"));
  }
  // preview_backdrop dereferences the background in image mode without a test of its own and
  // relies on this refusal.
  if (scaled.mode == "image" && !background) {
    return std::unexpected(imagetools_param_error({}, "image", "required in image mode"));
  }
  return PreviewBackdropPlan{std::move(scaled), layout};
}

core::Result<RgbaFloatImage> prepare_preview_canvas(const core::PixelImage& background, const PreviewBackdropPlan& plan,
                                                    const core::CancelFlag& cancel) {
  RgbaFloatImage canvas = QV_TRY(prepare_preview_background(background, plan.layout.width, plan.layout.height, cancel));
  QV_TRY(blur_preview_background(canvas, plan.scaled.blur, cancel));
  return canvas;
}

core::Result<core::PixelImage> finish_preview_backdrop(const RgbaFloatImage& photo, const RgbaFloatImage* canvas,
                                                       const PreviewBackdropPlan& plan, const core::CancelFlag& cancel) {
  BackdropParams composed = plan.scaled;
  composed.blur = 0;  // the canvas comes blurred
  // The rows land in bytes laid out for the plan's canvas: a photo of
  // another size is refused before any is written.
  const BackdropLayout layout = QV_TRY(backdrop_layout_canvas(composed, photo.width, photo.height));
  if (layout != plan.layout) return std::unexpected(overflow_error());
  const std::uint32_t W = plan.layout.width;
  QV_TRY(check_preview_cancel(cancel));
  core::PixelImage out = core::PixelImage::blank(core::PixelLayout::Rgba8, W, plan.layout.height);
  std::uint8_t* const bytes = out.bytes().data();
  const std::size_t row = std::size_t{W} * 4;
  // Rows may arrive on several threads and in any order; each call writes only the bytes of its
  // own row, so no lock is needed.
  QV_TRY(compose_backdrop_preview_rows(photo, canvas, composed, cancel, [bytes, row](std::uint32_t y, const float* values) {
    preview_bytes(values, bytes + row * y, row);
  }));
  // A cancel that arrives during the last rows still ends in an error instead of a picture nobody
  // waits for.
  QV_TRY(check_preview_cancel(cancel));
  return out;
}

core::Result<core::PixelImage> preview_backdrop(const core::PixelImage& photo, std::uint32_t source_width,
                                                std::uint32_t source_height,
                                                const std::optional<core::PixelImage>& background,
                                                const BackdropParams& params, const core::CancelFlag& cancel) {
  // Planning comes first so that bad sizes or settings are refused before the float canvas and
  // photo are allocated.
  const PreviewBackdropPlan plan =
      QV_TRY(plan_preview_backdrop(photo, source_width, source_height, background, params, cancel));
  std::optional<RgbaFloatImage> canvas;
  if (plan.scaled.mode == "image") canvas = QV_TRY(prepare_preview_canvas(*background, plan, cancel));
  const RgbaFloatImage photo_float = QV_TRY(preview_photo_to_float(photo, cancel));
  return finish_preview_backdrop(photo_float, canvas ? &*canvas : nullptr, plan, cancel);
}

}  // namespace quorvanta::engines::imagetools
