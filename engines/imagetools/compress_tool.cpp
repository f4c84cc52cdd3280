/*
 * Runs the compression tool from planned job to staged output: work out the byte target, read and
 * decode the source, encode, compare sizes, add notes and write. The target steers the JPEG search
 * alone; other formats are encoded once, and PNG quotes the target in a note. A result that is not
 * smaller than the source ends in an error, so no output is staged for it.
 */
#include "engines/imagetools/compress_tool.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/imaging/source_image.h"
#include "engines/imagetools/budget.h"
#include "engines/imagetools/codec.h"
#include "engines/imagetools/compress.h"
#include "engines/imagetools/image_output.h"
#include "engines/imagetools/metadata_strip.h"
#include "engines/imagetools/optimize.h"
#include "engines/imagetools/params.h"

namespace quorvanta::engines::imagetools {

namespace {

core::Error process(const std::filesystem::path& path, std::string_view detail) {
  return imagetools_error(core::ErrorKind::EncodeFailed, kProcessImageTool, path, detail);
}

}  // namespace

// Encodes at 40 first, so `best` holds a fitting result before the search starts, then bisects 41
// to 95. This relies on size growing with quality. The first probe is 68; if it fits, 82 follows,
// otherwise 54. At most six probes follow the first encode.
core::Result<std::vector<std::uint8_t>> jpeg_quality_search(std::uint64_t target, const QualityEncoder& encode,
                                                            core::JobContext& job, const std::filesystem::path& path) {
  std::vector<std::uint8_t> best = QV_TRY(encode(40));
  if (best.size() > target) {
    return std::unexpected(process(path, "That size is too small for this image without resizing."));
  }
  int low = 41;
  int high = 95;
  while (low <= high) {
    QV_TRY(core::job_report_stage(job, core::JobStage::Encode));
    const int mid = (low + high) / 2;
    std::vector<std::uint8_t> candidate = QV_TRY(encode(static_cast<std::uint8_t>(mid)));
    if (candidate.size() > target) {
      high = mid - 1;
    } else {
      // Later candidates that fit have a higher quality, so replacing `best` without comparing
      // sizes is right.
      best = std::move(candidate);
      low = mid + 1;
    }
  }
  return best;
}

core::Result<std::uint64_t> compress_target(const core::ParamMap& params, std::uint64_t source_size,
                                            const std::filesystem::path& path) {
  const core::ParamValue* target = core::params_lookup(params, "target_bytes");
  const core::ParamValue* reduction = core::params_lookup(params, "reduction_percent");
  // Presence alone decides the conflict, even if one of the values could not be read as a number.
  if (target != nullptr && reduction != nullptr) {
    return std::unexpected(
        imagetools_param_error(path, "target_bytes", "choose target_bytes or reduction_percent, not both"));
  }
  // A negative target becomes 0. A value that is not an integer falls through to the reduction,
  // which is 50 percent when none is given.
  if (target != nullptr) {
    if (auto bytes = target->as_int()) return *bytes < 0 ? 0 : static_cast<std::uint64_t>(*bytes);
  }
  const std::optional<double> given = reduction != nullptr ? reduction->as_float() : std::nullopt;
  const double r = given.value_or(50.0);
  // Rounds down to stay within the requested reduction: 25 percent off 1001 bytes is 750.75, so
  // the target is 750.
  const double t = std::floor((1.0 - r / 100.0) * static_cast<double>(source_size));
  // Written as a negation so that NaN also gives 0, as does a reduction of 100 percent or more.
  if (!(t > 0)) return 0;
  // A negative reduction can push the value past 64 bits, where the cast below would be undefined.
  if (t >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(t);
}

core::Result<core::EngineOutput> compress_image_tool(const core::PlannedJob& job, core::JobContext& context) {
  const core::IntakeRecord& input = job.inputs.front();
  if (input.format && input.format->as_str() == "heic") {
    return std::unexpected(process(input.path, "HEIC compression is not available yet."));
  }
  const std::uint64_t source_size = input.size;
  const std::uint64_t target = QV_TRY(compress_target(job.params, source_size, input.path));
  const std::vector<std::uint8_t> bytes = QV_TRY(imagetools_read_source(input, context));
  core::SourceImage image = QV_TRY(decode_single_page_source(bytes, input, context));
  QV_TRY(imagetools_check_decode_budget(image, input));
  const std::string_view format = image.format.as_str();
  std::vector<std::uint8_t> result;
  if (format == "jpg") {
    result = QV_TRY(jpeg_quality_search(
        target, [&](std::uint8_t quality) { return run_compress(image, quality, context, input.path); }, context,
        input.path));
  } else {
    // The 95 has no effect here, since run_compress uses quality for JPEG alone.
    result = QV_TRY(run_compress(image, 95, context, input.path));
    if (format == "png") {
      // The decoded pixels and the source bytes are both still held while the optimiser runs, so
      // it is told about their combined size.
      const std::uint64_t in_use = sat_add(core::image_decoded_bytes(image.pixels), bytes.size());
      std::vector<std::uint8_t> optimized = QV_TRY(png_optimize_balanced(result, input, context, in_use));
      if (optimized.size() < result.size()) result = std::move(optimized);
    }
  }
  const std::uint64_t r = result.size();
  // Passing this check also means source_size is above zero, which the division below needs.
  if (r >= source_size) {
    return std::unexpected(process(input.path, format == "webp"
                                                   ? "This WebP is already compressed. Smaller lossy WebP is not available yet."
                                                   : "This image is already about as small as it can get."));
  }
  if (format == "jpg") {
    core::add_report_note(context, core::ReportNoteCode::LossyConversion,
                          "JPEG was compressed without resizing; orientation applied and ICC kept.");
  }
  // Halves round away from zero.
  const double percent = std::round((1.0 - static_cast<double>(r) / static_cast<double>(source_size)) * 100.0);
  core::add_report_note(context, core::ReportNoteCode::Other,
                        fmt::format("About {:.0f}% smaller ({} bytes → {} bytes)", percent, source_size, r));
  if (format == "png") {
    core::add_report_note(context, core::ReportNoteCode::Other,
                          fmt::format("Lossless PNG; target {} bytes is a goal, result {} bytes.", target, r));
  }
  // Pixels and profile are moved out here, after their last use. `format` views image.format,
  // which is not moved, so it can still be read below.
  ImageOutputDescription description{std::move(image.pixels), std::move(image.icc), std::string(format),
                                     image.ignored_pages, image.orientation_applied};
  core::StagedFileOutput output =
      QV_TRY(write_image_output(input, std::move(description), std::move(result), format != "jpg", false, context));
  return core::EngineOutput{std::move(output)};
}

}  // namespace quorvanta::engines::imagetools
