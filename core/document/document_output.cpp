/*
 * Checks finished documents before they are handed on, and reads files into memory under a byte
 * cap. validate_document_output picks a check by format id: a ZIP member read for DOCX, a full
 * load and page count for PDF, a header test for RTF, and a text check for the rest, which passes
 * HTML on to validate_html_output. The checks work on bytes already in memory and use the path for
 * error texts. No state is kept between calls.
 */
#include "core/document/document_output.h"

#include <unistd.h>

#include <cerrno>
#include <limits>
#include <span>

#include "core/detect/detection_file.h"
#include "core/detect/zip_members.h"
#include "core/document/document_model.h"
#include "core/document/html_check.h"
#include "core/error/utf8.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_page_tree.h"

namespace quorvanta::core {
namespace {

constexpr std::size_t kReadPiece = 1 << 16;
constexpr std::uint64_t kMaxOutputPages = 5000;
constexpr std::string_view kDocxMainPart = "word/document.xml";

// Callers pass on just the detail text of a lower layer's error, so its own kind is replaced by
// ValidationFailed.
Error invalid(const std::filesystem::path& path, std::string detail) {
  return document_error(ErrorKind::ValidationFailed, path, std::move(detail));
}

Result<void> validate_docx(std::string_view bytes, const std::filesystem::path& path) {
  MemoryDetectionFile file(bytes);
  auto list = read_zip_member_records(file, bytes.size(), path, zip_unbounded_limits(kDocumentOperation));
  if (!list) return std::unexpected(invalid(path, std::move(list).error().detail));
  const ZipMemberRecord* main = nullptr;
  for (const ZipMemberRecord& member : list->members) {
    if (member.name == kDocxMainPart) {
      // The pointer refers into list->members, so the list must stay alive and unchanged until the
      // last use of main. With duplicate names the first member counts.
      main = &member;
      break;
    }
  }
  if (main == nullptr) return std::unexpected(invalid(path, "specified file not found in archive"));
  // The data is read to see whether it can be read; its contents are not looked at. Reading before
  // the size test lets a damaged part report its own detail.
  auto data = read_zip_member_data(file, *list, *main, path, kDocumentOperation);
  if (!data) return std::unexpected(invalid(path, std::move(data).error().detail));
  if (main->unpacked_size == 0 || main->is_directory || main->name.ends_with('/') ||
      main->name.ends_with('\\')) {
    return std::unexpected(invalid(path, "DOCX main part is empty"));
  }
  return {};
}

Result<void> validate_pdf(std::string_view bytes, const std::filesystem::path& path) {
  // The output check runs on its own, after the job's steps: it reads under
  // the default limits with the default time allowance.
  JobContext context;
  context.started = std::chrono::steady_clock::now();
  const PdfBudget budget = pdf_budget_from_job(context);
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                           bytes.size());
  // The loader and the page tree refuse an empty or oversized page tree on
  // their own; here both are an invalid page count.
  const auto refusal = [&](const Error& error) {
    // Matched by exact text: if the loader's wording changes, its detail passes through below
    // instead of the page count message.
    if (error.detail == "PDF has no pages" || error.detail == "PDF page count limit exceeded") {
      return invalid(path, "invalid PDF page count");
    }
    return invalid(path, error.detail);
  };
  auto document = load_pdf_document(data, budget, path);
  if (!document) return std::unexpected(refusal(document.error()));
  auto pages = pdf_page_tree(*document, budget, path);
  if (!pages) return std::unexpected(refusal(pages.error()));
  if (pages->empty() || pages->size() > kMaxOutputPages) {
    return std::unexpected(invalid(path, "invalid PDF page count"));
  }
  return {};
}

Result<void> validate_text(std::string_view bytes, std::string_view format,
                           const std::filesystem::path& path) {
  // Encoding comes first, so the white space trim below works on valid UTF-8.
  if (const auto fault = find_utf8_fault(bytes)) return std::unexpected(invalid(path, utf8_fault_text(*fault)));
  if (trim_unicode_white_space(bytes).empty()) {
    return std::unexpected(invalid(path, "No text found in " + path.string()));
  }
  if (format == "html") return validate_html_output(bytes, path);
  return {};
}

}  // namespace

Result<std::string> read_document_limited(int fd, std::uint64_t limit,
                                          const std::filesystem::path& path) {
  // Fails on a descriptor that cannot seek, such as a pipe, before anything is read.
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    return std::unexpected(error_from_io("rewind document", path, IoError::from_errno(errno), false));
  }
  // One byte beyond the limit is enough to tell an oversized file from one that fits exactly. At
  // the largest limit the addition would wrap to 0 and the loop would read nothing.
  const std::uint64_t cap =
      limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
  std::string bytes;
  std::uint64_t total = 0;
  while (total < cap) {
    // With a limit of 100000 the cap is 100001, so full reads take 65536 and then 34465 bytes.
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(kReadPiece, cap - total));
    // Sized from total, not from the current size, so the unused tail of a short read is
    // overwritten instead of staying as zero bytes in the middle.
    bytes.resize(static_cast<std::size_t>(total) + piece);
    const ssize_t got = ::read(fd, bytes.data() + total, piece);
    if (got < 0) {
      // Interrupted by a signal before any data came: total is unchanged, so the same piece is
      // asked for again.
      if (errno == EINTR) continue;
      return std::unexpected(error_from_io("read document", path, IoError::from_errno(errno), false));
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
  }
  // Cuts off the part of the last piece that no read filled.
  bytes.resize(static_cast<std::size_t>(total));
  if (total > limit) {
    return std::unexpected(document_error(ErrorKind::LimitsExceeded, path, "document byte limit exceeded"));
  }
  return bytes;
}

Result<void> validate_document_output(std::string_view bytes, std::string_view format,
                                      const std::filesystem::path& path) {
  if (format == "docx") return validate_docx(bytes, path);
  if (format == "pdf") return validate_pdf(bytes, path);
  if (format == "rtf") {
    if (!bytes.starts_with("{\\rtf")) return std::unexpected(invalid(path, "missing RTF header"));
    return {};
  }
  if (format == "txt" || format == "md" || format == "html") return validate_text(bytes, format, path);
  // An unknown id is refused, not let through; ids are compared exactly, in lower case.
  return std::unexpected(invalid(path, "unsupported document validation"));
}

Result<platform::EntryRoute> rtfd_main_part(platform::DirectoryRoute package) {
  auto main = platform::route_child_entry(package, "TXT.rtf");
  if (!main) {
    // The error names the package's path, not that of the part inside it.
    return std::unexpected(
        error_from_io("open document", package.display_path(), std::move(main).error(), false));
  }
  return std::move(*main);
}

}  // namespace quorvanta::core
