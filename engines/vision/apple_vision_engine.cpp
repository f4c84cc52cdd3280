/*
 * Runs the background-removal operation for one image, from option checks and loading to masking,
 * encoding and a staged output file. A job's pixels become a Rgba8 or Rgba16 working image, and a
 * smaller 8-bit copy of that goes to the mask request; the mask is then stretched back over the
 * working image's alpha. The memory check must come before those copies are made, because it
 * budgets for them. On this system the mask request answers only with errors, so a run stops there
 * with a translated message, before anything is staged. Failures of the mask step pass through
 * background_removal_error, which picks the error kind and wording the user sees.
 */
#include "engines/vision/apple_vision_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <expected>
#include <limits>
#include <string>
#include <vector>

#include "core/catalog/operation_catalog.h"
#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "core/imaging/encode_image.h"
#include "core/imaging/source_image.h"
#include "core/output/staging.h"
#include "platform/files/unique_fd.h"
#include "platform/heic/heic_error.h"

namespace quorvanta::engines::vision {

using core::Error;
using core::ErrorKind;
using platform::BackgroundRemovalError;

namespace {

// Serves both as the check on an incoming job and as the catalogue key for the engine's note, so
// it has to equal the catalogue's id.
constexpr std::string_view kOperationId = "tool.image.remove_background";
constexpr std::string_view kToolOperation = "remove background";
constexpr std::string_view kNeedsMacos = "Background removal needs macOS 12 or later.";
constexpr std::string_view kPeopleOnly = "On this macOS version, only people are cut out.";
constexpr std::uint32_t kMaxSourceSide = 16384;
constexpr std::uint64_t kMemoryLimit = 2147483648ULL;
constexpr std::size_t kHeicChunk = 65536;

// Returning std::unexpected rather than an Error lets functions with different result types return
// this directly.
std::unexpected<Error> failure(ErrorKind kind, std::string_view operation, const std::filesystem::path& path,
                               std::string detail) {
  return std::unexpected(core::error_new(kind, operation, path, std::move(detail)));
}

// Sums for the memory estimate stick at the largest value instead of wrapping; a wrapped sum would
// be small and slip under the limit. With b = 10, any a above max - 10 gives max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The test divides instead of multiplying, so it cannot overflow itself, and a zero `a` skips the
// division.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

BackgroundRemovalError limit_exceeded(std::string what) {
  return {BackgroundRemovalError::Kind::JobLimitsExceeded, std::move(what)};
}

// The vision service's answer: a coverage value per analysis pixel, and
// whether only people were cut out.
struct SubjectMask {
  // Stored row after row at the analysis width. apply_subject_mask refuses the whole mask if one
  // value is not finite or lies outside 0 to 1.
  std::vector<float> values;
  bool people_only = false;
};

// The platform's mask request. This system has no vision service: the
// request checks what it is given and never answers with a mask.
std::expected<SubjectMask, BackgroundRemovalError> request_subject_mask(std::span<const std::uint8_t> rgba,
                                                                        std::uint32_t width, std::uint32_t height,
                                                                        bool people_only,
                                                                        const core::IntakeLimits& limits) {
  // The person or subject choice only selects the mode handed to the layout check; the check's
  // result is what the caller receives as the error.
  const auto mode = people_only ? platform::BackgroundRemovalMode::Person : platform::BackgroundRemovalMode::Subject;
  return std::unexpected(platform::check_rgba_buffer_layout(rgba, width, height, mode, limits.max_decode_alloc_bytes,
                                                            limits.max_image_side));
}

// Returns nothing when the image fits, otherwise the first limit it breaks. It needs the decoded
// size and layout, so it runs after loading but before the working and analysis images are
// allocated.
std::optional<BackgroundRemovalError> check_background_removal_limits(const core::PixelImage& image,
                                                                      const core::IntakeLimits& limits) {
  // Zero sides are refused here, which keeps the later divisions by width and height well defined.
  // A side of exactly 16384 passes.
  if (image.width == 0 || image.height == 0 || image.width > kMaxSourceSide || image.height > kMaxSourceSide) {
    return limit_exceeded("image dimensions");
  }
  const auto [width, height] = subject_analysis_size(image.width, image.height);
  // The job's own side limit is applied to the shrunken analysis size; the source's sides are held
  // only to kMaxSourceSide in this function.
  if (width > limits.max_image_side || height > limits.max_image_side) return limit_exceeded("image dimensions");
  const std::uint64_t analysis = std::uint64_t{width} * height;
  if (saturating_mul(analysis, 64) > limits.max_decode_alloc_bytes) return limit_exceeded("pixel working set");
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  const bool eight_bit = core::layout_sample_bytes(image.layout) == 1;
  // Adds up what may be held at once: the decoded image, a working image of 4 or 8 bytes per
  // pixel, 72 bytes per analysis pixel, and the row of floats apply_subject_mask keeps. For a
  // 16384 × 16384 image with 16-bit samples the working image alone is 268435456 × 8 = 2147483648
  // bytes, exactly the limit, so the other terms push it over and it is refused.
  std::uint64_t estimate = core::image_decoded_bytes(image);
  estimate = saturating_add(estimate, saturating_mul(pixels, eight_bit ? 4 : 8));
  estimate = saturating_add(estimate, saturating_mul(analysis, 72));
  estimate = saturating_add(estimate, saturating_mul(image.width, 4));
  if (estimate > kMemoryLimit) return limit_exceeded("decoded and working pixel storage");
  return std::nullopt;
}

// One axis of an area-averaging shrink: each output sample is the mean of
// the source interval it covers, partly covered samples weighted by their
// share.
std::vector<float> area_average(const std::vector<float>& in, std::uint32_t in_width, std::uint32_t in_height,
                                std::uint32_t out_width, std::uint32_t out_height, std::uint32_t channels) {
  // Columns are shrunk first into a buffer that is already narrow but still has every source row;
  // the second pass then shrinks the rows. Samples stay float between the passes, so rounding
  // happens once, in analysis_copy.
  std::vector<float> horizontal(std::size_t{out_width} * in_height * channels);
  const double sx = static_cast<double>(in_width) / out_width;
  for (std::uint32_t x = 0; x < out_width; ++x) {
    const double begin = x * sx;
    // The cap keeps floating-point error in (x + 1) * sx from pushing the interval past the last
    // column, which would read outside the input.
    const double end = std::min<double>(in_width, (x + 1) * sx);
    for (std::uint32_t y = 0; y < in_height; ++y) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        double sum = 0.0;
        for (auto i = static_cast<std::uint32_t>(begin); i < end; ++i) {
          // Shrinking 5 columns to 2 gives sx = 2.5. Output 0 covers 0 to 2.5 and takes columns 0
          // and 1 whole and half of column 2; output 1 starts at 2.5 and takes the other half of
          // column 2, then columns 3 and 4.
          const double share = std::min<double>(i + 1, end) - std::max<double>(i, begin);
          sum += share * in[(std::size_t{y} * in_width + i) * channels + c];
        }
        // Dividing by the interval's real length, not by sx, keeps the weights summing to one even
        // where the end was capped, so a flat area keeps its value.
        horizontal[(std::size_t{y} * out_width + x) * channels + c] = static_cast<float>(sum / (end - begin));
      }
    }
  }
  std::vector<float> out(std::size_t{out_width} * out_height * channels);
  const double sy = static_cast<double>(in_height) / out_height;
  for (std::uint32_t y = 0; y < out_height; ++y) {
    const double begin = y * sy;
    const double end = std::min<double>(in_height, (y + 1) * sy);
    for (std::size_t s = 0; s < std::size_t{out_width} * channels; ++s) {
      double sum = 0.0;
      for (auto i = static_cast<std::uint32_t>(begin); i < end; ++i) {
        const double share = std::min<double>(i + 1, end) - std::max<double>(i, begin);
        sum += share * horizontal[std::size_t{i} * out_width * channels + s];
      }
      out[std::size_t{y} * out_width * channels + s] = static_cast<float>(sum / (end - begin));
    }
  }
  return out;
}

// The mask request takes 8-bit RGBA, so a 16-bit working image is reduced here while the original
// keeps its depth for the output. When the size already matches, the converted image is returned
// without resampling.
core::PixelImage analysis_copy(const core::PixelImage& working, std::uint32_t width, std::uint32_t height) {
  core::PixelImage rgba = core::convert_layout(working, core::PixelLayout::Rgba8);
  if (width == rgba.width && height == rgba.height) return rgba;
  std::vector<float> samples(rgba.bytes().begin(), rgba.bytes().end());
  const std::vector<float> shrunk = area_average(samples, rgba.width, rgba.height, width, height, 4);
  core::PixelImage out = core::PixelImage::blank(core::PixelLayout::Rgba8, width, height);
  // Rounds to the nearest value, as a plain cast would drop the fraction and darken the copy
  // slightly; the clamp guards the narrowing to a byte.
  std::ranges::transform(shrunk, out.bytes().begin(), [](float v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
  });
  return out;
}

// Reads to the end of the file in chunks and checks the deadline before each read, so a long file
// can be stopped midway. A read interrupted by a signal is simply tried again.
core::Result<std::vector<std::uint8_t>> read_heic_bytes(int fd, std::uint64_t limit, core::JobContext& context,
                                                        const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> chunk(kHeicChunk);
  for (;;) {
    QV_TRY(core::check_job_deadline(context));
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(core::error_from_io("read HEIC bytes", path, core::IoError::from_errno(errno), false));
    if (got == 0) return bytes;
    // Tested before the chunk is appended, so the buffer never holds more than `limit` bytes. A
    // file of exactly `limit` bytes is accepted.
    if (bytes.size() + static_cast<std::uint64_t>(got) > limit) {
      return failure(ErrorKind::LimitsExceeded, "read HEIC bytes", path,
                     "input exceeds byte or memory limit; choose a smaller image");
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
}

Error heic_error(const platform::HeicPlatformError& error, std::string_view operation,
                 const std::filesystem::path& path) {
  return core::error_new(ErrorKind::UnsupportedConversion, operation, path, platform::heic_error_text(error));
}

// A HEIC source is pinned and read, then refused: this system cannot decode it.
core::Result<core::SourceImage> load_heic_source(const core::IntakeRecord& input, core::JobContext& context) {
  const std::filesystem::path& path = input.path;
  const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw < 0) return std::unexpected(core::error_from_io("open HEIC source", path, core::IoError::from_errno(errno), false));
  platform::UniqueFd fd(raw);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    return std::unexpected(core::error_from_io("inspect HEIC source", path, core::IoError::from_errno(errno), false));
  }
  // The status comes from the open descriptor, not the path, so it describes the very file that is
  // read next even if the path is replaced meanwhile. Type, size and modification time down to the
  // nanosecond must all match the intake record.
  const bool unchanged = S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) == input.size &&
                         status.st_mtim.tv_sec == input.modified.seconds &&
                         static_cast<std::uint32_t>(status.st_mtim.tv_nsec) == input.modified.nanoseconds;
  if (!unchanged) {
    return failure(ErrorKind::SourceChanged, "check HEIC source", path, "source changed since intake; add it again");
  }
  // The tighter of two bounds: the input byte limit, or an eighth of the decode allowance. With an
  // allowance of 800 MB and an input limit of 200 MB, reading stops at 100 MB.
  const std::uint64_t limit =
      std::min(context.intake_limits.max_input_bytes, context.intake_limits.max_decode_alloc_bytes / 8);
  QV_TRY(read_heic_bytes(fd.get(), limit, context, path));
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  return std::unexpected(heic_error(platform::HeicUnavailable{}, "decode HEIC for background removal", path));
}

std::string display_file_name(const std::filesystem::path& path) {
  // A path ending in a slash has an empty file name; the whole path is shown then, so the message
  // never has a gap where the name belongs.
  const std::filesystem::path name = path.filename();
  return core::utf8_lossy(name.empty() ? path.native() : name.native());
}

}  // namespace

// Shrinks both sides by one factor to keep the proportions. An image with four times the allowed
// pixels gets scale = sqrt(1/4) = 0.5, so 4000 × 3000 would become 2000 × 1500. Images within the
// allowance, including those with a zero side, come back unchanged. engine_run and the limit check
// both call this, so the size that was budgeted is the size that is used.
std::pair<std::uint32_t, std::uint32_t> subject_analysis_size(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels <= kSubjectAnalysisPixels) return {width, height};
  const double scale = std::sqrt(static_cast<double>(kSubjectAnalysisPixels) / static_cast<double>(pixels));
  const auto side = [scale](std::uint32_t length) {
    // Rounding down stops the product from creeping over the allowance, and the floor of 1 keeps a
    // very thin image from losing a side entirely.
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::floor(length * scale)));
  };
  return {side(width), side(height)};
}

// Turns a mask failure into the error shown to the user. Missing people or subjects are described
// by file name with a suggestion, while limits and backend failures carry the platform's own text.
Error background_removal_error(const BackgroundRemovalError& error, const std::filesystem::path& input) {
  using Kind = BackgroundRemovalError::Kind;
  const auto make = [&](ErrorKind kind, std::string detail) {
    return core::error_new(kind, kToolOperation, input, std::move(detail));
  };
  switch (error.kind) {
    case Kind::NoPerson:
      return make(ErrorKind::UnsupportedInput, "Couldn\u2019t find a person in " + display_file_name(input) +
                                                   ". Try a photo with a person in front.");
    case Kind::NoSubject:
      return make(ErrorKind::UnsupportedInput, "Couldn\u2019t find a subject in " + display_file_name(input) +
                                                   ". Try a photo with a clear subject in front.");
    case Kind::NeedsNewerSystem: return make(ErrorKind::UnsupportedConversion, std::string(kNeedsMacos));
    case Kind::JobLimitsExceeded:
      return make(ErrorKind::LimitsExceeded, platform::background_removal_error_text(error));
    // Leaves the switch for the return below, which reports the backend's text as unsupported
    // input.
    case Kind::BackendFailed: break;
  }
  return make(ErrorKind::UnsupportedInput, platform::background_removal_error_text(error));
}

// Multiplies the image's alpha by the mask, scaled to the image's size with bilinear
// interpolation. The mask and the layout are fully checked before the first pixel is written, so
// those failures leave `working` untouched.
core::Result<void> apply_subject_mask(core::PixelImage& working, std::span<const float> mask,
                                      std::uint32_t mask_width, std::uint32_t mask_height,
                                      core::JobContext& context, const std::filesystem::path& input) {
  const auto failed = [&](std::string text) {
    return std::unexpected(background_removal_error({BackgroundRemovalError::Kind::BackendFailed, std::move(text)}, input));
  };
  if (mask_width == 0 || mask_height == 0 || mask.size() != std::size_t{mask_width} * mask_height) {
    return failed("mask dimensions disagree with source");
  }
  std::size_t covered = 0;
  for (const float value : mask) {
    if (!std::isfinite(value) || value < 0.0F || value > 1.0F) return failed("invalid mask coverage");
    if (value >= 0.5F) ++covered;
  }
  // At least one value in 2000, rounded up, must reach 0.5, or the mask counts as having found
  // nothing. A mask of 1000000 values needs 500; one of 4001 needs (4001 + 1999) / 2000 = 3.
  const std::size_t needed = std::max<std::size_t>(1, (mask.size() + 1999) / 2000);
  if (covered < needed) {
    return std::unexpected(background_removal_error({BackgroundRemovalError::Kind::NoSubject, {}}, input));
  }
  // Both accepted layouts have four channels with alpha last, which the `* 4` and `+ 3` indexing
  // below depends on.
  const bool wide = working.layout == core::PixelLayout::Rgba16;
  if (working.layout != core::PixelLayout::Rgba8 && !wide) return failed("invalid working precision");

  // Maps a pixel's centre to mask coordinates and returns the two neighbouring mask indexes and
  // the weight of the second. With 4 pixels over 2 mask values, pixel 1 lands at 1.5 × 2 / 4 - 0.5
  // = 0.25, giving indexes 0 and 1 with weight 0.25. Pixel 3 lands at 1.25 and is clamped to 1, so
  // both indexes are 1 and nothing is read past the edge.
  const auto position = [](std::uint32_t i, std::uint32_t mask_size, std::uint32_t image_size) {
    const double p = (i + 0.5) * mask_size / image_size - 0.5;
    const double clamped = std::clamp(p, 0.0, static_cast<double>(mask_size - 1));
    const auto low = static_cast<std::uint32_t>(clamped);
    return std::tuple{low, std::min(low + 1, mask_size - 1), static_cast<float>(clamped - low)};
  };
  std::vector<float> row(working.width);
  for (std::uint32_t y = 0; y < working.height; ++y) {
    // A stop here leaves the rows above already masked, so a caller must discard the image on
    // failure, as engine_run does by returning.
    QV_TRY(core::check_job_deadline(context));
    const auto [y0, y1, ty] = position(y, mask_height, working.height);
    for (std::uint32_t x = 0; x < working.width; ++x) {
      const auto [x0, x1, tx] = position(x, mask_width, working.width);
      const auto at = [&](std::uint32_t my, std::uint32_t mx) { return mask[std::size_t{my} * mask_width + mx]; };
      // Blends along x in the two nearest mask rows, then between those results along y.
      const float upper = at(y0, x0) + (at(y0, x1) - at(y0, x0)) * tx;
      const float lower = at(y1, x0) + (at(y1, x1) - at(y1, x0)) * tx;
      row[x] = upper + (lower - upper) * ty;
    }
    for (std::uint32_t x = 0; x < working.width; ++x) {
      const std::size_t at = (std::size_t{y} * working.width + x) * 4;
      if (wide) {
        auto& words = working.words();
        // Scaling the existing alpha, rather than replacing it, keeps parts that were already
        // transparent from becoming opaque.
        words[at + 3] = static_cast<std::uint16_t>(std::clamp(std::round(words[at + 3] * row[x]), 0.0F, 65535.0F));
        // Colour under zero alpha is cleared, otherwise the removed background would still be
        // stored in the output and could be brought back by raising alpha.
        if (words[at + 3] == 0) words[at] = words[at + 1] = words[at + 2] = 0;
      } else {
        auto& bytes = working.bytes();
        // The same steps at 8 bits: alpha 200 under a coverage of 0.5 becomes 100.
        bytes[at + 3] = static_cast<std::uint8_t>(std::clamp(std::round(bytes[at + 3] * row[x]), 0.0F, 255.0F));
        if (bytes[at + 3] == 0) bytes[at] = bytes[at + 1] = bytes[at + 2] = 0;
      }
    }
  }
  return {};
}

core::EngineDescriptor AppleVisionEngine::engine_describe() const {
  core::EngineDescriptor descriptor;
  descriptor.display = "Apple Vision (offline subject masks)";
  // This build never runs on macOS.
  if (core::find_operation(kOperationId) != nullptr) descriptor.notes.emplace(kOperationId, kNeedsMacos);
  return descriptor;
}

core::Result<core::EngineOutput> AppleVisionEngine::engine_run(const core::PlannedJob& job,
                                                               core::JobContext& context) const {
  // Has to precede front(), which is undefined on an empty list. With no input to name, the error
  // carries the destination.
  if (job.inputs.empty()) {
    return failure(ErrorKind::InvalidOptions, kToolOperation, job.destination, "select one image");
  }
  const core::IntakeRecord& input = job.inputs.front();
  const std::filesystem::path& path = input.path;
  // The null test stands before the id is read, so a job without an operation is refused rather
  // than dereferenced.
  if (job.inputs.size() > 1 || job.operation == nullptr || job.operation->id != kOperationId) {
    return failure(ErrorKind::UnsupportedConversion, kToolOperation, path, "select one supported image");
  }
  // PNG is used when the option is absent or is not text. Text that names no known format yields
  // an empty name and is refused with the formats outside the four.
  std::string format = "png";
  if (const core::ParamValue* value = core::params_lookup(job.params, "format")) {
    if (const std::string* text = value->as_any_text()) {
      const std::optional<core::FormatId> id = core::canonical_format_id(*text);
      const std::string name = id ? std::string(id->as_str()) : std::string();
      if (name != "png" && name != "webp" && name != "tiff" && name != "heic") {
        return failure(ErrorKind::InvalidOptions, kToolOperation, path, "choose PNG, WEBP, TIFF or HEIC");
      }
      format = name;
    }
  }
  bool people_only = false;
  if (const core::ParamValue* value = core::params_lookup(job.params, "subject")) {
    const std::string* text = value->as_any_text();
    // Only the exact text "people" narrows the request; a missing, non-text or different value
    // asks for the general subject.
    people_only = text != nullptr && *text == "people";
  }
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Decode, 0.15F);
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));

  core::SourceImage source = input.format && input.format->as_str() == "heic"
                                 ? QV_TRY(load_heic_source(input, context))
                                 : QV_TRY(core::load_source_image(input, context));
  if (auto limit = check_background_removal_limits(source.pixels, context.intake_limits)) {
    return std::unexpected(background_removal_error(*limit, path));
  }
  const auto [analysis_width, analysis_height] = subject_analysis_size(source.pixels.width, source.pixels.height);
  const bool eight_bit = core::layout_sample_bytes(source.pixels.layout) == 1;
  // apply_subject_mask accepts just these two layouts, so each source is brought to one of them,
  // and deeper samples keep 16 bits.
  const core::PixelLayout working_layout = eight_bit ? core::PixelLayout::Rgba8 : core::PixelLayout::Rgba16;
  core::PixelImage working = source.pixels.layout == working_layout ? std::move(source.pixels)
                                                                    : core::convert_layout(source.pixels, working_layout);
  // Frees the decoded pixels before the analysis copy is allocated, as a converted image would
  // otherwise be held twice. Only the pixels are dropped; the colour profile in `source` is needed
  // for encoding.
  source.pixels = {};
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
  const core::PixelImage analysis = analysis_copy(working, analysis_width, analysis_height);
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
  auto answer = request_subject_mask(analysis.bytes(), analysis.width, analysis.height, people_only, context.intake_limits);
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
  // Must come before `answer` is dereferenced below, since an error holds no mask.
  if (!answer) return std::unexpected(background_removal_error(answer.error(), path));

  // Follows what the answer says was cut out, not what the job asked for, so the note also appears
  // when people were the only choice.
  if (answer->people_only) core::add_report_note(context, core::ReportNoteCode::Other, kPeopleOnly);
  // The mask is measured against the analysis size it was requested at, not the working image's
  // size.
  QV_TRY(apply_subject_mask(working, answer->values, analysis.width, analysis.height, context, path));
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, format));
  // HEIC passes the option check above, yet this system cannot encode it, so the job ends here as
  // an unsupported conversion.
  if (format == "heic") {
    return std::unexpected(heic_error(platform::HeicUnavailable{}, "encode HEIC without background", path));
  }
  // WebP stores 8 bits per channel, so the working image is reduced for it; PNG and TIFF keep
  // their depth. In those cases `working` is moved from, so everything after this reads `encoded`.
  const core::PixelImage encoded =
      format == "webp" ? core::convert_layout(working, core::PixelLayout::Rgba8) : std::move(working);
  core::IccProfile icc;
  if (source.icc) icc = std::span<const std::uint8_t>(*source.icc);
  core::ConversionReport report;
  report.format = core::FormatId(format);
  report.width = encoded.width;
  report.height = encoded.height;
  // The report records the profile outcome returned by the encoder, so it can be filled in only
  // once encoding has succeeded.
  report.icc = QV_TRY(core::encode_image(encoded, icc, format, core::EncodeOptions{}, staged, context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  // The staged file is moved into the result together with its report, which passes its ownership
  // to the caller.
  return core::StagedFileOutput{core::ImageDetails{report}, std::move(staged)};
}

std::shared_ptr<const core::Engine> new_apple_vision_engine() { return std::make_shared<const AppleVisionEngine>(); }

}  // namespace quorvanta::engines::vision
