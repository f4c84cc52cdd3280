/*
 * Renders the redaction preview: the picture is reduced to a working size, then the pixels under
 * each blur or pixelate region are replaced. Solid regions are left out of the result. Regions are
 * split into pieces in source coordinates, which are mapped to working pixels. Normally one layer
 * per style in use is made for the whole picture and copied through the pieces; with per_box_blur
 * each piece's box is blurred from its own crop instead. Pieces read from the base or a layer, not
 * from the output, so overlapping regions don't compound.
 */
#include "desktop/editor/redact_render.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/imaging/gaussian_blur.h"
#include "core/imaging/preview.h"
#include "core/imaging/resize.h"

namespace quorvanta::desktop::editor::redact {
namespace {

// An empty flag means that the work can't be canceled.
bool canceled(const core::CancelFlag& cancel) {
  return cancel && cancel->load() == core::CancelState::Requested;
}

RedactPreviewResult fail(std::string_view text) { return std::unexpected(std::string(text)); }

core::PixelImage rgba_image(std::vector<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
  core::PixelImage image;
  image.layout = core::PixelLayout::Rgba8;
  image.width = width;
  image.height = height;
  image.samples = std::move(bytes);
  return image;
}

// A blurred copy of `image`: `channels` of its four, the others kept.
// Nothing when the cancel flag stops it.
std::optional<std::vector<std::uint8_t>> blurred(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                                                 std::uint32_t height, std::uint32_t channels, double sigma,
                                                 const core::CancelFlag& cancel) {
  // Widened before multiplying, so that the product isn't cut to 32 bits.
  const std::size_t pixels = std::size_t{width} * height;
  std::vector<float> work(pixels * channels);
  for (std::size_t i = 0; i < pixels; ++i) {
    for (std::uint32_t c = 0; c < channels; ++c) work[i * channels + c] = rgba[i * 4 + c];
  }
  // Handed to the blur so that a cancel request can end it midway. The error itself isn't passed
  // on: a failed blur becomes nullopt, which the callers report as canceled.
  const auto check = [&]() -> core::Result<void> {
    if (canceled(cancel)) return std::unexpected(core::error_new(core::ErrorKind::Cancelled, "preview redact image", {}, "canceled"));
    return {};
  };
  if (!core::gaussian_blur(work, width, height, channels, sigma, check)) return std::nullopt;
  // Starting from a copy keeps the channels that weren't blurred; with three channels, alpha stays
  // as it was.
  std::vector<std::uint8_t> out = rgba;
  for (std::size_t i = 0; i < pixels; ++i) {
    for (std::uint32_t c = 0; c < channels; ++c) {
      // Rounded and clamped before narrowing, as a value just above 255 would otherwise wrap to a
      // dark one.
      out[i * 4 + c] = static_cast<std::uint8_t>(std::clamp(std::lround(work[i * channels + c]), 0L, 255L));
    }
  }
  return out;
}

// One piece of a region: a box in source pixels and, for strokes, one
// segment with the brush radius.
struct Piece {
  CropRect box;
  bool segment = false;
  RedactPoint a, b;
  double radius = 0;
};

// Projects p onto the segment and clamps the projection to its ends, which gives strokes round
// caps. For a (0,0), b (10,0) and p (13,4), t is 1.3, clamped to 1, and the distance is 5. When a
// equals b, t stays 0 and the distance is to that point.
double distance_to_segment(RedactPoint p, RedactPoint a, RedactPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = 0;
  if (length2 > 0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The box is tested first, edges included, so a stroke is also cut where its box was clipped to
// the picture.
bool covers(const Piece& piece, RedactPoint p) {
  const CropRect& r = piece.box;
  if (p.x < r.x || p.y < r.y || p.x > r.x + r.width || p.y > r.y + r.height) return false;
  if (!piece.segment) return true;
  return distance_to_segment(p, piece.a, piece.b) <= piece.radius;
}

// The box is the segment grown by the radius and clipped to the source. From (5,20) to (30,20)
// with radius 10 it is x 0 to 40, y 10 to 30. It keeps at least one pixel per side, even when
// clipping leaves nothing.
Piece stroke_piece(RedactPoint a, RedactPoint b, double radius, double source_width, double source_height) {
  double x0 = std::clamp(std::min(a.x, b.x) - radius, 0.0, source_width);
  double y0 = std::clamp(std::min(a.y, b.y) - radius, 0.0, source_height);
  const double x1 = std::clamp(std::max(a.x, b.x) + radius, 0.0, source_width);
  const double y1 = std::clamp(std::max(a.y, b.y) + radius, 0.0, source_height);
  return Piece{CropRect{x0, y0, std::max(x1 - x0, 1.0), std::max(y1 - y0, 1.0)}, true, a, b, radius};
}

std::vector<Piece> pieces_of(const RedactRegion& region, double source_width, double source_height) {
  // A stroke without points falls back to the region's rectangle.
  if (!region.stroke || region.stroke->points.empty()) return {Piece{region.rect, false, {}, {}, 0}};
  const auto& points = region.stroke->points;
  const double radius = region.stroke->width / 2;
  std::vector<Piece> pieces;
  if (points.size() == 1) {
    // One point becomes a segment of zero length, which covers a disc.
    pieces.push_back(stroke_piece(points[0], points[0], radius, source_width, source_height));
    return pieces;
  }
  pieces.reserve(points.size() - 1);
  for (std::size_t i = 1; i < points.size(); ++i) {
    pieces.push_back(stroke_piece(points[i - 1], points[i], radius, source_width, source_height));
  }
  return pieces;
}

// Working-pixel range [begin, end) of a source interval.
std::pair<std::uint32_t, std::uint32_t> pixel_range(double start, double length, double scale, std::uint32_t limit) {
  // Rounds outward, so a partly touched pixel is included: start 3, length 4 at scale 0.5 gives
  // [1, 4).
  const double first = std::max(std::floor(scale * start), 0.0);
  const double last = std::min(static_cast<double>(limit), std::ceil(scale * (start + length)));
  // Written as a negation so that a NaN start also gives the empty range instead of reaching the
  // integer casts.
  if (!(last > first)) return {0, 0};
  return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
}

}  // namespace

RedactStyle redact_effective_style(const RedactRegion& region, RedactStyle editor_style) {
  return region.style.value_or(editor_style);
}

// Fits the longer side to kRenderSide and never enlarges. A picture four times that wide and
// exactly that high gets ratio 0.25: full width, a quarter of the height. The floor of 1 keeps a
// very thin picture from losing a side.
std::pair<std::uint32_t, std::uint32_t> redact_render_size(std::uint32_t width, std::uint32_t height) {
  if (width <= kRenderSide && height <= kRenderSide) return {width, height};
  const double ratio = std::min(static_cast<double>(kRenderSide) / width, static_cast<double>(kRenderSide) / height);
  const auto side = [&](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * ratio)));
  };
  return {side(width), side(height)};
}

// The sigma grows with the shorter side and the strength, is at least 4 source pixels, and only
// then is scaled. A 200 by 100 box at strength 60 and scale 0.5 gives 100 * 0.2 = 20, then 10; a
// box 10 high gives 2, raised to 4, then 2.
double redact_box_blur_sigma(double width, double height, double strength, double scale) {
  return std::max(std::min(width, height) * (strength / 500 + 0.08), 4.0) * scale;
}

RedactPreviewResult redact_render_preview(const RedactPreviewRequest& request) {
  if (canceled(request.cancel)) return fail(kRenderCanceled);
  std::uint64_t needed = 0;
  // The byte count is checked for overflow before it is compared. A longer buffer is accepted and
  // its extra bytes are ignored.
  if (__builtin_mul_overflow(std::uint64_t{request.width}, std::uint64_t{request.height}, &needed) ||
      __builtin_mul_overflow(needed, std::uint64_t{4}, &needed) || needed > request.pixels.size()) {
    return fail(kRenderInvalidPixels);
  }
  // A picture or a source without area has nothing to show: an empty image,
  // never a reduction of no pixels or a division by a zero side.
  if (request.width == 0 || request.height == 0 || request.source_width == 0 || request.source_height == 0) {
    return jobs::RenderedPixels{};
  }

  const auto [W, H] = redact_render_size(request.width, request.height);
  std::vector<std::uint8_t> base(request.pixels.begin(), request.pixels.begin() + static_cast<std::ptrdiff_t>(needed));
  if (W != request.width || H != request.height) {
    base = core::area_resize(rgba_image(std::move(base), request.width, request.height), W, H).bytes();
  }

  bool any_blur = false, any_pixelate = false, any = false;
  for (const RedactRegion& region : request.regions) {
    const RedactStyle style = redact_effective_style(region, request.style);
    any = any || style != RedactStyle::Solid;
    any_blur = any_blur || style == RedactStyle::Blur;
    any_pixelate = any_pixelate || style == RedactStyle::Pixelate;
  }
  // With no regions, or solid ones only, the reduced picture is already the result.
  if (!any) return jobs::RenderedPixels{std::move(base), W, H};

  std::vector<std::uint8_t> blur_layer, pixelate_layer;
  if (!request.per_box_blur) {
    if (any_blur) {
      // Only the colours are blurred; alpha is set when the layer is copied.
      auto layer = blurred(base, W, H, 3, kRenderBlurSigma, request.cancel);
      if (!layer) return fail(kRenderCanceled);
      blur_layer = std::move(*layer);
    }
    if (any_pixelate) {
      const core::PixelImage image = rgba_image(base, W, H);
      // Shrinks to about one pixel per block, then enlarges without smoothing, which gives the
      // flat tiles. The minimum of 1 covers a picture smaller than a block.
      const core::PixelImage small =
          core::triangle_resize(image, std::max(1u, W / kPixelateBlock), std::max(1u, H / kPixelateBlock));
      pixelate_layer = core::nearest_resize(small, W, H).bytes();
    }
  }

  std::vector<std::uint8_t> out = base;
  // Each axis has its own scale, as the working sides are rounded separately. The smaller one
  // scales the blur sigma, which has no direction.
  const double sx = static_cast<double>(W) / request.source_width;
  const double sy = static_cast<double>(H) / request.source_height;
  const double s = std::min(sx, sy);
  const double source_w = request.source_width, source_h = request.source_height;
  for (const RedactRegion& region : request.regions) {
    const RedactStyle style = redact_effective_style(region, request.style);
    if (style == RedactStyle::Solid) continue;
    for (const Piece& piece : pieces_of(region, source_w, source_h)) {
      if (canceled(request.cancel)) return fail(kRenderCanceled);
      const auto [c0, c1] = pixel_range(piece.box.x, piece.box.width, sx, W);
      const auto [r0, r1] = pixel_range(piece.box.y, piece.box.height, sy, H);
      if (c0 >= c1 || r0 >= r1) continue;
      if (request.per_box_blur) {
        const std::uint32_t cw = c1 - c0, ch = r1 - r0;
        // Blurring a crop keeps pixels from outside the box from bleeding into it.
        std::vector<std::uint8_t> crop(std::size_t{cw} * ch * 4);
        for (std::uint32_t r = 0; r < ch; ++r) {
          std::copy_n(base.begin() + static_cast<std::ptrdiff_t>((std::size_t{r0 + r} * W + c0) * 4), cw * 4,
                      crop.begin() + static_cast<std::ptrdiff_t>(std::size_t{r} * cw * 4));
        }
        const double sigma = redact_box_blur_sigma(piece.box.width, piece.box.height, request.strength, s);
        auto done = blurred(crop, cw, ch, 4, sigma, request.cancel);
        if (!done) return fail(kRenderCanceled);
        for (std::uint32_t r = 0; r < ch; ++r) {
          std::copy_n(done->begin() + static_cast<std::ptrdiff_t>(std::size_t{r} * cw * 4), cw * 4,
                      out.begin() + static_cast<std::ptrdiff_t>((std::size_t{r0 + r} * W + c0) * 4));
        }
        continue;
      }
      const std::vector<std::uint8_t>& layer = style == RedactStyle::Pixelate ? pixelate_layer : blur_layer;
      const std::vector<std::uint8_t>& source = layer.empty() ? base : layer;
      for (std::uint32_t r = r0; r < r1; ++r) {
        for (std::uint32_t c = c0; c < c1; ++c) {
          // Tests the pixel's centre in source coordinates: column 10 at scale 0.5 tests x = 21.
          // This drops border pixels that the outward rounding let in.
          if (!covers(piece, RedactPoint{(c + 0.5) / sx, (r + 0.5) / sy})) continue;
          const std::size_t i = (std::size_t{r} * W + c) * 4;
          out[i] = source[i];
          out[i + 1] = source[i + 1];
          out[i + 2] = source[i + 2];
          // Covered pixels become opaque, even where the picture was transparent.
          out[i + 3] = 255;
        }
      }
    }
  }
  return jobs::RenderedPixels{std::move(out), W, H};
}

}  // namespace quorvanta::desktop::editor::redact
