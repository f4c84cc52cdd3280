/*
 * Turns a job's single document, or bytes already in memory, into a staged text, Markdown or HTML
 * file. extract_document_text_or_html drives the run: extract_via_helper snapshots the source into
 * a private folder, has the helper process write Markdown there and reads it back, then
 * render_extracted_markdown produces the target, which is checked, staged and given a validator
 * for a second check. The source's metadata is taken before the snapshot and compared after the
 * helper ends, so that order must stay. Copying, writing and rendering check the job's deadline
 * between pieces and keep to byte limits.
 */
#include "engines/documents/text_extraction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "core/document/document_output.h"
#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "core/intake/intake.h"
#include "core/output/staging.h"
#include "core/textconv/markdown_events.h"
#include "core/textconv/markdown_html.h"
#include "core/textconv/text_budget.h"
#include "engines/documents/doc_helper_client.h"
#include "engines/documents/documents_engine.h"
#include "engines/documents/source_helpers.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;

constexpr std::string_view kConvert = "convert document";
// The most bytes handled between two deadline checks when copying, writing or adding the HTML
// body, so it also bounds how late an expired deadline is noticed in those loops.
constexpr std::size_t kPiece = 65536;
// Source formats accepted from an operation id. An inline source is not looked up here, which is
// how "txt" can reach the helper.
constexpr std::array<std::string_view, 11> kSourceFormats = {"epub", "docx", "rtf", "doc", "odt", "pptx",
                                                             "ppt",  "odp",  "xlsx", "xls", "ods"};
constexpr std::string_view kPageHead =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Converted document</title></head><body>\n";
constexpr std::string_view kPageTail = "</body></html>\n";
// Shared by the plain text and HTML renderers, so both parse the same Markdown constructs.
constexpr core::MarkdownOptions kExtensions{.tables = true, .strikethrough = true, .tasklists = true, .footnotes = true};

core::Error failure(ErrorKind kind, const std::filesystem::path& path, std::string_view detail) {
  return core::error_with_detail(kind, kConvert, path, detail);
}

// The caller passes errno as it stood right after the failed call, before another call can
// overwrite it.
core::Error io_error(std::string_view operation, const std::filesystem::path& path, int error_number, bool writing) {
  return core::error_from_io(operation, path, core::IoError::from_errno(error_number), writing);
}

// The view points into the job's operation and is valid only as long as that is; a job without an
// operation gives an empty id.
std::string_view operation_id(const core::PlannedJob& job) {
  return job.operation != nullptr ? std::string_view(job.operation->id) : std::string_view();
}

// Appends UTF-8 text up to a byte limit, checking the job's deadline before
// every append.
class BoundedText {
 public:
  // The context, limit text and path are held by reference or view, so they must outlive this
  // object.
  BoundedText(std::uint64_t limit, const core::JobContext& context, std::string_view limit_text,
              const std::filesystem::path& path)
      : limit_(limit), context_(context), limit_text_(limit_text), path_(path) {}

  core::Result<void> push(std::string_view bytes) {
    QV_TRY(core::check_job_deadline(context_));
    // The subtraction yields the room left and cannot wrap below zero. With a limit of 10 and 8
    // bytes held, 2 more bytes fit and 3 are refused; a refused piece is not added in part.
    if (bytes.size() > limit_ - std::min<std::uint64_t>(limit_, text_.size())) {
      // A deadline that has passed by now is reported in preference to the limit.
      QV_TRY(core::check_job_deadline(context_));
      return std::unexpected(failure(ErrorKind::LimitsExceeded, path_, limit_text_));
    }
    text_.append(bytes);
    return {};
  }

  std::string take() { return std::move(text_); }

 private:
  std::uint64_t limit_;
  const core::JobContext& context_;
  std::string_view limit_text_;
  const std::filesystem::path& path_;
  std::string text_;
};

// Walks the Markdown events once and keeps the text with simple separators. A table row with cells
// a and b becomes "a", tab, "b", tab, line break, since each cell end adds a tab and the row end a
// line break.
core::Result<std::string> render_plain_text(std::string_view markdown, std::uint64_t limit,
                                            const core::JobContext& context, const std::filesystem::path& path) {
  BoundedText out(limit, context, "Document text output limit exceeded", path);
  core::MarkdownEvents events =
      QV_TRY(core::MarkdownEvents::parse(markdown, path, core::text_budget_from_context(context), kExtensions));
  core::MarkdownEvent event;
  // Tracks whether an Html event lies inside an HTML block, which is_line_break_html needs to
  // judge the fragment.
  bool in_html_block = false;
  while (events.next(event)) {
    using Kind = core::MarkdownEventKind;
    using Element = core::MarkdownElement;
    switch (event.kind) {
      case Kind::Start:
        if (event.element == Element::HtmlBlock) in_html_block = true;
        // The kind of list is not looked at, so an item gets a bullet in whichever list it stands.
        if (event.element == Element::Item) QV_TRY(out.push("\u2022 "));
        break;
      case Kind::End:
        switch (event.element) {
          case Element::HtmlBlock: in_html_block = false; break;
          case Element::Paragraph:
          case Element::Heading:
          case Element::Item:
          case Element::TableHead:
          case Element::TableRow: QV_TRY(out.push("\n")); break;
          case Element::TableCell: QV_TRY(out.push("\t")); break;
          default: break;
        }
        break;
      case Kind::Text:
      case Kind::Code: QV_TRY(out.push(event.text)); break;
      // Raw HTML is dropped from plain text, except a line break tag, which becomes a line break.
      case Kind::Html:
        if (core::is_line_break_html(event.text, in_html_block)) QV_TRY(out.push("\n"));
        break;
      case Kind::SoftBreak:
      case Kind::HardBreak: QV_TRY(out.push("\n")); break;
      case Kind::Rule: break;
    }
  }
  return out.take();
}

// Builds a complete page from head, rendered body and tail. The limit covers all three, so a body
// that just fits by itself can still be refused.
core::Result<std::string> render_html_page(std::string_view markdown, std::uint64_t limit,
                                           const core::JobContext& context, const std::filesystem::path& path) {
  BoundedText out(limit, context, "Document HTML output limit exceeded", path);
  QV_TRY(out.push(kPageHead));
  // Accepts only web and mail links and anchors within the page; relative paths and other schemes,
  // such as file:, return false.
  const core::SafeHtmlRules rules{[](std::string_view destination) {
    return destination.starts_with("https://") || destination.starts_with("http://") ||
           destination.starts_with("mailto:") || destination.starts_with("#");
  }};
  const std::string body = QV_TRY(
      core::render_safe_markdown_html(markdown, path, core::text_budget_from_context(context), kExtensions, rules));
  // Pushed in pieces so that the deadline is checked along the way: 150000 bytes go in as 65536,
  // 65536 and 18928.
  for (std::size_t at = 0; at < body.size(); at += kPiece) QV_TRY(out.push(std::string_view(body).substr(at, kPiece)));
  QV_TRY(out.push(kPageTail));
  return out.take();
}

// Copies `source` into the new file `target` in pieces, refusing more than
// `limit` bytes in all.
core::Result<void> copy_snapshot(int source, int target, std::uint64_t limit, const core::JobContext& context,
                                 const std::filesystem::path& path) {
  std::string buffer(kPiece, '\0');
  std::uint64_t total = 0;
  while (true) {
    QV_TRY(core::check_job_deadline(context));
    const ssize_t got = ::read(source, buffer.data(), buffer.size());
    if (got < 0) {
      // An interrupted read goes round through the deadline check again, so repeated signals
      // cannot hold the job past its deadline.
      if (errno == EINTR) continue;
      return std::unexpected(io_error("Read document snapshot", path, errno, false));
    }
    if (got == 0) return {};
    total += static_cast<std::uint64_t>(got);
    // Tested before the write, so the snapshot never grows past the limit; a source of exactly the
    // limit passes.
    if (total > limit) return std::unexpected(failure(ErrorKind::LimitsExceeded, path, "Document input byte limit exceeded"));
    QV_TRY(write_in_pieces(target, std::string_view(buffer.data(), static_cast<std::size_t>(got)), context,
                           "Write document snapshot", path));
  }
}

// Re-reads a staged output and checks it again as its target.
class ExtractedOutputValidator final : public core::FileValidator {
 public:
  // The validator runs after the conversion has returned, so it owns its strings. Its errors name
  // error_path, the path given by the caller, and not the staged file passed to validate.
  ExtractedOutputValidator(std::string target, std::uint64_t limit, std::filesystem::path error_path)
      : target_(std::move(target)), limit_(limit), error_path_(std::move(error_path)) {}

  core::Result<void> validate(int fd, const std::filesystem::path&, const core::IntakeLimits&,
                              const core::ValidationProgress&) const override {
    const std::string bytes = QV_TRY(core::read_document_limited(fd, limit_, error_path_));
    return core::validate_document_output(bytes, target_, error_path_);
  }

 private:
  std::string target_;
  std::uint64_t limit_;
  std::filesystem::path error_path_;
};

}  // namespace

// A short write is normal and is continued from where it stopped: if the first write of 100000
// bytes takes 40000 of the 65536 offered, the next piece holds the remaining 60000. Empty input
// succeeds without a write.
core::Result<void> write_in_pieces(int fd, std::string_view bytes, const core::JobContext& context,
                                   std::string_view operation, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    QV_TRY(core::check_job_deadline(context));
    const std::string_view piece = bytes.substr(0, kPiece);
    const ssize_t wrote = ::write(fd, piece.data(), piece.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error(operation, path, errno, true));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return {};
}

core::OutputValidator document_output_recheck(std::string target, std::uint64_t limit,
                                             std::filesystem::path error_path) {
  return core::CustomValidator{
      std::make_shared<const ExtractedOutputValidator>(std::move(target), limit, std::move(error_path))};
}

// Runs in a fixed order: check the job, pin the source, snapshot it, run the helper on the
// snapshot, compare the source's metadata, then read the result. The Markdown is returned in
// memory because the private folder goes when this function returns.
core::Result<ExtractedMarkdown> extract_via_helper(const std::filesystem::path& helper, const core::PlannedJob& job,
                                                   core::JobContext& context, std::uint64_t output_limit,
                                                   const std::optional<InlineSource>& inline_source) {
  if (job.inputs.empty()) {
    return std::unexpected(failure(ErrorKind::UnsupportedInput, job.destination, "Missing document input"));
  }
  const core::IntakeRecord& input = job.inputs.front();
  const std::filesystem::path& path = input.path;
  // A package (an RTFD folder) comes only with its main part already read.
  if (job.inputs.size() != 1 || (input.is_directory && !inline_source)) {
    return std::unexpected(failure(ErrorKind::UnsupportedInput, path, "Expected one supported document file"));
  }
  std::string format;
  if (inline_source) {
    format = inline_source->format;
  } else {
    // The second part of the operation id names the source format; it also becomes the snapshot's
    // file extension.
    format = std::string(operation_id_part(operation_id(job), 1));
    if (std::ranges::find(kSourceFormats, format) == kSourceFormats.end()) {
      return std::unexpected(failure(ErrorKind::UnsupportedInput, path, "Expected one supported document file"));
    }
  }
  const std::uint64_t input_limit = std::min<std::uint64_t>(context.intake_limits.max_input_bytes,
                                                            core::dochelper::kMaxInputBytes);
  // The smallest bound wins: with an allocation limit of 128 MiB, a quarter is 32 MiB, which holds
  // even if the other limits are 50 and 64 MiB.
  const std::uint64_t markdown_limit =
      std::min({context.intake_limits.max_decode_alloc_bytes / 4, context.engine_limits.max_output_bytes, output_limit,
                kExtractionByteCap});
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));

  // The source must still be the file taken in, with its size and time.
  auto pinned = core::open_pinned_input(input);
  if (!pinned) {
    // A changed source gets this operation's own wording; other errors pass through as they are.
    if (pinned.error().kind == ErrorKind::SourceChanged) {
      return std::unexpected(failure(ErrorKind::SourceChanged, path, "Document changed since intake"));
    }
    return std::unexpected(pinned.error());
  }
  // Taken before any byte is copied, as the baseline for the comparison after the helper. It
  // describes the pinned entry, so it serves folders as well as files.
  auto before = platform::route_entry_metadata(*pinned);
  if (!before) return std::unexpected(core::error_from_io("Inspect document", path, std::move(before).error(), false));
  std::optional<platform::UniqueFd> source;
  // A folder has no byte stream to open. The check at the top lets one through only with an inline
  // source, so source is set whenever the copy below needs it.
  if (!input.is_directory) {
    auto opened = platform::route_open_file(*pinned, false);
    if (!opened) return std::unexpected(core::error_from_io("Open document", path, std::move(opened).error(), false));
    struct stat status {};
    if (::fstat(opened->get(), &status) != 0) return std::unexpected(io_error("Inspect document", path, errno, false));
    // Compares the opened descriptor itself with the intake record, so a file swapped in under the
    // same name is refused.
    if (!S_ISREG(status.st_mode) || !core::pinned_status_matches(input, status)) {
      return std::unexpected(failure(ErrorKind::SourceChanged, path, "Document changed since intake"));
    }
    source = std::move(*opened);
  }

  auto created = core::create_owned_working_folder(job.destination);
  if (!created) return std::unexpected(core::error_from_io("Stage document helper", path, std::move(created).error(), true));
  // Owns the private folder and must live until the Markdown has been read; ending its scope
  // earlier would take the snapshot and the helper's output away.
  const core::PrivateTempFolder folder = std::move(*created);
  std::error_code resolve_error;
  const std::filesystem::path private_dir = std::filesystem::canonical(folder.path(), resolve_error);
  if (resolve_error) return std::unexpected(io_error("Resolve private document directory", path, resolve_error.value(), true));

  const std::filesystem::path snapshot = private_dir / ("input." + format);
  {
    // O_EXCL and O_NOFOLLOW make the open fail if the name already exists or is a link, and mode
    // 0600 keeps the copy readable by its owner only.
    platform::UniqueFd target(::open(snapshot.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (target.get() < 0) return std::unexpected(io_error("Stage document snapshot", path, errno, true));
    if (inline_source) {
      // In-memory bytes are held to the same limit as a copied file, and tested whole before the
      // first write.
      if (inline_source->bytes.size() > input_limit) {
        return std::unexpected(failure(ErrorKind::LimitsExceeded, path, "Document input byte limit exceeded"));
      }
      QV_TRY(write_in_pieces(target.get(), inline_source->bytes, context, "Write document snapshot", path));
    } else {
      QV_TRY(copy_snapshot(source->get(), target.get(), input_limit, context, path));
    }
    // release hands the descriptor over so that the destructor does not close it a second time.
    // close can report a delayed write error, which would mean an incomplete snapshot. EINTR is
    // not retried, because the descriptor may already be closed.
    if (::close(target.release()) != 0 && errno != EINTR) {
      return std::unexpected(io_error("Write document snapshot", path, errno, true));
    }
  }
  // The source's bytes are no longer needed, but pinned stays open for the metadata comparison
  // below.
  source.reset();

  DocHelperRequest request;
  request.kind = core::dochelper::DocHelperKind::ToMarkdown;
  request.input_path = snapshot.string();
  request.input_format = format;
  request.output_path = (private_dir / "extracted.md").string();
  request.input_bytes = input_limit;
  request.output_bytes = markdown_limit;
  // The helper gets the job's cancel signal and only the time the job has left, not a fresh
  // allowance.
  const DocHelperResponse response =
      QV_TRY(run_doc_helper(helper, request, path, context.cancel, core::job_time_remaining(context)));

  QV_TRY(core::check_job_deadline(context));
  // Helper warnings go into the job's notes at once, so they are there even if a later step fails.
  for (const std::string& warning : response.warnings) {
    context.job_notes.push_back({core::ReportNoteCode::StreamsDropped, warning});
  }
  auto after = platform::route_entry_metadata(*pinned);
  if (!after) return std::unexpected(core::error_from_io("Reinspect document", path, std::move(after).error(), false));
  // A change during copying could have left a snapshot mixing old and new bytes, so the result is
  // dropped even though the helper succeeded. This also applies to inline sources.
  if (!same_entry_metadata(*before, *after)) {
    return std::unexpected(failure(ErrorKind::SourceChanged, path, "Document changed during conversion"));
  }

  platform::UniqueFd extracted(::open(request.output_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (extracted.get() < 0) return std::unexpected(io_error("Read extracted Markdown", path, errno, true));
  // The limit was sent to the helper in the request, but it is enforced again here on what was
  // really written.
  std::string markdown = QV_TRY(core::read_document_limited(extracted.get(), markdown_limit, path));
  QV_TRY(core::validate_document_output(markdown, "md", path));
  return ExtractedMarkdown{std::move(markdown), response.omissions};
}

core::Result<std::string> render_extracted_markdown(std::string_view markdown, std::string_view target,
                                                    std::uint64_t limit, const core::JobContext& context,
                                                    const std::filesystem::path& error_path) {
  // The limit is not tested for this target: extract_document_text_or_html gives
  // extract_via_helper the same limit, so the Markdown already fits.
  if (target == "md") return std::string(markdown);
  if (target == "txt") return render_plain_text(markdown, limit, context, error_path);
  return render_html_page(markdown, limit, context, error_path);
}

core::Result<core::EngineOutput> extract_document_text_or_html(const std::filesystem::path& helper,
                                                               const core::PlannedJob& job, core::JobContext& context,
                                                               const std::optional<InlineSource>& inline_source) {
  const std::string_view id = operation_id(job);
  // A job without inputs still needs a path for its errors, so the destination stands in.
  const std::filesystem::path error_path = job.inputs.empty() ? job.destination : job.inputs.front().path;
  // An inline source comes from a conversion whose operation id need not be an extraction, so the
  // id is checked only for file sources.
  if (!inline_source && !is_helper_extraction_op(id)) {
    return std::unexpected(failure(ErrorKind::UnsupportedConversion, error_path, "Unsupported document extraction"));
  }
  // The third part of the operation id names the target, for inline sources too.
  const std::string target(operation_id_part(id, 2));
  const std::uint64_t limit = std::min({context.engine_limits.max_output_bytes,
                                        context.intake_limits.max_decode_alloc_bytes / 4, kExtractionByteCap});
  ExtractedMarkdown extracted = QV_TRY(extract_via_helper(helper, job, context, limit, inline_source));
  // Checked before rendering, so the Markdown parser gets valid UTF-8 and the error states the
  // fault found.
  if (const auto fault = core::find_utf8_fault(extracted.markdown)) {
    return std::unexpected(failure(ErrorKind::ValidationFailed, error_path, core::utf8_fault_text(*fault)));
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  const std::string rendered = QV_TRY(render_extracted_markdown(extracted.markdown, target, limit, context, error_path));
  // Swapping with an empty string gives the memory back, which clear() need not do. The rendered
  // text is a separate string, so a large document is not held twice during staging.
  std::string().swap(extracted.markdown);
  QV_TRY(core::validate_document_output(rendered, target, error_path));
  // Settled before staging, so an unknown target leaves no staged file behind.
  if (!core::canonical_format_id(target)) {
    return std::unexpected(failure(ErrorKind::UnsupportedConversion, error_path, "Unknown document output"));
  }
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, target));
  QV_TRY(write_in_pieces(staged.file.fd(), rendered, context, "Write staged document", error_path));
  // The check above covered the text in memory; this one is for the bytes that reached the file,
  // under the same limit.
  staged.validator = document_output_recheck(target, limit, error_path);
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace quorvanta::engines::documents
