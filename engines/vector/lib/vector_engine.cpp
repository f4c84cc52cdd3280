/*
 * Chooses between the engine's two directions and tells the rest of the program which of them are
 * usable here. run_vector_operation validates the job, then sends a fixed "svg" output to the
 * raster tracer and other formats to render_svg, which gets pixels from the SVG helper and encodes
 * them into a staged file. describe_vector_engine walks the catalog with the same id test, so an
 * operation that is offered is also one the run accepts. Whether the helper exists is looked up
 * anew on each description and each render.
 */
#include "engines/vector/lib/vector_engine.h"

#include <array>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/encode_image.h"
#include "core/imaging/source_image.h"
#include "core/output/staging.h"
#include "engines/vector/lib/pixels_pdf.h"
#include "engines/vector/lib/raster_trace.h"
#include "engines/vector/lib/svg_helper_client.h"
#include "engines/vector/lib/vector_files.h"

#ifndef QUORVANTA_VERSION
// Used when the build doesn't define a version, so that vector_engine_display still has text to
// join.
#define QUORVANTA_VERSION "unknown"
#endif
#ifndef QUORVANTA_LIBRSVG_VERSION
#define QUORVANTA_LIBRSVG_VERSION "unknown"
#endif

namespace quorvanta::engines::vector {

namespace {

using core::ErrorKind;

// The names accepted in the middle of convert.<name>.svg. A format left out here is neither
// offered nor run.
constexpr std::array<std::string_view, 9> kRasterSources = {"png", "jpg", "webp", "bmp", "tiff",
                                                            "gif", "heic", "avif", "jxl"};
constexpr std::string_view kHeicUnavailableNote = "HEIC is unavailable on this machine; choose PNG instead";

// An SVG source rendered by the helper, then encoded in the output format.
core::Result<core::EngineOutput> render_svg(const core::PlannedJob& job, const core::IntakeRecord& input,
                                            std::string_view format, core::JobContext& context) {
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  const double scale = param_f64(job.params, "scale").value_or(1.0);
  // For these three the helper is asked to render onto white, and the report below records the
  // flattening from the same flag.
  const bool white = format == "jpg" || format == "bmp" || format == "pdf";
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
  RgbaPixels pixels = QV_TRY(stage_svg_helper(job.destination, input, white, context, scale));
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, format));
  core::ConversionReport report;
  report.format = core::FormatId(format);
  // The size is copied into the report before the pixels are moved into the PDF writer or the
  // encoder.
  report.width = pixels.width;
  report.height = pixels.height;
  report.alpha_flattened = white;
  report.extension_mismatch = input.extension_mismatch;
  report.icc = core::IccStatus::None;
  if (format == "pdf") {
    core::add_report_note(context, core::ReportNoteCode::Other, kRasterPdfNote);
    // A PDF is written straight from the pixels and returns early, so the shared image encoder
    // below never sees that format.
    QV_TRY(write_pixels_pdf(std::move(pixels), staged, context));
    QV_TRY(core::job_report_stage(context, core::JobStage::Validate));
    return core::StagedFileOutput{core::ImageDetails{report}, std::move(staged)};
  }
  core::PixelImage image;
  image.layout = core::PixelLayout::Rgba8;
  image.width = pixels.width;
  image.height = pixels.height;
  image.samples = std::move(pixels.bytes);
  core::EncodeOptions options;
  options.quality = 95;
  QV_TRY(core::encode_image(image, core::IccProfile{}, format, options, staged, context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Validate));
  return core::StagedFileOutput{core::ImageDetails{report}, std::move(staged)};
}

}  // namespace

std::string vector_engine_display() {
  return std::string("Quorvanta tracer ") + QUORVANTA_VERSION + " / librsvg " + QUORVANTA_LIBRSVG_VERSION;
}

bool recognises_vector_operation(std::string_view id) {
  if (id == "tool.image.vectorize" || id.starts_with("convert.svg.")) return true;
  for (const std::string_view format : kRasterSources) {
    // 12 is the length of "convert." (8) plus ".svg" (4): convert.png.svg has 3 + 12 = 15
    // characters. Without the length test, convert.png.old.svg would pass the three other
    // conditions.
    if (id.size() == format.size() + 12 && id.starts_with("convert.") && id.substr(8, format.size()) == format &&
        id.ends_with(".svg")) {
      return true;
    }
  }
  return false;
}

bool heic_encoder_available() { return core::heic_encoder_present(); }

core::EngineDescriptor describe_vector_engine() {
  // Looked up once for the whole catalog, because the answer takes file system checks and is the
  // same for each SVG operation.
  const bool helper_missing = !svg_helper_available(locate_svg_helper());
  core::EngineDescriptor descriptor;
  descriptor.display = vector_engine_display();
  for (const core::OperationRecord& record : core::operation_catalog()) {
    const std::string_view id = record.id;
    if (!recognises_vector_operation(id)) continue;
    const std::string key(id);
    // An id that gets a note but no entry in operations is unavailable, and the note is the
    // reason; vector_preview_operation_id relies on this. The missing helper is tested first, so
    // it also explains HEIC when both are missing.
    if (id.starts_with("convert.svg.") && helper_missing) {
      descriptor.notes[key] = std::string(kHelperMissingNote);
    } else if (id == "convert.svg.heic" && !heic_encoder_available()) {
      descriptor.notes[key] = std::string(kHeicUnavailableNote);
    } else {
      descriptor.operations.insert(key);
      // These operations are offered, so their notes are hints and not refusals.
      if (id == "convert.svg.pdf") {
        descriptor.notes[key] = "SVG to PDF renders one raster page.";
      } else if (id == "convert.svg.avif") {
        descriptor.notes[key] = "AVIF uses the shared encoder: maximum 4 MP.";
      }
    }
  }
  return descriptor;
}

core::Result<core::EngineOutput> run_vector_operation(const core::PlannedJob& job, core::JobContext& context) {
  // Must come before front(), which needs a non-empty list. With no input to name, the error
  // carries the destination.
  if (job.inputs.empty()) {
    return std::unexpected(vector_engine_error(ErrorKind::InvalidOptions, job.destination, "select one image"));
  }
  const core::IntakeRecord& input = job.inputs.front();
  // The null test stands before the id is read, and the order of the conditions matters for that.
  if (job.inputs.size() > 1 || job.operation == nullptr || !recognises_vector_operation(job.operation->id)) {
    return std::unexpected(
        vector_engine_error(ErrorKind::UnsupportedConversion, input.path, "select a supported vector operation"));
  }
  const core::OperationRecord& record = *job.operation;
  // The format string is used to pick the direction and the encoder, so an operation with a
  // variable or empty format can't go further.
  if (record.output_kind != core::OutputKind::Files || record.output_format.tag != core::OutputFormatTag::Fixed ||
      record.output_format.fixed.empty()) {
    return std::unexpected(vector_engine_error(ErrorKind::InvalidOptions, input.path, "select a fixed output format"));
  }
  if (record.output_format.fixed == "svg") return trace_raster_to_svg(job, input, context, kTraceOutputLimit);
  return render_svg(job, input, record.output_format.fixed, context);
}

std::shared_ptr<const core::Engine> make_vector_engine() { return std::make_shared<const VectorEngine>(); }

}  // namespace quorvanta::engines::vector
