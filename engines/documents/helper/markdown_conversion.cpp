/*
 * Converts one input file to a Markdown file through replaceable backends. The format name picks a
 * converter, the input is read whole within its limit, remote references are dropped from the
 * bytes, and the result must hold real text and fit the output limit. For EPUB a second pass over
 * the same bytes reports omissions. The output file is created last, so a failure in any earlier
 * step leaves none behind.
 */
#include "engines/documents/helper/markdown_conversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <new>

#include "core/error/utf8.h"
#include "core/textconv/markdown_events.h"
#include "engines/documents/helper/helper_io.h"
#include "engines/documents/helper/to_markdown/document_converter.h"
#include "engines/documents/helper/to_markdown/epub_omissions.h"
#include "engines/documents/office_pdf/remote_references.h"
#include "platform/files/unique_fd.h"

namespace quorvanta::engines::documents {

namespace {

using core::dochelper::doc_helper_errno_failure;
using core::dochelper::doc_helper_failure;

struct FormatName {
  std::string_view name;
  ConverterFormat format;
};

// Several names may share one converter, as docx and docm do. The array size has to equal the
// number of rows: a surplus slot would have an empty name and match an empty format.
constexpr std::array<FormatName, 21> kFormats = {{
    {"doc", ConverterFormat::WordLegacy},
    {"docx", ConverterFormat::Word},
    {"docm", ConverterFormat::Word},
    {"odt", ConverterFormat::OpenDocumentText},
    {"pdf", ConverterFormat::Pdf},
    {"ppt", ConverterFormat::PowerPointLegacy},
    {"pps", ConverterFormat::PowerPointLegacy},
    {"pot", ConverterFormat::PowerPointLegacy},
    {"pptx", ConverterFormat::PowerPoint},
    {"pptm", ConverterFormat::PowerPoint},
    {"ppsx", ConverterFormat::PowerPoint},
    {"ppsm", ConverterFormat::PowerPoint},
    {"rtf", ConverterFormat::Rtf},
    {"epub", ConverterFormat::Epub},
    {"xls", ConverterFormat::Excel},
    {"xlsx", ConverterFormat::Excel},
    {"xlsm", ConverterFormat::Excel},
    {"xlsb", ConverterFormat::Excel},
    {"ods", ConverterFormat::OpenDocumentSpreadsheet},
    {"odp", ConverterFormat::OpenDocumentPresentation},
    {"csv", ConverterFormat::Csv},
}};

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view converter_failure_code(ConverterFailureKind kind) {
  switch (kind) {
    case ConverterFailureKind::Unsupported: return "unsupported";
    case ConverterFailureKind::NeedsOcr: return "needsOcr";
    case ConverterFailureKind::Malformed: return "malformed";
    case ConverterFailureKind::Encrypted: return "encrypted";
    case ConverterFailureKind::ResourceLimit: return "resourceLimit";
    case ConverterFailureKind::MissingPart: return "missingPart";
    case ConverterFailureKind::Io: return "io";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so that compilers
  // can warn when a new kind is not handled.
  return "malformed";
}

}  // namespace

std::optional<ConverterFormat> converter_format_for(std::string_view input_format) {
  for (const FormatName& entry : kFormats) {
    if (equal_ignoring_ascii_case(entry.name, input_format)) return entry.format;
  }
  return std::nullopt;
}

MarkdownBackends builtin_markdown_backends(std::uint64_t output_bytes) {
  MarkdownBackends backends;
  // The limit is captured by value, because the callable is used after this function has returned.
  backends.convert = [output_bytes](std::string_view bytes, ConverterFormat format, std::vector<std::string>& notes) {
    return convert_to_markdown(bytes, format, output_bytes, notes);
  };
  backends.scan_epub = scan_epub_omissions;
  return backends;
}

Failure document_converter_failure(const DocHelperRequest& request, const ConverterFailure& failure) {
  return doc_helper_failure(request, converter_failure_code(failure.kind), failure.text);
}

// Looks for a text or code event that is more than white space. Markdown such as "***" is not
// blank, yet it is only a rule and gives no text, so a test of the raw string would not do.
bool markdown_has_text(std::string_view markdown) {
  // The helper's whole address space is 1 GiB; the tree of a hostile text
  // may take no more than a quarter of it.
  core::TextBudget budget;
  budget.intake_limits.max_decode_alloc_bytes = 1ULL << 30;
  budget.remaining = std::chrono::nanoseconds::max();
  auto events = core::MarkdownEvents::parse(markdown, {}, budget);
  // A parse that cannot start is raised as lack of memory, so it is not mistaken for a document
  // without text.
  if (!events) throw std::bad_alloc();
  core::MarkdownEvent event;
  while (events->next(event)) {
    if (event.kind != core::MarkdownEventKind::Text && event.kind != core::MarkdownEventKind::Code) continue;
    if (!core::trim_unicode_white_space(event.text).empty()) return true;
  }
  return false;
}

std::expected<Omissions, Failure> convert_document_to_markdown(const DocHelperRequest& request,
                                                               const MarkdownBackends& backends,
                                                               std::vector<std::string>& warnings) {
  const auto format = converter_format_for(request.input_format);
  if (!format) return std::unexpected(doc_helper_failure(request, "unsupported", "Unsupported document format"));

  // Opened without waiting, so that a FIFO is refused below instead of
  // holding the helper until a writer appears.
  platform::UniqueFd input(::open(request.input_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (input.get() < 0) return std::unexpected(doc_helper_errno_failure(request, "io", errno));
  struct stat info {};
  // Asks about the open descriptor and not the path, so the check and the read below concern the
  // same file.
  if (::fstat(input.get(), &info) != 0) return std::unexpected(doc_helper_errno_failure(request, "io", errno));
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(doc_helper_failure(request, "unsupported", "Input must be a regular file"));
  }
  // The extra byte shows that the file is too long: with a limit of 100, a result of 101 bytes is
  // refused below and one of 100 passes.
  auto bytes = read_up_to(input.get(), request.input_bytes + 1);
  if (!bytes) return std::unexpected(doc_helper_errno_failure(request, "io", bytes.error()));
  input.reset();
  if (bytes->size() > request.input_bytes) {
    return std::unexpected(doc_helper_failure(request, "resourceLimit", "Document input byte limit exceeded"));
  }

  // Kept apart from `warnings` until the output is opened, so a failed conversion, an empty result
  // or an exceeded limit leaves the caller's list as it was.
  std::vector<std::string> notes;
  // The converters read a copy that links nothing outside itself.
  auto dropped = quorvanta::documents::office_pdf::drop_remote_references(*bytes, request.input_format, request);
  if (!dropped) return std::unexpected(std::move(dropped).error());
  if (*dropped > 0) notes.push_back(quorvanta::documents::office_pdf::remote_references_note(*dropped));
  auto markdown = backends.convert(*bytes, *format, notes);
  if (!markdown) return std::unexpected(document_converter_failure(request, markdown.error()));
  // The cheap test for blank output runs first and spares the parse.
  if (core::trim_unicode_white_space(*markdown).empty() || !markdown_has_text(*markdown)) {
    return std::unexpected(doc_helper_failure(request, "noText", "No text found in " + request.input_path));
  }
  if (markdown->size() > request.output_bytes) {
    return std::unexpected(doc_helper_failure(request, "resourceLimit", "Document output byte limit exceeded"));
  }
  Omissions omissions;
  if (*format == ConverterFormat::Epub) {
    // Compares against the bytes after remote references were dropped, the same ones the converter
    // read. Other formats return the default omissions.
    auto scanned = backends.scan_epub(*bytes, *markdown, request, notes);
    if (!scanned) return std::unexpected(std::move(scanned).error());
    omissions = *scanned;
  }

  // O_EXCL refuses an existing file or link, so nothing is overwritten, and the unlink below can
  // only follow a creation by this call.
  platform::UniqueFd output(::open(request.output_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  warnings.insert(warnings.end(), notes.begin(), notes.end());
  if (output.get() < 0) return std::unexpected(doc_helper_errno_failure(request, "io", errno));
  auto written = write_all(output.get(), *markdown);
  // release gives up ownership, so the descriptor is not closed a second time by the destructor.
  // The close result matters because some file systems report a failed write only then; EINTR is
  // not counted as a failure. If both the write and the close fail, the write's error is reported.
  const int close_error = ::close(output.release()) != 0 && errno != EINTR ? errno : 0;
  if (!written || close_error != 0) {
    // A partial Markdown file is never left for the caller to mistake.
    ::unlink(request.output_path.c_str());
    return std::unexpected(doc_helper_errno_failure(request, "io", written ? close_error : written.error()));
  }
  return omissions;
}

}  // namespace quorvanta::engines::documents
