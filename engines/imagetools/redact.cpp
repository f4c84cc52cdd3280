/*
 * Covers the regions listed in the job's parameters with a flat colour, coarse blocks or a blur,
 * and estimates the memory that takes. redact_image refuses bad or oversized requests first,
 * converts to four-channel RGBA at 8 or 16 bits, then passes the pixels to apply_redaction, which
 * picks the depth for the one template that does the painting. Regions are painted in list order
 * in the same buffer, so a later region that overlaps an earlier one reads what that one wrote.
 * The sizing helpers for block, blur radius and margin are shared, and the estimate follows the
 * same blur choices as the painting, so the two must change together.
 */
#include "engines/imagetools/redact.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "core/imaging/box_blur.h"
#include "core/imaging/gaussian_blur.h"
#include "core/imaging/source_image.h"
#include "engines/imagetools/crop.h"
#include "engines/imagetools/params.h"

namespace quorvanta::engines::imagetools {

namespace {

constexpr std::string_view kCountExceeded = "region or stroke point count exceeds job limits";

// Called once per region and inside the row and block loops, so a job past its deadline stops
// partway through a region instead of at its end.
core::Result<void> step(core::JobContext& job) {
  QV_TRY(core::check_job_deadline(job));
  return core::job_report_stage(job, core::JobStage::Transform);
}

// Null means either that the parameter is absent or that it holds something other than regions;
// callers treat both as "required" errors.
const std::vector<core::RedactRegion>* regions_of(const core::ParamMap& params) {
  const core::ParamValue* value = core::params_lookup(params, "regions");
  return value != nullptr ? value->as_regions() : nullptr;
}

// Converts without ever casting a value the integer cannot hold. The negated test sends NaN to 0
// along with negatives, and large values stop at the 32-bit maximum.
std::uint64_t clamp_pixel(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return 4294967295ULL;
  return static_cast<std::uint64_t>(value);
}

// The region's bounds clamped into the image, or none for a stroke that lies
// wholly outside it.
struct Bounds {
  // Fractional pixel coordinates; the rounding outwards to whole pixels happens later, at each
  // use.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

core::Result<std::optional<Bounds>> region_bounds(const core::RedactRegion& region, std::uint32_t width,
                                                  std::uint32_t height, const std::filesystem::path& path) {
  // A rectangle must pass validation and fails the job otherwise, while a stroke may hang over the
  // edge and is merely cut to the image. A stroke box at x = -5 with width 12 becomes 0 to 7.
  if (!region.stroke) {
    const ToolRect rect = QV_TRY(validate_tool_rect(region.rect, width, height, path, "regions"));
    return Bounds{rect.left, rect.top, rect.right, rect.bottom};
  }
  const auto clamp_to = [](double v, std::uint32_t limit) {
    return std::clamp(std::max(v, 0.0), 0.0, static_cast<double>(limit));
  };
  const Bounds b{clamp_to(region.rect.x, width), clamp_to(region.rect.y, height),
                 clamp_to(region.rect.x + region.rect.width, width),
                 clamp_to(region.rect.y + region.rect.height, height)};
  // Written as negated comparisons so that a NaN coordinate, which survives the clamping, also
  // counts as empty.
  if (!(b.x0 < b.x1) || !(b.y0 < b.y1)) return std::optional<Bounds>();
  return std::optional<Bounds>(b);
}

// The blur window of a region: the pixel bounds widened by the margin.
struct Window {
  // Whole pixels, with x1 and y1 exclusive, so width and height are plain differences.
  std::uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::uint64_t width() const { return x1 - x0; }
  std::uint64_t height() const { return y1 - y0; }
};

// Widens the region so the blur near its edge draws on real neighbouring pixels. The subtraction
// is guarded because the values are unsigned: with a margin of 10, a left edge at 4 gives 0, and
// in an image 100 wide a right edge at 95 gives 100.
Window blur_window(const Bounds& b, std::uint64_t margin, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t px0 = clamp_pixel(std::floor(b.x0));
  const std::uint64_t py0 = clamp_pixel(std::floor(b.y0));
  const std::uint64_t px1 = clamp_pixel(std::ceil(b.x1));
  const std::uint64_t py1 = clamp_pixel(std::ceil(b.y1));
  return Window{px0 > margin ? px0 - margin : 0, py0 > margin ? py0 - margin : 0,
                std::min(sat_add(px1, margin), std::uint64_t{width}),
                std::min(sat_add(py1, margin), std::uint64_t{height})};
}

// The square is the pixel from (left, top) to one unit further each way. A point inside it gives
// 0; a point 2 to the right and 1 below the nearest corner gives 5.
double squared_distance_to_square(double px, double py, double left, double top) {
  const double dx = px < left ? left - px : (px > left + 1 ? px - (left + 1) : 0.0);
  const double dy = py < top ? top - py : (py > top + 1 ? py - (top + 1) : 0.0);
  return dx * dx + dy * dy;
}

// Projects the point on the line and clamps the position to the segment's ends. The segment must
// have some length, since its squared length is the divisor; capsule_touches_pixel checks that
// before calling.
double squared_distance_to_segment(double px, double py, double x0, double y0, double x1, double y1) {
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  const double t = std::clamp(((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  const double ex = x0 + t * dx - px;
  const double ey = y0 + t * dy - py;
  return ex * ex + ey * ey;
}

// Clips the parameter range of p0 + t d against [lo, hi]; false when empty.
bool clip_slab(double p0, double d, double lo, double hi, double& t0, double& t1) {
  // The segment runs parallel to this slab, so it lies inside for its whole length or not at all.
  // The range is left as it was, and the division below is avoided.
  if (d == 0) return p0 >= lo && p0 <= hi;
  double a = (lo - p0) / d;
  double b = (hi - p0) / d;
  if (a > b) std::swap(a, b);
  t0 = std::max(t0, a);
  t1 = std::min(t1, b);
  return t0 <= t1;
}

// Lets redact_pixels be written once: each specialisation gives the channel's full value and the
// matching sample vector of the image.
template <class T>
struct Depth;
template <>
struct Depth<std::uint8_t> {
  static constexpr double max = 255;
  static std::vector<std::uint8_t>& samples(core::PixelImage& image) { return image.bytes(); }
};
template <>
struct Depth<std::uint16_t> {
  static constexpr double max = 65535;
  static std::vector<std::uint16_t>& samples(core::PixelImage& image) { return image.words(); }
};

// Rounds before clamping, so 127.5 becomes 128 and slight floating-point overshoot above the
// maximum cannot wrap in the cast.
template <class T>
T to_sample(double value) {
  return static_cast<T>(std::clamp(std::round(value), 0.0, Depth<T>::max));
}

// One algorithm for both depths; T is the channel type.
template <class T>
core::Result<void> redact_pixels(core::PixelImage& image, std::uint32_t rgb, const core::ParamMap& params,
                                 core::JobContext& job, const std::filesystem::path& path) {
  constexpr T M = static_cast<T>(Depth<T>::max);
  // Multiplying by 257 repeats the byte in both halves of a 16-bit sample: 0x80 becomes 0x8080,
  // and 0xFF becomes exactly 65535.
  constexpr unsigned kScale = sizeof(T) == 1 ? 1 : 257;
  const std::array<T, 4> colour = {static_cast<T>(((rgb >> 16) & 0xFF) * kScale),
                                   static_cast<T>(((rgb >> 8) & 0xFF) * kScale), static_cast<T>((rgb & 0xFF) * kScale),
                                   M};
  std::vector<T>& samples = Depth<T>::samples(image);
  const std::uint32_t W = image.width;
  const std::uint32_t H = image.height;
  const std::uint32_t B = redact_block_size(W, H);
  const float strength = imagetools_param_f32(params, "blur");
  // Coordinates are 64-bit so the index is not computed in 32 bits, where a large image would
  // overflow it. The factor 4 relies on the RGBA layouts that apply_redaction insists on.
  const auto pixel = [&](std::uint64_t x, std::uint64_t y) { return samples.data() + (y * W + x) * 4; };

  // The dereference relies on apply_redaction having rejected a null list.
  for (const core::RedactRegion& region : *regions_of(params)) {
    QV_TRY(step(job));
    const std::optional<Bounds> bounds = QV_TRY(region_bounds(region, W, H, path));
    if (!bounds) {
      core::add_report_note(job, core::ReportNoteCode::Other, std::string(kStrokeSkipped));
      continue;
    }
    const Bounds& b = *bounds;
    // Rounding outwards makes a pixel that is only partly inside count as inside. A span from 10.2
    // to 12.1 covers pixels 10, 11 and 12, with 13 as the exclusive end.
    const std::uint64_t px0 = clamp_pixel(std::floor(b.x0));
    const std::uint64_t py0 = clamp_pixel(std::floor(b.y0));
    const std::uint64_t px1 = std::min<std::uint64_t>(clamp_pixel(std::ceil(b.x1)), W);
    const std::uint64_t py1 = std::min<std::uint64_t>(clamp_pixel(std::ceil(b.y1)), H);
    // Within the pixel bounds a rectangle owns every pixel, but a stroke owns only those its line
    // touches, so each style asks before reading for an average or writing.
    const auto covers = [&](std::uint64_t x, std::uint64_t y) -> core::Result<bool> {
      if (!region.stroke) return true;
      return region_covers_pixel(region, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), job);
    };
    bool written = false;
    // Colour and alpha are replaced together, and each style passes full alpha, so a covered pixel
    // ends up opaque even where the source was transparent.
    const auto put = [&](std::uint64_t x, std::uint64_t y, const std::array<T, 4>& value) {
      std::copy(value.begin(), value.end(), pixel(x, y));
      written = true;
    };

    switch (redact_effective_style(region, params)) {
      case core::RedactStyle::Solid:
        for (std::uint64_t y = py0; y < py1; ++y) {
          QV_TRY(step(job));
          for (std::uint64_t x = px0; x < px1; ++x) {
            if (QV_TRY(covers(x, y))) put(x, y, colour);
          }
        }
        break;
      case core::RedactStyle::Pixelate:
        // Blocks sit on a grid anchored at the image origin, not at the region. With blocks of 8
        // and a region starting at x = 13, the first cell starts at 8 and is cut to 13..15, so
        // neighbouring regions share block edges.
        for (std::uint64_t cy = py0 / B * B; cy < py1; cy += B) {
          for (std::uint64_t cx = px0 / B * B; cx < px1; cx += B) {
            QV_TRY(step(job));
            const std::uint64_t x0 = std::max(cx, px0), x1 = std::min(cx + B, px1);
            const std::uint64_t y0 = std::max(cy, py0), y1 = std::min(cy + B, py1);
            // The average is finished over the whole cell before the second pass writes to it. It
            // takes in covered pixels alone, so a stroke's block does not pick up colour from
            // beside the stroke.
            double alpha = 0;
            std::array<double, 3> weighted{};
            for (std::uint64_t y = y0; y < y1; ++y) {
              QV_TRY(step(job));
              for (std::uint64_t x = x0; x < x1; ++x) {
                if (!QV_TRY(covers(x, y))) continue;
                const T* p = pixel(x, y);
                alpha += p[3];
                // Weighting by alpha keeps the hidden colour of transparent pixels out of the
                // mean: 200 at full alpha beside 0 at zero alpha averages to 200, not 100.
                for (int c = 0; c < 3; ++c) weighted[static_cast<std::size_t>(c)] += static_cast<double>(p[c]) * p[3];
              }
            }
            // A cell with no alpha at all has no colour to average and becomes opaque black; this
            // also avoids dividing by zero.
            std::array<T, 4> fill = {0, 0, 0, M};
            if (alpha > 0) {
              for (std::size_t c = 0; c < 3; ++c) fill[c] = to_sample<T>(weighted[c] / alpha);
            }
            for (std::uint64_t y = y0; y < y1; ++y) {
              QV_TRY(step(job));
              for (std::uint64_t x = x0; x < x1; ++x) {
                if (QV_TRY(covers(x, y))) put(x, y, fill);
              }
            }
          }
        }
        break;
      case core::RedactStyle::Blur: {
        // The radius comes from the fractional size of the region, after clamping to the image for
        // strokes, not from the rounded pixel bounds.
        const RedactBlurRadius radius = redact_blur_radius(strength, b.x1 - b.x0, b.y1 - b.y0);
        const Window window = blur_window(b, redact_blur_margin(radius), W, H);
        const std::uint64_t ww = window.width();
        const std::uint64_t wh = window.height();
        // The blur works on a separate float copy, so the image stays untouched until the result
        // is written back, and the margin pixels are read but not changed.
        std::vector<float> buffer(ww * wh * 4, 0.0F);
        for (std::uint64_t y = 0; y < wh; ++y) {
          QV_TRY(step(job));
          const T* src = pixel(window.x0, window.y0 + y);
          float* dst = buffer.data() + y * ww * 4;
          for (std::uint64_t x = 0; x < ww; ++x) {
            const float a = static_cast<float>(src[x * 4 + 3] / Depth<T>::max);
            // Colour is multiplied by alpha (0 to 1) before blurring, so transparent pixels do not
            // bleed their hidden colour into the result. The colour itself stays on the sample
            // scale, 0 to 255 or 65535.
            for (int c = 0; c < 3; ++c) dst[x * 4 + static_cast<std::uint64_t>(c)] = static_cast<float>(src[x * 4 + static_cast<std::uint64_t>(c)]) * a;
            dst[x * 4 + 3] = a;
          }
        }
        const std::function<core::Result<void>()> row_check = [&job]() { return core::check_job_deadline(job); };
        const auto w32 = static_cast<std::uint32_t>(ww);
        const auto h32 = static_cast<std::uint32_t>(wh);
        // A sigma raised above the base by the region's size takes the three-pass box blur;
        // otherwise an explicit Gaussian kernel is used. redact_blur_margin and
        // redact_estimate_working_set make the same comparison and must stay in step with it.
        if (radius.sigma > radius.base) {
          QV_TRY(core::three_box_blur(buffer, w32, h32, 4, radius.sigma, row_check));
        } else {
          const std::vector<float> kernel = core::gaussian_kernel_taps(radius.sigma, redact_gaussian_taps(radius.sigma));
          QV_TRY(core::gaussian_blur_with_kernel(buffer, w32, h32, 4, kernel, row_check));
        }
        QV_TRY(step(job));
        for (std::uint64_t y = py0; y < py1; ++y) {
          QV_TRY(step(job));
          // The buffer starts at the window's corner, so image coordinates are shifted by it. This
          // cannot go below zero, because the window only ever extends the region's bounds
          // outwards.
          const float* row = buffer.data() + (y - window.y0) * ww * 4;
          for (std::uint64_t x = px0; x < px1; ++x) {
            if (!QV_TRY(covers(x, y))) continue;
            const float* v = row + (x - window.x0) * 4;
            std::array<T, 4> out = {0, 0, 0, M};
            // Undoes the multiplication by alpha. Where the blurred alpha is zero there is nothing
            // to divide by, and the pixel becomes opaque black.
            if (v[3] > 0) {
              for (std::size_t c = 0; c < 3; ++c) out[c] = to_sample<T>(static_cast<double>(v[c]) / v[3]);
            }
            put(x, y, out);
          }
        }
        break;
      }
    }
    // Catches a stroke whose bounding box meets the image although its line touches no pixel
    // there. Strokes with no bounds in the image were noted above and skipped, so a region gets
    // this note at most once.
    if (region.stroke && !written) core::add_report_note(job, core::ReportNoteCode::Other, std::string(kStrokeSkipped));
  }
  return {};
}

core::Error count_exceeded(const std::filesystem::path& path) {
  return imagetools_error(core::ErrorKind::LimitsExceeded, "redact image", path, kCountExceeded);
}

}  // namespace

// The region's own style wins over the job-wide "mode", which may be stored as a choice or as
// text. A missing or unrecognised mode falls back to Solid, the style that carries nothing of the
// covered pixels into the output.
core::RedactStyle redact_effective_style(const core::RedactRegion& region, const core::ParamMap& params) {
  if (region.style) return *region.style;
  const core::ParamValue* mode = core::params_lookup(params, "mode");
  const std::string* text = mode != nullptr ? mode->as_choice() : nullptr;
  if (text == nullptr && mode != nullptr) text = mode->as_text();
  if (text != nullptr && *text == "pixelate") return core::RedactStyle::Pixelate;
  if (text != nullptr && *text == "blur") return core::RedactStyle::Blur;
  return core::RedactStyle::Solid;
}

// Takes the larger of a floor set by strength and a share of the region's shorter side. At
// strength 50 the base is 22; a shorter side of 100 gives 18, so sigma stays 22, while 300 gives
// 54 and sigma exceeds the base, which selects the box blur.
RedactBlurRadius redact_blur_radius(float strength, double width, double height) {
  const float base = 2.0F + 0.4F * strength;
  const float sized = (0.08F + strength / 500.0F) * static_cast<float>(std::min(width, height));
  if (std::isnan(sized)) return {base, base};
  return {std::max(base, sized), base};
}

// Gives an odd count of at least 3, so the kernel has a centre tap. For sigma 22 the formula
// yields about 144.3, which truncates to 144 and becomes 145 once the lowest bit is set.
std::uint32_t redact_gaussian_taps(float sigma) {
  const float count = std::max(2.0F * ((sigma - 0.8F) / 0.3F + 1.0F) + 1.0F, 3.0F);
  const auto taps = count >= 4294967295.0F ? 4294967295U : static_cast<std::uint32_t>(count);
  return taps | 1U;
}

// Three sigma, rounded up, plus 3 more pixels for the box blur: 66 for a sigma of 22 at the base,
// 165 for an enlarged sigma of 54. Huge values saturate before the cast, which would otherwise be
// undefined.
std::uint64_t redact_blur_margin(const RedactBlurRadius& radius) {
  const double m = std::ceil(3.0 * static_cast<double>(radius.sigma));
  std::uint64_t margin = m >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(std::max(m, 0.0));
  if (radius.sigma > radius.base) margin = sat_add(margin, 3);
  return margin;
}

// A fortieth of the shorter side, but at least 8: 1920 by 1080 gives 27, and 300 by 200 gives 8
// instead of 5. The minimum also keeps the result from being zero, which the grid arithmetic
// divides by.
std::uint32_t redact_block_size(std::uint32_t width, std::uint32_t height) {
  const double block = std::round(static_cast<double>(std::min(width, height)) / 40.0);
  return std::max<std::uint32_t>(8, static_cast<std::uint32_t>(block));
}

core::Result<core::PixelImage> redact_image(core::PixelImage image, const core::ParamMap& params,
                                            core::JobContext& job, const std::filesystem::path& path) {
  // A request for automatic detection fails outright, so the caller does not receive an image in
  // which nothing was detected but which looks processed.
  for (std::string_view key : {"detect_faces", "detect_text"}) {
    const core::ParamValue* value = core::params_lookup(params, key);
    if (value != nullptr && value->as_bool() == true) {
      return std::unexpected(
          imagetools_param_error(path, "detect_faces/detect_text", "automatic detection is not available"));
    }
  }
  const std::vector<core::RedactRegion>* regions = regions_of(params);
  if (regions == nullptr) return std::unexpected(imagetools_param_error(path, "regions", "required"));
  const std::uint64_t n = regions->size();
  std::uint64_t points = 0;
  for (const core::RedactRegion& region : *regions) {
    if (region.stroke) points = sat_add(points, region.stroke->points.size());
  }
  // Both limits are checked before any pixel is converted, and the saturating sums keep a huge
  // count from wrapping to a small one.
  if (n >= 1 && sat_add(n, points) > job.engine_limits.max_output_entries) {
    return std::unexpected(count_exceeded(path));
  }
  // Charges 96 bytes per region and 16 per stroke point against the allocation limit: 10 regions
  // with 1000 points in all come to 16960.
  if (sat_add(sat_mul(96, n), sat_mul(16, points)) > job.intake_limits.max_decode_alloc_bytes) {
    return std::unexpected(count_exceeded(path));
  }
  // An empty list is not an error. The image goes back in its own layout, without the conversion
  // to RGBA below.
  if (n == 0) return image;
  const bool softened = std::any_of(regions->begin(), regions->end(), [&](const core::RedactRegion& region) {
    return redact_effective_style(region, params) != core::RedactStyle::Solid;
  });
  // Added once per job, however many regions are pixelated or blurred.
  if (softened) core::add_report_note(job, core::ReportNoteCode::Other, std::string(kRedactAdvice));
  const std::uint32_t rgb = imagetools_param_color(params, "color");
  const bool eight = core::layout_sample_bytes(image.layout) == 1;
  core::PixelImage working = core::convert_layout(image, eight ? core::PixelLayout::Rgba8 : core::PixelLayout::Rgba16);
  // Drops the source pixels before painting, so the blur buffers add to one copy of the image, not
  // two. The estimate counts on this.
  image = {};
  QV_TRY(apply_redaction(working, rgb, params, job, path));
  return working;
}

// Works in place, so when a deadline or a bad rectangle stops it, earlier regions are already
// painted. redact_image then returns the error and not the partly painted copy.
core::Result<void> apply_redaction(core::PixelImage& image, std::uint32_t rgb, const core::ParamMap& params,
                                   core::JobContext& job, const std::filesystem::path& path) {
  if (regions_of(params) == nullptr) return std::unexpected(imagetools_param_error(path, "regions", "required"));
  if (image.layout == core::PixelLayout::Rgba8) return redact_pixels<std::uint8_t>(image, rgb, params, job, path);
  if (image.layout == core::PixelLayout::Rgba16) return redact_pixels<std::uint16_t>(image, rgb, params, job, path);
  return std::unexpected(imagetools_param_error(path, "operation", "unsupported image tool"));
}

// Treats the stroke as a chain of thick segments between consecutive points and stops at the first
// that touches the pixel. A single point becomes a segment of zero length, which paints a disc; no
// points cover nothing.
core::Result<bool> region_covers_pixel(const core::RedactRegion& region, std::uint32_t x, std::uint32_t y,
                                       const core::JobContext& job) {
  if (!region.stroke) return true;
  const core::RedactStroke& stroke = *region.stroke;
  if (stroke.points.empty()) return false;
  if (stroke.points.size() == 1) {
    QV_TRY(core::check_job_deadline(job));
    const core::ParamPoint& p = stroke.points.front();
    return capsule_touches_pixel(stroke.width, p.x, p.y, p.x, p.y, x, y);
  }
  for (std::size_t i = 0; i + 1 < stroke.points.size(); ++i) {
    // Checks on the first segment and then every 256th, so a very long stroke cannot hold up a
    // late job within one pixel.
    if (i % 256 == 0) QV_TRY(core::check_job_deadline(job));
    const core::ParamPoint& a = stroke.points[i];
    const core::ParamPoint& b = stroke.points[i + 1];
    if (capsule_touches_pixel(stroke.width, a.x, a.y, b.x, b.y, x, y)) return true;
  }
  return false;
}

// Tells whether the pixel's square comes closer than half the width to the segment. The comparison
// is strict: with width 4 around the point (5, 5), pixel (6, 5) is 1 away and touched, while pixel
// (7, 5) is exactly 2 away and is not.
bool capsule_touches_pixel(double width, double x0, double y0, double x1, double y1, std::uint32_t px,
                           std::uint32_t py) {
  const double r = width / 2;
  const double left = px, top = py, right = left + 1, bottom = top + 1;
  // A cheap rejection by bounding box, which spares far pixels the distance work.
  if (left - std::max(x0, x1) >= r || std::min(x0, x1) - right >= r) return false;
  if (top - std::max(y0, y1) >= r || std::min(y0, y1) - bottom >= r) return false;
  double t0 = 0, t1 = 1;
  // The second call narrows the range left by the first, so both succeed only if some part of the
  // segment lies inside the square in x and y at once.
  if (clip_slab(x0, x1 - x0, left, right, t0, t1) && clip_slab(y0, y1 - y0, top, bottom, t0, t1)) return true;
  // Once the two shapes are known not to cross, their shortest distance involves an end of the
  // segment or a corner of the square, so testing those is enough.
  double d2 = std::min(squared_distance_to_square(x0, y0, left, top), squared_distance_to_square(x1, y1, left, top));
  if (x0 != x1 || y0 != y1) {
    for (const auto& [cx, cy] : {std::pair{left, top}, {right, top}, {left, bottom}, {right, bottom}}) {
      d2 = std::min(d2, squared_distance_to_segment(cx, cy, x0, y0, x1, y1));
    }
  }
  return d2 < r * r;
}

// Predicts the peak memory of redact_image without touching pixels. It starts with source and
// working copy together, as during the conversion, then takes the largest need of any region;
// regions run one after another, so their needs are not added up.
core::Result<ToolEstimate> redact_estimate_working_set(std::uint32_t width, std::uint32_t height,
                                                       core::PixelLayout layout, const core::ParamMap& params,
                                                       const std::filesystem::path& path) {
  const std::vector<core::RedactRegion>* regions = regions_of(params);
  if (regions == nullptr) return std::unexpected(imagetools_param_error(path, "regions", "required"));
  const ImageSpec source{width, height, layout};
  const std::uint64_t t = spec_pixels(source);
  const core::PixelLayout working = tool_working_layout(source);
  const std::uint64_t v = working == core::PixelLayout::Rgba8 ? 4 : 8;
  const std::uint64_t vt = sat_mul(v, t);
  std::uint64_t estimate = sat_add(imagetools_pixel_bytes(source), vt);
  const float strength = imagetools_param_f32(params, "blur");
  for (const core::RedactRegion& region : *regions) {
    const core::RedactStyle style = redact_effective_style(region, params);
    if (style == core::RedactStyle::Pixelate) estimate = std::max(estimate, sat_add(vt, 128));
    if (style != core::RedactStyle::Blur) continue;
    const std::optional<Bounds> bounds = QV_TRY(region_bounds(region, width, height, path));
    if (!bounds) continue;
    const RedactBlurRadius radius = redact_blur_radius(strength, bounds->x1 - bounds->x0, bounds->y1 - bounds->y0);
    const Window window = blur_window(*bounds, redact_blur_margin(radius), width, height);
    const std::uint64_t ww = window.width();
    const std::uint64_t p = sat_mul(ww, window.height());
    std::uint64_t bytes = 0;
    // Same test as in redact_pixels. The box blur is charged 48 bytes per window pixel, three
    // times the 16 bytes of the four-float buffer: a window of 100 by 100 costs 480128 on top of
    // the working image.
    if (radius.sigma > radius.base) {
      bytes = sat_add(sat_mul(48, p), 128);
    } else {
      // Allows for a kernel of eight sigma, above the tap count actually used: 176 against 145 for
      // a sigma of 22.
      const double k_real = std::ceil(8.0 * static_cast<double>(radius.sigma));
      const std::uint64_t k = k_real >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max()
                                               : static_cast<std::uint64_t>(std::max(k_real, 0.0));
      bytes = sat_add(sat_add(sat_mul(64, p), sat_mul(sat_mul(16, sat_add(sat_add(k, ww), 3)), sat_add(k, 5))),
                      sat_mul(128, sat_add(k, 3)));
    }
    estimate = std::max(estimate, sat_add(bytes, vt));
  }
  return ToolEstimate{ImageSpec{width, height, working}, estimate};
}

// The last branch takes for granted that the error is DetectionFailed. If the variant gains
// another alternative, it needs its own branch here, or std::get will throw.
core::Error region_detection_error_to_error(const RegionDetectionError& error, const std::filesystem::path& path) {
  std::string detail;
  if (std::holds_alternative<DetectionUnavailable>(error)) {
    detail = "Face and QR code detection needs macOS.";
  } else if (std::holds_alternative<DetectionInvalidImage>(error)) {
    detail = "detect private regions: invalid image or job limits exceeded";
  } else {
    detail = fmt::format("detect private regions: Apple Vision failed to {}", std::get<DetectionFailed>(error).message);
  }
  return imagetools_error_owned(core::ErrorKind::EncodeFailed, kProcessImageTool, path, std::move(detail));
}

}  // namespace quorvanta::engines::imagetools
