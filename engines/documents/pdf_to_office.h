// PDF into office documents: a workbook with one worksheet per page whose
// tables are rebuilt from the page layout and read back cell by cell before
// publication; and EPUB books or Word documents made of each page's text: a
// book's pages follow one another, a Word document starts every page of the
// PDF on a page of its own, one without text too.
//
// A conversion runs on one pool worker; the workbook check may run on another
// thread and holds everything it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/detect/zip_writer.h"
#include "core/engine/engine.h"
#include "core/output/output_validator.h"
#include "core/sheet/sheet_budget.h"
#include "engines/documents/page_sheet.h"
#include "engines/pdf/pdf_engine.h"

namespace quorvanta::engines::documents {

inline constexpr std::string_view kTablesRebuiltNote =
    "Tables were rebuilt from the page layout; check merged cells and numbers.";

// "convert.pdf.xlsx".
core::Result<core::EngineOutput> pdf_to_xlsx(const core::PlannedJob& job, const pdf::PdfEngine& engine,
                                             core::JobContext& context);

// "convert.pdf.epub" and "convert.pdf.docx".
core::Result<core::EngineOutput> convert_pdf_to_text_document(const pdf::PdfEngine& engine,
                                                              const core::PlannedJob& job, core::JobContext& context);

// The workbook's byte sink: before every write the encoding checkpoint
// (cancellation: "XLSX encoding cancelled"; deadline: "Page <sheets>: XLSX
// encoding deadline exceeded"), then the byte budget ("XLSX output byte limit
// exceeded"). The descriptor is borrowed.
class BoundedXlsxOutput final : public core::ZipSink {
 public:
  BoundedXlsxOutput(int fd, std::uint64_t budget, core::CancelFlag cancel, core::MonotonicInstant deadline,
                    core::MonotonicClock clock, std::size_t sheets, std::filesystem::path path)
      : fd_(fd), budget_(budget), cancel_(std::move(cancel)), deadline_(deadline), clock_(std::move(clock)),
        sheets_(sheets), path_(std::move(path)) {}
  std::expected<void, core::IoError> write(std::string_view bytes) override;
  std::expected<void, core::IoError> flush() override;
  core::Result<void> checkpoint() const;
  std::uint64_t written() const { return written_; }

 private:
  int fd_;
  std::uint64_t budget_;
  core::CancelFlag cancel_;
  core::MonotonicInstant deadline_;
  core::MonotonicClock clock_;
  std::size_t sheets_;
  std::filesystem::path path_;
  std::uint64_t written_ = 0;
  std::string pending_;
};

// A failed save: LimitsExceeded "Page <sheets>: XLSX output byte limit
// exceeded" when the writer ran into the budget, else EncodeFailed
// "write XLSX: <the writer's error>".
core::Error xlsx_write_error(const core::Error& error, std::size_t sheets, const std::filesystem::path& path);

// The read-back check: every sheet named "Page <n>" in order, every written
// cell unchanged at its place.
class XlsxReadbackCheck final : public core::FileValidator {
 public:
  XlsxReadbackCheck(std::vector<PageSheet> sheets, core::sheet::SheetBudget budget, std::filesystem::path source)
      : sheets_(std::move(sheets)), budget_(std::move(budget)), source_(std::move(source)) {}
  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits& limits,
                              const core::ValidationProgress& progress) const override;

 private:
  core::Result<void> check_time() const;
  std::vector<PageSheet> sheets_;
  core::sheet::SheetBudget budget_;
  std::filesystem::path source_;
};

// Writes `sheets` as the workbook titled `title` into `sink`.
core::Result<void> write_page_workbook(const std::vector<PageSheet>& sheets, const std::string& title,
                                       core::ZipSink& sink, const std::filesystem::path& path,
                                       const core::sheet::SheetBudget& budget);

// LimitsExceeded "PDF document allocation limit exceeded" when the page
// texts together (an overflow counts as too large) exceed `text_budget`.
core::Result<void> check_page_text_total(const std::vector<std::string>& pages, std::uint64_t text_budget,
                                         const std::filesystem::path& path);

// The file name without its last extension (a name whose only dot leads
// stays whole), invalid UTF-8 replaced; "document" when there is none.
std::string pdf_document_title(const std::filesystem::path& path);

}  // namespace quorvanta::engines::documents
