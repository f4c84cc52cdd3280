/*
 * Decodes one raster image, shrinks it to a pixel budget, traces it and assembles the paths into
 * one SVG document. trace_raster_to_svg runs the steps in order, and the preset, whether named or
 * chosen from the pixels, fixes the tracer settings that job parameters then override. The
 * tracer's callbacks cannot return an error, so they raise a shared stop flag when the deadline
 * check fails, and the check is repeated after each tracer call to report the real cause. The
 * finished document passes check_traced_svg in memory before staging, and the attached validator
 * applies the same check to the staged file.
 */
#include "engines/vector/lib/raster_trace.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/imaging/resize.h"
#include "core/imaging/source_decoders.h"
#include "core/imaging/source_image.h"
#include "core/job/job_stage.h"
#include "core/output/staging.h"
#include "engines/vector/lib/vector_files.h"
#include "engines/vector/svg/traced.h"

namespace quorvanta::engines::vector {

namespace svg = ::quorvanta::vector::svg;

namespace {

using core::ErrorKind;
using trace::ColorMode;
using trace::Hierarchical;
using trace::PathMode;

// The settings that vary between presets; the remaining ones are constants in
// build_trace_settings.
struct PresetRow {
  std::string_view name;
  std::uint64_t filter_speckle;
  std::int32_t color_precision, layer_difference, corner_threshold;
  ColorMode color_mode;
  PathMode mode;
};

constexpr PresetRow kPresets[] = {
    {"photo", 10, 8, 48, 180, ColorMode::Color, PathMode::Spline},
    {"poster", 4, 8, 16, 60, ColorMode::Color, PathMode::Spline},
    {"line_art", 4, 6, 16, 60, ColorMode::Binary, PathMode::Spline},
    {"pixel_art", 0, 6, 16, 60, ColorMode::Color, PathMode::Pixels},
};
// Used for a preset name that matches no row above. It equals "line_art" except that it traces in
// color.
constexpr PresetRow kOtherPreset = {"", 4, 6, 16, 60, ColorMode::Color, PathMode::Spline};

// Accepts a choice or a plain text value. Null covers both a missing parameter and one of another
// type, so callers then keep the preset's value.
const std::string* text_of(const core::ParamValue* value) {
  if (value == nullptr) return nullptr;
  if (const std::string* choice = value->as_choice()) return choice;
  return value->as_text();
}

std::optional<double> numeric(const core::ParamValue* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto i = value->as_int()) return static_cast<double>(*i);
  return value->as_float();
}

// Casting an out-of-range double to an integer is undefined, so the ends are handled first. The
// bound is 2^64 itself, since the largest 64-bit value has no exact double. -3 gives 0, 2.9 gives
// 2 and 1e30 gives the maximum.
std::uint64_t saturate_u64(double v) {
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// NaN needs its own test because std::clamp would pass it through to the cast. Both limits are
// exact as doubles.
std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

std::uint32_t saturate_u32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::uint32_t>(std::clamp(v, 0.0, 4294967295.0));
}

std::string_view mode_name(PathMode mode) {
  switch (mode) {
    case PathMode::Pixels: return "pixels";
    case PathMode::Polygon: return "polygon";
    case PathMode::Spline: return "spline";
  }
  return "spline";
}

// Reads the staged file back and repeats the check made before staging, with the limit and size
// captured then; the intake limits passed in are not used.
class TracedSvgValidator final : public core::FileValidator {
 public:
  explicit TracedSvgValidator(std::shared_ptr<const TracedSvgCheck> check) : check_(std::move(check)) {}
  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    const auto bytes = QV_TRY(reread_staged_vector_output(fd, path, check_->limit));
    return check_traced_svg(bytes, check_->width, check_->height, path, check_->limit);
  }

 private:
  std::shared_ptr<const TracedSvgCheck> check_;
};

// Keeps the tracer's text but takes the kind from the caller: InvalidOptions when configuring,
// EncodeFailed when tracing or fitting.
core::Error map_tracer_error(const core::Error& failure, const std::filesystem::path& path, ErrorKind kind) {
  return vector_engine_error(kind, path, failure.detail);
}

// What the later steps need from decoding. The pixels are in Rgba8 layout on both loading paths;
// the other fields go into the final report.
struct LoadedSource {
  core::PixelImage rgba;
  bool icc_dropped = false;
  std::uint64_t ignored_pages = 0;
  bool orientation_applied = false;
};

core::Result<LoadedSource> load_trace_source(const core::IntakeRecord& input, core::JobContext& context) {
  const std::filesystem::path& path = input.path;
  const std::string_view format = input.format ? input.format->as_str() : std::string_view{};
  LoadedSource loaded;
  // GIF bytes are read and decoded here instead of through load_source_image. The frame note is
  // added without counting frames, and the report fields keep their defaults.
  if (format == "gif") {
    const auto bytes = QV_TRY(read_vector_source(input, context, context.intake_limits.max_input_bytes));
    core::DecodedImage decoded = QV_TRY(core::decode_image_bytes(bytes, "gif", context.intake_limits, path));
    QV_TRY(core::check_job_deadline(context));
    core::job_report_fraction(context, core::JobStage::Decode, 0.15F);
    core::add_report_note(context, core::ReportNoteCode::PagesIgnored, kGifFrameNote);
    loaded.rgba = core::convert_layout(decoded.pixels, core::PixelLayout::Rgba8);
    return loaded;
  }
  core::SourceImage source = QV_TRY(core::load_source_image(input, context));
  if (source.icc) {
    core::add_report_note(context, core::ReportNoteCode::MetadataDropped, kIccNote);
    loaded.icc_dropped = true;
  }
  loaded.ignored_pages = source.ignored_pages;
  loaded.orientation_applied = source.orientation_applied;
  // Pixels already in the right layout are moved, which avoids a second copy of the image.
  loaded.rgba = source.pixels.layout == core::PixelLayout::Rgba8
                    ? std::move(source.pixels)
                    : core::convert_layout(source.pixels, core::PixelLayout::Rgba8);
  return loaded;
}

// Non-finite values are dropped, as NaN would survive the clamp. The cap of 0.94 keeps the
// Transform stage from reporting itself complete.
void report_progress(core::JobContext& context, double p) {
  if (!std::isfinite(p)) return;
  core::job_report_fraction(context, core::JobStage::Transform, static_cast<float>(std::clamp(p, 0.0, 0.94)));
}

// The text between the one-path document's opening tag and "</svg>".
std::optional<std::string_view> inner_text(std::string_view document) {
  // Each search starts from the previous hit, and a missing piece gives nullopt. In "<svg
  // a>X</svg>" the tag closes at 6 and the end tag starts at 8, so one character from 7 is
  // returned. A self-closed root without "</svg>" is rejected.
  const std::size_t open = document.find("<svg ");
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = document.find('>', open);
  if (close == std::string_view::npos) return std::nullopt;
  const std::size_t end = document.find("</svg>", close + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return document.substr(close + 1, end - close - 1);
}

}  // namespace

TraceSettings build_trace_settings(std::string_view preset, const core::ParamMap& params) {
  // The preset fills the settings first and parameters overwrite them one at a time, so a
  // parameter wins over the preset.
  PresetRow row = kOtherPreset;
  for (const PresetRow& r : kPresets) {
    if (r.name == preset) row = r;
  }
  TraceSettings s;
  s.color_mode = row.color_mode;
  s.mode = row.mode;
  s.filter_speckle = row.filter_speckle;
  s.color_precision = row.color_precision;
  s.layer_difference = row.layer_difference;
  s.corner_threshold = row.corner_threshold;
  s.hierarchical = Hierarchical::Stacked;
  s.length_threshold = 4.0;
  s.splice_threshold = 45;
  s.max_iterations = 10;
  s.path_precision = 2;

  const auto lookup = [&](std::string_view key) { return core::params_lookup(params, key); };
  // Any text other than "binary" selects color, even over a binary preset such as "line_art".
  if (const std::string* t = text_of(lookup("color_mode"))) s.color_mode = *t == "binary" ? ColorMode::Binary : ColorMode::Color;
  if (const std::string* t = text_of(lookup("hierarchical")); t != nullptr && *t == "cutout") {
    s.hierarchical = Hierarchical::Cutout;
  }
  // Unrecognised text selects Spline, replacing the preset's mode as well.
  if (const std::string* t = text_of(lookup("mode"))) {
    s.mode = *t == "polygon" ? PathMode::Polygon : *t == "pixels" ? PathMode::Pixels : PathMode::Spline;
  }
  if (const auto v = numeric(lookup("filter_speckle"))) s.filter_speckle = saturate_u64(*v);
  if (const auto v = numeric(lookup("color_precision"))) s.color_precision = saturate_i32(*v);
  if (const auto v = numeric(lookup("layer_difference"))) s.layer_difference = saturate_i32(*v);
  if (const auto v = numeric(lookup("corner_threshold"))) s.corner_threshold = saturate_i32(*v);
  if (const auto v = numeric(lookup("length_threshold"))) s.length_threshold = *v;
  if (const auto v = numeric(lookup("splice_threshold"))) s.splice_threshold = saturate_i32(*v);
  if (const auto v = numeric(lookup("max_iterations"))) s.max_iterations = saturate_u64(*v);
  if (const auto v = numeric(lookup("path_precision"))) s.path_precision = saturate_u32(*v);
  return s;
}

// Classifies by the number of distinct coarse colors and by how often horizontal neighbours are
// alike, measured on a copy of at most 128 x 128 pixels.
std::string_view choose_auto_preset(const core::PixelImage& rgba8) {
  const core::PixelImage* image = &rgba8;
  core::PixelImage thumbnail;
  if (rgba8.width > 128 || rgba8.height > 128) {
    // The longer side decides the scale: 4000 x 1000 becomes 128 x 32. The lower bound of 1
    // matters for thin images, where 4000 x 10 would otherwise round to a height of 0.
    const double ratio = std::min(128.0 / rgba8.width, 128.0 / rgba8.height);
    const auto side = [&](std::uint32_t s) {
      return static_cast<std::uint32_t>(std::max(1.0, std::round(s * ratio)));
    };
    // Nearest sampling keeps existing colors; averaging would create blends along edges and
    // inflate the count.
    thumbnail = core::nearest_resize(rgba8, side(rgba8.width), side(rgba8.height));
    image = &thumbnail;
  }
  const std::vector<std::uint8_t>& px = image->bytes();
  std::unordered_set<std::uint32_t> keys;
  std::uint64_t comparisons = 0, similar = 0;
  for (std::uint32_t y = 0; y < image->height; ++y) {
    const std::uint8_t* row = px.data() + std::size_t{y} * image->width * 4;
    for (std::uint32_t x = 0; x < image->width; ++x) {
      const std::uint8_t* p = row + std::size_t{x} * 4;
      // Packs the top 5 bits of each color channel and the top 4 of alpha into separate bytes, so
      // near shades count once: 200 and 207 share bucket 25, 208 falls into 26.
      keys.insert(std::uint32_t{p[0]} >> 3 | (std::uint32_t{p[1]} >> 3) << 8 | (std::uint32_t{p[2]} >> 3) << 16 |
                  (std::uint32_t{p[3]} >> 4) << 24);
      if (x == 0) continue;
      ++comparisons;
      bool close = true;
      // p[c - 4] is the same channel of the pixel to the left, which is why column 0 is skipped
      // above. One channel differing by more than 8 makes the pair unlike.
      for (int c = 0; c < 4; ++c) close = close && std::abs(int{p[c]} - int{p[c - 4]}) <= 8;
      if (close) ++similar;
    }
  }
  const std::size_t n = keys.size();
  // The order of these tests matters: a tiny two-color image is "line_art", not "pixel_art". The
  // size test uses the original sides, since the thumbnail would always pass it.
  if (n < 3) return "line_art";
  if (std::max(rgba8.width, rgba8.height) <= 256 && n <= 32) return "pixel_art";
  if (n > 64) return "photo";
  // Tests for under three quarters without division: of 100 pairs, 74 alike gives 296 < 300 and
  // "photo", 75 gives "poster". With one column there are no pairs, and the result is "poster".
  if (similar * 4 < comparisons * 3) return "photo";
  return "poster";
}

// The scale is a square root because it applies to both sides. 4000 x 3000 with a budget of
// 4,000,000 gives about 0.577, hence 2309 x 1732, or 3,999,188 pixels. Rounding down keeps the
// product within the budget unless a side is raised to 1, and the cap of 1.0 prevents enlarging.
TracedSize traced_size(std::uint32_t width, std::uint32_t height, double budget_pixels) {
  const double s = std::min(1.0, std::sqrt(budget_pixels / (static_cast<double>(width) * height)));
  const auto side = [&](std::uint32_t v) {
    return static_cast<std::uint32_t>(std::clamp(std::floor(v * s), 1.0, 4294967295.0));
  };
  return {side(width), side(height)};
}

void flatten_onto_white(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const std::uint32_t a = rgba[i + 3];
    // Blends with white, where 127 rounds to nearest: black at alpha 128 becomes (127 * 255 + 127)
    // / 255 = 127. Alpha 0 gives 255 and alpha 255 leaves the channel unchanged.
    for (int c = 0; c < 3; ++c) rgba[i + c] = static_cast<std::uint8_t>(((255 - a) * 255 + rgba[i + c] * a + 127) / 255);
    rgba[i + 3] = 255;
  }
}

core::Result<void> check_traced_svg(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                    std::uint32_t height, const std::filesystem::path& path, std::uint64_t limit) {
  // Tested before the bytes are copied into the request, so an oversized document costs no second
  // buffer.
  if (bytes.size() > limit) return std::unexpected(vector_engine_error(ErrorKind::LimitsExceeded, path, kTooDetailedText));
  svg::TracedSvgRequest request;
  request.bytes.assign(bytes.begin(), bytes.end());
  request.source = path;
  request.byte_budget = 1'073'741'824;
  // No job context reaches this function, so the check it supplies simply reports success and the
  // job deadline does not interrupt validation.
  request.job_check = [] { return core::Result<void>{}; };
  request.width = width;
  request.height = height;
  return svg::validate_traced_svg(request);
}

std::shared_ptr<const core::FileValidator> traced_svg_validator(std::shared_ptr<const TracedSvgCheck> check) {
  return std::make_shared<const TracedSvgValidator>(std::move(check));
}

core::Result<core::EngineOutput> trace_raster_to_svg(const core::PlannedJob& job, const core::IntakeRecord& input,
                                                     core::JobContext& context, std::uint64_t output_limit) {
  const std::filesystem::path& path = input.path;
  LoadedSource source = QV_TRY(load_trace_source(input, context));

  // Pixel budget.
  const std::optional<double> max_pixels = param_f64(job.params, "max_pixels");
  // The parameter is in megapixels; without it the budget is 4 MP.
  const double budget = max_pixels ? *max_pixels * 1'000'000.0 : 4'000'000.0;
  const std::uint32_t w = source.rgba.width, h = source.rgba.height;
  const TracedSize size = traced_size(w, h, budget);
  if (size.width != w || size.height != h) {
    core::add_report_note(context, core::ReportNoteCode::Other,
                          fmt::format("Tracing downscaled from {} × {} to {} × {} pixels (max_pixels={:.2f} MP).", w, h,
                                      size.width, size.height, budget / 1'000'000.0));
    QV_TRY(core::check_job_deadline(context));
    core::job_report_fraction(context, core::JobStage::Transform, 0.40F);
    // From here on the pixels match `size`, which the tracer, the document and the report all use.
    source.rgba = core::triangle_resize(source.rgba, size.width, size.height);
  }
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Transform, 0.40F);

  // Working memory.
  if (std::uint64_t{size.width} * size.height * 64 > context.intake_limits.max_decode_alloc_bytes) {
    // Counts 64 bytes per pixel after downscaling, so 2000 x 2000 needs 256,000,000 bytes. A lower
    // max_pixels can therefore bring a large source under the budget.
    return std::unexpected(vector_engine_error(ErrorKind::LimitsExceeded, path, kWorkingMemoryText));
  }

  // Preset and settings.
  const std::string* requested = text_of(core::params_lookup(job.params, "preset"));
  const std::string requested_name = requested != nullptr ? *requested : "auto";
  const bool automatic = requested_name == "auto";
  // The automatic choice sees the downscaled image, so its 256-pixel rule applies to the traced
  // size, not the source size.
  const std::string preset = automatic ? std::string(choose_auto_preset(source.rgba)) : requested_name;
  const TraceSettings settings = build_trace_settings(preset, job.params);
  core::add_report_note(context, core::ReportNoteCode::Other,
                        fmt::format("Trace preset: {}{}; color_mode={}; mode={}", preset, automatic ? " (Auto)" : "",
                                    settings.color_mode == ColorMode::Binary ? "binary" : "color",
                                    mode_name(settings.mode)));

  // Pixels.
  std::vector<std::uint8_t>& px = source.rgba.bytes();
  // Only binary tracing drops transparency; in color mode the tracer receives the alpha channel.
  // Working row by row leaves room for a deadline check between rows.
  if (settings.color_mode == ColorMode::Binary) {
    const std::size_t row_bytes = std::size_t{size.width} * 4;
    for (std::uint32_t y = 0; y < size.height; ++y) {
      QV_TRY(core::check_job_deadline(context));
      flatten_onto_white(std::span(px.data() + y * row_bytes, row_bytes));
    }
  }

  // Tracing.
  const auto stop = std::make_shared<std::atomic<bool>>(false);
  const auto tracer = trace::configure(settings);
  if (!tracer) return std::unexpected(map_tracer_error(tracer.error(), path, ErrorKind::InvalidOptions));
  // The callback stores the stop flag and discards the deadline error. Progress adds up to 0.15 to
  // the phase's base, so phase 1 at half way reports 0.575; the clamp keeps an unexpected phase
  // inside the table.
  const auto layers = trace::trace_layers(*tracer, px, size.width, size.height, *stop, [&](int phase, double f) {
    if (!core::check_job_deadline(context)) stop->store(true);
    static constexpr double kBase[] = {0.25, 0.5, 0.7};
    report_progress(context, 0.15 * f + kBase[std::clamp(phase, 0, 2)]);
  });
  // Must come before the result is examined: after a stop, the caller should get the deadline
  // error rather than the tracer's failure.
  QV_TRY(core::check_job_deadline(context));
  if (!layers) return std::unexpected(map_tracer_error(layers.error(), path, ErrorKind::EncodeFailed));
  // Frees the pixels before fitting needs memory. Only the small report fields of `source` are
  // read afterwards.
  source.rgba = {};
  const auto paths = trace::fit_paths(*layers, settings, *stop, [&](double f) {
    if (!core::check_job_deadline(context)) stop->store(true);
    report_progress(context, 0.25 * f + 0.5);
  });
  QV_TRY(core::check_job_deadline(context));
  if (!paths) return std::unexpected(map_tracer_error(paths.error(), path, ErrorKind::EncodeFailed));
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));

  // Assembly.
  const std::uint64_t limit = std::min(context.engine_limits.max_output_bytes, output_limit);
  std::string document = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\">\n",
      size.width, size.height);
  const auto too_detailed = [&] {
    return std::unexpected(vector_engine_error(ErrorKind::LimitsExceeded, path, kTooDetailedText));
  };
  for (const trace::TracedPath& traced : *paths) {
    QV_TRY(core::check_job_deadline(context));
    std::uint64_t points = 0;
    for (const trace::Outline& outline : traced.outlines) points += outline.point_count();
    // Estimates 128 bytes per point before any text is made and allows a quarter of the allocation
    // budget: with 1 GiB, up to 2,097,152 points per path. The first test must stay first, because
    // 2^57 * 128 would overflow 64 bits.
    if (points >= (std::uint64_t{1} << 57) || points * 128 > context.intake_limits.max_decode_alloc_bytes / 4) {
      return too_detailed();
    }
    const std::string one = trace::one_path_document(traced, size.width, size.height);
    const auto inner = inner_text(one);
    if (!inner) return std::unexpected(vector_engine_error(ErrorKind::EncodeFailed, path, kInvalidFragmentText));
    // The 7 bytes are "</svg>\n". Reserving them before appending means the closing tag still fits
    // after the last path.
    if (document.size() + inner->size() + 7 > limit) return too_detailed();
    document += *inner;
  }
  document += "</svg>\n";
  // The loop has already reserved this room, so this test matters when there were no paths at all.
  if (document.size() > limit) return too_detailed();
  QV_TRY(core::job_report_stage(context, core::JobStage::Validate));

  // Validation and output.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(document.data()), document.size());
  // Done before staging, so a rejected document leaves no staged file. `bytes` is a view into
  // `document`, which must stay unchanged until the write below.
  QV_TRY(check_traced_svg(bytes, size.width, size.height, path, limit));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, "svg"));
  QV_TRY(write_vector_output(staged.file.fd(), staged.file.path(), bytes, context));
  staged.validator = core::CustomValidator{
      traced_svg_validator(std::make_shared<const TracedSvgCheck>(TracedSvgCheck{limit, size.width, size.height}))};

  core::ConversionReport report;
  report.format = core::FormatId("svg");
  // The report carries the traced size, which can be smaller than the source image.
  report.width = size.width;
  report.height = size.height;
  report.ignored_pages = source.ignored_pages;
  report.orientation_applied = source.orientation_applied;
  report.extension_mismatch = input.extension_mismatch;
  report.icc = source.icc_dropped ? core::IccStatus::Dropped : core::IccStatus::None;
  return core::StagedFileOutput{core::ImageDetails{report}, std::move(staged)};
}

}  // namespace quorvanta::engines::vector
