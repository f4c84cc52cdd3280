/*
 * Produces the vectorize preview in stages that the caller joins: open_vector_preview loads a
 * reduced raster, prepare_vector_preview_input sizes it for tracing and picks a preset,
 * trace_vector_preview turns it into one SVG text, and render_vector_preview draws that text into
 * a viewport. The prepared pixels are only read by the tracing, so one preparation can serve
 * several settings. No state is shared except the caller's cancel flag, which is polled between
 * steps and inside the longer loops. The preview supports its own limits on bytes, points and
 * viewport, apart from those of a full job.
 */
#include "engines/vector/preview/vector_preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <set>
#include <span>

#include <fmt/format.h>

#include "core/catalog/operation_catalog.h"
#include "core/format/signature_sniffer.h"
#include "core/imaging/resize.h"
#include "core/params/validate_params.h"
#include "engines/vector/lib/raster_trace.h"
#include "engines/vector/lib/vector_engine.h"
#include "engines/vector/lib/vector_files.h"
#include "engines/vector/svg/traced.h"
#include "platform/files/entry_identity.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::vector {

namespace {

namespace svg = ::quorvanta::vector::svg;
using core::ErrorKind;
using trace::ColorMode;

constexpr std::string_view kChooseRasterText = "Choose a supported raster image";
// 16 MiB, the figure that the error text in trace_vector_preview names.
constexpr std::uint64_t kPreviewSvgLimit = 16'777'216;

// Takes errno as it stands, so nothing may run between the failing call and this one.
core::Error io_failure(std::string_view operation, const std::filesystem::path& path) {
  return core::error_from_io(operation, path, core::IoError::from_errno(errno), false);
}

// An empty flag means the work can't be cancelled. With a flag, each state other than Running
// counts as cancelled.
bool cancelled(const core::CancelFlag& cancel) { return cancel && cancel->load() != core::CancelState::Running; }

// Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4. An empty span
// counts as opaque.
bool all_opaque(std::span<const std::uint8_t> rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4) {
    if (rgba[i] != 255) return false;
  }
  return true;
}

// The GIF road: the file read whole within the byte budget, proved to be the
// entry intake pinned (identity, size, time, signature), then decoded.
core::Result<core::PreviewImage> open_gif_preview(const core::IntakeRecord& source, std::uint32_t max_side,
                                                  const core::IntakeLimits& limits, const core::CancelFlag& cancel) {
  const std::filesystem::path& path = source.path;
  // Refused before the file is touched; a side of zero would make the scaling ratio below zero.
  if (max_side == 0) return std::unexpected(vector_engine_error(ErrorKind::InvalidOptions, path, "preview size must be positive"));
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return std::unexpected(io_failure("open vector preview", path));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(io_failure("inspect vector preview", path));
  // The comparison uses the open descriptor and not the path, so replacing the file afterwards
  // doesn't change what is read.
  const bool same = S_ISREG(status.st_mode) && platform::identity_from_stat(status) == source.identity &&
                    static_cast<std::uint64_t>(status.st_size) == source.size &&
                    status.st_mtim.tv_sec == source.modified.seconds &&
                    static_cast<std::int64_t>(status.st_mtim.tv_nsec) == source.modified.nanoseconds;
  if (!same) return std::unexpected(vector_engine_error(ErrorKind::SourceChanged, path, "source changed since intake"));
  // Only a quarter of the allocation allowance may go to the file's bytes: an allowance of
  // 100,000,000 gives 25,000,000, unless the input cap is lower.
  const std::uint64_t budget = std::min(limits.max_decode_alloc_bytes / 4, limits.max_input_bytes);
  const auto over_budget = [&] {
    return std::unexpected(vector_engine_error(ErrorKind::LimitsExceeded, path, "preview input exceeds byte budget"));
  };
  if (static_cast<std::uint64_t>(status.st_size) > budget) return over_budget();
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> chunk(kVectorChunkBytes);
  for (;;) {
    QV_TRY(check_vector_preview_cancelled(cancel, path));
    const ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(io_failure("read vector preview", path));
    if (n == 0) break;
    // The size was checked once before the loop; this catches a file that grows during reading,
    // before the chunk is added.
    if (bytes.size() + static_cast<std::size_t>(n) > budget) return over_budget();
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
  }
  QV_TRY(check_vector_preview_cancelled(cancel, path));
  const auto sniffed = core::sniff_bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // The content is identified again from the bytes just read. A format that is unknown now, or was
  // unknown at intake, is treated as a changed source and never reaches the decoder.
  if (!sniffed || !source.format || sniffed->as_str() != source.format->as_str()) {
    return std::unexpected(vector_engine_error(ErrorKind::SourceChanged, path, "signature changed since intake"));
  }
  core::DecodedImage decoded = QV_TRY(decode_vector_source_bytes(bytes, sniffed->as_str(), path, limits));
  QV_TRY(check_vector_preview_cancelled(cancel, path));
  const std::uint32_t w = decoded.pixels.width, h = decoded.pixels.height;
  // Checked before the RGBA copy and the resize allocate anything. A 4000 x 3000 picture counts
  // 192,000,000 bytes at 16 per pixel, plus what the decoded image already holds.
  if (std::uint64_t{w} * h * 16 + core::image_decoded_bytes(decoded.pixels) > limits.max_decode_alloc_bytes) {
    return std::unexpected(
        vector_engine_error(ErrorKind::LimitsExceeded, path, "preview working set exceeds allocation budget"));
  }
  core::PixelImage rgba = core::convert_layout(decoded.pixels, core::PixelLayout::Rgba8);
  if (std::max(w, h) > max_side) {
    // The smaller ratio keeps both sides within max_side and the proportions intact. For 2000 x 4
    // and a side of 100 it is 0.05: the width becomes 100, and the height of 0.2 rounds to 0 and
    // is raised to 1. Smaller pictures are not enlarged.
    const double ratio = std::min(static_cast<double>(max_side) / w, static_cast<double>(max_side) / h);
    const auto side = [&](std::uint32_t s) { return static_cast<std::uint32_t>(std::max(1.0, std::round(s * ratio))); };
    rgba = core::area_resize(rgba, side(w), side(h));
  }
  QV_TRY(check_vector_preview_cancelled(cancel, path));
  core::PreviewImage preview;
  preview.width = rgba.width;
  preview.height = rgba.height;
  preview.rgba = std::move(rgba.bytes());
  preview.format = *source.format;
  // The size before scaling, which prepare_vector_preview_input takes separately from the
  // preview's own size for the later estimate.
  preview.source_width = w;
  preview.source_height = h;
  return preview;
}

}  // namespace

// Turns the flag into an error that QV_TRY can pass on. The path serves only to name the source in
// it.
core::Result<void> check_vector_preview_cancelled(const core::CancelFlag& cancel, const std::filesystem::path& path) {
  if (cancelled(cancel)) return std::unexpected(vector_engine_error(ErrorKind::Cancelled, path, kPreviewCancelledText));
  return {};
}

// The result is a reason for refusal, not an id: nothing means the format can be traced. An
// operation missing from the descriptor gives its note if it has one, else the general text.
std::optional<std::string> vector_preview_operation_id(std::string_view format,
                                                       const core::EngineDescriptor& descriptor) {
  const std::string id = "convert." + std::string(format) + ".svg";
  if (descriptor.operations.contains(id)) return std::nullopt;
  if (const auto note = descriptor.notes.find(id); note != descriptor.notes.end()) return note->second;
  return std::string(kChooseRasterText);
}

core::Result<core::DecodedImage> decode_vector_source_bytes(std::span<const std::uint8_t> bytes,
                                                            std::string_view format,
                                                            const std::filesystem::path& path,
                                                            const core::IntakeLimits& limits) {
  // Only these three formats go through this decoder; others are refused before their bytes are
  // looked at.
  if (format != "gif" && format != "heic" && format != "avif") {
    return std::unexpected(vector_engine_error(ErrorKind::DecodeFailed, path, "image codec is unavailable"));
  }
  core::IntakeLimits gif_limits = limits;
  // The decoder gets a quarter of the allowance, leaving room for the copies made from its output.
  gif_limits.max_decode_alloc_bytes = limits.max_decode_alloc_bytes / 4;
  auto decoded = core::decode_image_bytes(bytes, format, gif_limits, path);
  // Whatever kind the decoder reported, the caller sees DecodeFailed with the original detail.
  if (!decoded) return std::unexpected(vector_engine_error(ErrorKind::DecodeFailed, path, decoded.error().detail));
  return decoded;
}

// Tests cancellation, then the format, then whether the engine offers its tracing, so an
// unsupported source is refused before its pixels are decoded. Describing the engine repeats the
// helper lookup on each call.
core::Result<core::PreviewImage> open_vector_preview(const core::IntakeRecord& source, std::uint32_t max_side,
                                                     const core::IntakeLimits& limits,
                                                     const core::CancelFlag& cancel) {
  const std::filesystem::path& path = source.path;
  QV_TRY(check_vector_preview_cancelled(cancel, path));
  if (!source.format) return std::unexpected(vector_engine_error(ErrorKind::UnsupportedInput, path, kChooseRasterText));
  if (const auto reason = vector_preview_operation_id(source.format->as_str(), describe_vector_engine())) {
    return std::unexpected(vector_engine_error(ErrorKind::UnsupportedInput, path, *reason));
  }
  // Other formats go to the shared preview decoder, which gets only the path; the comparison with
  // the intake record is made on the GIF road alone.
  if (source.format->as_str() != "gif") return core::decode_preview(path, max_side, limits, cancel);
  return open_gif_preview(source, max_side, limits, cancel);
}

// width and height describe the pixels handed in, while the source sizes describe the original
// picture and only feed the estimate.
core::Result<PreparedVectorPreview> prepare_vector_preview_input(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 std::uint32_t source_width,
                                                                 std::uint32_t source_height,
                                                                 const std::filesystem::path& path,
                                                                 const core::CancelFlag& cancel) {
  QV_TRY(check_vector_preview_cancelled(cancel, path));
  // The length has to match the dimensions, because the copy below fills the new image without
  // further checks. 4096 x 4096 is exactly 67,108,864 bytes and still passes.
  if (width == 0 || height == 0 || std::uint64_t{width} * height * 4 > 67'108'864 ||
      rgba.size() != std::size_t{width} * height * 4) {
    return std::unexpected(vector_engine_error(ErrorKind::LimitsExceeded, path, "preview input exceeds 64 MiB"));
  }
  const TracedSize size = traced_size(width, height, 1'000'000.0);
  core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgba8, width, height);
  std::copy(rgba.begin(), rgba.end(), image.bytes().begin());
  PreparedVectorPreview prepared;
  // Chosen from the pixels at the size handed in. Doing it after the resize could change the
  // choice, since resampling blends neighbouring colours.
  prepared.auto_preset = std::string(choose_auto_preset(image));
  if (size.width != width || size.height != height) image = core::triangle_resize(image, size.width, size.height);
  QV_TRY(check_vector_preview_cancelled(cancel, path));
  prepared.rgba = std::move(image.bytes());
  prepared.width = size.width;
  prepared.height = size.height;
  // Widened before multiplying, because the product of two 32-bit sides may not fit in 32 bits.
  prepared.source_pixels = std::uint64_t{source_width} * source_height;
  return prepared;
}

// Scales the preview's length by the ratio of source pixels to traced pixels. 50,000 bytes from a
// 1000 x 1000 trace of a 12,000,000 pixel source gives a factor of 12 and an estimate of 600,000.
std::uint64_t estimate_full_trace_bytes(std::uint64_t svg_bytes, std::uint64_t source_pixels, std::uint32_t width,
                                        std::uint32_t height) {
  // The floor of 1 keeps the estimate from falling below the preview's own length when the source
  // has fewer pixels than were traced.
  const double factor = std::max(1.0, static_cast<double>(source_pixels) / (static_cast<double>(width) * height));
  const double estimate = static_cast<double>(svg_bytes) * factor;
  // Written as a negation so that NaN also gives 0, as when no bytes meet an infinite factor.
  if (!(estimate > 0)) return 0;
  // As a double this constant is 2 to the power 64. Converting a value that large to a 64-bit
  // integer is undefined, so it is clamped first.
  if (estimate >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(estimate);
}

// Applied to the sum over a path's outlines, not to the whole preview. A path with exactly the
// limit passes.
core::Result<void> check_preview_path_points(std::uint64_t points, const std::filesystem::path& path) {
  if (points > kPreviewPathPointLimit) {
    return std::unexpected(vector_engine_error(ErrorKind::LimitsExceeded, path, "preview path is too detailed"));
  }
  return {};
}

// Runs validation, optional flattening, tracing and path fitting, then joins the paths into one
// SVG. The prepared pixels stay untouched, so the same preparation can be traced again with other
// parameters.
core::Result<VectorPreviewTrace> trace_vector_preview(const PreparedVectorPreview& prepared,
                                                      const core::ParamMap& params,
                                                      const std::filesystem::path& path,
                                                      const core::CancelFlag& cancel) {
  const auto start = std::chrono::steady_clock::now();
  QV_TRY(check_vector_preview_cancelled(cancel, path));
  const core::OperationRecord* record = core::find_operation("tool.image.vectorize");
  if (record == nullptr) return std::unexpected(vector_engine_error(ErrorKind::InvalidOptions, path, "vector operation missing"));
  // The parameters go through the catalog's own check, so the settings below are built from its
  // result and not from the caller's map.
  const core::ParamMap checked = QV_TRY(core::validate_tool_params(record->id, record->params, params));
  const core::ParamValue* preset_value = core::params_lookup(checked, "preset");
  const std::string* named = preset_value != nullptr ? preset_value->as_choice() : nullptr;
  // The preset may be held as a choice or as text. A missing one, or "auto", takes the preset
  // chosen during preparation.
  if (named == nullptr && preset_value != nullptr) named = preset_value->as_text();
  const std::string preset = named == nullptr || *named == "auto" ? prepared.auto_preset : *named;
  const TraceSettings settings = build_trace_settings(preset, checked);

  // Only black and white flattens the picture onto white first; the colour
  // modes trace the prepared pixels in place, and so does black and white
  // when every pixel is opaque (flattening leaves an opaque pixel as it is).
  std::vector<std::uint8_t> flattened;
  std::span<const std::uint8_t> px = prepared.rgba;
  if (settings.color_mode == ColorMode::Binary && !all_opaque(prepared.rgba)) {
    // Works on a copy because prepared is const and may be used again.
    flattened = prepared.rgba;
    const std::size_t row = std::size_t{prepared.width} * 4;
    for (std::uint32_t y = 0; y < prepared.height; ++y) {
      QV_TRY(check_vector_preview_cancelled(cancel, path));
      // Done row by row so that cancellation is noticed between rows; a row is width x 4 bytes.
      flatten_onto_white(std::span(flattened.data() + y * row, row));
    }
    px = flattened;
  }
  // The tracer and the fitter both get this flag. Their progress callbacks ignore the progress
  // values and only carry the caller's cancellation into it.
  std::atomic<bool> stop = false;
  const auto tracer = trace::configure(settings);
  if (!tracer) return std::unexpected(vector_engine_error(ErrorKind::InvalidOptions, path, tracer.error().detail));
  const auto layers = trace::trace_layers(*tracer, px, prepared.width, prepared.height, stop, [&](int, double) {
    if (cancelled(cancel)) stop = true;
  });
  // Comes before the result is examined, because a stopped trace may return an error and would
  // then be reported as EncodeFailed instead of Cancelled.
  QV_TRY(check_vector_preview_cancelled(cancel, path));
  if (!layers) return std::unexpected(vector_engine_error(ErrorKind::EncodeFailed, path, layers.error().detail));
  // px may point into flattened, so the view is dropped before the buffer is cleared. From here on
  // the work needs only the layers.
  px = {};
  flattened = {};
  const auto paths = trace::fit_paths(*layers, settings, stop, [&](double) {
    if (cancelled(cancel)) stop = true;
  });
  QV_TRY(check_vector_preview_cancelled(cancel, path));
  // Examined after the cancellation check for the same reason as the layers above.
  if (!paths) return std::unexpected(vector_engine_error(ErrorKind::EncodeFailed, path, paths.error().detail));

  VectorPreviewTrace result;
  // One outer element with the traced size replaces the wrapper that each path's own document
  // brings.
  result.svg = fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" viewBox=\"0 0 {0} {1}\">\n",
      prepared.width, prepared.height);
  std::set<std::string, std::less<>> fills;
  for (const trace::TracedPath& traced : *paths) {
    QV_TRY(check_vector_preview_cancelled(cancel, path));
    std::uint64_t points = 0;
    for (const trace::Outline& outline : traced.outlines) points += outline.point_count();
    // Counted before the path is turned into text, so an overly detailed one costs no formatting.
    QV_TRY(check_preview_path_points(points, path));
    const std::string document = trace::one_path_document(traced, prepared.width, prepared.height);
    const std::string_view text = document;
    const std::size_t open = text.find("<svg ");
    const std::size_t close = open == std::string_view::npos ? open : text.find('>', open);
    // A failed search passes npos on to the next one, so the single test below covers a missing
    // opening tag, a missing end of that tag and a missing closing tag.
    const std::size_t end = close == std::string_view::npos ? close : text.find("</svg>", close + 1);
    if (end == std::string_view::npos) {
      return std::unexpected(vector_engine_error(ErrorKind::EncodeFailed, path, "invalid preview SVG"));
    }
    // Keeps only what lies between the opening tag's ">" and "</svg>", so anything before the root
    // element is dropped as well.
    const std::string_view fragment = text.substr(close + 1, end - close - 1);
    // Tested before appending, so a fragment that would cross the limit is never added. A failure
    // returns no partial preview.
    if (result.svg.size() + fragment.size() > kPreviewSvgLimit) {
      return std::unexpected(
          vector_engine_error(ErrorKind::LimitsExceeded, path, "preview SVG exceeds 16 MiB; try fewer colors"));
    }
    if (const std::size_t fill = fragment.find("fill=\""); fill != std::string_view::npos) {
      // 6 is the length of fill=" including its quote, so the value starts there. Only the first
      // fill of a fragment is looked at.
      const std::size_t quote = fragment.find('"', fill + 6);
      // The set keeps one copy of each spelling, so two paths with the same fill count as one
      // colour.
      if (quote != std::string_view::npos) fills.emplace(fragment.substr(fill + 6, quote - fill - 6));
    }
    result.svg += fragment;
    ++result.paths;
  }
  result.svg += "</svg>\n";
  result.fill_colours = fills.size();
  // Needs the finished text, so it comes after the closing tag is added.
  result.estimated_full_bytes =
      estimate_full_trace_bytes(result.svg.size(), prepared.source_pixels, prepared.width, prepared.height);
  result.elapsed = std::chrono::steady_clock::now() - start;
  return result;
}

// Checks the geometry, then hands a copy of the SVG text to the renderer. The storage buffer is
// moved on to it, so the caller must take the pixels from the result.
core::Result<core::canvas::RgbaPixels> render_vector_preview(std::string_view svg, std::uint32_t viewport_width,
                                                             std::uint32_t viewport_height,
                                                             const PreviewTarget& target,
                                                             const std::filesystem::path& path,
                                                             const core::CancelFlag& cancel,
                                                             std::vector<std::uint8_t> storage) {
  QV_TRY(check_vector_preview_cancelled(cancel, path));
  const bool finite = std::isfinite(target.x) && std::isfinite(target.y) && std::isfinite(target.width) &&
                      std::isfinite(target.height);
  // Both side and area are bounded: 4000 x 4000 is exactly 16,000,000 and passes, while 8192 x
  // 8192 satisfies the sides but not the area. The target's position only has to be finite and may
  // be negative, but its width and height must be above zero.
  if (viewport_width < 1 || viewport_width > 8192 || viewport_height < 1 || viewport_height > 8192 ||
      std::uint64_t{viewport_width} * viewport_height > 16'000'000 || !finite || !(target.width > 0) ||
      !(target.height > 0)) {
    return std::unexpected(vector_engine_error(ErrorKind::LimitsExceeded, path,
                                               "preview viewport exceeds 16 MP or has invalid geometry"));
  }
  svg::PreviewRenderRequest request;
  request.bytes.assign(svg.begin(), svg.end());
  request.source = path;
  request.byte_budget = 268'435'456;
  // Both callbacks hold references to this call's arguments, so the request must not be kept
  // beyond the call. One yields an error to return, the other a plain yes or no.
  request.job_check = [&cancel, &path]() { return check_vector_preview_cancelled(cancel, path); };
  request.stop_requested = [&cancel] { return cancelled(cancel); };
  request.canvas_width = viewport_width;
  request.canvas_height = viewport_height;
  request.target_x = target.x;
  request.target_y = target.y;
  request.target_width = target.width;
  request.target_height = target.height;
  return svg::render_svg_preview_pixels(request, std::move(storage));
}

// The four text settings are Choice values: the catalog declares them as
// choices, and the map must pass the same parameter check as a job's.
core::ParamMap vectorize_settings_to_params(std::string_view preset) {
  // At most one of these is true. Any other name, "auto" included, leaves all four false and gets
  // the general values below.
  const bool photo = preset == "photo", poster = preset == "poster", line_art = preset == "line_art",
             pixel_art = preset == "pixel_art";
  // An unlisted preset gives colour, spline, speckle 4, precision 6, difference 16 and corner 60.
  // "photo" changes the last four to 10, 8, 48 and 180, "poster" only the precision to 8,
  // "line_art" only the colour mode, and "pixel_art" the mode and a speckle of 0.
  return {
      {"preset", core::ParamValue::of_choice(std::string(preset))},
      {"color_mode", core::ParamValue::of_choice(line_art ? "binary" : "color")},
      {"hierarchical", core::ParamValue::of_choice("stacked")},
      {"mode", core::ParamValue::of_choice(pixel_art ? "pixels" : "spline")},
      {"length_threshold", core::ParamValue::of_float(4.0)},
      {"filter_speckle", core::ParamValue::of_int(photo ? 10 : pixel_art ? 0 : 4)},
      {"color_precision", core::ParamValue::of_int(photo || poster ? 8 : 6)},
      {"layer_difference", core::ParamValue::of_int(photo ? 48 : 16)},
      {"corner_threshold", core::ParamValue::of_int(photo ? 180 : 60)},
      {"splice_threshold", core::ParamValue::of_int(45)},
      {"path_precision", core::ParamValue::of_int(2)},
  };
}

}  // namespace quorvanta::engines::vector
