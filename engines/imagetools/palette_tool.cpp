/*
 * Turns a picture into a colour card, written as PNG or SVG. The input is decoded and its
 * estimated memory checked before the larger buffers are made; the colours then come from the
 * job's list or from extract_palette, and an optional photo is scaled to fit the card. The card
 * body is laid out once from colours and photo size, and both formats start from it. SVG embeds
 * the encoded photo and is written directly to the staged file, while PNG is rasterised and goes
 * through the image encoder. Large buffers are released as soon as the next step no longer needs
 * them.
 */
#include "engines/imagetools/palette_tool.h"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "core/format/format_table.h"
#include "core/imaging/colour_transform.h"
#include "core/imaging/encode_image.h"
#include "core/imaging/image_encoders.h"
#include "core/output/staging.h"
#include "engines/imagetools/codec.h"
#include "engines/imagetools/colour_card.h"
#include "engines/imagetools/params.h"

namespace quorvanta::engines::imagetools {

namespace {

// Bytes written between two stage reports.
constexpr std::size_t kChunk = 16384;

// Never returns 0, and caps the value so that the cast to 32 bits stays defined.
std::uint32_t fitted(std::uint32_t side, double s) {
  return static_cast<std::uint32_t>(std::max(1.0, std::min(std::round(side * s), 4294967295.0)));
}

// A missing, non-numeric or NaN value becomes 0, which extract_palette refuses. Fractions are cut,
// so 5.9 gives 5. Clamping matters before narrowing: 257 would otherwise wrap to 1 and be
// accepted, but as 255 it is refused.
std::uint8_t count_param(const core::ParamMap& params) {
  const core::ParamValue* value = core::params_lookup(params, "count");
  double count = 0;
  if (value != nullptr) {
    if (auto i = value->as_int()) count = static_cast<double>(*i);
    if (auto f = value->as_float()) count = std::isnan(*f) ? 0 : std::trunc(*f);
  }
  return static_cast<std::uint8_t>(std::clamp(count, 0.0, 255.0));
}

// Writes the whole text or returns an error. A failed stage report ends it between chunks, leaving
// the file partly written.
core::Result<void> write_all(int fd, std::string_view text, core::JobContext& context,
                             const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < text.size()) {
    QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
    const std::size_t n = std::min(kChunk, text.size() - done);
    std::size_t written = 0;
    // write may take fewer bytes than offered, so the rest is offered again; an interrupted call
    // is simply repeated.
    while (written < n) {
      const ssize_t w = ::write(fd, text.data() + done + written, n - written);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        return std::unexpected(core::error_from_io("write color card", path, core::IoError::from_errno(errno), true));
      }
      written += static_cast<std::size_t>(w);
    }
    done += n;
  }
  return {};
}

// Looks at the alpha bytes only, and stops at the first one below 255.
bool image_is_opaque(const core::PixelImage& rgba) {
  const std::vector<std::uint8_t>& px = rgba.bytes();
  for (std::size_t i = 3; i < px.size(); i += 4) {
    if (px[i] != 255) return false;
  }
  return true;
}

}  // namespace

// Fits the photo into 1104 × 1472 without enlarging it: 4000 × 3000 is scaled by 0.276 to 1104 ×
// 828. The memory estimate uses the same function, so both work with the same height.
std::pair<std::uint32_t, std::uint32_t> palette_photo_size(std::uint32_t width, std::uint32_t height) {
  const double s = std::min({1104.0 / width, 1472.0 / height, 1.0});
  return {fitted(width, s), fitted(height, s)};
}

// Accepts # and six hex digits in either case, with white space around them: "#1E90ff" gives 30,
// 144, 255. Errors quote the item untrimmed.
core::Result<PaletteColour> parse_palette_colour_item(std::string_view item, float share,
                                                      const std::filesystem::path& path) {
  std::string_view text = item;
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // Returns -1 for a character that is not a hex digit.
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // The exact length also keeps the digit indexes 1 to 6 inside the text.
  if (text.size() != 7 || text[0] != '#') return std::unexpected(imagetools_param_error(path, "colors", item));
  PaletteColour colour{share, {}};
  for (std::size_t c = 0; c < 3; ++c) {
    const int high = digit(text[1 + c * 2]), low = digit(text[2 + c * 2]);
    if (high < 0 || low < 0) return std::unexpected(imagetools_param_error(path, "colors", item));
    colour.rgb[c] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return colour;
}

// Works from dimensions alone, without touching pixels. With a photo, a 4000 × 3000 source gives p
// = 828 and a card 1223 high; without one the card is 363 high.
ToolEstimate palette_estimate_working_set(const ImageSpec& source, const core::ParamMap& params) {
  const std::uint64_t w = source.width, h = source.height;
  const std::uint32_t p = palette_photo_size(source.width, source.height).second;
  const std::uint32_t card_height = imagetools_param_bool(params, "include_photo") ? p + 395 : 363;
  std::uint64_t bytes = imagetools_pixel_bytes(source);
  bytes = sat_add(bytes, sat_mul(4, sat_mul(w, h)));
  bytes = sat_add(bytes, sat_mul(16, sat_mul(w, p)));
  bytes = sat_add(bytes, sat_mul(32, std::max(w, h)));
  bytes = sat_add(bytes, sat_mul(38400, card_height));
  bytes = sat_add(bytes, 16777216);
  return ToolEstimate{{kCardWidth, card_height, core::PixelLayout::Rgb8}, bytes};
}

// Needs at least one input, and only the first is used. Nothing is staged until the colours, the
// photo and the card layout have all succeeded.
core::Result<core::EngineOutput> write_colour_card(const core::PlannedJob& job, core::JobContext& context) {
  const core::IntakeRecord& input = job.inputs.front();
  const std::filesystem::path& path = input.path;
  core::SourceImage source = QV_TRY(imagetools_decode_input(input, context));

  // Every format value other than "svg" produces a PNG.
  std::string_view extension = "png";
  if (imagetools_param_str(job.params, "format") == "svg") {
    if (!core::canonical_format_id("svg")) {
      return std::unexpected(imagetools_param_error(path, "format", "SVG is unavailable"));
    }
    extension = "svg";
  }
  const ToolEstimate estimate = QV_TRY(imagetools_estimate_working_set(
      job, image_spec_of(source.pixels), std::nullopt, extension, context.intake_limits.max_decode_alloc_bytes));
  // Comes before the RGBA copy and the photo, so an oversized job stops before allocating them.
  QV_TRY(imagetools_check_pixel_budget(estimate, context, path));

  const bool include_photo = imagetools_param_bool(job.params, "include_photo");
  // Pixels that are already RGBA8 are moved, not copied. The estimate above has to read the layout
  // and size before this.
  core::PixelImage rgba = source.pixels.layout == core::PixelLayout::Rgba8
                              ? std::move(source.pixels)
                              : core::convert_layout(source.pixels, core::PixelLayout::Rgba8);
  source.pixels = {};
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));

  std::optional<std::span<const std::uint8_t>> icc;
  // Only a view: source must outlive every use of icc below.
  if (source.icc) icc = std::span<const std::uint8_t>(*source.icc);
  std::vector<PaletteColour> colours;
  const std::string listed = imagetools_param_str(job.params, "colors");
  if (!listed.empty()) {
    // Listed colours share the card equally: three commas mean four items of 0.25 each.
    const float share = 1.0F / static_cast<float>(std::count(listed.begin(), listed.end(), ',') + 1);
    std::string_view rest = listed;
    // The last item has no comma after it and ends the loop. A trailing or doubled comma leaves an
    // empty item, which the parser refuses.
    while (true) {
      const std::size_t comma = rest.find(',');
      colours.push_back(QV_TRY(parse_palette_colour_item(rest.substr(0, comma), share, path)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  } else {
    // Has to run before the conversion below. extract_palette converts its own copy when given a
    // profile, so passing pixels that are already converted would apply the profile twice.
    auto extracted = extract_palette(rgba, icc, count_param(job.params), context.cancel);
    if (!extracted) return std::unexpected(error_replace_path(std::move(extracted).error(), path));
    colours = std::move(*extracted);
  }

  // Converts the full image in place for the photo. The result also tells whether the profile was
  // used, which decides the note further down.
  const bool converted = QV_TRY(core::convert_image_colors(rgba.bytes(), rgba.width, icc, context.cancel));
  std::optional<core::PixelImage> photo;
  if (include_photo) {
    if (auto cancelled = palette_check_cancel(context.cancel); !cancelled) {
      return std::unexpected(error_replace_path(std::move(cancelled).error(), path));
    }
    const auto [pw, ph] = palette_photo_size(rgba.width, rgba.height);
    photo = QV_TRY(resize_rgba_premultiplied(rgba, pw, ph, ResizeFilter::Lanczos3, context.cancel));
    QV_TRY(palette_check_cancel(context.cancel));
  }
  // The full-size pixels are dropped before the card is drawn or encoded.
  rgba = {};

  // Reported only when the source has a profile that was not applied; a source without one gets no
  // note.
  if (icc && !converted) core::add_report_note(context, core::ReportNoteCode::Other, "Color profile not used");
  std::string note = "Colors: ";
  for (std::size_t i = 0; i < colours.size(); ++i) note += (i == 0 ? "" : ", ") + colour_hex(colours[i].rgb);
  core::add_report_note(context, core::ReportNoteCode::Other, note);

  std::optional<std::pair<std::uint32_t, std::uint32_t>> photo_size;
  if (photo) photo_size = std::pair{photo->width, photo->height};
  ColourCardBody card = QV_TRY(build_colour_card_body(colours, photo_size, path));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, extension));

  core::ConversionReport report;
  report.format = core::FormatId(extension);
  report.width = kCardWidth;
  report.height = card.height;
  report.extension_mismatch = input.extension_mismatch;
  if (extension == "svg") {
    if (photo) {
      // JPEG cannot store alpha, so only a fully opaque photo is encoded that way; any translucent
      // pixel selects PNG.
      const bool opaque = image_is_opaque(*photo);
      std::vector<std::uint8_t> encoded;
      auto written = imagetools_limited_write(context, path, [&](core::BufferedOutput& out) -> core::Result<void> {
        if (opaque) {
          const core::PixelImage rgb = core::convert_layout(*photo, core::PixelLayout::Rgb8);
          QV_TRY(core::encode_jpeg(out, 90, rgb, core::IccProfile{}, path));
        } else {
          QV_TRY(core::encode_png(out, *photo, core::IccProfile{}, path));
        }
        return {};
      });
      // Whatever stopped the photo's encoding is reported as a problem with the "photo" parameter,
      // keeping only the detail text.
      if (!written) {
        return std::unexpected(imagetools_param_error(path, "photo", written.error().detail));
      }
      // Must be appended before the document is formatted, which takes the body as it is then.
      card.body += colour_card_photo_fragment(photo->width, photo->height, opaque ? "jpeg" : "png", *written);
    }
    const std::string document = format_colour_card_svg(card.body, card.height);
    QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
    // write_all has no size limit of its own, so the finished document is measured before its
    // first byte is written.
    if (document.size() > context.engine_limits.max_output_bytes) {
      return std::unexpected(imagetools_error(core::ErrorKind::LimitsExceeded, "write color card", path,
                                              "output byte limit exceeded"));
    }
    QV_TRY(write_all(staged.file.fd(), document, context, path));
    // The validator gets the same height that went into the document; the two must stay in step.
    staged.validator = core::CustomValidator{colour_card_svg_validator(card.height)};
    QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
    return core::StagedFileOutput{core::ImageDetails{report}, std::move(staged)};
  }

  // A null photo pointer stands for a card without a photo.
  const core::PixelImage raster = QV_TRY(rasterise_colour_card(card, photo ? &*photo : nullptr, context, path));
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  // Only this path fills in the report's profile field; the SVG path leaves it at its default.
  report.icc = QV_TRY(core::encode_image(raster, core::IccProfile{}, "png", core::EncodeOptions{95, core::kWhite},
                                         staged, context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  return core::StagedFileOutput{core::ImageDetails{report}, std::move(staged)};
}

}  // namespace quorvanta::engines::imagetools
