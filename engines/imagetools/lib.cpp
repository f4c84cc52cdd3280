/*
 * Declares which image tools the engine serves and runs one of them for a planned job.
 * run_image_tool hands the collage, QR, fit, PNG optimisation, compression and palette tools to
 * their own functions; the others share one path here: decode, choose the output format, check the
 * memory estimate, transform the pixels, encode. On that path most tools return the staged file
 * straight from the encoder, while clean-for-sharing takes its encoded bytes through
 * write_image_output, which attaches a validator. Notes for the user gather in the job context
 * along the way, and some are replaced before encoding.
 */
#include "engines/imagetools/lib.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "core/catalog/operation_catalog.h"
#include "core/format/format_table.h"
#include "core/imaging/colour_transform.h"
#include "core/imaging/encode_image.h"
#include "core/output/staging.h"
#include "engines/imagetools/budget.h"
#include "engines/imagetools/collage.h"
#include "engines/imagetools/compress.h"
#include "engines/imagetools/compress_tool.h"
#include "engines/imagetools/codec.h"
#include "engines/imagetools/adjust.h"
#include "engines/imagetools/annotate_render.h"
#include "engines/imagetools/backdrop.h"
#include "engines/imagetools/crop.h"
#include "engines/imagetools/decode_qr.h"
#include "engines/imagetools/fit.h"
#include "engines/imagetools/icc_clean.h"
#include "engines/imagetools/image_output.h"
#include "engines/imagetools/metadata_notes.h"
#include "engines/imagetools/metadata_strip.h"
#include "engines/imagetools/optimize.h"
#include "engines/imagetools/palette_tool.h"
#include "engines/imagetools/params.h"
#include "engines/imagetools/redact.h"

namespace quorvanta::engines::imagetools {

namespace {

// Also used as a key: run_image_tool finds this note by its exact text when a tool's own sentence
// replaces it, so both uses must share the constant.
constexpr std::string_view kSourceMetadataNotCopied = "Source metadata was not copied.";
constexpr std::string_view kCleanMultiPageTiff =
    "Clean for sharing cannot safely preserve every page of a multi-page TIFF yet.";

// The ids this engine answers for, whether or not they can run. An id listed here but not in
// kBuiltTools would still get a description, yet run_image_tool would refuse it.
constexpr std::array<std::string_view, 12> kToolIds = {
    "tool.image.collage",  "tool.image.fit",     "tool.image.decode_qr",         "tool.image.optimize_png",
    "tool.image.compress", "tool.image.palette", "tool.image.clean_for_sharing", "tool.image.crop",
    "tool.image.redact",   "tool.image.annotate", "tool.image.adjust_colors",    "tool.image.add_background"};

// The tools this build runs; each tool adds its id as it lands.
constexpr std::array<std::string_view, 12> kBuiltTools = {"tool.image.collage", "tool.image.crop", "tool.image.fit",
                                                           "tool.image.decode_qr",
                                                           "tool.image.adjust_colors", "tool.image.redact",
                                                           "tool.image.clean_for_sharing", "tool.image.optimize_png",
                                                           "tool.image.compress", "tool.image.annotate",
                                                           "tool.image.palette", "tool.image.add_background"};

// The description for served tools that have no row in kCapabilities: crop, redact, annotate,
// adjust_colors and add_background.
constexpr std::string_view kPixelToolText =
    "PNG/JPEG/WebP/TIFF/HEIC. Output format is selectable; defaults to source "
    "format when encodable, otherwise PNG. JPEG quality 95; EXIF/XMP removed. Automatic detection unavailable.";

struct Capability {
  std::string_view id;
  std::string_view text;
};

constexpr Capability kCapabilities[] = {
    {"tool.image.fit",
     "Fits photos to an exact canvas in sRGB, removes metadata and saves JPEG or PNG with an optional byte limit."},
    {"tool.image.palette",
     "Extracts dominant sRGB colors and saves a PNG or SVG color card. Invalid color "
     "profiles are ignored."},
    {"tool.image.collage",
     "JPEG, PNG, WebP and TIFF (first page) collages. HEIC and SVG decoding is unavailable. Saves an 8-bit RGB PNG."},
    {"tool.image.compress",
     "Same-format compression for JPEG, PNG, WebP and TIFF. HEIC compression is not available yet."},
    {"tool.image.decode_qr",
     "Reads QR codes and barcodes with ZXing-C++ and copies their text to the clipboard. SVG input is not read."},
    {"tool.image.optimize_png",
     "Pixel-lossless PNG optimization; color chunks kept. PNG input only; HEIC unsupported. Optional metadata "
     "removal and transparent-color cleaning. Animated PNG unsupported."},
    {"tool.image.clean_for_sharing",
     "Removes location, camera and other hidden details; applies the given regions. Detection runs in the desktop "
     "editor."},
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view id) {
  return std::find(set.begin(), set.end(), id) != set.end();
}

// A job without an operation gets the empty id, which matches no tool, so run_image_tool ends in
// an error for it.
std::string_view operation_id(const core::PlannedJob& job) {
  return job.operation != nullptr ? std::string_view(job.operation->id) : std::string_view();
}

// The staged encoding of a clean copy, read back whole; at most an eighth of
// the allocation limit is held in memory.
core::Result<std::vector<std::uint8_t>> read_back_clean_image(const core::StagedFile& staged,
                                                              const core::JobContext& context,
                                                              const std::filesystem::path& path) {
  const int fd = staged.file.fd();
  // Seeking to the end gives the length and moves the offset there, so the rewind below is needed
  // before the first read.
  const off_t length = ::lseek(fd, 0, SEEK_END);
  if (length < 0) {
    return std::unexpected(core::error_from_io("measure clean image", path, core::IoError::from_errno(errno), true));
  }
  // Checked before the buffer is allocated. With an allocation limit of 512 MiB, an encoding of up
  // to 64 MiB is read back and one byte more is refused.
  if (static_cast<std::uint64_t>(length) > context.intake_limits.max_decode_alloc_bytes / 8) {
    return std::unexpected(imagetools_error(core::ErrorKind::EncodeFailed, kProcessImageTool, path,
                                            "encoded image exceeds allocation limit"));
  }
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    return std::unexpected(core::error_from_io("rewind clean image", path, core::IoError::from_errno(errno), true));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // The length was measured beforehand, so a read of 0 inside this loop means that the file has
    // shrunk. It is reported as an early end rather than returned as a partly filled buffer.
    if (n <= 0) {
      const core::IoError io = n < 0 ? core::IoError::from_errno(errno)
                                     : core::IoError(core::IoErrorKind::UnexpectedEof, "failed to fill whole buffer");
      return std::unexpected(core::error_from_io("read clean image", path, io, true));
    }
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace

bool image_tools_serves_operation(std::string_view id) { return contains(kToolIds, id); }

bool image_tool_is_built(std::string_view id) { return contains(kBuiltTools, id); }

// Answers none for an id the engine does not serve. A served id gets its own text if it has one
// and the shared pixel-tool text otherwise, so a new tool without a row in kCapabilities is
// described by the shared text.
std::optional<std::string> describe_image_tools(std::string_view id) {
  if (!image_tools_serves_operation(id)) return std::nullopt;
  for (const Capability& capability : kCapabilities) {
    if (capability.id == id) return std::string(capability.text);
  }
  return std::string(kPixelToolText);
}

// Walks the catalogue rather than kToolIds, so an id that the catalogue lacks is not announced.
// Each served operation gets a note, but only a built one is entered as an operation.
core::EngineDescriptor describe_image_tools_engine() {
  core::EngineDescriptor descriptor;
  descriptor.display = std::string(kEngineDisplay);
  for (const core::OperationRecord& record : core::operation_catalog()) {
    if (!image_tools_serves_operation(record.id)) continue;
    if (image_tool_is_built(record.id)) descriptor.operations.emplace(record.id);
    if (auto text = describe_image_tools(record.id)) descriptor.notes.emplace(record.id, std::move(*text));
  }
  return descriptor;
}

// HEIC is the one format whose answer depends on the machine; the others are fixed by this list.
bool imagetools_can_encode(std::string_view format) {
  for (std::string_view f : {"png", "jpg", "bmp", "webp", "tiff", "avif"}) {
    if (f == format) return true;
  }
  return format == "heic" && core::heic_encoder_present();
}

// Picks the output format from those the catalogue offers for the operation. An explicit request
// is met or refused, never replaced by another format. With no request, or "source", the source's
// format is kept if it is offered and can be encoded, and PNG is next. If png and jpg are offered,
// a "jpg" source stays jpg and a "heic" source becomes png.
core::Result<std::string_view> choose_output_format(const core::PlannedJob& job, std::string_view source_format) {
  const core::OperationRecord* record = job.operation;
  std::span<const std::string_view> candidates;
  // Must live as long as `candidates`, which may point at it. The returned view does not depend on
  // it: it is copied out and refers to the catalogue's text.
  std::string_view fixed;
  if (record != nullptr && record->output_kind == core::OutputKind::Files) {
    if (record->output_format.tag == core::OutputFormatTag::Fixed && !record->output_format.fixed.empty()) {
      fixed = record->output_format.fixed;
      candidates = std::span<const std::string_view>(&fixed, 1);
    } else if (record->output_format.tag == core::OutputFormatTag::List) {
      candidates = record->output_format.list;
    }
  }
  // Reached for a missing operation, for one that does not produce files, and for one whose format
  // rule is neither fixed nor a list or is empty.
  if (candidates.empty()) {
    return std::unexpected(imagetools_param_error(job.destination, "output", "expected an image output format"));
  }
  const auto candidate = [&](std::string_view id) -> std::optional<std::string_view> {
    for (std::string_view c : candidates) {
      if (c == id) return c;  // the catalog's own text, which outlives the job
    }
    return std::nullopt;
  };
  const std::string requested = imagetools_param_str(job.params, "format");
  if (!requested.empty() && requested != "source") {
    const std::optional<std::string_view> offered = candidate(requested);
    // Being offered is not enough: the format table must know the id too, or the request is
    // refused as unsupported.
    if (!offered || core::format_record(core::FormatId(*offered)) == nullptr) {
      return std::unexpected(imagetools_param_error(job.destination, "format", "unsupported output format"));
    }
    // Tested ahead of the general case so that a machine without a HEIC encoder gives the specific
    // HEIC error instead of the general one below.
    if (*offered == "heic" && !imagetools_can_encode(*offered)) {
      return std::unexpected(heic_error_to_error(platform::HeicUnavailable{}, "encode HEIC", job.destination));
    }
    if (*offered == "webp" || *offered == "tiff" || *offered == "avif" || imagetools_can_encode(*offered)) return *offered;
    return std::unexpected(
        imagetools_param_error(job.destination, "format", "output encoder is not available on this machine"));
  }
  if (auto source = candidate(source_format); source && imagetools_can_encode(*source)) return *source;
  if (auto png = candidate("png")) return *png;
  return std::unexpected(imagetools_param_error(job.destination, "output", "no supported output encoder"));
}

namespace {

// The pixels converted from `profile` to sRGB at 8 bits (alpha kept where
// there is one); unchanged when lcms2 cannot use the profile.
core::Result<core::PixelImage> pixels_in_srgb(core::PixelImage pixels, std::span<const std::uint8_t> profile,
                                              core::JobContext& context) {
  // Noted before the conversion to Rgba8, since afterwards each image has an alpha channel and the
  // source's own layout can no longer be told from it.
  const bool alpha = core::layout_has_alpha(pixels.layout);
  core::PixelImage rgba = core::convert_layout(pixels, core::PixelLayout::Rgba8);
  const bool converted = QV_TRY(core::convert_image_colors(rgba.bytes(), rgba.width, profile, context.cancel));
  // The original pixels go back, not the Rgba8 copy, so a 16-bit image keeps its depth when the
  // profile cannot be used.
  if (!converted) return pixels;
  // Releases the source pixels before the possible Rgb8 copy, so that three versions of the image
  // are not held at once.
  pixels = {};
  return alpha ? std::move(rgba) : core::convert_layout(rgba, core::PixelLayout::Rgb8);
}

}  // namespace

// The order of the tests matters: the collage leaves before the input count is checked, and the
// tools with their own pipeline leave before anything is decoded here. What remains at the
// decoding step is clean-for-sharing, redact, annotate, adjust_colors, add_background and crop.
core::Result<core::EngineOutput> run_image_tool(const core::PlannedJob& job, core::JobContext& context) {
  const std::string_view id = operation_id(job);
  if (id == "tool.image.clean_for_sharing" && core::params_lookup(job.params, "regions") == nullptr) {
    // Cleaning covers no part of the picture unless regions are given: a
    // missing list is the empty one.
    core::PlannedJob without_regions = job;
    // The planned job is const, so the list is added to a copy. The second call finds `regions`
    // and does not come back here.
    without_regions.params.insert_or_assign("regions", core::ParamValue::of_regions({}));
    return run_image_tool(without_regions, context);
  }
  // The collage takes any number of inputs and checks the count itself.
  if (id == "tool.image.collage") return compose_collage(job, context);
  if (job.inputs.empty()) return std::unexpected(imagetools_param_error(job.destination, "input", "missing image"));
  const core::IntakeRecord& input = job.inputs.front();
  if (id == "tool.image.decode_qr" && job.inputs.size() == 1) return run_decode_qr(job, context);
  // Catches several inputs for a single-image tool as well as unknown ids. Two inputs for
  // decode_qr also end here, because the branch above takes exactly one.
  if (job.inputs.size() > 1 || !image_tool_is_built(id)) {
    return std::unexpected(imagetools_param_error(input.path, "operation", "unsupported image tool"));
  }

  if (id == "tool.image.fit") return run_fit(job, context);
  if (id == "tool.image.optimize_png") return run_optimize_png(job, context);
  if (id == "tool.image.compress") return compress_image_tool(job, context);
  if (id == "tool.image.palette") return write_colour_card(job, context);

  const bool clean = id == "tool.image.clean_for_sharing";
  core::SourceImage source;
  if (clean) {
    // The raw bytes are read first because this decoder works on them and is given the text with
    // which to refuse a multi-page TIFF.
    std::vector<std::uint8_t> bytes = QV_TRY(imagetools_read_source(input, context));
    source = QV_TRY(decode_single_page_source(bytes, input, context, kCleanMultiPageTiff));
  } else {
    source = QV_TRY(imagetools_decode_input(input, context));
  }
  const std::string_view format = QV_TRY(choose_output_format(job, source.format.as_str()));
  // The estimate needs the decoded size and the chosen format, so it comes after both, and the
  // budget is checked before any tool allocates its result.
  const ToolEstimate estimate = QV_TRY(imagetools_estimate_working_set(
      job, image_spec_of(source.pixels), std::nullopt, format, context.intake_limits.max_decode_alloc_bytes));
  QV_TRY(imagetools_check_pixel_budget(estimate, context, input.path));
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));

  core::PixelImage pixels;
  bool profile_removed = false;
  if (id == "tool.image.adjust_colors") {
    pixels = QV_TRY(adjust_image_colors(source.pixels, job.params, context));
  } else if (clean) {
    // A source without a profile needs nothing here. One that can be rebuilt is replaced by its
    // rebuilt form, with the pixels untouched. One that cannot is used for the conversion to sRGB
    // and then left out.
    if (source.icc) {
      std::optional<std::vector<std::uint8_t>> cleaned = icc_clean_profile(*source.icc);
      if (!cleaned) {
        // Without its profile a wide-gamut photo would be shown as sRGB:
        // its pixels become sRGB first, so that the colours stay.
        source.pixels = QV_TRY(pixels_in_srgb(std::move(source.pixels), *source.icc, context));
        profile_removed = true;
        core::add_report_note(context, core::ReportNoteCode::MetadataDropped, "Color profile removed.");
      }
      // When no profile came back this empties `source.icc`, so the encoder embeds none. It must
      // follow the conversion, which still reads the old profile.
      source.icc = std::move(cleaned);
    }
    core::add_report_note(context, core::ReportNoteCode::MetadataDropped, kSourceMetadataNotCopied);
    pixels = QV_TRY(redact_image(std::move(source.pixels), job.params, context, input.path));
  } else if (id == "tool.image.redact") {
    // The redacted copy carries nothing of the source but its pixels.
    if (source.icc) {
      source.icc.reset();
      core::add_report_note(context, core::ReportNoteCode::MetadataDropped, "Source ICC profile was not copied.");
    }
    pixels = QV_TRY(redact_image(std::move(source.pixels), job.params, context, input.path));
  } else if (id == "tool.image.annotate") {
    pixels = QV_TRY(rasterize_annotations(source.pixels, job.params, context, input.path));
  } else if (id == "tool.image.add_background") {
    pixels = QV_TRY(render_add_background(source.pixels, job, format, context, input.path));
  } else {
    // Only crop is left: the ids with their own pipeline have returned and unbuilt ones were
    // refused. A new built tool without a branch of its own would be cropped here.
    pixels = QV_TRY(run_crop(source.pixels, job.params, context, input.path));
  }
  // The tools given the source by const reference leave its pixels in memory, and they are
  // released here before encoding needs room.
  source.pixels = {};
  // The tool's own sentence says what the copy left out and why, in place
  // of the loader's.
  if (const auto left_out = metadata_left_out_note(id);
      left_out && (source.metadata_dropped || id == "tool.image.redact")) {
    // Both code and exact text must match, so other notes about dropped data, such as "Color
    // profile removed.", stay in the list.
    std::erase_if(context.job_notes, [](const core::ReportNote& note) {
      return note.code == core::ReportNoteCode::MetadataDropped &&
             (note.message == core::kMetadataDroppedNote || note.message == kSourceMetadataNotCopied);
    });
    core::add_report_note(context, core::ReportNoteCode::MetadataDropped, *left_out);
  }

  core::job_report_fraction(context, core::JobStage::Transform, 0.65F);
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));

  if (format == "jpg") {
    core::add_report_note(context, core::ReportNoteCode::LossyConversion, "Saved as JPEG at quality 95.");
  }
  core::ConversionReport report;
  report.format = core::FormatId(format);
  report.ignored_pages = source.ignored_pages;
  report.width = pixels.width;
  report.height = pixels.height;
  report.orientation_applied = source.orientation_applied;
  // JPEG has no alpha channel, so transparency is lost only if the result has one: an RGBA image
  // saved as jpg sets this, the same image saved as png does not.
  report.alpha_flattened = format == "jpg" && core::layout_has_alpha(pixels.layout);
  report.extension_mismatch = input.extension_mismatch;
  core::IccProfile icc;
  // Only a view of the bytes in `source.icc`, which must therefore stay in place until encoding is
  // done. The move into the description comes after that.
  if (source.icc) icc = std::span<const std::uint8_t>(*source.icc);
  std::vector<std::uint8_t> encoded;
  if (clean && format == "tiff") {
    // The TIFF goes through the same-format writer, which is handed the
    // pixels under the output's format id.
    core::SourceImage image{std::move(pixels), source.icc, core::FormatId("tiff"), 0, false, false};
    encoded = QV_TRY(run_compress(image, 95, context, input.path));
    pixels = std::move(image.pixels);
    report.icc = core::icc_kept(icc);
  } else {
    core::StagedFile staged = QV_TRY(core::stage_output_file(context, format));
    if (id == "tool.image.annotate") {
      // Annotated screenshots often show private things: the copy is the
      // owner's alone, and publication keeps the staged mode.
      while (::fchmod(staged.file.fd(), 0600) != 0) {
        if (errno == EINTR) continue;
        return std::unexpected(core::error_from_io("protect annotation staging", input.path,
                                                   core::IoError::from_errno(errno), true));
      }
    }
    report.icc =
        QV_TRY(core::encode_image(pixels, icc, format, core::EncodeOptions{95, core::kWhite}, staged, context));
    // The other tools on this path finish here with the encoder's staged file, without the
    // byte-for-byte validator.
    if (!clean) return core::StagedFileOutput{core::ImageDetails{report}, std::move(staged)};
    // Clean for sharing publishes only bytes that were checked for leftover
    // metadata: read the encoding back and stage it with the clean check.
    encoded = QV_TRY(read_back_clean_image(staged, context, input.path));
  }
  ImageOutputDescription description{std::move(pixels), std::move(source.icc), std::string(format),
                                     source.ignored_pages, source.orientation_applied};
  // The first flag is `lossless`: false means that no pixels are kept for comparison, so
  // validation checks bytes, leftover metadata and dimensions. The second asks for that metadata
  // check.
  core::StagedFileOutput output =
      QV_TRY(write_image_output(input, std::move(description), std::move(encoded), false, true, context));
  auto& details = std::get<core::ImageDetails>(output.details);
  // write_image_output sets these two fields without knowing of flattening or of a removed
  // profile, so they are corrected here. A removed profile is reported as Dropped, where the
  // encoder, which was given none, could not tell that there had been one.
  details.report.alpha_flattened = report.alpha_flattened;
  details.report.icc = profile_removed ? core::IccStatus::Dropped : report.icc;
  return output;
}

std::shared_ptr<const core::Engine> make_image_tools_engine() { return std::make_shared<const ImageToolsEngine>(); }

}  // namespace quorvanta::engines::imagetools
