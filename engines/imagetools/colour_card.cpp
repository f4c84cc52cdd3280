/*
 * Lays out a card of one to ten colour swatches as SVG text, then either hands that text out or
 * draws it to RGB pixels. Building the body comes first because it fixes the card height, which
 * the SVG root, the canvas and the validator all depend on. In an SVG card the photo travels as a
 * separate fragment placed beside the body; in a raster card it is blended onto the finished
 * pixels instead. The validator reads an SVG card back from its descriptor, parses it and draws it
 * once. Both drawing paths take their fonts from the same render options.
 */
#include "engines/imagetools/colour_card.h"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "core/canvas/cairo_canvas.h"
#include "core/error/utf8.h"
#include "core/fonts/embedded.h"
#include "core/imaging/source_decoders.h"
#include "core/svgdraw/svg_document.h"
#include "core/svgdraw/svg_number.h"
#include "core/svgdraw/svg_paint.h"
#include "engines/imagetools/params.h"

namespace quorvanta::engines::imagetools {

namespace {

using core::svgdraw::svg_number;

constexpr double kMargin = 48;
// The card width less a margin on both sides: 1200 - 2 * 48 = 1104.
constexpr double kContent = 1104;
constexpr double kGap = 16;
constexpr std::uint64_t kCardCheckLimit = 33554432;

// The advance is measured at font size 1, so width / em is the size at which the label exactly
// fills the swatch. The cap of 26 keeps labels from growing on wide swatches.
double label_size(const std::string& hex, double width) {
  const double em = core::fonts::embedded_advance_width(hex, 1, assets::FontFace::InterRegular);
  return std::min(width / em, 26.0);
}

// Accepts a staged card only if it parses, has the expected size and can be given a canvas. The
// height is handed in at construction because it varies with the photo and the labels.
class ColourCardValidator final : public core::FileValidator {
 public:
  explicit ColourCardValidator(std::uint32_t height) : height_(height) {}

  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits& limits,
                              const core::ValidationProgress&) const override {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      return std::unexpected(core::error_from_io("measure color card", path, core::IoError::from_errno(errno), false));
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Checked before the string is allocated, so an oversized file costs no memory.
    if (size > kCardCheckLimit || size > limits.max_decode_alloc_bytes) {
      return std::unexpected(colour_card_svg_error(path, "SVG exceeds allocation limit"));
    }
    std::string text(size, '\0');
    // pread may return fewer bytes than asked, so the loop goes on from what has arrived. An
    // interrupted call is retried, while a return of 0 means the file ended before its measured
    // size and is reported as an unexpected end. The descriptor's own offset does not move.
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const core::IoError io = n < 0 ? core::IoError::from_errno(errno)
                                       : core::IoError(core::IoErrorKind::UnexpectedEof, "failed to fill whole buffer");
        return std::unexpected(core::error_from_io("read color card", path, io, false));
      }
      got += static_cast<std::size_t>(n);
    }
    // These two bytes open a gzip stream. They are not valid UTF-8 either, so this test has to
    // come first for compressed input to get its own message.
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0x1F && static_cast<unsigned char>(text[1]) == 0x8B) {
      return std::unexpected(colour_card_svg_error(path, "compressed SVG is not accepted"));
    }
    if (!core::is_valid_utf8(text)) return std::unexpected(colour_card_svg_error(path, "SVG text is not UTF-8"));
    const core::svgdraw::SvgRenderOptions options = QV_TRY(colour_card_render_options(path));
    // Decodes images embedded in the SVG, under the caller's limits. Any type other than image/png
    // is decoded as JPEG, and only the error's detail text is passed on because the reader expects
    // a plain string.
    const auto decode = [&](std::string_view mime, std::span<const std::uint8_t> bytes)
        -> std::expected<core::canvas::RgbaPixels, std::string> {
      auto decoded = core::decode_image_bytes(bytes, mime == "image/png" ? "png" : "jpg", limits, path);
      if (!decoded) return std::unexpected(decoded.error().detail);
      core::PixelImage rgba = core::convert_layout(decoded->pixels, core::PixelLayout::Rgba8);
      return core::canvas::RgbaPixels{rgba.width, rgba.height, std::move(rgba.bytes())};
    };
    auto document = core::svgdraw::read_svg_document(text, {}, decode);
    if (!document) return std::unexpected(colour_card_svg_error(path, document.error()));
    // Sizes are compared after rounding to whole pixels, with a height of at least 1, since the
    // document holds them as fractions.
    const double height = std::max(1.0, std::round(document->height));
    if (std::round(document->width) != kCardWidth || height != height_) {
      return std::unexpected(colour_card_svg_error(path, "unexpected dimensions"));
    }
    auto canvas = core::canvas::Canvas::create(kCardWidth, height_, "validate color card", path);
    if (!canvas) return std::unexpected(colour_card_svg_error(path, "cannot allocate validation canvas"));
    core::svgdraw::SvgFaces faces(options);
    core::svgdraw::draw_svg_document(*document, *canvas, faces);
    return {};
  }

 private:
  std::uint32_t height_;
};

}  // namespace

std::string colour_hex(const std::array<std::uint8_t, 3>& rgb) {
  return fmt::format("#{:02X}{:02X}{:02X}", rgb[0], rgb[1], rgb[2]);
}

// n must be at least 1, as n - 1 is unsigned and n is the divisor. Five colours give (1104 - 4 *
// 16) / 5 = 208.
double card_swatch_width(std::size_t n) {
  return (kContent - static_cast<double>(n - 1) * kGap) / static_cast<double>(n);
}

// With five colours the swatches start at 48, 272, 496, 720 and 944; the last ends at 944 + 208 =
// 1152, exactly one margin from the right edge.
double card_swatch_x(std::size_t n, std::size_t i) { return (card_swatch_width(n) + kGap) * static_cast<double>(i) + kMargin; }

core::Result<ColourCardBody> build_colour_card_body(std::span<const PaletteColour> colours,
                                                    std::optional<std::pair<std::uint32_t, std::uint32_t>> photo,
                                                    const std::filesystem::path& path) {
  if (colours.empty() || colours.size() > 10) return std::unexpected(colour_card_svg_error(path, "cannot format card"));
  const std::size_t n = colours.size();
  const double w = card_swatch_width(n);
  // A photo starts at y 48, so adding 80 to its height leaves 32 pixels between it and the
  // swatches.
  const std::uint32_t top = photo ? photo->second + 80 : 48;
  const double a = core::fonts::embedded_ascent_share(assets::FontFace::InterRegular);
  std::string swatches;
  double tallest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& rgb = colours[i].rgb;
    const std::string hex = colour_hex(rgb);
    const double x = card_swatch_x(n, i);
    const double fs = label_size(hex, w);
    // The RGB line is 70% of the hex label but never below 11: a label of 26 gives 18.2, one of 15
    // gives 11 rather than 10.5.
    const double fs2 = std::max(0.7 * fs, 11.0);
    // The text block starts 16 below the swatch, which is 200 high.
    const double base = static_cast<double>(top) + 216;
    // SVG places text by its baseline, so the ascent is added to the top of the line.
    const double name_y = base + fs * a;
    const double rgb_y = fs + base + 6 + fs2 * a;
    // Labels may differ in width and so in font size; the tallest text block decides the card
    // height.
    tallest = std::max(tallest, std::max(0.7 * fs, 11.0) + (fs + 6));
    swatches += fmt::format(R"(<rect x="{}" y="{}" width="{}" height="200" rx="12" fill="{}"/>)", svg_number(x), top,
                            svg_number(w), hex);
    // A stroke is centred on its path. Insetting the outline by half a pixel, with the radius cut
    // to 11.5 to match, keeps it within the swatch.
    swatches += fmt::format(
        R"(<rect x="{}" y="{}" width="{}" height="199" rx="11.5" fill="none" stroke="black" stroke-opacity="0.08" stroke-width="1"/>)",
        svg_number(x + 0.5), svg_number(top + 0.5), svg_number(w - 1));
    swatches += fmt::format(R"(<text x="{}" y="{}" font-family="Inter, sans-serif" font-size="{}" fill="#1D2533">{}</text>)",
                            svg_number(x), svg_number(name_y), svg_number(fs), hex);
    swatches += fmt::format(
        R"(<text x="{}" y="{}" font-family="Inter, sans-serif" font-size="{}" fill="#5E6B7D">RGB {} {} {}</text>)",
        svg_number(x), svg_number(rgb_y), svg_number(fs2), rgb[0], rgb[1], rgb[2]);
  }
  // Leaves 48 below the tallest text block, which starts at top + 216. Without a photo and with
  // labels at 26, this is ceil(48 + 264 + 50.2) = 363.
  const double h = std::ceil(static_cast<double>(top) + 264 + tallest);
  ColourCardBody card;
  card.height = static_cast<std::uint32_t>(std::clamp(h, 0.0, 4294967295.0));
  // The white background must precede the swatches because SVG paints in document order.
  card.body = fmt::format(R"(<rect width="1200" height="{}" fill="#FFFFFF"/>)", card.height) + swatches;
  if (photo) {
    card.photo_width = photo->first;
    card.photo_height = photo->second;
  }
  return card;
}

std::string colour_card_photo_fragment(std::uint32_t photo_width, std::uint32_t photo_height, std::string_view mime,
                                       std::span<const std::uint8_t> encoded) {
  // Requires photo_width <= 1200, since the subtraction is unsigned. Rasterising uses the same
  // integer division, so both outputs place the photo alike: a width of 801 starts at x 199.
  const std::uint32_t px = (kCardWidth - photo_width) / 2;
  // The ~ delimiter is needed because the text itself contains )" after url(#photo, which would
  // end a plain raw string. The xlink prefix is declared on the root by format_colour_card_svg.
  return fmt::format(
      R"~(<defs><clipPath id="photo"><rect x="{}" y="48" width="{}" height="{}" rx="16"/></clipPath></defs>)~"
      R"~(<image x="{}" y="48" width="{}" height="{}" clip-path="url(#photo)" xlink:href="data:image/{};base64,{}"/>)~",
      px, photo_width, photo_height, px, photo_width, photo_height, mime, base64_encode(encoded));
}

std::string format_colour_card_svg(std::string_view body, std::uint32_t height) {
  return fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="1200" height="{}" viewBox="0 0 1200 {}">{}</svg>)",
      height, height, body);
}

core::Result<core::svgdraw::SvgRenderOptions> colour_card_render_options(const std::filesystem::path& path) {
  auto options = core::svgdraw::embedded_inter_render_options();
  if (!options) return std::unexpected(imagetools_param_error(path, "font", "cannot load embedded Inter"));
  return std::move(*options);
}

core::Error colour_card_svg_error(const std::filesystem::path& path, std::string_view message) {
  return imagetools_param_error(path, "card", message);
}

double rounded_rect_coverage(std::uint32_t c, std::uint32_t r, std::uint32_t pw, std::uint32_t ph) {
  const double rx = std::min(pw / 2.0, 16.0), ry = std::min(ph / 2.0, 16.0);
  const double cx = c, cy = r, w = pw, h = ph;
  // A pixel lying wholly between the corner columns or the corner rows is fully covered, so only
  // corner pixels pay for sampling.
  if ((cx >= rx && cx + 1 <= w - rx) || (cy >= ry && cy + 1 <= h - ry)) return 1.0;
  constexpr double kOffsets[] = {0.125, 0.375, 0.625, 0.875};
  int inside = 0;
  for (double oy : kOffsets) {
    for (double ox : kOffsets) {
      const double sx = cx + ox, sy = cy + oy;
      // Distances past the corner's centre are scaled by its radius, so one unit-circle test also
      // serves sides under 32, where rx and ry can differ. In a 100 x 100 box pixel (4, 4) has 3
      // samples inside and yields 0.1875.
      const double dx = std::max({rx - sx, sx - (w - rx), 0.0}) / rx;
      const double dy = std::max({ry - sy, sy - (h - ry), 0.0}) / ry;
      if (dx * dx + dy * dy <= 1) ++inside;
    }
  }
  return inside / 16.0;
}

core::Result<core::PixelImage> rasterise_colour_card(const ColourCardBody& body, const core::PixelImage* photo,
                                                     core::JobContext& context, const std::filesystem::path& path) {
  const core::svgdraw::SvgRenderOptions options = QV_TRY(colour_card_render_options(path));
  // No image decoder is passed because the body excludes the photo fragment.
  auto document = core::svgdraw::read_svg_document(format_colour_card_svg(body.body, body.height));
  if (!document) return std::unexpected(colour_card_svg_error(path, document.error()));
  auto canvas = core::canvas::Canvas::create(kCardWidth, body.height, "rasterise color card", path);
  if (!canvas) return std::unexpected(imagetools_param_error(path, "card", "cannot allocate canvas"));
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
  core::svgdraw::SvgFaces faces(options);
  core::svgdraw::draw_svg_document(*document, *canvas, faces);

  core::PixelImage card = core::PixelImage::blank(core::PixelLayout::Rgb8, kCardWidth, body.height);
  const std::span<std::uint32_t> pixels = canvas->argb32_pixels();
  std::uint8_t* out = card.bytes().data();
  // Canvas pixels are packed as ARGB in 32 bits. Alpha can be dropped because the body begins with
  // an opaque white rectangle over the full card.
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    out[i * 3] = static_cast<std::uint8_t>(pixels[i] >> 16);
    out[i * 3 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
    out[i * 3 + 2] = static_cast<std::uint8_t>(pixels[i]);
  }
  if (photo != nullptr) {
    const std::uint32_t pw = photo->width, ph = photo->height;
    const std::uint32_t px = (kCardWidth - pw) / 2;
    const std::uint8_t* in = photo->bytes().data();
    std::size_t done = 0;
    // The second condition stops rows from being written past the bottom of the card.
    for (std::uint32_t r = 0; r < ph && 48 + r < body.height; ++r) {
      for (std::uint32_t c = 0; c < pw; ++c, ++done) {
        // The deadline is checked once per 4096 pixels, counted across rows, so narrow photos do
        // not check on each row.
        if (done % 4096 == 0) QV_TRY(core::check_job_deadline(context));
        const std::uint8_t* p = in + (std::size_t{r} * pw + c) * 4;
        const double alpha = p[3] / 255.0 * rounded_rect_coverage(c, r, pw, ph);
        std::uint8_t* q = out + ((std::size_t{48} + r) * kCardWidth + px + c) * 3;
        for (int k = 0; k < 3; ++k) {
          // Blends against constant white rather than the card pixel, which works because only
          // background lies under the photo. A channel of 100 at alpha 0.5 becomes round(50 +
          // 127.5) = 178.
          q[k] = static_cast<std::uint8_t>(std::clamp(std::round(p[k] * alpha + (1 - alpha) * 255), 0.0, 255.0));
        }
      }
    }
  }
  return card;
}

std::shared_ptr<const core::FileValidator> colour_card_svg_validator(std::uint32_t height) {
  return std::make_shared<const ColourCardValidator>(height);
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  // One or two leftover bytes still give four characters, padded with =: "M" becomes TQ== and "Ma"
  // becomes TWE=. Empty input gives an empty string.
  if (i < bytes.size()) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (i + 1 < bytes.size()) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace quorvanta::engines::imagetools
