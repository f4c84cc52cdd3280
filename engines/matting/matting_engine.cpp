/*
 * Runs one background removal from decoding to a staged PNG. engine_run turns away jobs it cannot
 * serve, decodes the photo, holds it against a memory estimate, trades two PNG files with the
 * segmentation runtime in a private folder and joins the returned mask to the full-size colours.
 * engine_describe and engine_run consult the same stored location, so what is advertised agrees
 * with what a run accepts. Large buffers are let go once the next stage can do without them, and a
 * failure ends the run at the step that met it.
 */
#include "engines/matting/matting_engine.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/encode_image.h"
#include "core/imaging/source_image.h"
#include "core/output/staging.h"
#include "engines/matting/matting_exchange.h"

namespace quorvanta::engines::matting {

using core::Error;
using core::ErrorKind;

namespace {

constexpr std::string_view kToolOperation = "remove background";
constexpr std::string_view kRunOperation = kToolOperation;
constexpr std::uint64_t kMaxSide = 16384;
// Upper bound for the shrunken picture, so the mask term of the estimate stops growing for larger
// sources.
constexpr std::uint64_t kPreparedPixels = 4194304;  // 2048 × 2048

std::unexpected<Error> failure(ErrorKind kind, std::string_view operation, const std::filesystem::path& path,
                               std::string detail) {
  return std::unexpected(core::error_new(kind, operation, path, std::move(detail)));
}

// Compares against the remaining headroom instead of adding first, because an unsigned sum would
// wrap before it could be tested.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// Takes the larger of two moments: the source buffer beside its RGB copy, and the later work. A
// 16384 × 16384 picture has 268435456 pixels. Its working sum is 1896022016 bytes, under the
// 2147483648 limit, and its RGB copy takes 805306368, so it passes with up to 1342177280 decoded
// bytes, or 5 per pixel.
bool check_matting_limits(std::uint32_t width, std::uint32_t height, std::uint64_t decoded_bytes,
                          std::uint64_t memory_limit) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // Testing the sides before the sums leaves at most 2^28 pixels, so the multiplications below
  // cannot overflow 64 bits. A picture with a zero side is refused here too.
  if (width > kMaxSide || height > kMaxSide || pixels == 0) return false;
  // The terms match the buffers of a run: 7 bytes per pixel for RGB source plus RGBA output, 12
  // per column for the float row in sanitize_matting_input, 4 per prepared pixel for the float
  // mask.
  const std::uint64_t working = 7 * pixels + 12 * std::uint64_t{width} + 4 * std::min(pixels, kPreparedPixels);
  const std::uint64_t decoded = saturating_add(decoded_bytes, 3 * pixels);
  return std::max(working, decoded) <= std::min(memory_limit, kMattingMemoryLimit);
}

MattingEngine::MattingEngine(MattingLocation location, bool cpu_only, MattingModelIdentity identity)
    : location_(std::move(location)), cpu_only_(cpu_only), identity_(std::move(identity)) {}

// Lists the operation only when a runtime was located; otherwise a note gives the reason, with an
// unsupported machine taking precedence over absent model files. If the catalogue does not know
// the operation, neither is added.
core::EngineDescriptor MattingEngine::engine_describe() const {
  core::EngineDescriptor descriptor;
  descriptor.display = kMattingDisplay;
  if (core::find_operation(kRemoveBackground) == nullptr) return descriptor;
  if (location_.unsupported_reason) {
    descriptor.notes.emplace(kRemoveBackground, *location_.unsupported_reason);
  } else if (!location_.runtime) {
    descriptor.notes.emplace(kRemoveBackground, kModelFilesMessage);
  } else {
    descriptor.operations.emplace(kRemoveBackground);
  }
  return descriptor;
}

core::Result<core::EngineOutput> MattingEngine::engine_run(const core::PlannedJob& job,
                                                           core::JobContext& context) const {
  // The first checks may run on a job without inputs, so their errors carry an empty path in that
  // case.
  const std::filesystem::path source_path = job.inputs.empty() ? std::filesystem::path() : job.inputs.front().path;
  if (location_.unsupported_reason) {
    return failure(ErrorKind::UnsupportedConversion, kRunOperation, source_path, std::string(*location_.unsupported_reason));
  }
  if (!location_.runtime) {
    return failure(ErrorKind::UnsupportedConversion, kRunOperation, source_path, std::string(kModelFilesMessage));
  }
  const MattingRuntime& runtime = *location_.runtime;
  if (job.inputs.size() != 1) {
    return failure(ErrorKind::UnsupportedConversion, kRunOperation, source_path, "select one supported image");
  }
  const core::IntakeRecord& input = job.inputs.front();
  const std::filesystem::path& path = input.path;
  if (job.operation == nullptr || job.operation->id != kRemoveBackground) {
    return failure(ErrorKind::UnsupportedConversion, kRunOperation, path, "unsupported operation");
  }
  // An absent format, or one that is not text, is accepted, since the output is PNG regardless.
  if (const core::ParamValue* format = core::params_lookup(job.params, "format")) {
    const std::string* text = format->as_any_text();
    if (text != nullptr && *text != "png") {
      return failure(ErrorKind::InvalidOptions, kToolOperation, path, "Background removal writes PNG; choose PNG");
    }
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  core::SourceImage source = QV_TRY(core::load_source_image(input, context));
  const std::uint32_t width = source.pixels.width;
  const std::uint32_t height = source.pixels.height;
  // Has to wait for the decoder, which supplies the real size and buffer length, but comes before
  // the RGB copy and the other large allocations.
  if (!check_matting_limits(width, height, core::image_decoded_bytes(source.pixels))) {
    return failure(ErrorKind::LimitsExceeded, kToolOperation, path, "image exceeds the dimension or working memory limit");
  }
  // The source's own alpha is dropped, not composited: only the mask decides.
  core::PixelImage rgb = source.pixels.layout == core::PixelLayout::Rgb8
                             ? std::move(source.pixels)
                             : core::convert_layout(source.pixels, core::PixelLayout::Rgb8);
  // Frees the decoded pixels after a conversion. The rest of `source` stays in use: its profile,
  // orientation and page count are read further down.
  source.pixels = {};
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));

  auto folder = create_matting_work_dir();
  if (!folder) {
    return failure(ErrorKind::UnsupportedConversion, kRunOperation, path,
                   "create private image directory: " + folder.error().message());
  }
  std::error_code resolve_error;
  // Resolves links, so the runtime gets absolute paths that do not depend on the current
  // directory.
  const std::filesystem::path work = std::filesystem::canonical(folder->path(), resolve_error);
  if (resolve_error) {
    return failure(ErrorKind::UnsupportedConversion, kRunOperation, path,
                   "resolve private image directory: " + resolve_error.message());
  }
  const std::filesystem::path input_png = work / "input.png";
  const std::filesystem::path mask_png = work / "mask.png";

  const core::PixelImage prepared = QV_TRY(sanitize_matting_input(rgb, context));
  QV_TRY(write_matting_input(input_png, prepared));
  const std::string device = QV_TRY(prepare_matting_runtime(runtime, identity_, cpu_only_, input_png, mask_png, context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
  // The mask is checked against the prepared size, not the photo's; compose_matting_output does
  // the scaling.
  const std::vector<float> mask = QV_TRY(read_matting_mask(mask_png, prepared.width, prepared.height));
  const core::PixelImage output = QV_TRY(compose_matting_output(rgb, mask, prepared.width, prepared.height, context));
  // The colours now live in `output`, so the RGB copy need not take up memory during encoding.
  rgb = {};
  core::add_report_note(context, core::ReportNoteCode::Other, "Processed on " + device);
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));

  core::StagedFile staged = QV_TRY(core::stage_output_file(context, "png"));
  core::IccProfile icc;
  // Only a view of the bytes held by `source`, which must therefore outlive the encode_image call.
  if (source.icc) icc = std::span<const std::uint8_t>(*source.icc);
  core::ConversionReport report;
  report.format = core::FormatId("png");
  report.width = width;
  report.height = height;
  report.icc = QV_TRY(core::encode_image(output, icc, "png", core::EncodeOptions{95, core::kWhite}, staged, context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  report.orientation_applied = source.orientation_applied;
  report.ignored_pages = source.ignored_pages;
  report.alpha_flattened = false;
  report.extension_mismatch = input.extension_mismatch;
  return core::StagedFileOutput{core::ImageDetails{report}, std::move(staged)};
}

// The location is looked up once and kept for the engine's lifetime, so model files added later
// are noticed only by a newly made engine.
std::shared_ptr<const core::Engine> new_matting_engine(const std::optional<std::filesystem::path>& executable,
                                                       bool cpu_only, const ProcessorProbe& probe) {
  return std::make_shared<const MattingEngine>(locate_matting_runtime(executable, probe), cpu_only);
}

}  // namespace quorvanta::engines::matting
