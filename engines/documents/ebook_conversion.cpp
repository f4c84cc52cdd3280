/*
 * Turns one input document into an EPUB archive. The conversion pins the source, obtains its text,
 * detects the language, and reduces the content to document blocks: plain text and Markdown
 * directly, other formats through the helper's Markdown. The source's metadata is compared again
 * before encoding starts, so a book is not written from a file that changed on the way. Limits
 * derived from the job's allocation bound the text, the preflight and the output.
 */
#include "engines/documents/ebook_conversion.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "core/document/document_output.h"
#include "core/document/preflight.h"
#include "core/error/utf8.h"
#include "core/intake/intake.h"
#include "engines/documents/documents_engine.h"
#include "engines/documents/ebook_language.h"
#include "engines/documents/epub_writer.h"
#include "engines/documents/source_helpers.h"
#include "engines/documents/text_extraction.h"
#include "platform/files/route_io.h"
#include "platform/files/route_metadata.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;

constexpr std::uint64_t kTextCap = 16777216;  // 16 MiB

core::Error ebook_error(ErrorKind kind, const std::filesystem::path& path, std::string_view detail) {
  return core::document_error(kind, path, std::string(detail));
}

// Takes the part of the operation id between its first two dots: "convert.txt.epub" loses its
// first 8 characters and "txt.epub" is cut to "txt". A missing operation or an id without a dot
// gives an empty format.
std::string_view source_format_of(const core::PlannedJob& job) {
  std::string_view id = job.operation != nullptr ? std::string_view(job.operation->id) : std::string_view();
  const std::size_t first = id.find('.');
  if (first == std::string_view::npos) return {};
  id.remove_prefix(first + 1);
  return id.substr(0, id.find('.'));
}

std::string book_title(const std::filesystem::path& path) {
  // The stem drops just the last extension, so "notes.v2.docx" is titled "notes.v2".
  const std::string stem = path.stem().string();
  if (stem.empty()) return "document";
  return core::utf8_lossy(stem);
}

// The helper's Markdown writes a note as "[^1]: text" after the paragraphs.
// The book's reader takes no notes, so that line stays a paragraph of its
// own; but a note that holds only a link would read as a link definition and
// vanish, taking the link with it. Its bracket is escaped so that every note
// reads as the others do. Lines inside fenced code are left alone.
std::string keep_link_only_notes(std::string markdown) {
  std::string out;
  // Leaves room for 64 added backslashes; with more notes the string simply grows.
  out.reserve(markdown.size() + 64);
  std::string_view fence;
  std::size_t at = 0;
  while (at < markdown.size()) {
    std::size_t end = markdown.find('\n', at);
    // The line keeps its newline, so appending lines reproduces the text exactly, including a last
    // line without one.
    end = end == std::string::npos ? markdown.size() : end + 1;
    const std::string_view line = std::string_view(markdown).substr(at, end - at);
    // A final line made of spaces alone has no other character to find; the minimum turns that
    // npos into the line's length.
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    const std::string_view body = line.substr(indent);
    // Markdown takes four or more leading spaces as indented code, where neither a fence nor a
    // note begins.
    if (indent <= 3) {
      const bool backticks = body.starts_with("```");
      if (backticks || body.starts_with("~~~")) {
        const std::string_view marker = backticks ? "```" : "~~~";
        if (fence.empty()) {
          fence = marker;
        } else if (fence == marker) {
          // A fence ends with the marker kind that opened it. A "~~~" line inside a backtick fence
          // is plain content and changes nothing.
          fence = {};
        }
      } else if (fence.empty() && body.starts_with("[^")) {
        const std::size_t close = body.find("]:");
        // For "[^1]: text" the bracket is found at 3, so the label is the single character at 2.
        // Without "]:" the label is empty and the line is copied as it is.
        const std::string_view label = body.substr(2, close == std::string_view::npos ? 0 : close - 2);
        if (!label.empty() && label.find_first_of(" \t[]") == std::string_view::npos) {
          out.append(line.substr(0, indent));
          // The backslash goes after the indent, directly before the bracket, giving "\[^1]:
          // text", which Markdown shows as a literal bracket.
          out.push_back('\\');
          out.append(body);
          at = end;
          continue;
        }
      }
    }
    out.append(line);
    at = end;
  }
  return out;
}

}  // namespace

core::Result<core::EngineOutput> convert_to_epub(const std::optional<std::filesystem::path>& helper,
                                                 const core::PlannedJob& job, core::JobContext& context,
                                                 const std::optional<InlineSource>& provided) {
  if (job.inputs.empty()) {
    return std::unexpected(ebook_error(ErrorKind::UnsupportedInput, job.destination, "missing e-book input"));
  }
  const core::IntakeRecord& input = job.inputs.front();
  const std::filesystem::path& path = input.path;
  // A directory is accepted only when its content was already handed over, because the branch that
  // reads the source itself opens a regular file.
  if (job.inputs.size() > 1 || (input.is_directory && !provided)) {
    return std::unexpected(ebook_error(ErrorKind::UnsupportedInput, path, "expected one document or RTFD package"));
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));

  const std::uint64_t allocation = context.intake_limits.max_decode_alloc_bytes;
  // With an allocation limit of 1 GiB, a thirty-second is 32 MiB, so the 16 MiB cap decides unless
  // the input limit is lower; with 256 MiB the share is 8 MiB. The same 1 GiB leaves 8 MiB for the
  // preflight and at most 256 MiB for the output.
  const std::uint64_t text_limit = std::min({allocation / 32, context.intake_limits.max_input_bytes, kTextCap});
  const std::uint64_t preflight_budget = allocation / 128;
  const std::uint64_t output_limit = std::min(allocation / 4, context.engine_limits.max_output_bytes);
  // Content handed over brings its own format, which takes precedence over the one in the
  // operation id.
  const std::string format = provided ? provided->format : std::string(source_format_of(job));

  auto pinned = core::open_pinned_input(input);
  if (!pinned) {
    // A source that changed since intake gets this engine's wording; other errors pass through as
    // they came.
    if (pinned.error().kind == ErrorKind::SourceChanged) {
      return std::unexpected(ebook_error(ErrorKind::SourceChanged, path, "document changed since intake"));
    }
    return std::unexpected(pinned.error());
  }
  // The first half of the change check. It is taken before anything is read so that the comparison
  // further down spans the reading and the helper's run.
  auto before = platform::route_entry_metadata(*pinned);
  if (!before) return std::unexpected(core::error_from_io("inspect e-book source", path, std::move(before).error(), false));

  std::string bytes;
  if (provided) {
    bytes = provided->bytes;
  } else {
    auto file = platform::route_open_file(*pinned, false);
    if (!file) return std::unexpected(core::error_from_io("open e-book source", path, std::move(file).error(), false));
    struct stat status {};
    // The status comes from the open descriptor, not from the path, so the file compared with the
    // intake record is the same one read below.
    if (::fstat(file->get(), &status) != 0) {
      return std::unexpected(core::error_from_io("inspect e-book source", path, core::IoError::from_errno(errno), false));
    }
    if (!S_ISREG(status.st_mode) || !core::pinned_status_matches(input, status)) {
      return std::unexpected(ebook_error(ErrorKind::SourceChanged, path, "document changed since intake"));
    }
    // The read is bounded by the text limit before decoding, so an oversized file is stopped ahead
    // of any further work on it.
    bytes = QV_TRY(decoded_text_source(QV_TRY(core::read_document_limited(file->get(), text_limit, path)), format,
                                       path, context));
  }

  // Detection works on the source's own bytes and format, ahead of the branches below, so the
  // helper's Markdown has no part in it.
  const std::string language = QV_TRY(detect_document_language(bytes, format, text_limit, path));

  core::DocumentBlocks blocks;
  bool images_omitted = false;
  if (format == "txt") {
    blocks = QV_TRY(core::preflight_plain_text(bytes, text_limit, preflight_budget, path, context));
  } else if (format == "md") {
    // Front matter is split off first and just the body goes on, so its lines do not turn into
    // text of the book.
    const MarkdownFrontMatter front = split_markdown_front_matter(bytes);
    core::MarkdownDocument document =
        QV_TRY(core::preflight_markdown_document(front.body, text_limit, preflight_budget, path, context));
    blocks = std::move(document.blocks);
    images_omitted = document.images_omitted;
  } else {
    context.job_notes.push_back({core::ReportNoteCode::LossyConversion, "Formatting is simplified for e-books"});
    if (!helper) return std::unexpected(ebook_error(ErrorKind::UnsupportedConversion, path, kHelperReason));
    // On this path the book's text comes from the helper; the bytes obtained above serve the
    // language detection and the identifier seed.
    ExtractedMarkdown extracted = QV_TRY(extract_via_helper(*helper, job, context, text_limit, provided));
    core::MarkdownDocument document =
        QV_TRY(core::preflight_markdown_document(keep_link_only_notes(std::move(extracted.markdown)), text_limit,
                                                 preflight_budget, path, context));
    blocks = std::move(document.blocks);
    images_omitted = document.images_omitted;
  }
  // Both Markdown paths set this flag, while plain text leaves it false, so the note appears at
  // most once for a job.
  if (images_omitted) {
    context.job_notes.push_back({core::ReportNoteCode::StreamsDropped, "Linked images were not included"});
  }

  auto after = platform::route_entry_metadata(*pinned);
  if (!after) return std::unexpected(core::error_from_io("reinspect e-book source", path, std::move(after).error(), false));
  // Compared after the last use of the source and before the encode stage, so a change during the
  // conversion fails the job with no archive made.
  if (!same_entry_metadata(*before, *after)) {
    return std::unexpected(ebook_error(ErrorKind::SourceChanged, path, "document changed during e-book conversion"));
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));

  EpubMetadata metadata;
  // The bytes are moved away here, so nothing after this line may use them; language detection and
  // the text branches have to come first.
  metadata.identifier_seed = std::move(bytes);
  metadata.title = book_title(path);
  metadata.language = language;
  metadata.modified = input.modified;
  // The entries are built under the output limit, and the archive made from them is held to the
  // same limit again.
  const EpubEntries entries = QV_TRY(write_epub_package(blocks, metadata, output_limit, path, context));
  return write_epub_archive(entries, path, output_limit, context);
}

}  // namespace quorvanta::engines::documents
