#include "desktop/editor/redaction/redact_render.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <system_error>
#include <thread>

#include "core/imaging/encode_admission.h"
#include "core/imaging/gaussian_blur.h"
#include "core/imaging/preview.h"
#include "core/imaging/resize.h"

namespace quorvanta::desktop::editor::redact {
namespace {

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

// A float rounded half away from zero and clamped to a byte, as
// clamp(lround(v), 0, 255): v + 0.5 is exact in a double.
std::uint8_t to_byte(float v) {
  const double clamped = std::clamp(static_cast<double>(v), 0.0, 255.0);
  return static_cast<std::uint8_t>(static_cast<int>(clamped + 0.5));
}

// Threads for a blur of `values` floats by `taps` weights: one per two
// million multiply-adds, at most eight and the machine's cores.
std::uint32_t blur_threads(std::size_t values, std::size_t taps) {
  const std::uint64_t work = std::uint64_t{values} * taps;
  const std::uint64_t wanted = std::max<std::uint64_t>(1, work / (std::uint64_t{1} << 21));
  return static_cast<std::uint32_t>(std::min<std::uint64_t>({wanted, 8, core::available_cores()}));
}

// A working-pixel rectangle [x0, x1) × [y0, y1).
struct Area {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// Blurs the `channels` first of the four channels of `area` of `rgba`
// (`width` pixels a row) by `kernel` and writes them, rounded to bytes, to
// `out`: RGBA rows of `out_width` pixels starting at the area's first pixel;
// the other channels stay. The blur reads the kernel's radius around the
// area (clamped to `bounds`), so inside it the result is that of blurring
// all of `bounds`: the edges clamp at the same pixels. False when the
// cancel flag stops it.
bool blur_area(const std::uint8_t* rgba, std::uint32_t width, Area bounds, Area area, std::uint32_t channels,
               std::span<const float> kernel, std::uint8_t* out, std::uint32_t out_width,
               const core::CancelFlag& cancel, std::uint32_t threads) {
  const auto margin = static_cast<std::uint32_t>(kernel.size() / 2);
  const Area read{area.x0 - std::min(margin, area.x0 - bounds.x0), area.y0 - std::min(margin, area.y0 - bounds.y0),
                  area.x1 + std::min(margin, bounds.x1 - area.x1), area.y1 + std::min(margin, bounds.y1 - area.y1)};
  const std::uint32_t rw = read.x1 - read.x0, rh = read.y1 - read.y0;
  std::vector<float> work(std::size_t{rw} * rh * channels);
  for (std::uint32_t y = 0; y < rh; ++y) {
    const std::uint8_t* src = rgba + (std::size_t{read.y0 + y} * width + read.x0) * 4;
    float* dst = work.data() + std::size_t{y} * rw * channels;
    for (std::uint32_t x = 0; x < rw; ++x) {
      for (std::uint32_t c = 0; c < channels; ++c) dst[std::size_t{x} * channels + c] = src[std::size_t{x} * 4 + c];
    }
  }
  const auto check = [&]() -> core::Result<void> {
    if (canceled(cancel)) return std::unexpected(core::error_new(core::ErrorKind::Cancelled, "preview redact image", {}, "canceled"));
    return {};
  };
  if (!core::gaussian_blur_with_kernel(work, rw, rh, channels, kernel, check, threads)) return false;
  for (std::uint32_t y = area.y0; y < area.y1; ++y) {
    const float* src = work.data() + (std::size_t{y - read.y0} * rw + (area.x0 - read.x0)) * channels;
    std::uint8_t* dst = out + std::size_t{y - area.y0} * out_width * 4;
    for (std::uint32_t x = 0; x < area.x1 - area.x0; ++x) {
      for (std::uint32_t c = 0; c < channels; ++c) dst[std::size_t{x} * 4 + c] = to_byte(src[std::size_t{x} * channels + c]);
    }
  }
  return true;
}

// One piece of a region: a box in source pixels and, for strokes, one
// segment with the brush radius.
struct Piece {
  CropRect box;
  bool segment = false;
  RedactPoint a, b;
  double radius = 0;
};

// Whether `p` lies within `radius` of the segment a–b: the distance, as
// hypot gives it, at most the radius. The squared distance decides wherever
// it is plainly apart from the squared radius; hypot runs only at the very
// edge, where rounding could tell the two apart.
bool within_segment(RedactPoint p, RedactPoint a, RedactPoint b, double radius) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = 0;
  if (length2 > 0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
  const double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
  if (radius >= 0) {
    const double d2 = ex * ex + ey * ey, r2 = radius * radius;
    if (r2 > 1e-290 && r2 < 1e290 && std::isfinite(d2)) {
      if (d2 < r2 * (1 - 1e-9)) return true;
      if (d2 > r2 * (1 + 1e-9)) return false;
    }
  }
  return std::hypot(ex, ey) <= radius;
}

bool covers(const Piece& piece, RedactPoint p) {
  const CropRect& r = piece.box;
  if (p.x < r.x || p.y < r.y || p.x > r.x + r.width || p.y > r.y + r.height) return false;
  if (!piece.segment) return true;
  return within_segment(p, piece.a, piece.b, piece.radius);
}

Piece stroke_piece(RedactPoint a, RedactPoint b, double radius, double source_width, double source_height) {
  double x0 = std::clamp(std::min(a.x, b.x) - radius, 0.0, source_width);
  double y0 = std::clamp(std::min(a.y, b.y) - radius, 0.0, source_height);
  const double x1 = std::clamp(std::max(a.x, b.x) + radius, 0.0, source_width);
  const double y1 = std::clamp(std::max(a.y, b.y) + radius, 0.0, source_height);
  return Piece{CropRect{x0, y0, std::max(x1 - x0, 1.0), std::max(y1 - y0, 1.0)}, true, a, b, radius};
}

std::vector<Piece> pieces_of(const RedactRegion& region, double source_width, double source_height) {
  if (!region.stroke || region.stroke->points.empty()) return {Piece{region.rect, false, {}, {}, 0}};
  const auto& points = region.stroke->points;
  const double radius = region.stroke->width / 2;
  std::vector<Piece> pieces;
  if (points.size() == 1) {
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
  const double first = std::max(std::floor(scale * start), 0.0);
  const double last = std::min(static_cast<double>(limit), std::ceil(scale * (start + length)));
  if (!(last > first)) return {0, 0};
  return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
}

// A piece in drawing order with its style and working pixels.
struct Placed {
  Piece piece;
  RedactStyle style;
  Area area;
  std::uint32_t region = 0;  // counted from 1 in drawing order
};

// The video editor's render: each piece's range of the base image blurred
// on its own and written over `out` in drawing order. The crops are blurred
// side by side on threads, a batch at a time, and written in order, so later
// boxes still cover earlier ones. False when the cancel flag stops it.
bool blur_boxes(const RedactPreviewRequest& request, const std::vector<std::uint8_t>& base, std::uint32_t W, double s,
                const std::vector<Placed>& placed, std::vector<std::uint8_t>& out) {
  const auto blur_one = [&](const Placed& p, std::vector<std::uint8_t>& crop, std::uint32_t threads) {
    const std::uint32_t cw = p.area.x1 - p.area.x0, ch = p.area.y1 - p.area.y0;
    crop.resize(std::size_t{cw} * ch * 4);
    const std::vector<float> kernel =
        core::gaussian_kernel(redact_box_blur_sigma(p.piece.box.width, p.piece.box.height, request.strength, s));
    if (threads == 0) threads = blur_threads(crop.size(), kernel.size());
    return blur_area(base.data(), W, p.area, p.area, 4, kernel, crop.data(), cw, request.cancel, threads);
  };
  const auto write = [&](const Placed& p, const std::vector<std::uint8_t>& crop) {
    const std::uint32_t cw = p.area.x1 - p.area.x0;
    for (std::uint32_t r = p.area.y0; r < p.area.y1; ++r) {
      std::copy_n(crop.data() + std::size_t{r - p.area.y0} * cw * 4, std::size_t{cw} * 4,
                  out.data() + (std::size_t{r} * W + p.area.x0) * 4);
    }
  };
  const auto threads = static_cast<std::uint32_t>(std::min<std::uint64_t>({8, core::available_cores(), placed.size()}));
  if (threads <= 1) {
    std::vector<std::uint8_t> crop;
    for (const Placed& p : placed) {
      if (canceled(request.cancel) || !blur_one(p, crop, 0)) return false;
      write(p, crop);
    }
    return true;
  }
  const std::size_t batch = std::size_t{threads} * 4;
  std::vector<std::vector<std::uint8_t>> crops(batch);
  for (std::size_t start = 0; start < placed.size(); start += batch) {
    const std::size_t count = std::min(batch, placed.size() - start);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    const auto worker = [&] {
      for (std::size_t i = next++; i < count && !stopped.load(); i = next++) {
        if (canceled(request.cancel) || !blur_one(placed[start + i], crops[i], 1)) stopped.store(true);
      }
    };
    {
      std::vector<std::jthread> workers;
      for (std::uint32_t t = 1; t < std::min<std::size_t>(threads, count); ++t) {
        try {
          workers.emplace_back(worker);
        } catch (const std::system_error&) {
          break;  // the calling thread takes what no thread could
        }
      }
      worker();
    }
    if (stopped.load()) return false;
    for (std::size_t i = 0; i < count; ++i) write(placed[start + i], crops[i]);
  }
  return true;
}

}  // namespace

RedactStyle redact_effective_style(const RedactRegion& region, RedactStyle editor_style) {
  return region.style.value_or(editor_style);
}

std::pair<std::uint32_t, std::uint32_t> redact_render_size(std::uint32_t width, std::uint32_t height) {
  if (width <= kRenderSide && height <= kRenderSide) return {width, height};
  const double ratio = std::min(static_cast<double>(kRenderSide) / width, static_cast<double>(kRenderSide) / height);
  const auto side = [&](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * ratio)));
  };
  return {side(width), side(height)};
}

double redact_box_blur_sigma(double width, double height, double strength, double scale) {
  return std::max(std::min(width, height) * (strength / 500 + 0.08), 4.0) * scale;
}

RedactPreviewResult redact_render_preview(const RedactPreviewRequest& request) {
  if (canceled(request.cancel)) return fail(kRenderCanceled);
  std::uint64_t needed = 0;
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
  if (!any) return jobs::RenderedPixels{std::move(base), W, H};

  const double sx = static_cast<double>(W) / request.source_width;
  const double sy = static_cast<double>(H) / request.source_height;
  const double s = std::min(sx, sy);
  const double source_w = request.source_width, source_h = request.source_height;
  // Every piece in drawing order with its working pixels; pieces with no
  // pixels draw nothing and are left out.
  std::vector<Placed> placed;
  std::uint32_t number = 0;
  for (const RedactRegion& region : request.regions) {
    const RedactStyle style = redact_effective_style(region, request.style);
    ++number;
    if (style == RedactStyle::Solid) continue;
    for (Piece& piece : pieces_of(region, source_w, source_h)) {
      const auto [c0, c1] = pixel_range(piece.box.x, piece.box.width, sx, W);
      const auto [r0, r1] = pixel_range(piece.box.y, piece.box.height, sy, H);
      if (c0 >= c1 || r0 >= r1) continue;
      placed.push_back({std::move(piece), style, Area{c0, r0, c1, r1}, number});
    }
  }

  const Area whole{0, 0, W, H};
  std::vector<std::uint8_t> out = base;
  if (request.per_box_blur) {
    if (!blur_boxes(request, base, W, s, placed, out)) return fail(kRenderCanceled);
    return jobs::RenderedPixels{std::move(out), W, H};
  }

  // The blur layer is only read inside the Blur pieces: it is blurred over
  // their bounds (reading the kernel's reach around them), which inside
  // gives the same pixels as blurring the whole base image.
  std::vector<std::uint8_t> blur_layer, pixelate_layer;
  if (any_blur) {
    Area bounds{W, H, 0, 0};
    for (const Placed& p : placed) {
      if (p.style != RedactStyle::Blur) continue;
      bounds = {std::min(bounds.x0, p.area.x0), std::min(bounds.y0, p.area.y0), std::max(bounds.x1, p.area.x1),
                std::max(bounds.y1, p.area.y1)};
    }
    blur_layer = base;
    if (!bounds.empty()) {
      if (canceled(request.cancel)) return fail(kRenderCanceled);
      const std::vector<float> kernel = core::gaussian_kernel(kRenderBlurSigma);
      const std::size_t values = std::size_t{bounds.x1 - bounds.x0 + 2 * static_cast<std::uint32_t>(kernel.size() / 2)} *
                                 (bounds.y1 - bounds.y0) * 3;
      if (!blur_area(base.data(), W, whole, bounds, 3, kernel,
                     blur_layer.data() + (std::size_t{bounds.y0} * W + bounds.x0) * 4, W, request.cancel,
                     blur_threads(values, kernel.size()))) {
        return fail(kRenderCanceled);
      }
    }
  }
  if (any_pixelate) {
    const core::PixelImage image = rgba_image(base, W, H);
    const core::PixelImage small =
        core::triangle_resize(image, std::max(1u, W / kPixelateBlock), std::max(1u, H / kPixelateBlock));
    pixelate_layer = core::nearest_resize(small, W, H).bytes();
  }

  // The region that last wrote each pixel: the pieces of one region copy
  // from one layer one after another, so a pixel an earlier piece of the same
  // region took needs no second coverage test.
  std::vector<std::uint32_t> written(std::size_t{W} * H, 0);
  for (const Placed& p : placed) {
    if (canceled(request.cancel)) return fail(kRenderCanceled);
    const std::vector<std::uint8_t>& layer = p.style == RedactStyle::Pixelate ? pixelate_layer : blur_layer;
    const std::vector<std::uint8_t>& source = layer.empty() ? base : layer;
    for (std::uint32_t r = p.area.y0; r < p.area.y1; ++r) {
      for (std::uint32_t c = p.area.x0; c < p.area.x1; ++c) {
        std::uint32_t& by = written[std::size_t{r} * W + c];
        if (by == p.region || !covers(p.piece, RedactPoint{(c + 0.5) / sx, (r + 0.5) / sy})) continue;
        by = p.region;
        const std::size_t i = (std::size_t{r} * W + c) * 4;
        out[i] = source[i];
        out[i + 1] = source[i + 1];
        out[i + 2] = source[i + 2];
        out[i + 3] = 255;
      }
    }
  }
  return jobs::RenderedPixels{std::move(out), W, H};
}

}  // namespace quorvanta::desktop::editor::redact
