/*
 * Turns text recovered from a PDF into an Excel workbook, an EPUB book or a Word document. For
 * Excel, each page's text items become a sheet of cells, which are written through a size- and
 * time-bounded sink into a staged file. The same cells then move into a validator that reads the
 * file back and compares them. For books and Word documents, each page's text is parsed as
 * Markdown into one list of blocks, and the operation id selects the EPUB writer. Both conversions
 * derive their limits from the job's allocation allowance and recheck the deadline between pages.
 */
#include "engines/documents/pdf_to_office.h"

#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "core/detect/detection_file.h"
#include "core/document/document_model.h"
#include "core/document/preflight.h"
#include "core/error/utf8.h"
#include "core/format/format_table.h"
#include "core/hash/sha256.h"
#include "core/output/staging.h"
#include "core/pdf/pdf_budget.h"
#include "core/sheet/workbook_reading.h"
#include "core/sheet/workbook_writing.h"
#include "engines/documents/ebook_language.h"
#include "engines/documents/epub_writer.h"
#include "engines/documents/word_package.h"
#include "engines/documents/word_validator.h"

namespace quorvanta::engines::documents {
namespace {

using core::ErrorKind;

// Also serves as a marker: xlsx_write_error searches an error's text for these words to recognize
// the sink's size refusal, so the sink and the search must share this one constant.
constexpr std::string_view kByteLimitText = "XLSX output byte limit exceeded";
constexpr std::uint64_t kTextCap = 16777216;
constexpr std::size_t kGatherBytes = 1u << 20;

// Deadlines here are instants on the job's clock, so they must be compared through this function;
// an empty clock means the steady clock on both sides.
core::MonotonicInstant now_on(const core::MonotonicClock& clock) {
  return clock ? clock() : std::chrono::steady_clock::now();
}

// A null flag counts as not cancelled.
bool cancelled(const core::CancelFlag& cancel) {
  return cancel && cancel->load() == core::CancelState::Requested;
}

core::Error office_error(ErrorKind kind, const std::filesystem::path& path, std::string detail) {
  return core::document_error(kind, path, std::move(detail));
}

// A job without an operation yields an empty id, which matches none of the conversions compared
// against it.
std::string_view operation_id(const core::PlannedJob& job) {
  return job.operation != nullptr ? std::string_view(job.operation->id) : std::string_view();
}

}  // namespace

// Only the last extension is dropped: "report.final.pdf" gives "report.final". A path without a
// file name, such as one ending in a slash, gives "document". File names may hold arbitrary bytes,
// hence the UTF-8 conversion.
std::string pdf_document_title(const std::filesystem::path& path) {
  const std::string stem = path.filename().empty() ? std::string() : path.stem().string();
  return stem.empty() ? std::string("document") : core::utf8_lossy(stem);
}

// ---- workbook output ----

core::Result<void> BoundedXlsxOutput::checkpoint() const {
  // Cancellation is tested first, so a job that is both cancelled and late reports the
  // cancellation. Reaching the deadline exactly already counts as late.
  if (cancelled(cancel_)) return std::unexpected(office_error(ErrorKind::Cancelled, path_, "XLSX encoding cancelled"));
  if (now_on(clock_) >= deadline_) {
    return std::unexpected(office_error(ErrorKind::LimitsExceeded, path_,
                                        fmt::format("Page {}: XLSX encoding deadline exceeded", sheets_)));
  }
  return {};
}

// Takes bytes into a buffer and passes them on once 1 MiB or more has gathered, which keeps the
// many small writes of a package from each becoming a system call. After a success, up to just
// under 1 MiB may still wait in pending_ until flush() runs.
std::expected<void, core::IoError> BoundedXlsxOutput::write(std::string_view bytes) {
  if (auto checked = checkpoint(); !checked) {
    return std::unexpected(core::error_into_io_error(core::IoErrorKind::Other, std::move(checked).error()));
  }
  // The first test keeps the subtraction from wrapping below zero. With a budget of 100 and 90
  // written, 10 more bytes fit exactly, while 11 fail because 90 > 89. Refused bytes are neither
  // counted nor buffered.
  if (bytes.size() > budget_ || written_ > budget_ - bytes.size()) {
    return std::unexpected(core::IoError(core::IoErrorKind::Other, std::string(kByteLimitText)));
  }
  written_ += bytes.size();
  pending_.append(bytes);
  if (pending_.size() >= kGatherBytes) return flush();
  return {};
}

std::expected<void, core::IoError> BoundedXlsxOutput::flush() {
  // A view into pending_, which must therefore stay untouched until the loop ends. The system may
  // accept only part of the bytes, so the view shrinks by what was taken.
  std::string_view rest = pending_;
  while (!rest.empty()) {
    const ssize_t wrote = ::write(fd_, rest.data(), rest.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(core::IoError::from_errno(errno));
    }
    // Without this test, a write that accepts nothing would repeat forever.
    if (wrote == 0) return std::unexpected(core::IoError(core::IoErrorKind::WriteZero, "failed to write whole buffer"));
    rest.remove_prefix(static_cast<std::size_t>(wrote));
  }
  pending_.clear();
  return {};
}

// The sink reports its size limit as an I/O error, which carries no limit kind, so the message
// text is what restores it. Any other failure becomes an encoding error.
core::Error xlsx_write_error(const core::Error& error, std::size_t sheets, const std::filesystem::path& path) {
  const std::string text = core::error_text(error);
  if (text.find(kByteLimitText) != std::string::npos) {
    return office_error(ErrorKind::LimitsExceeded, path, fmt::format("Page {}: {}", sheets, kByteLimitText));
  }
  return office_error(ErrorKind::EncodeFailed, path, "write XLSX: " + text);
}

// Builds the workbook and its layout side by side: entry i of both lists belongs to the same page,
// so they must grow together. Sheets are named from "Page 1" on, and XlsxReadbackCheck expects
// these very names in the same order.
core::Result<void> write_page_workbook(const std::vector<PageSheet>& sheets, const std::string& title,
                                       core::ZipSink& sink, const std::filesystem::path& path,
                                       const core::sheet::SheetBudget& budget) {
  namespace sh = core::sheet;
  sh::Workbook workbook;
  sh::XlsxLayout layout;
  layout.title = title;
  workbook.sheets.reserve(sheets.size());
  layout.sheets.reserve(sheets.size());
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    QV_TRY(sh::check_sheet_deadline(budget, path));
    const PageSheet& page = sheets[i];
    sh::Worksheet sheet(fmt::format("Page {}", i + 1));
    sh::XlsxSheetLayout sheet_layout;
    sheet_layout.column_widths = page.column_widths;
    sheet.reserve(page.cells.size());
    for (const SheetCell& cell : page.cells) {
      QV_TRY(sh::check_sheet_deadline(budget, path));
      // Only a cell spanning several columns is merged, within its single row; its value is stored
      // at the first column.
      if (cell.first_column < cell.last_column) {
        sheet_layout.merges.push_back({cell.row, cell.first_column, cell.last_column});
      }
      if (const auto* number = std::get_if<SheetNumber>(&cell.content)) {
        sheet.set(cell.row, cell.first_column, sh::CellValue::number(number->value));
        // Row and column share one key, with the row in the upper 32 bits: row 2, column 3 gives 2
        // * 4294967296 + 3 = 8589934595.
        sheet_layout.number_formats.insert_or_assign((std::uint64_t{cell.row} << 32) | cell.first_column, number->format);
      } else {
        sheet.set(cell.row, cell.first_column, sh::CellValue::text(std::get<std::string>(cell.content)));
      }
    }
    sheet.finish();
    sheet.fit_extent();
    workbook.sheets.push_back(std::move(sheet));
    layout.sheets.push_back(std::move(sheet_layout));
  }
  return sh::write_xlsx_package(workbook, layout, sink, path, budget);
}

core::Result<void> XlsxReadbackCheck::check_time() const {
  if (budget_.cancelled()) return std::unexpected(office_error(ErrorKind::Cancelled, source_, "XLSX validation cancelled"));
  if (now_on(budget_.clock) >= budget_.deadline) {
    return std::unexpected(office_error(ErrorKind::LimitsExceeded, source_, "XLSX validation deadline exceeded"));
  }
  return {};
}

// Reads the staged workbook back and requires the sheets and each expected cell to be as they were
// meant. The limits and progress arguments go unused, since the budget stored with the check
// governs its time and cancellation.
core::Result<void> XlsxReadbackCheck::validate(int fd, const std::filesystem::path& path, const core::IntakeLimits&,
                                               const core::ValidationProgress&) const {
  namespace sh = core::sheet;
  QV_TRY(check_time());
  // Writing may have left the descriptor's offset at the end of the file.
  if (::lseek(fd, 0, SEEK_SET) < 0) {
    return std::unexpected(
        core::error_from_io("rewind XLSX for validation", source_, core::IoError::from_errno(errno), false));
  }
  core::FdDetectionFile file(fd);
  auto read = sh::read_workbook(file, path, "xlsx", budget_, true);
  if (!read) {
    // A read can fail because time ran out or the job was cancelled; testing that first reports
    // the true cause instead of a validation failure.
    QV_TRY(check_time());
    return std::unexpected(office_error(ErrorKind::ValidationFailed, source_, "read XLSX: " + read.error().detail));
  }
  // Equal counts also make the index into the sheets read back valid in the loop below.
  if (read->sheets.size() != sheets_.size()) {
    return std::unexpected(office_error(ErrorKind::ValidationFailed, source_, "XLSX sheet count changed"));
  }
  for (std::size_t i = 0; i < sheets_.size(); ++i) {
    QV_TRY(check_time());
    const sh::Worksheet& sheet = read->sheets[i];
    if (sheet.name != fmt::format("Page {}", i + 1)) {
      return std::unexpected(office_error(ErrorKind::ValidationFailed, source_, "XLSX sheet name changed"));
    }
    for (const SheetCell& cell : sheets_[i].cells) {
      QV_TRY(check_time());
      const sh::CellValue* found = sheet.find(cell.row, cell.first_column);
      // A missing cell counts as changed, and so does one of another kind: the text "12" does not
      // match the number 12. Numbers are compared exactly, so the file must carry enough digits to
      // restore the same double.
      bool same = false;
      if (found != nullptr) {
        if (const auto* number = std::get_if<SheetNumber>(&cell.content)) {
          same = found->kind() == sh::CellKind::Number && found->as_number() == number->value;
        } else {
          same = found->kind() == sh::CellKind::Text && found->as_text() == std::get<std::string>(cell.content);
        }
      }
      if (!same) {
        return std::unexpected(office_error(
            ErrorKind::ValidationFailed, source_,
            fmt::format("XLSX page {} cell ({}, {}) changed", i + 1, std::uint64_t{cell.row} + 1, cell.first_column + 1)));
      }
    }
  }
  return {};
}

// Each recovered page yields one sheet, even when it has no cells, so sheet i always stands for
// page i + 1. Errors and the title refer to the job's first input.
core::Result<core::EngineOutput> pdf_to_xlsx(const core::PlannedJob& job, const pdf::PdfEngine& engine,
                                             core::JobContext& context) {
  pdf::PdfTextItemsRecovery recovered = QV_TRY(pdf::recover_pdf_text_with_ocr(engine, job, context));
  const std::filesystem::path& path = job.inputs.front().path;
  const std::uint64_t allocation = context.intake_limits.max_decode_alloc_bytes;

  std::vector<PageSheet> sheets;
  sheets.reserve(recovered.pages.size());
  std::vector<std::string> empty_pages;
  std::uint64_t cell_estimate = 0;
  std::uint64_t recognized = 0;
  for (std::size_t i = 0; i < recovered.pages.size(); ++i) {
    QV_TRY(core::check_job_deadline(context));
    PageSheet sheet = QV_TRY(build_page_sheet(recovered.pages[i].items, i + 1, cell_estimate, allocation, path, context));
    // Swapping with a temporary frees the items' storage at once, where clear() would keep the
    // capacity; a page's items and its finished cells need not both stay in memory.
    std::vector<pdf::TextItem>().swap(recovered.pages[i].items);
    if (sheet.cells.empty()) empty_pages.push_back(std::to_string(i + 1));
    if (sheet.recognized_numbers) ++recognized;
    sheets.push_back(std::move(sheet));
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));

  const std::string title = pdf_document_title(path);
  if (!core::canonical_format_id("xlsx")) {
    return std::unexpected(office_error(ErrorKind::EncodeFailed, path, "unknown Excel format"));
  }
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, "xlsx"));
  // The file may take a quarter of the allocation allowance at most: with 1 GiB allowed and an
  // output limit of 500 MiB, the budget is 256 MiB.
  const std::uint64_t budget = std::min(allocation / 4, context.engine_limits.max_output_bytes);
  const core::MonotonicInstant deadline = now_on(context.clock) + core::job_time_remaining(context);
  const core::sheet::SheetBudget sheet_budget = core::sheet::sheet_budget_from_job(context);
  // The sink gets only the descriptor number, so the staged file must stay alive for as long as
  // the sink writes.
  BoundedXlsxOutput sink(staged.file.fd(), budget, context.cancel, deadline, context.clock, sheets.size(), path);
  core::Result<void> saved = write_page_workbook(sheets, title, sink, path, sheet_budget);
  // Comes before the look at the write's own result: a write stopped by the deadline would
  // otherwise be reported as an encoding failure.
  QV_TRY(core::check_job_deadline(context));
  if (!saved) return std::unexpected(xlsx_write_error(saved.error(), sheets.size(), path));

  // The cells move into the check here, so sheets must not be used after this point; the writing
  // and its error message, which need them, are already done. The check keeps its own cells
  // because it runs on the staged file later.
  staged.validator = core::CustomValidator{
      std::make_shared<const XlsxReadbackCheck>(std::move(sheets), core::sheet::sheet_budget_from_job(context), path)};
  context.job_notes.push_back({core::ReportNoteCode::LossyConversion, std::string(kTablesRebuiltNote)});
  if (!empty_pages.empty()) {
    context.job_notes.push_back({core::ReportNoteCode::Other, fmt::format("Empty pages: {}", fmt::join(empty_pages, ", "))});
  }
  // Counts pages with recognized numbers, not the numbers themselves.
  if (recognized > 0) {
    context.job_notes.push_back(
        {core::ReportNoteCode::Other, fmt::format("Numbers on {} pages were recognized with OCR; check them", recognized)});
  }
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

// ---- books and Word documents ----

core::Result<void> check_page_text_total(const std::vector<std::string>& pages, std::uint64_t text_budget,
                                         const std::filesystem::path& path) {
  // The sum saturates instead of wrapping, so an enormous total cannot come out small and pass. A
  // total equal to the budget is accepted.
  std::uint64_t total = 0;
  for (const std::string& page : pages) {
    total = core::pdf_saturating_add(total, page.size());
  }
  if (total > text_budget) {
    return std::unexpected(office_error(ErrorKind::LimitsExceeded, path, "PDF document allocation limit exceeded"));
  }
  return {};
}

core::Result<core::EngineOutput> convert_pdf_to_text_document(const pdf::PdfEngine& engine,
                                                              const core::PlannedJob& job, core::JobContext& context) {
  pdf::PdfTextRecovery recovered = QV_TRY(pdf::recover_pdf_text(engine, job, context));
  const core::IntakeRecord& input = job.inputs.front();
  const std::filesystem::path& path = input.path;
  const std::uint64_t allocation = context.intake_limits.max_decode_alloc_bytes;
  // With an allocation allowance of 1 GiB, the output may reach 128 MiB, one page's Markdown 16
  // MiB (a 32nd would be 32 MiB, but kTextCap is lower) and the text of all pages together 8 MiB,
  // unless the job's own limits are smaller.
  const std::uint64_t output_limit = std::min(allocation / 8, context.engine_limits.max_output_bytes);
  const std::uint64_t text_limit = std::min({context.intake_limits.max_input_bytes, allocation / 32, kTextCap});
  const std::uint64_t text_budget = allocation / 128;

  QV_TRY(check_page_text_total(recovered.pages, text_budget, path));

  core::DocumentBlocks blocks;
  std::set<std::uint64_t> page_breaks;
  const bool word = operation_id(job) == "convert.pdf.docx";
  for (std::size_t i = 0; i < recovered.pages.size(); ++i) {
    QV_TRY(core::check_job_deadline(context));
    std::string& page = recovered.pages[i];
    core::DocumentBlocks page_blocks;
    // A page of nothing but white space is not parsed and counts as a page without text.
    if (page.find_first_not_of(" \t\r\n\f\v") != std::string::npos) {
      page_blocks = QV_TRY(core::preflight_markdown_document(page, text_limit, text_budget, path, context)).blocks;
    }
    // A Word document keeps one page per page: a page without text is an
    // empty paragraph on a page of its own.
    if (page_blocks.empty() && word) page_blocks.push_back(core::DocumentBlock{core::document_block::Paragraph{}});
    // A break is the index of the page's first block, so it must be noted before the blocks are
    // appended. In a Word document, pages of 3 blocks, no text and 2 blocks give breaks at 3 and
    // 4. Nothing is noted while the list is empty, so the document does not open with a break.
    if (!page_blocks.empty() && i > 0 && !blocks.empty()) page_breaks.insert(blocks.size());
    for (core::DocumentBlock& item : page_blocks) blocks.push_back(std::move(item));
    // Releases the page's text as soon as its blocks exist; recovered.pages holds only empty
    // strings after the loop.
    std::string().swap(page);
  }
  QV_TRY(core::check_job_deadline(context));
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));

  const std::string title = pdf_document_title(path);
  if (operation_id(job) == "convert.pdf.epub") {
    EpubMetadata metadata;
    // The identifier comes from the source's hash and the date from the input record, so neither
    // depends on when the conversion runs. A language found during recovery takes precedence over
    // the one derived from OCR use and the job's parameters.
    metadata.identifier = "urn:sha256:" + core::sha256_hex(recovered.source_sha256);
    metadata.title = title;
    metadata.language = recovered.language ? *recovered.language : ebook_language_tag(recovered.used_ocr, job.params);
    metadata.modified = input.modified;
    const EpubEntries entries = QV_TRY(write_epub_package(blocks, metadata, output_limit, path, context));
    return write_epub_archive(entries, path, output_limit, context);
  }

  // The breaks and the first page's size matter only on this path; the EPUB branch has already
  // returned without using them.
  const WordPackage package =
      QV_TRY(write_docx_package(blocks, page_breaks, title, output_limit, recovered.first_page_size.width,
                                recovered.first_page_size.height, path, context));
  if (!core::canonical_format_id("docx")) {
    return std::unexpected(office_error(ErrorKind::EncodeFailed, path, "unknown Word format"));
  }
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, "docx"));
  QV_TRY(finish_word_package(package, staged, output_limit, path, context));
  // The deadline is fixed as an instant now, from the time the job has left, because the check
  // runs after this function has returned. It carries the package's text and the same output limit
  // that bounded the writing.
  staged.validator = core::CustomValidator{std::make_shared<const WordOutputCheck>(
      package.text, now_on(context.clock) + core::job_time_remaining(context), context.cancel, output_limit)};
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

}  // namespace quorvanta::engines::documents
