/*
 * Draws annotation items over a photo and returns the result as straight RGBA8 pixels. The photo
 * is converted to a canvas of premultiplied ARGB words; items become SVG fragments collected in
 * one buffer, which is parsed and drawn as a batch. A magnifier reads canvas pixels, so the
 * pending batch must be drawn before it, and its ring then starts the next batch. At the end,
 * pixels whose canvas word changed are converted back into the RGBA copy. Deadline checks run
 * throughout, and an error ends the run without a partial image.
 */
#include "engines/imagetools/annotate_render.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/fonts/embedded.h"
#include "core/imaging/lanczos.h"
#include "core/svgdraw/svg_document.h"
#include "core/svgdraw/svg_number.h"
#include "engines/imagetools/params.h"

namespace quorvanta::engines::imagetools {

namespace {

using core::svgdraw::svg_number;

// Key path used in errors about the collected SVG as a whole; it is constant, so it does not
// identify a particular item.
constexpr std::string_view kWhole = "annotations[0]";

std::string n(double value) { return svg_number(value); }

// The ampersand has to be replaced first. Done later, it would hit the ampersands of the other
// entities and turn "&lt;" into "&amp;lt;", which would show as literal text.
std::string escape_text(std::string_view text) {
  std::string out = annotate_replace_char(text, '&', "&amp;");
  out = annotate_replace_char(out, '<', "&lt;");
  out = annotate_replace_char(out, '>', "&gt;");
  out = annotate_replace_char(out, '"', "&quot;");
  return annotate_replace_char(out, '\'', "&apos;");
}

std::string rect_fragment(double x, double y, double w, double h, double rx, std::string_view attributes) {
  return fmt::format(R"(<rect x="{}" y="{}" width="{}" height="{}" rx="{}" {}/>)", n(x), n(y), n(w), n(h), n(rx),
                     attributes);
}

// An unfilled shape says fill="none" explicitly because SVG fills shapes with black by default.
std::string shape_attributes(const ShapeAnnotation& shape) {
  return fmt::format(R"({} stroke-width="{}" {})", annotation_paint("stroke", shape.color), n(shape.width),
                     shape.fill ? annotation_paint("fill", *shape.fill) : std::string(R"(fill="none")"));
}

// Converts an sRGB channel to linear light, giving 0 for 0 and 1 for 255; luminance may only be
// summed from linear values.
double linear(std::uint8_t c) {
  const double v = c / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

std::string_view digit_colour(const AnnotationColor& color) {
  const double l = 0.2126 * linear(color.red) + 0.7152 * linear(color.green) + 0.0722 * linear(color.blue);
  return (l + 0.05) / 0.05 < 1.05 / (l + 0.05) ? "white" : "black";
}

// Packs straight RGBA bytes into one ARGB word, rounding to nearest: 200 at alpha 128 becomes
// (25600 + 127) / 255 = 100. A channel never exceeds alpha, and alpha 0 yields the word 0 whatever
// the colour was. The write-back in rasterize_annotations compares against this exact rounding.
std::uint32_t premultiplied(const std::uint8_t* rgba) {
  const std::uint32_t a = rgba[3];
  const auto p = [a](std::uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (p(rgba[0]) << 16) | (p(rgba[1]) << 8) | p(rgba[2]);
}

core::Error render_guard_error(const std::filesystem::path& path) {
  return imagetools_error(core::ErrorKind::LimitsExceeded, "render annotations", path,
                          "render time exceeds job deadline");
}

// Both ends of a time measurement must come from here, since the job may supply its own clock.
core::MonotonicInstant now(const core::JobContext& context) {
  return context.clock ? context.clock() : std::chrono::steady_clock::now();
}

// A premultiplied four-channel region resized with the shared Lanczos-3
// taps, columns first; channels are rounded and clamped to 0..255.
core::Result<std::vector<float>> resize_premultiplied(const std::vector<float>& region, std::uint32_t cw,
                                                      std::uint32_t ch, std::uint32_t d, core::JobContext& context) {
  const auto across = QV_TRY(core::resample_weights_lanczos3(cw, d, context.cancel));
  const auto down = QV_TRY(core::resample_weights_lanczos3(ch, d, context.cancel));
  // The intermediate image already has the target width but still the source height: d columns by
  // ch rows.
  std::vector<float> wide(std::size_t{ch} * d * 4, 0.0F);
  for (std::uint32_t y = 0; y < ch; ++y) {
    if (y % 64 == 0) QV_TRY(core::check_job_deadline(context));
    const float* row = &region[std::size_t{y} * cw * 4];
    float* out = &wide[std::size_t{y} * d * 4];
    for (std::uint32_t x = 0; x < d; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (const core::ResampleTap& tap : across[x]) {
        for (int c = 0; c < 4; ++c) acc[c] += row[std::size_t{tap.index} * 4 + c] * tap.weight;
      }
      std::copy(acc, acc + 4, out + std::size_t{x} * 4);
    }
  }
  std::vector<float> result(std::size_t{d} * d * 4, 0.0F);
  for (std::uint32_t y = 0; y < d; ++y) {
    if (y % 64 == 0) QV_TRY(core::check_job_deadline(context));
    float* out = &result[std::size_t{y} * d * 4];
    for (const core::ResampleTap& tap : down[y]) {
      const float* row = &wide[std::size_t{tap.index} * d * 4];
      for (std::size_t i = 0; i < std::size_t{d} * 4; ++i) out[i] += row[i] * tap.weight;
    }
    // Lanczos weights can be negative, so sums may fall below 0 or rise above 255; rounding and
    // clamping wait until both passes are done, so the first pass loses nothing. Each channel is
    // clamped on its own, so a colour can still end up above its alpha, which draw_magnifier caps
    // when blending.
    for (std::size_t i = 0; i < std::size_t{d} * 4; ++i) out[i] = std::clamp(std::round(out[i]), 0.0F, 255.0F);
  }
  return result;
}

}  // namespace

// Measures with Inter Regular, matching the font family named in the SVG text, so that backgrounds
// and marker digits are sized for the glyphs drawn.
double annotation_text_width(std::string_view text, double size) {
  return core::fonts::embedded_advance_width(text, size, assets::FontFace::InterRegular);
}

// Alpha goes into a separate opacity attribute as a fraction of 255. For "fill" and opaque red
// this gives fill="#ff0000" with a fill-opacity of 1.
std::string annotation_paint(std::string_view name, const AnnotationColor& color) {
  return fmt::format(R"({}="#{:02x}{:02x}{:02x}" {}-opacity="{}")", name, color.red, color.green, color.blue, name,
                     n(color.alpha / 255.0));
}

// Tests the variant's alternatives one after another and ends in a plain std::get, so a new
// alternative needs its own branch here; otherwise it would reach that last line and throw.
std::string write_annotation_svg(const Annotation& item) {
  if (const auto* line = std::get_if<LineAnnotation>(&item)) {
    std::string out = fmt::format(R"(<path d="M{} {} L{} {}" {} stroke-width="{}" stroke-linecap="round" fill="none"/>)",
                                  n(line->from.x), n(line->from.y), n(line->to.x), n(line->to.y),
                                  annotation_paint("stroke", line->color), n(line->width));
    if (line->arrow) {
      // The head is a triangle with its tip at the end point, four line widths long and four wide.
      // A line from (0,0) to (100,0) of width 5 has its base at x = 80 and corners at (80,10) and
      // (80,-10). With equal end points atan2 gives 0, so the head points right.
      const double theta = std::atan2(line->to.y - line->from.y, line->to.x - line->from.x);
      const double length = 4 * line->width, half = 2 * line->width;
      const double bx = line->to.x - length * std::cos(theta), by = line->to.y - length * std::sin(theta);
      out += fmt::format(R"(<path d="M{} {} L{} {} L{} {} Z" {}/>)", n(line->to.x), n(line->to.y),
                         n(bx - half * std::sin(theta)), n(by + half * std::cos(theta)),
                         n(bx + half * std::sin(theta)), n(by - half * std::cos(theta)),
                         annotation_paint("fill", line->color));
    }
    return out;
  }
  if (const auto* shape = std::get_if<ShapeAnnotation>(&item)) {
    const AnnotationRect& r = shape->rect;
    if (shape->ellipse) {
      return fmt::format(R"(<ellipse cx="{}" cy="{}" rx="{}" ry="{}" {}/>)", n(r.x + r.width / 2),
                         n(r.y + r.height / 2), n(r.width / 2), n(r.height / 2), shape_attributes(*shape));
    }
    return rect_fragment(r.x, r.y, r.width, r.height, shape->radius, shape_attributes(*shape));
  }
  if (const auto* highlight = std::get_if<HighlightAnnotation>(&item)) {
    const AnnotationRect& r = highlight->rect;
    return rect_fragment(r.x, r.y, r.width, r.height, 0, annotation_paint("fill", highlight->color));
  }
  if (const auto* text = std::get_if<TextAnnotation>(&item)) {
    const double s = text->size;
    std::vector<std::string_view> lines;
    std::string_view rest = text->text;
    // Splits at line feeds and keeps empty lines, because each counts towards the background
    // height and the baseline offsets: "a\n\nb" gives three lines, and empty text gives one.
    while (true) {
      const std::size_t lf = rest.find('\n');
      lines.push_back(rest.substr(0, lf));
      if (lf == std::string_view::npos) break;
      rest.remove_prefix(lf + 1);
    }
    std::string out;
    if (text->background) {
      double widest = 0;
      for (std::string_view line : lines) widest = std::max(widest, annotation_text_width(line, s));
      // The box pads the text by 0.3 of the size on each side, with 1.2 sizes per line. Two lines
      // at (50,50), size 20 and widest 100, give a box at (44,44) of 112 by 60 with corner radius
      // 3.
      out += rect_fragment(text->at.x - 0.3 * s, text->at.y - 0.3 * s, widest + 0.6 * s,
                           1.2 * static_cast<double>(lines.size()) * s + 0.6 * s, 0.15 * s,
                           annotation_paint("fill", *text->background));
    }
    const std::string paint = annotation_paint("fill", text->color);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // SVG places text by its baseline, so the first line sits one size below the top: for y = 50
      // and size 20 the baselines are 70 and 94. The xml:space attribute keeps leading and
      // repeated spaces, which would otherwise collapse.
      out += fmt::format(R"(<text x="{}" y="{}" font-family="Inter" font-size="{}" xml:space="preserve" {}>{}</text>)",
                         n(text->at.x), n(text->at.y + s + static_cast<double>(i) * 1.2 * s), n(s), paint,
                         escape_text(lines[i]));
    }
    return out;
  }
  if (const auto* number = std::get_if<NumberAnnotation>(&item)) {
    const double s = number->size;
    const std::string digits = std::to_string(number->number);
    const double w1 = annotation_text_width(digits, 1);
    // Digits take 0.6 of the diameter as font size unless they would then be wider than 0.75 of
    // it. At diameter 40, a unit width of 1.8 gives 30 / 1.8 = 16.7 instead of 24. A zero width
    // gives infinity, which the minimum caps, or NaN when the diameter is zero too.
    const double quotient = 0.75 * s / w1;
    const double f = std::isnan(quotient) ? 0.6 * s : std::min(0.6 * s, quotient);
    // The baseline is lowered by 0.36 of the font size to centre the digits vertically, since y
    // would otherwise put their feet on the centre.
    return fmt::format(
        R"(<circle cx="{}" cy="{}" r="{}" {}/><text x="{}" y="{}" text-anchor="middle" font-family="Inter" font-size="{}" fill="{}">{}</text>)",
        n(number->at.x), n(number->at.y), n(s / 2), annotation_paint("fill", number->color), n(number->at.x),
        n(number->at.y + 0.36 * f), n(f), digit_colour(number->color), digits);
  }
  // Only the ring is written here. The enlarged content is put on the canvas by draw_magnifier
  // beforehand, so the ring covers the edge of the disc.
  const auto& magnifier = std::get<MagnifierAnnotation>(item);
  return fmt::format(R"(<circle cx="{}" cy="{}" r="{}" fill="none" {} stroke-width="{}"/>)", n(magnifier.at.x),
                     n(magnifier.at.y), n(magnifier.radius), annotation_paint("stroke", magnifier.color),
                     n(magnifier.width));
}

// Draws the collected fragments onto the canvas and empties the buffer on success; an empty buffer
// is a no-op. On failure the buffer keeps its content.
core::Result<void> render_annotation_svg(std::string& buffer, core::canvas::Canvas& pixmap,
                                         AnnotationRenderer& renderer, core::JobContext& context,
                                         const std::filesystem::path& path) {
  if (buffer.empty()) return {};
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
  if (buffer.size() > kAnnotationSvgLimit) {
    return std::unexpected(imagetools_param_error(path, kWhole, "SVG exceeds size limit"));
  }
  // The document takes the canvas dimensions, so item coordinates are photo pixels.
  const std::string document = fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="{}">{}</svg>)",
                                           pixmap.width(), pixmap.height(), buffer);
  // Start and remaining time are read before parsing, so parsing counts too: with 300 ms left, 100
  // ms of parsing and 200 ms of drawing is already refused.
  const core::MonotonicInstant start = now(context);
  const std::chrono::nanoseconds remaining = core::job_time_remaining(context);
  core::svgdraw::SvgReadLimits limits;
  // The fragments have passed the size limit above, so the reader is allowed exactly this
  // document, wrapper included.
  limits.bytes = document.size();
  auto parsed = core::svgdraw::read_svg_document(document, limits);
  if (!parsed) {
    return std::unexpected(imagetools_param_error(path, kWhole, "cannot build overlay: " + parsed.error()));
  }
  QV_TRY(core::check_job_deadline(context));
  core::svgdraw::draw_svg_document(*parsed, pixmap, renderer.faces);
  // Drawing cannot be interrupted: a drawing that used up the time the job
  // had left is refused even when the clock has not yet been looked at.
  const core::MonotonicInstant end = now(context);
  if (end - start >= remaining) return std::unexpected(render_guard_error(path));
  QV_TRY(core::check_job_deadline(context));
  // Without this the next batch would draw the same items again, and translucent ones would become
  // denser.
  buffer.clear();
  return {};
}

core::Error magnifier_error(core::Error error, const std::filesystem::path& path) {
  error.operation = "magnify annotation";
  error.path = path;
  return error;
}

// Crops the middle of the source rectangle from the canvas, resizes it to a square as wide as the
// disc, and blends it through a circular mask. It shows whatever is on the canvas at that moment,
// earlier magnifiers included. The region is copied out first, so a disc overlapping its own
// source does not read its own output.
core::Result<void> draw_magnifier(core::canvas::Canvas& pixmap, const MagnifierAnnotation& magnifier,
                                  core::JobContext& context, const std::filesystem::path& path) {
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
  const std::uint32_t width = pixmap.width(), height = pixmap.height();
  const double m = magnifier.magnification;
  const AnnotationRect& s = magnifier.source;
  // Takes the central 1/m of the source along one axis: start 100, size 200 and magnification 4
  // give 175 to 225, which is 50 pixels. The clamps keep at least one pixel inside the canvas;
  // limit must not be 0, or limit - 1 would wrap around.
  const auto span = [m](double start, double size, std::uint32_t limit) {
    double lo = std::floor(start + (size - size / m) / 2);
    double hi = std::ceil(start + (size + size / m) / 2);
    lo = std::clamp(lo, 0.0, static_cast<double>(limit - 1));
    hi = std::clamp(hi, lo + 1, static_cast<double>(limit));
    return std::pair{static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi)};
  };
  const auto [x0, x1] = span(s.x, s.width, width);
  const auto [y0, y1] = span(s.y, s.height, height);
  const std::uint32_t cw = x1 - x0, ch = y1 - y0;

  std::span<std::uint32_t> pixels = pixmap.argb32_pixels();
  std::vector<float> region(std::size_t{cw} * ch * 4);
  for (std::uint32_t y = 0; y < ch; ++y) {
    QV_TRY(core::check_job_deadline(context));
    for (std::uint32_t x = 0; x < cw; ++x) {
      const std::uint32_t p = pixels[std::size_t{y0 + y} * width + x0 + x];
      float* out = &region[(std::size_t{y} * cw + x) * 4];
      out[0] = static_cast<float>((p >> 16) & 0xFF);
      out[1] = static_cast<float>((p >> 8) & 0xFF);
      out[2] = static_cast<float>(p & 0xFF);
      out[3] = static_cast<float>(p >> 24);
    }
  }
  const double r = magnifier.radius, cx = magnifier.at.x, cy = magnifier.at.y;
  const auto d = static_cast<std::uint32_t>(std::ceil(2 * r));
  // Width and height are scaled separately to d, so a crop that is not square is stretched to fill
  // the disc.
  const std::vector<float> disc = QV_TRY(resize_premultiplied(region, cw, ch, d, context));

  // Clips the disc's bounding box to the canvas. For a disc wholly outside, the upper bound does
  // not exceed the lower one and the loops below do nothing.
  const auto box = [](double centre, double radius, std::uint32_t limit) {
    const double lo = std::max(0.0, std::floor(centre - radius));
    const double hi = std::min(static_cast<double>(limit), std::ceil(centre + radius));
    return std::pair{lo, hi};
  };
  const auto [bx0, bx1] = box(cx, r, width);
  const auto [by0, by1] = box(cy, r, height);
  // Sixteen sample points per pixel, in a 4 by 4 grid, give the disc a smooth edge: a pixel with 8
  // points inside gets half coverage.
  constexpr double kOffsets[] = {0.125, 0.375, 0.625, 0.875};
  // Maps a canvas pixel's centre to a row or column of the resized square. With centre 100 and
  // radius 40.5, d is 81 and pixel 100 maps to 41. The clamp serves edge pixels whose centre lies
  // just outside the disc although some of their sample points are inside.
  const auto sample_index = [&](double pixel, double centre) {
    const double v = std::floor((pixel + 0.5 - (centre - r)) / (2 * r) * d);
    return static_cast<std::size_t>(std::clamp(v, 0.0, static_cast<double>(d - 1)));
  };
  for (double y = by0; y < by1; ++y) {
    QV_TRY(core::check_job_deadline(context));
    for (double x = bx0; x < bx1; ++x) {
      int inside = 0;
      for (double b : kOffsets) {
        for (double a : kOffsets) {
          const double dx = x + a - cx, dy = y + b - cy;
          if (dx * dx + dy * dy <= r * r) ++inside;
        }
      }
      if (inside == 0) continue;
      const double k = inside / 16.0;
      const float* sample = &disc[(sample_index(y, cy) * d + sample_index(x, cx)) * 4];
      const double alpha = sample[3];
      std::uint32_t& target = pixels[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
      // Source-over blending on premultiplied values, with coverage scaling the disc's colour and
      // alpha alike. An opaque value of 200 at half coverage over 100 gives 100 * 0.5 + 200 * 0.5
      // = 150.
      const double keep = 1 - alpha / 255 * k;
      const auto mix = [&](std::uint32_t canvas, double value) {
        return static_cast<std::uint32_t>(std::clamp(std::round(canvas * keep + value * k), 0.0, 255.0));
      };
      // Capping colour at alpha restores the premultiplied rule that the resize can break.
      const std::uint32_t red = mix((target >> 16) & 0xFF, std::min<double>(alpha, sample[0]));
      const std::uint32_t green = mix((target >> 8) & 0xFF, std::min<double>(alpha, sample[1]));
      const std::uint32_t blue = mix(target & 0xFF, std::min<double>(alpha, sample[2]));
      const std::uint32_t a = mix(target >> 24, alpha);
      target = (a << 24) | (red << 16) | (green << 8) | blue;
    }
  }
  pixmap.pixels_changed();
  if (auto checked = core::check_job_deadline(context); !checked) {
    return std::unexpected(magnifier_error(std::move(checked).error(), path));
  }
  return {};
}

core::Result<core::PixelImage> rasterize_annotations(const core::PixelImage& photo, const core::ParamMap& params,
                                                     core::JobContext& context, const std::filesystem::path& path) {
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
  // The estimate is compared with the allocation budget before the RGBA copy and the canvas are
  // created.
  const AnnotateEstimate estimate =
      QV_TRY(annotate_estimate_working_set(photo.width, photo.height, photo.layout, params, path));
  if (estimate.bytes > context.intake_limits.max_decode_alloc_bytes) {
    return std::unexpected(imagetools_error(core::ErrorKind::LimitsExceeded, "allocate annotation buffers", path,
                                            "annotation pixmap, SVG and resampler exceed allocation budget"));
  }
  const std::vector<Annotation> items = QV_TRY(parse_annotations(params, photo.width, photo.height, path));
  if (items.size() > context.engine_limits.max_output_entries) {
    return std::unexpected(imagetools_error(core::ErrorKind::LimitsExceeded, "annotate image", path,
                                            "annotation count exceeds entry limit"));
  }

  const std::uint32_t width = photo.width, height = photo.height;
  // The magnifier's clamping relies on both dimensions being at least 1.
  if (width == 0 || height == 0) return std::unexpected(imagetools_param_error(path, "image", "invalid dimensions"));
  // The result is a separate image in either case, so the caller's photo stays unchanged.
  core::PixelImage rgba = photo.layout == core::PixelLayout::Rgba8 ? photo : core::convert_layout(photo, core::PixelLayout::Rgba8);
  // The loops below address pixels as i * 4 with no row padding, so the buffer must hold exactly
  // width * 4 * height bytes.
  if (width > 536870911 || rgba.bytes().size() != std::size_t{width} * 4 * height) {
    return std::unexpected(imagetools_param_error(path, "image", "invalid premultiplied pixel layout"));
  }
  core::canvas::Canvas pixmap = QV_TRY(core::canvas::Canvas::create(width, height, "annotate image", path));
  {
    std::span<std::uint32_t> pixels = pixmap.argb32_pixels();
    const std::uint8_t* source = rgba.bytes().data();
    for (std::uint32_t y = 0; y < height; ++y) {
      QV_TRY(core::check_job_deadline(context));
      for (std::size_t i = std::size_t{y} * width, end = i + width; i < end; ++i) {
        pixels[i] = premultiplied(source + i * 4);
      }
    }
    // Direct writes to the pixel words are reported to the canvas before anything else is drawn on
    // it.
    pixmap.pixels_changed();
  }

  auto options = core::svgdraw::embedded_inter_render_options();
  if (!options) return std::unexpected(imagetools_param_error(path, "font", "cannot load embedded Inter"));
  // Built once and shared by all batches, so the font faces are set up a single time per run.
  AnnotationRenderer renderer(std::move(*options));

  std::string buffer;
  for (const Annotation& item : items) {
    QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
    if (const auto* magnifier = std::get_if<MagnifierAnnotation>(&item)) {
      // Keeps the drawing order. For text, magnifier, line, the text is drawn now so that the
      // magnifier can show it; the ring and the line go into the following batch.
      QV_TRY(render_annotation_svg(buffer, pixmap, renderer, context, path));
      QV_TRY(draw_magnifier(pixmap, *magnifier, context, path));
    }
    buffer += write_annotation_svg(item);
    // Checked after each item so that the buffer stops growing early. The limit applies to one
    // batch, as a magnifier empties the buffer.
    if (buffer.size() > kAnnotationSvgLimit) {
      return std::unexpected(imagetools_param_error(path, kWhole, "SVG exceeds size limit"));
    }
  }
  QV_TRY(render_annotation_svg(buffer, pixmap, renderer, context, path));

  const std::span<std::uint32_t> pixels = pixmap.argb32_pixels();
  std::uint8_t* out = rgba.bytes().data();
  for (std::uint32_t y = 0; y < height; ++y) {
    QV_TRY(core::check_job_deadline(context));
    for (std::size_t i = std::size_t{y} * width, end = i + width; i < end; ++i) {
      const std::uint32_t p = pixels[i];
      std::uint8_t* px = out + i * 4;
      // The copy still holds the original bytes here, and untouched pixels keep them exactly.
      // Converting back is lossy: colour 200 at alpha 2 premultiplies to 2 and would return as
      // 255. Fully transparent pixels keep their hidden colour this way too.
      if (premultiplied(px) == p) continue;
      const std::uint32_t a = p >> 24;
      // Handled apart because the conversion below divides by alpha.
      if (a == 0) {
        std::fill(px, px + 4, std::uint8_t{0});
        continue;
      }
      // Undoes the premultiplication with rounding: 100 at alpha 128 gives (25500 + 64) / 128 =
      // 199. The cap stops a colour above its alpha from wrapping around in eight bits.
      const auto channel = [a](std::uint32_t c) {
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
      };
      px[0] = channel((p >> 16) & 0xFF);
      px[1] = channel((p >> 8) & 0xFF);
      px[2] = channel(p & 0xFF);
      px[3] = static_cast<std::uint8_t>(a);
    }
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
  return rgba;
}

}  // namespace quorvanta::engines::imagetools
