/*
 * Turns an office or text source into a PDF or page images by way of a helper process and then the
 * PDF engine. office_to_pdf_job writes the input into a private folder, either an unchanged copy
 * of the source or a Word version built from its text, and has the helper render that file. The
 * resulting PDF is pinned and opened in a nested job. For an image target that job's output is the
 * result; for a PDF target it only proves that the pages render, and the helper's PDF is staged
 * afterwards. One set of limits, worked out at the start, governs the reads and writes on the way.
 */
#include "engines/documents/office_render.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "core/document/document_output.h"
#include "core/document/preflight.h"
#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "core/intake/pinned_inputs.h"
#include "core/output/staging.h"
#include "engines/documents/doc_helper_client.h"
#include "engines/documents/nested_pdf_job.h"
#include "engines/documents/office_keywords.h"
#include "engines/documents/pages_via_helper.h"
#include "engines/documents/source_helpers.h"
#include "engines/documents/text_extraction.h"
#include "engines/documents/word_conversion.h"
#include "engines/documents/word_package.h"
#include "platform/files/unique_fd.h"
#include "platform/launch/locale_region.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;
namespace fs = std::filesystem;

// Upper bounds that hold however generous the job's own limits are; office_limits takes the
// smallest value that applies.
constexpr std::uint64_t kInputCap = 536870912;   // 512 MiB
constexpr std::uint64_t kOutputCap = 67108864;   // 64 MiB
constexpr std::uint64_t kTextCap = 16777216;     // 16 MiB

// Byte limits for one job: `input` for a source copied unchanged, `text` for the text a Word
// version is made from, `output` for the Word file and the PDF, and `preflight` for checking that
// text before it is laid out.
struct OfficeLimits {
  std::uint64_t input;
  std::uint64_t output;
  std::uint64_t text;
  std::uint64_t preflight;
};

OfficeLimits office_limits(const core::JobContext& context) {
  const std::uint64_t allocation = context.intake_limits.max_decode_alloc_bytes;
  const std::uint64_t max_input = context.intake_limits.max_input_bytes;
  // Each limit is a share of the allocation allowance, held down by the job's limits and the caps.
  // With 1 GiB of allowance and roomy job limits, input and output get 32 MiB, text is held to its
  // 16 MiB cap, and preflight gets 8 MiB. The input cap only comes into play from 16 GiB upwards.
  return {std::min({allocation / 32, max_input, kInputCap}),
          std::min({allocation / 32, context.engine_limits.max_output_bytes, kOutputCap}),
          std::min({allocation / 32, max_input, kTextCap}), allocation / 128};
}

core::Error office_error(ErrorKind kind, const fs::path& path, std::string_view detail) {
  return core::document_error(kind, path, std::string(detail));
}

core::Error write_error(std::string_view operation, const fs::path& path, int error_number) {
  return core::error_from_io(operation, path, core::IoError::from_errno(error_number), true);
}

// The name of the helper's PDF: the source's stem, or "document" when it has
// none or when the request file named after it ("<stem>.request.json")
// would be longer than a file name may be.
std::string private_pdf_stem(const fs::path& path) {
  constexpr std::size_t kNameMax = 255;
  constexpr std::string_view kRequestSuffix = ".request.json";
  // The length is measured on the converted stem, since that is the name put on disk and the
  // conversion can change its size. The suffix takes 13 bytes, so a stem of 242 bytes is kept and
  // one of 243 becomes "document".
  const std::string stem = path.filename().empty() ? std::string() : core::utf8_lossy(path.stem().string());
  if (stem.empty() || stem.size() + kRequestSuffix.size() > kNameMax) return "document";
  return stem;
}

// The sources the helper renders as they are: Office Open XML packages, and
// the formats LibreOffice gives that form first.
bool is_office_source(std::string_view format) {
  // A format missing from this list is not refused here; office_to_pdf_job sends it through a Word
  // version instead.
  for (std::string_view office : {"docx", "pptx", "xlsx", "ppt", "xls", "ods", "csv", "tsv"}) {
    if (format == office) return true;
  }
  return false;
}

// Creates `file` in the private folder, never over an existing entry.
core::Result<platform::UniqueFd> create_private_file(const fs::path& file, std::string_view operation,
                                                     const fs::path& path) {
  // O_EXCL makes the call fail if the name exists, even as a symbolic link, and mode 0600 leaves
  // the file to its owner. Errors carry the path of the user's source, not that of the private
  // file.
  platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return std::unexpected(write_error(operation, path, errno));
  return fd;
}

core::Result<void> close_private_file(platform::UniqueFd& fd, std::string_view operation, const fs::path& path) {
  // The descriptor is released first so that the destructor does not close it a second time. Close
  // can report a write that failed late, so its result counts. EINTR is let through because Linux
  // has already freed the descriptor by then, and a retry could close another file.
  if (::close(fd.release()) != 0 && errno != EINTR) return std::unexpected(write_error(operation, path, errno));
  return {};
}

// The Markdown or text a Word version is made from.
core::Result<std::string> word_version_source(const DocumentsEngine& engine, const core::PlannedJob& job,
                                              core::JobContext& context, std::string_view format,
                                              std::uint64_t text_limit,
                                              const std::optional<InlineSource>& inline_source) {
  if (format == "pages") {
    PagesMarkdown read = QV_TRY(read_pages_via_helper(*engine.helper(), job, context, text_limit));
    // The warnings read the Markdown, so they must come before it is moved out in the return.
    ebook_omission_warnings(read.markdown, read.omissions.images, read.omissions.links, false, context);
    return std::move(read.markdown);
  }
  if (format == "rtf" || format == "epub") {
    // The inline source is passed along here, so RTF and EPUB text handed over in memory is
    // extracted by the helper as well.
    ExtractedMarkdown extracted = QV_TRY(extract_via_helper(*engine.helper(), job, context, text_limit, inline_source));
    ebook_omission_warnings(extracted.markdown, extracted.omissions.images, extracted.omissions.links, false, context);
    return std::move(extracted.markdown);
  }
  if (inline_source) {
    // Inline bytes do not pass through a reader that takes the text limit, so the limit is checked
    // here. A source of exactly the limit is accepted.
    if (inline_source->bytes.size() > text_limit) {
      return std::unexpected(office_error(ErrorKind::LimitsExceeded, job.inputs.front().path,
                                          "Document input byte limit exceeded"));
    }
    return inline_source->bytes;
  }
  return decoded_text_source(QV_TRY(read_pinned_document(job, context, format, text_limit)), format,
                             job.inputs.front().path, context);
}

// Writes the Word version of a text source as input.docx.
core::Result<void> write_word_version(const DocumentsEngine& engine, const core::PlannedJob& job,
                                      core::JobContext& context, std::string_view format, const OfficeLimits& limits,
                                      const fs::path& target, const fs::path& path,
                                      const std::optional<InlineSource>& inline_source) {
  const std::string source = QV_TRY(word_version_source(engine, job, context, format, limits.text, inline_source));
  core::DocumentBlocks blocks;
  // Plain text skips the Markdown parser, so characters such as '#' or '*' stay what they are.
  if (format == "txt") {
    blocks = QV_TRY(core::preflight_plain_text_for_office(source, limits.text, limits.preflight, path, context));
  } else {
    // Only the body after the front matter becomes content; the metadata block would otherwise
    // show up as text on the page.
    const MarkdownFrontMatter front = split_markdown_front_matter(source);
    core::MarkdownDocument document =
        QV_TRY(core::preflight_markdown_document(front.body, limits.text, limits.preflight, path, context));
    blocks = std::move(document.blocks);
    if (document.images_omitted) {
      context.job_notes.push_back({core::ReportNoteCode::StreamsDropped, std::string(kLinkedImagesNote)});
    }
  }
  // The text brings no page size of its own, so the paper follows the country of the user's
  // locale.
  const auto [width, height] = default_page_size_for_region(platform::locale_country_code());
  const WordPackage package =
      QV_TRY(write_docx_package(blocks, {}, "Document", limits.output, width, height, path, context));
  core::StagedFile word;
  // The file is created exclusively before the package is written into it, so an entry already at
  // that name ends the job with an error and is not overwritten.
  word.file = core::StagedTempFile(target, QV_TRY(create_private_file(target, "Create private Word version", path)));
  word.format = "docx";
  QV_TRY(finish_word_package(package, word, limits.output, path, context));
  // Gives up the staged file's hold on it, because the helper opens it by path after `word` is
  // gone. An error on the way here returns before this point.
  word.file.release();
  // Added only once the Word file is complete, so a failed attempt leaves no such note.
  context.job_notes.push_back({core::ReportNoteCode::LossyConversion, std::string(kWordVersionNote)});
  return {};
}

// Copies an Office source into the private folder unchanged.
core::Result<void> write_office_snapshot(const core::PlannedJob& job, const core::JobContext& context,
                                         std::string_view format, std::uint64_t limit, const fs::path& target,
                                         const fs::path& path) {
  // The source is read in full, and a table also checked, before the target is created. A source
  // that is too large or not UTF-8 therefore leaves no partial file for the helper.
  const std::string bytes = QV_TRY(read_pinned_document(job, context, format, limit));
  if (format == "csv" || format == "tsv") {
    // LibreOffice is asked to read the sheet as UTF-8; other text would come
    // out garbled, not refused.
    if (const auto fault = core::find_utf8_fault(bytes)) {
      return std::unexpected(office_error(ErrorKind::DecodeFailed, path,
                                          (format == "csv" ? "CSV" : "TSV") + std::string(" requires UTF-8: ") +
                                              core::utf8_fault_text(*fault)));
    }
  }
  platform::UniqueFd fd = QV_TRY(create_private_file(target, "Write Office snapshot", path));
  QV_TRY(write_in_pieces(fd.get(), bytes, context, "Write Office snapshot", path));
  // The result of the close is the result of the function, so a write error reported that late
  // still stops the job before the helper starts.
  return close_private_file(fd, "Write Office snapshot", path);
}

// Stages the helper's PDF as the job's output, re-read before publication.
core::Result<core::EngineOutput> stage_helper_pdf(const fs::path& pdf, std::uint64_t limit, core::JobContext& context,
                                                  const fs::path& path) {
  // O_NOFOLLOW refuses a symbolic link in place of the PDF, so the bytes read come from a file in
  // the private folder itself.
  platform::UniqueFd fd(::open(pdf.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::unexpected(write_error("Read private PDF", path, errno));
  // The helper was given the same output limit, but its file is measured again here and not taken
  // at its word.
  const std::string bytes = QV_TRY(core::read_document_limited(fd.get(), limit, path));
  fd.reset();
  const auto format = core::canonical_format_id("pdf");
  if (!format) return std::unexpected(office_error(ErrorKind::EncodeFailed, path, "Unknown PDF format"));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, "pdf"));
  QV_TRY(write_in_pieces(staged.file.fd(), bytes, context, "Stage Office PDF", path));
  // The validator travels with the staged file, using the same limit, so the check is made on what
  // was written and not on the bytes in memory.
  staged.validator = document_output_recheck("pdf", limit, path);
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace

core::Result<core::EngineOutput> office_to_pdf_job(const DocumentsEngine& engine, const core::PlannedJob& job,
                                                   core::JobContext& context,
                                                   const std::optional<InlineSource>& inline_source) {
  if (job.inputs.empty()) {
    // There is no input path to report yet, so the error names the destination.
    return std::unexpected(office_error(ErrorKind::UnsupportedInput, job.destination, "Missing Office input"));
  }
  const fs::path& path = job.inputs.front().path;
  // Both the helper and the PDF engine are required even for a PDF target, because the pages are
  // proved with the engine. Checking now avoids creating a folder and converting for nothing, and
  // the code below uses both without a further check.
  if (!engine.helper()) return std::unexpected(office_error(ErrorKind::UnsupportedConversion, path, kHelperReason));
  if (!engine.pdf_engine()) {
    return std::unexpected(office_error(ErrorKind::UnsupportedConversion, path, kRenderingReason));
  }
  const std::string_view id = job.operation != nullptr ? std::string_view(job.operation->id) : std::string_view();
  // The operation id carries both formats: "convert.docx.pdf" gives the source "docx" and the
  // target "pdf". An inline source states its own format, which takes precedence over the id.
  const std::string source = inline_source ? inline_source->format : std::string(operation_id_part(id, 1));
  const std::string target(operation_id_part(id, 2));
  const OfficeLimits limits = office_limits(context);

  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Decode, core::stage_fraction(core::JobStage::Decode));

  auto created = core::create_owned_working_folder(job.destination);
  if (!created) return std::unexpected(core::error_from_io("Stage Office rendering", path, std::move(created).error(), true));
  // Has to live until the end of the function: the input, the helper's PDF and the paths in the
  // request all lie inside this folder.
  const core::PrivateTempFolder folder = std::move(*created);
  std::error_code resolve_error;
  // The helper is given file names as plain strings, so they are built from the absolute path with
  // symbolic links resolved.
  const fs::path private_dir = fs::canonical(folder.path(), resolve_error);
  if (resolve_error) return std::unexpected(write_error("Resolve Office staging", path, resolve_error.value()));

  // An inline source goes through a Word version whatever its format, since the snapshot branch
  // reads only the pinned file.
  const bool package = !inline_source && is_office_source(source);
  // The extension must match what is written below: the source's own for an unchanged copy, docx
  // for a Word version. The request states the same format.
  const fs::path input = private_dir / ("input." + (package ? source : std::string("docx")));
  if (package) {
    QV_TRY(write_office_snapshot(job, context, source, limits.input, input, path));
  } else {
    QV_TRY(write_word_version(engine, job, context, source, limits, input, path, inline_source));
  }

  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  DocHelperRequest request;
  request.kind = core::dochelper::DocHelperKind::OfficeToPdf;
  request.input_path = input.string();
  request.input_format = package ? source : std::string("docx");
  request.output_path = (private_dir / (private_pdf_stem(path) + ".pdf")).string();
  request.input_bytes = limits.input;
  request.output_bytes = limits.output;
  // The helper gets the time that is left, not a fresh allowance, so copying or building the input
  // counts against the same deadline.
  const DocHelperResponse response =
      QV_TRY(run_doc_helper(*engine.helper(), request, path, context.cancel, core::job_time_remaining(context)));
  for (const std::string& warning : response.warnings) {
    context.job_notes.push_back({core::ReportNoteCode::LossyConversion, warning});
  }
  // The helper may have used up the remaining time, so the deadline is checked before the PDF is
  // worked on.
  QV_TRY(core::check_job_deadline(context));
  // Only for Office Open XML sources that were copied unchanged, and only when the PDF itself is
  // the result. It works on the PDF's path, so it has to run before that file is pinned and
  // proved.
  if (target == "pdf" && package && (source == "docx" || source == "xlsx" || source == "pptx")) {
    QV_TRY(keep_office_keywords(input, request.output_path, context, path));
  }

  // The PDF engine opens the helper's PDF in a job of its own.
  core::PinnedInputs pinned = core::new_pinned_inputs_default();
  // From here on the nested job works from this record of the PDF, and a missing file is reported
  // as a decode error against the user's source.
  const core::IntakeRecord record = QV_TRY(pin_private_pdf(
      pinned, request.output_path, office_error(ErrorKind::DecodeFailed, path, "Missing private PDF")));
  const core::EngineRegistry registry = private_pdf_registry(engine.pdf_engine());
  // A PDF target also takes the PNG plan: "jpg" selects JPEG and everything else PNG. For "pdf"
  // the plan serves only the rendering proof below.
  core::PlannedJob nested =
      QV_TRY(plan_nested_pdf_job(target == "jpg" ? "convert.pdf.jpg" : "convert.pdf.png", record, {}, registry,
                                 office_error(ErrorKind::DecodeFailed, path, "Missing PDF validation job")));
  // Page images are this job's output: they are staged where it publishes.
  if (target != "pdf") nested.destination = job.destination;
  // For images the nested job's output is the final answer, so the helper's PDF is never staged.
  if (target != "pdf") return engine.pdf_engine()->engine_run(nested, context);
  // For a PDF target the pages only prove that the PDF renders: each is drawn
  // at its image size, and no image is encoded or kept.
  QV_TRY(pdf::prove_pdf_pages_render(*engine.pdf_engine(), nested, context));
  // Reached only when the proof has passed; a PDF with a page that fails to render ends the job
  // above, with nothing staged.
  return stage_helper_pdf(request.output_path, limits.output, context, path);
}

}  // namespace quorvanta::engines::documents
