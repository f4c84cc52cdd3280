/*
 * Turns one spreadsheet into another through an in-memory workbook: engine_run checks the job,
 * reads the input, lets prepare_sheet_workbook reshape the cells for the target, writes a staged
 * file and hands the same workbook to SheetValidator. Preparing changes the workbook in place and
 * can cut sheets, so the notes on what was read are gathered before it. One budget, taken from the
 * job, goes through reading, preparing, writing and validating. Failures leave as error results,
 * while notes travel in the job context.
 */
#include "engines/sheet/sheet_engine.h"

#include <algorithm>

#include "core/catalog/operation_catalog.h"
#include "core/output/staging.h"
#include "core/sheet/cell_values.h"
#include "core/sheet/workbook_reading.h"
#include "core/sheet/workbook_writing.h"

namespace quorvanta::engines::sheet {

using core::Error;
using core::ErrorKind;
namespace model = core::sheet;

namespace {

// Digits a double carries faithfully; longer number-like fields (account,
// card and barcode numbers) stay text.
constexpr std::size_t kFaithfulDigits = 15;

std::unexpected<Error> sheet_failure(ErrorKind kind, const std::filesystem::path& path, std::string_view detail) {
  return std::unexpected(model::sheet_error(kind, path, std::string(detail)));
}

// The framework's validator slot over the re-read comparison.
class SheetValidator final : public core::FileValidator {
 public:
  SheetValidator(std::string extension, std::shared_ptr<const model::Workbook> expected, model::SheetBudget budget)
      : extension_(std::move(extension)), expected_(std::move(expected)), budget_(std::move(budget)) {}
  core::Result<void> validate(int fd, const std::filesystem::path& path, const core::IntakeLimits& /*limits*/,
                              const core::ValidationProgress& /*progress*/) const override {
    // The expected side is the workbook after preparation, so the file is held to the values that
    // were written, not to those of the source.
    return model::verify_written_workbook(*expected_, extension_, fd, path, budget_);
  }

 private:
  std::string extension_;
  // Owned here because the staged file carries the validator out of engine_run, after that
  // function's own workbook is gone.
  std::shared_ptr<const model::Workbook> expected_;
  model::SheetBudget budget_;
};

bool is_listed(std::string_view id, auto const& list) { return std::ranges::find(list, id) != list.end(); }

bool in_catalog(std::string_view id) {
  return std::ranges::any_of(core::operation_catalog(), [&](const core::OperationRecord& r) { return r.id == id; });
}

}  // namespace

std::optional<std::string> comments_left_out_note(const model::Workbook& workbook) {
  // Counts the sheets still in the workbook, so ask before a CSV or TSV target cuts it down to
  // one.
  std::uint64_t count = 0;
  for (const model::Worksheet& sheet : workbook.sheets) count += sheet.comments_left_out;
  if (count == 0) return std::nullopt;
  if (count == 1) return "1 cell comment was not included";
  return std::to_string(count) + " cell comments were not included";
}

core::Result<std::optional<std::string>> prepare_sheet_workbook(model::Workbook& workbook, std::string_view source,
                                                                std::string_view target,
                                                                const model::SheetBudget& budget,
                                                                const std::filesystem::path& path) {
  std::optional<std::string> note;
  if (target == "csv" || target == "tsv") {
    // The names have to be collected before the resize below destroys them. Sheets A, B and C give
    // "Exported the first sheet; skipped sheets: B, C".
    if (workbook.sheets.size() >= 2) {
      std::string message = "Exported the first sheet; skipped sheets: ";
      for (std::size_t i = 1; i < workbook.sheets.size(); ++i) {
        if (i > 1) message += ", ";
        message += workbook.sheets[i].name;
      }
      note = std::move(message);
    }
    // Taking the smaller of the size and 1 keeps an empty workbook empty; a plain resize to 1
    // would add a blank sheet.
    workbook.sheets.resize(std::min<std::size_t>(workbook.sheets.size(), 1));
    if (workbook.sheets.empty()) return note;
    model::Worksheet& sheet = workbook.sheets.front();
    sheet.name = "Sheet1";
    // The stored cells can have gaps, while a delimited row needs a field at each position. In a
    // sheet three columns wide, a row storing only columns 0 and 2 becomes three texts, the middle
    // one empty.
    model::Worksheet flat("Sheet1");
    flat.row_count = sheet.row_count;
    flat.column_count = sheet.column_count;
    // Widened before multiplying: 100000 rows by 50000 columns is 5000000000, more than 32 bits
    // hold.
    flat.reserve(static_cast<std::size_t>(std::uint64_t{sheet.row_count} * sheet.column_count));
    const auto cells = sheet.cells();
    // Walks the stored cells alongside the grid and moves on only at a match. That relies on cells
    // in row, then column order with one per position; a cell out of order would hold the index
    // and leave the later positions empty.
    std::size_t i = 0;
    for (std::uint32_t r = 0; r < sheet.row_count; ++r) {
      QV_TRY(model::check_sheet_deadline(budget, path));
      for (std::uint32_t c = 0; c < sheet.column_count; ++c) {
        if (i < cells.size() && cells[i].row == r && cells[i].column == c) {
          flat.set(r, c, model::CellValue::text(model::cell_value_text(cells[i].value)));
          ++i;
        } else {
          flat.set(r, c, model::CellValue::text(std::string()));
        }
      }
    }
    sheet = std::move(flat);
    return note;
  }
  const bool delimited_source = source == "csv" || source == "tsv";
  for (model::Worksheet& sheet : workbook.sheets) {
    QV_TRY(model::check_sheet_deadline(budget, path));
    std::vector<model::Cell>& cells = sheet.cell_vector();
    // Fields of a delimited file carry no type, so numbers are recognised here. A text cell from
    // another source was stored as text and stays so.
    if (delimited_source) {
      for (model::Cell& cell : cells) {
        if (cell.value.kind() != model::CellKind::Text) continue;
        const std::string& text = cell.value.as_text();
        // Tested before parsing: "1234567890123456" has 16 digits and stays text, while "1234.5"
        // has 5 and goes on to the parser.
        if (model::significant_digit_count(text) > kFaithfulDigits) continue;
        // `text` refers into the value replaced here, so it must not be read after this
        // assignment.
        if (const auto number = model::parse_plain_number(text)) cell.value = model::CellValue::number(*number);
      }
    }
    std::erase_if(cells, [](const model::Cell& cell) {
      return cell.value.kind() == model::CellKind::Text && cell.value.as_text().empty();
    });
    // Has to follow the erase, which may have removed the cells that marked the last row or
    // column.
    sheet.fit_extent();
  }
  return note;
}

core::EngineDescriptor SheetEngine::engine_describe() const {
  core::EngineDescriptor descriptor;
  descriptor.display = "sheet-rs (workbook readers/delimited text/XLSX writer/ODS writer)";
  for (const std::string_view id : kSheetOperations) {
    if (!in_catalog(id)) continue;
    descriptor.operations.emplace(id);
    descriptor.notes.emplace(std::string(id), std::string(kSheetValuesNote));
  }
  // These ids get a note but no entry in operations, so the refusal is explained without being
  // offered.
  for (const std::string_view id : kRefusedSheetOperations) {
    if (in_catalog(id)) descriptor.notes.emplace(std::string(id), std::string(kSheetPdfNote));
  }
  return descriptor;
}

core::Result<core::EngineOutput> SheetEngine::engine_run(const core::PlannedJob& job, core::JobContext& context) const {
  if (job.inputs.empty()) {
    return sheet_failure(ErrorKind::InvalidOptions, job.destination, "missing spreadsheet input");
  }
  const core::IntakeRecord& input = job.inputs.front();
  const std::filesystem::path& path = input.path;
  if (job.inputs.size() > 1 || job.operation == nullptr) {
    return sheet_failure(ErrorKind::UnsupportedConversion, path, "unsupported spreadsheet operation");
  }
  const core::OperationRecord& operation = *job.operation;
  const std::string_view id = operation.id;
  // The PDF ids pass this check on purpose, so that they reach the refusal below that carries
  // their own note.
  if (!is_listed(id, kSheetOperations) && !is_listed(id, kRefusedSheetOperations)) {
    return sheet_failure(ErrorKind::UnsupportedConversion, path, "unsupported spreadsheet operation");
  }
  if (operation.output_kind != core::OutputKind::Files || operation.output_format.tag != core::OutputFormatTag::Fixed) {
    return sheet_failure(ErrorKind::UnsupportedConversion, path, "expected a fixed file target");
  }
  const std::string_view extension = operation.output_format.fixed;
  // The source format lies between the first two dots. In "convert.xlsx.csv" they are at 7 and 12,
  // so four characters from position 8 give "xlsx".
  const std::size_t first = id.find('.');
  if (first == std::string_view::npos) return sheet_failure(ErrorKind::InvalidOptions, path, "missing source format");
  const std::size_t second = id.find('.', first + 1);
  const std::string_view source = id.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                                         : second - first - 1);
  QV_TRY(core::check_job_deadline(context));
  core::job_report_fraction(context, core::JobStage::Sniff, core::stage_fraction(core::JobStage::Sniff));
  const model::SheetBudget budget = model::sheet_budget_from_job(context);
  QV_TRY(core::job_report_stage(context, core::JobStage::Decode));
  if (extension == "pdf") return sheet_failure(ErrorKind::UnsupportedConversion, path, kSheetPdfNote);

  model::Workbook workbook = QV_TRY(model::open_spreadsheet(input, source, budget));
  // Runs while every sheet is still present, so the notes of a sheet that the target will skip are
  // reported too.
  for (const model::Worksheet& sheet : workbook.sheets) {
    for (const std::string& note : sheet.notes) {
      context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::Other, note});
    }
  }
  if (auto note = comments_left_out_note(workbook)) {
    context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::StreamsDropped, std::move(*note)});
  }
  core::job_report_fraction(context, core::JobStage::Decode, 0.45F);
  QV_TRY(core::job_report_stage(context, core::JobStage::Transform));
  if (auto note = QV_TRY(prepare_sheet_workbook(workbook, source, extension, budget, path))) {
    context.job_notes.push_back(core::ReportNote{core::ReportNoteCode::SheetsSkipped, std::move(*note)});
  }
  QV_TRY(core::job_report_stage(context, core::JobStage::Encode));
  core::StagedFile staged = QV_TRY(core::stage_output_file(context, extension));
  QV_TRY(model::write_workbook(workbook, extension, staged.file.fd(), staged.file.path(), budget));
  core::job_report_fraction(context, core::JobStage::Encode, 0.78F);
  QV_TRY(core::job_report_stage(context, core::JobStage::SourceCheck));
  // The workbook moves into the validator only once write_workbook is done with it; `workbook`
  // must not be read from here on.
  staged.validator = core::CustomValidator{std::make_shared<const SheetValidator>(
      std::string(extension), std::make_shared<const model::Workbook>(std::move(workbook)), budget)};
  return core::StagedFileOutput{core::NoDetails{}, std::move(staged)};
}

std::shared_ptr<const core::Engine> new_sheet_engine() { return std::make_shared<const SheetEngine>(); }

}  // namespace quorvanta::engines::sheet
