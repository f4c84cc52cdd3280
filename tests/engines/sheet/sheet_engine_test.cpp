// The sheet engine's runs on files taken in by intake: its descriptor, the
// checks before anything is opened, the preparation for each target, the
// skipped-sheets note, the staged output and its validator.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/detect/detection_file.h"
#include "core/intake/intake.h"
#include "core/sheet/workbook_reading.h"
#include "core/sheet/workbook_writing.h"
#include "engines/sheet/sheet_engine.h"
#include "tests/core/workbook/workbook_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/pinned_input.h"

namespace quorvanta::engines::sheet {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;
namespace model = core::sheet;
using model::CellValue;

using quorvanta::testing::pin;

// Holds everything one engine run needs and leaves behind, so a test can look at the notes in the
// context after the run and at the staged file in the output. The two accessors below dereference
// the output without checking it, so a test asserts that it holds a value before calling them.
struct SheetRun {
  core::PlannedJob plan;
  core::JobContext context;
  // Begins as an error, so a run that never got its result assigned cannot pass for a success.
  core::Result<core::EngineOutput> output = std::unexpected(core::Error{});

  // std::get throws if the engine answered with another kind of output, which fails the calling
  // test instead of reading a wrong alternative.
  const core::StagedFile& staged() const { return std::get<core::StagedFileOutput>(*output).file; }
  // Runs the validator the engine attached to its own staged file, under the same intake limits
  // the run had. It works on the file as it is now, which lets a test change the bytes between the
  // run and this call.
  core::Result<void> validate() const {
    const auto& custom = std::get<core::CustomValidator>(staged().validator);
    return custom.validator->validate(staged().file.fd(), staged().file.path(), context.intake_limits, {});
  }
  // The staged file read back as `format`.
  model::Workbook read_back(std::string_view format) const {
    // The budget comes from the run's own context, and the bytes are reached through the staged
    // file's descriptor.
    model::SheetBudget budget = model::sheet_budget_from_job(context);
    core::FdDetectionFile file(staged().file.fd());
    auto book = model::read_workbook(file, staged().file.path(), format, budget, true);
    EXPECT_TRUE(book) << core::error_text(book.error());
    // A failed read is recorded as a test failure and yields a workbook without sheets, so
    // indexing the first sheet relies on the read having succeeded.
    return book ? *book : model::Workbook{};
  }
};

class SheetEngineRun : public ::testing::Test {
 protected:
  // Builds the plan, derives the context from it, lets the test adjust that context and then runs
  // the engine synchronously. The result sits on the heap, so the plan and context the engine was
  // given keep their addresses when the pointer is returned.
  std::unique_ptr<SheetRun> run(std::string_view operation, std::vector<core::IntakeRecord> inputs,
                                const std::function<void(core::JobContext&)>& adjust = {}) {
    auto result = std::make_unique<SheetRun>();
    result->plan.inputs = std::move(inputs);
    result->plan.destination = dir_.path();
    result->plan.operation = core::find_operation(operation);
    result->context = core::new_job_context(result->plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    // The hook has to come after the context is made and before the engine starts; this is where
    // the cancellation test swaps in its own clock.
    if (adjust) adjust(result->context);
    result->output = engine_.engine_run(result->plan, result->context);
    return result;
  }
  // Compares the whole detail text, not a part of it. The fatal assertion leaves only this helper,
  // so a test goes on with its next check even when a run wrongly succeeded.
  static void expect_error(const SheetRun& run, ErrorKind kind, std::string_view detail) {
    ASSERT_FALSE(run.output.has_value());
    EXPECT_EQ(run.output.error().kind, kind) << run.output.error().detail;
    EXPECT_EQ(run.output.error().detail, detail);
    EXPECT_EQ(run.output.error().operation, model::kSheetOperation);
  }
  // Writes `book` as `extension` into the test folder with the engine's own writer.
  fs::path written(const model::Workbook& book, const std::string& name) {
    // The name's extension also picks the format: for "three.xlsx" the extension is ".xlsx" and
    // substr(1) drops the dot to give "xlsx".
    const fs::path path = dir_ / name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // There is no job to take a budget from here, so its parts are filled in by hand: a fresh
    // cancel flag, an output limit of 1 << 26 bytes (64 MiB) and a deadline one minute away.
    model::SheetBudget budget;
    budget.cancellation = core::new_cancel_flag();
    budget.engine_limits.max_output_bytes = 1 << 26;
    budget.deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    EXPECT_TRUE(model::write_workbook(book, path.extension().string().substr(1), fd, path, budget));
    ::close(fd);
    return path;
  }
  // Counts the folder's entries that carry the staging prefix. Zero after a refused run shows that
  // nothing was staged in the destination.
  std::size_t staged_entries() const {
    std::size_t count = 0;
    for (const auto& name : dir_.listing()) count += name.starts_with(".quorvanta-") ? 1 : 0;
    return count;
  }

  // GoogleTest builds a new fixture for each test, so every test starts with its own folder and
  // engine.
  testing::TempDir dir_;
  SheetEngine engine_;
};

// Rows and columns count from zero. The extent is fitted once all cells are set, so it follows the
// furthest ones: cells at (0, 0) and (1, 2) give two rows of three columns.
model::Worksheet sheet_of(std::string name, std::vector<model::Cell> cells) {
  model::Worksheet sheet(std::move(name));
  for (model::Cell& cell : cells) sheet.set(cell.row, cell.column, std::move(cell.value));
  sheet.fit_extent();
  return sheet;
}

TEST_F(SheetEngineRun, DescribesSixteenServedConversionsWithTheirNotes) {
  const core::EngineDescriptor descriptor = engine_.engine_describe();
  EXPECT_EQ(engine_.engine_id(), "sheet-rs");
  EXPECT_EQ(engine_.engine_domain(), core::EngineDomain::Documents);
  EXPECT_TRUE(descriptor.display.starts_with("sheet-rs ("));
  EXPECT_EQ(descriptor.operations.size(), 16u);
  EXPECT_TRUE(descriptor.operations.contains("convert.xls.ods"));
  EXPECT_FALSE(descriptor.operations.contains("convert.xlsx.pdf"));
  // There are more notes than operations, so at least five notes belong to conversions that are
  // not offered, as those to PDF are not.
  EXPECT_EQ(descriptor.notes.size(), 21u);
  EXPECT_EQ(descriptor.notes.at("convert.csv.xlsx"), kSheetValuesNote);
  EXPECT_EQ(descriptor.notes.at("convert.ods.pdf"), kSheetPdfNote);
}

TEST_F(SheetEngineRun, RefusalsBeforeTheInputIsOpened) {
  // The file is pinned and then removed, so a run that tried to open it would fail with some other
  // error. Getting the exact refusals below shows that the operation is checked first.
  const auto gone = pin(dir_.write("gone.xlsx", "x"));
  fs::remove(gone.path);
  const auto no_input = run("convert.csv.xlsx", {});
  expect_error(*no_input, ErrorKind::InvalidOptions, "missing spreadsheet input");
  // With no input to name, the error points at the destination folder.
  EXPECT_EQ(no_input->output.error().path, dir_.path());
  expect_error(*run("convert.xlsx.pdf", {gone}), ErrorKind::UnsupportedConversion, std::string(kSheetPdfNote));
  expect_error(*run("convert.txt.md", {gone}), ErrorKind::UnsupportedConversion, "unsupported spreadsheet operation");
  // This conversion is served for one input; two inputs are refused with the same words as an
  // unknown operation.
  expect_error(*run("convert.xlsx.csv", {gone, gone}), ErrorKind::UnsupportedConversion,
               "unsupported spreadsheet operation");
  EXPECT_EQ(staged_entries(), 0u);
}

TEST_F(SheetEngineRun, TheFirstSheetGoesToDelimitedTargetsWithANote) {
  model::Workbook book;
  // Sheet A leaves gaps on purpose: only its first and last corner hold values, so the export has
  // to fill in the empty fields between them.
  book.sheets.push_back(sheet_of("A", {{0, 0, CellValue::number(1.5)}, {1, 2, CellValue::boolean(true)}}));
  book.sheets.push_back(sheet_of("B", {{0, 0, CellValue::text("b")}}));
  book.sheets.push_back(sheet_of("C", {}));
  const auto three = pin(written(book, "three.xlsx"));
  const auto csv = run("convert.xlsx.csv", {three});
  ASSERT_TRUE(csv->output) << core::error_text(csv->output.error());
  ASSERT_EQ(csv->context.job_notes.size(), 1u);
  EXPECT_EQ(csv->context.job_notes[0].code, core::ReportNoteCode::SheetsSkipped);
  // Skipped sheets are listed in workbook order, and C is named although it has no cells.
  EXPECT_EQ(csv->context.job_notes[0].message, "Exported the first sheet; skipped sheets: B, C");
  // Each row is padded to the sheet's three columns, which turns the lone 1.5 into "1.5,,". Rows
  // end in CRLF, the last one included.
  EXPECT_EQ(testing::read_file(csv->staged().file.path()), "1.5,,\r\n,,TRUE\r\n");
  EXPECT_TRUE(csv->validate());

  // With only sheet A left nothing is skipped, so the note must be absent.
  book.sheets.resize(1);
  const auto one = pin(written(book, "one.xlsx"));
  const auto tsv = run("convert.xlsx.tsv", {one});
  ASSERT_TRUE(tsv->output) << core::error_text(tsv->output.error());
  EXPECT_TRUE(tsv->context.job_notes.empty());
  EXPECT_TRUE(tsv->validate());
}

TEST_F(SheetEngineRun, DelimitedFieldsBecomeNumbersOnlyWhenPlainAndFaithful) {
  // The first row holds spellings that become numbers. The second holds ones that stay text
  // because a number would lose their form or they are not complete numbers: leading zeros, a
  // thousands separator, half an exponent, NaN and a leading space.
  const auto csv = pin(dir_.write("data.csv",
                                  "7,-0,0.5,.5,1e5,+3\n007,\"1,000\",1e,e5,NaN, 7\n"
                                  "12345678901234567890,123456789012345,,\n"));
  const auto xlsx = run("convert.csv.xlsx", {csv});
  ASSERT_TRUE(xlsx->output) << core::error_text(xlsx->output.error());
  EXPECT_TRUE(xlsx->validate());
  const model::Workbook book = xlsx->read_back("xlsx");
  ASSERT_EQ(book.sheets.size(), 1u);
  const model::Worksheet& s = book.sheets[0];
  const double numbers[] = {7, -0.0, 0.5, 0.5, 1e5, 3};
  for (std::uint32_t c = 0; c < 6; ++c) EXPECT_EQ(*s.find(0, c), CellValue::number(numbers[c])) << c;
  const char* texts[] = {"007", "1,000", "1e", "e5", "NaN", " 7"};
  for (std::uint32_t c = 0; c < 6; ++c) EXPECT_EQ(*s.find(1, c), CellValue::text(texts[c])) << c;
  // A double holds every integer only up to 2^53, about 9.007e15. The 20-digit field would come
  // back changed and stays text, while the 15-digit one below is exact.
  EXPECT_EQ(*s.find(2, 0), CellValue::text("12345678901234567890"));
  EXPECT_EQ(*s.find(2, 1), CellValue::number(123456789012345.0));
  // An empty field makes no cell at all, not a cell with empty text.
  EXPECT_EQ(s.find(2, 2), nullptr);
  // The width comes from the first two rows with their six fields; the third has four, two of them
  // empty.
  EXPECT_EQ(s.column_count, 6u);
}

TEST_F(SheetEngineRun, EmptyTrailingFieldsLeaveTheExtentForPackagesOnly) {
  // Both rows have three fields but only the first holds anything. The XLSX sheet shrinks to one
  // column, while the TSV below keeps both empty fields.
  const auto csv = pin(dir_.write("lone.csv", "a,,\nb,,\n"));
  const auto xlsx = run("convert.csv.xlsx", {csv});
  ASSERT_TRUE(xlsx->output) << core::error_text(xlsx->output.error());
  EXPECT_EQ(xlsx->read_back("xlsx").sheets[0].column_count, 1u);
  const auto tsv = run("convert.csv.tsv", {csv});
  ASSERT_TRUE(tsv->output) << core::error_text(tsv->output.error());
  EXPECT_EQ(testing::read_file(tsv->staged().file.path()), "a\t\t\r\nb\t\t\r\n");
  EXPECT_TRUE(tsv->validate());
}

// A 1904-system workbook: its dates keep their day, a time-only cell stays a
// time of day in every target, and a date beyond 9999 keeps its number with
// a note naming the cell rather than failing the workbook.
TEST_F(SheetEngineRun, DatesTimesAndOutOfRangeDatesOfA1904Workbook) {
  // In the 1904 system serial 43860 is 2024-01-31, and .572916… of a day is 13:45. Read in the
  // 1900 system it would be 2020-01-30, so a lost date system shows up as a wrong day. B1 is
  // 0.1361… of a day, or 03:16. C1 and C2 both fall outside the accepted dates.
  const std::string cells =
      "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>43860.572916666664</v></c><c r=\"B1\" s=\"2\"><v>0.1361111111111111</v></c>"
      "<c r=\"C1\" s=\"1\"><v>9000000</v></c><c r=\"D1\"><v>5</v></c></row>"
      "<row r=\"2\"><c r=\"C2\" s=\"1\"><v>-3</v></c></row>";
  // A cell's s attribute is a zero-based index into this list: s="1" picks format 22, a date with
  // time, and s="2" picks 21, a time. D1 has no s and stays the plain number 5.
  const std::string formats = "<xf numFmtId=\"0\"/><xf numFmtId=\"22\"/><xf numFmtId=\"21\"/>";
  const auto xlsx = pin(dir_.write("mac.xlsx", model::test_support::xlsx_of({{"Data", cells}}, "", "", formats, true)));
  const auto csv = run("convert.xlsx.csv", {xlsx});
  ASSERT_TRUE(csv->output) << core::error_text(csv->output.error());
  EXPECT_EQ(testing::read_file(csv->staged().file.path()),
            "2024-01-31T13:45:00.000,03:16:00.000,9000000,5\r\n,,-3,\r\n");
  EXPECT_TRUE(csv->validate());
  // C1 and C2 share a single note: the first cell is named and the other is only counted.
  ASSERT_EQ(csv->context.job_notes.size(), 1u);
  EXPECT_EQ(csv->context.job_notes[0].message,
            "Sheet \"Data\", cell C1: the date 9000000 lies outside 1900-9999 and is kept as a number (and 1 more cell).");
  // XLSX to ODS, and that ODS on to XLSX.
  const auto ods = run("convert.xlsx.ods", {xlsx});
  ASSERT_TRUE(ods->output) << core::error_text(ods->output.error());
  // The input of the second step is the staged ODS itself, so this run reads what the engine has
  // just written.
  const auto again = run("convert.ods.xlsx", {pin(ods->staged().file.path())});
  for (const auto* out : {ods.get(), again.get()}) {
    const char* target = out == ods.get() ? "ods" : "xlsx";
    SCOPED_TRACE(target);
    ASSERT_TRUE(out->output) << core::error_text(out->output.error());
    EXPECT_TRUE(out->validate());
    const model::Workbook book = out->read_back(target);
    const model::Worksheet& s = book.sheets[0];
    EXPECT_EQ(*s.find(0, 0), CellValue::date_time("2024-01-31T13:45:00.000"));
    EXPECT_EQ(*s.find(0, 1), CellValue::time("03:16:00.000"));
    EXPECT_EQ(*s.find(0, 2), CellValue::number(9000000));
  }
}

// What LibreOffice writes after the last value of an ODS sheet: a million
// repeated rows of 16,384 repeated empty cells.
TEST_F(SheetEngineRun, TrailingRepeatedEmptyOdsRowsCostNothing) {
  // The first row covers 1 + 16,383 columns and the rows add up to 1 + 1,048,574 + 1 = 1,048,576.
  // Expanded, that would be over 17 thousand million cells, so the repeats must not be turned into
  // cells one by one.
  const std::string content =
      "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
      "<table:table table:name=\"S\"><table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\">"
      "<text:p>1</text:p></table:table-cell><table:table-cell table:number-columns-repeated=\"16383\"/></table:table-row>"
      "<table:table-row table:number-rows-repeated=\"1048574\"><table:table-cell table:number-columns-repeated=\"16384\"/>"
      "</table:table-row><table:table-row><table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>"
      "</table:table></office:spreadsheet></office:body></office:document-content>";
  const auto ods = pin(dir_.write(
      "excel.ods", model::test_support::zip_of({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                                {"content.xml", content}})));
  const auto csv = run("convert.ods.csv", {ods});
  ASSERT_TRUE(csv->output) << core::error_text(csv->output.error());
  // One row of one field: the repeated empty cells and rows add nothing to the extent.
  EXPECT_EQ(testing::read_file(csv->staged().file.path()), "1\r\n");
}

// The counts are summed over the sheets, so 20 and 7 give 27. A sum of zero gives no note, with or
// without sheets, and a sum of one takes the singular wording.
TEST(SheetCommentsNote, CountsTheCommentsOfEverySheet) {
  const struct {
    std::vector<std::uint64_t> comments;  // per sheet
    std::optional<std::string> note;
  } cases[] = {
      {{}, std::nullopt},
      {{0, 0}, std::nullopt},
      {{0, 1}, "1 cell comment was not included"},
      {{20, 7}, "27 cell comments were not included"},
  };
  for (const auto& c : cases) {
    model::Workbook book;
    for (const std::uint64_t count : c.comments) {
      book.sheets.emplace_back("S" + std::to_string(book.sheets.size()));
      book.sheets.back().comments_left_out = count;
    }
    EXPECT_EQ(comments_left_out_note(book), c.note) << c.comments.size();
  }
}

TEST_F(SheetEngineRun, SheetNamesTheXlsxWriterRefusesFailTheJob) {
  model::Workbook book;
  // The name has 26 letters and 6 digits, 32 characters in all and one more than Excel allows. The
  // ODS writer accepts it, so the failure belongs to the XLSX target: the job ends with an error
  // and the name is not shortened.
  book.sheets.push_back(sheet_of("abcdefghijklmnopqrstuvwxyz012345", {{0, 0, CellValue::number(1)}}));
  const auto ods = pin(written(book, "long.ods"));
  const auto xlsx = run("convert.ods.xlsx", {ods});
  ASSERT_FALSE(xlsx->output);
  EXPECT_EQ(xlsx->output.error().kind, ErrorKind::EncodeFailed);
}

TEST_F(SheetEngineRun, AStagedFileAlteredBeforeValidationFails) {
  const auto csv = pin(dir_.write("data.csv", "1,2\n3,4\n"));
  const auto ods = run("convert.csv.ods", {csv});
  ASSERT_TRUE(ods->output) << core::error_text(ods->output.error());
  model::Workbook other;
  // The replacement is a well-formed ODS with one cell where the source had two rows of two. Only
  // a comparison with what the engine meant to write can reject it.
  other.sheets.push_back(sheet_of("Sheet1", {{0, 0, CellValue::number(9)}}));
  const int fd = ods->staged().file.fd();
  ASSERT_EQ(::ftruncate(fd, 0), 0);
  // ftruncate leaves the file offset where it was. Without the rewind, writing from that offset
  // would put a gap of NUL bytes before the new content.
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  model::SheetBudget budget = model::sheet_budget_from_job(ods->context);
  ASSERT_TRUE(model::write_workbook(other, "ods", fd, ods->staged().file.path(), budget));
  const auto validated = ods->validate();
  ASSERT_FALSE(validated);
  EXPECT_EQ(validated.error().kind, ErrorKind::ValidationFailed);
  EXPECT_EQ(validated.error().detail, "sheet names, dimensions or values changed during encoding");
}

TEST_F(SheetEngineRun, CancellationDuringALargeSheetStopsTheRun) {
  std::string rows;
  // Every row has three fields, so the sheet holds 60,000 of them, enough work for the clock below
  // to be read many times.
  for (int r = 0; r < 20000; ++r) rows += std::to_string(r) + ",x,y\n";
  const auto csv = pin(dir_.write("large.csv", rows));
  const auto cancelled = run("convert.csv.xlsx", {csv}, [](core::JobContext& context) {
    // The counter is shared so that copies of the clock count together. The 30,000th reading
    // requests cancellation from inside the run, and the test depends on the engine reading the
    // clock at least that often. The real time is still returned, so the deadline behaves as
    // usual.
    auto reads = std::make_shared<int>(0);
    context.clock = [reads, flag = context.cancel] {
      if (++*reads == 30000) core::request_cancel(flag);
      return std::chrono::steady_clock::now();
    };
  });
  expect_error(*cancelled, ErrorKind::Cancelled, "cancellation requested");
}

}  // namespace
}  // namespace quorvanta::engines::sheet
