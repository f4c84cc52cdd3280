// Writing the value model as XLSX, ODS, CSV and TSV, and the re-read check
// that stands between a staged file and its publication.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "core/detect/detection_file.h"
#include "core/detect/zip_members.h"
#include "core/sheet/workbook_reading.h"
#include "core/sheet/workbook_writing.h"
#include "tests/core/sheet/sheet_test_support.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core::sheet {
namespace {

using test_support::expect_failure;

// Owns one open descriptor and closes it when destroyed, while the file itself stays on disk. It
// is passed around by unique_ptr because a plain copy would hold the same fd and close it twice.
struct Staged {
  std::filesystem::path path;
  int fd = -1;
  ~Staged() {
    if (fd >= 0) ::close(fd);
  }
};

// googletest builds a new fixture for each test, so a test may change limits or the clock in
// t.budget without affecting the next one. Within a single test such changes stay in force until
// they are set back.
struct WorkbookWritingTest : ::testing::Test {
  // The limits start far above what the small workbooks need: 1 GiB for decoding, 64 MiB each for
  // input and output. A test that wants a limit to bite lowers it itself.
  WorkbookWritingTest() {
    t.budget.intake_limits.max_decode_alloc_bytes = 1ull << 30;
    t.budget.intake_limits.max_input_bytes = 1ull << 26;
    t.budget.engine_limits.max_output_bytes = 1ull << 26;
    t.budget.engine_limits.max_output_entries = 100;
    t.budget.engine_limits.max_output_depth = 64;
  }
  // The file name depends on the extension alone, so a second call with the same extension reopens
  // the same path and O_TRUNC empties it. Read the size or bytes of an earlier file before staging
  // the next. O_RDWR lets one descriptor serve both the writing and the re-read.
  std::unique_ptr<Staged> staged(std::string_view extension) {
    auto file = std::make_unique<Staged>();
    file->path = dir / ("out." + std::string(extension));
    file->fd = ::open(file->path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(file->fd, 0);
    return file;
  }
  // Writes, then verifies as the validator does; answers the staged file.
  std::unique_ptr<Staged> round_trip(const Workbook& book, std::string_view extension) {
    // The same workbook, descriptor and path go to both calls, so the check compares the file with
    // the model it came from. Both use EXPECT, so the staged file is returned even after a
    // failure.
    auto file = staged(extension);
    const auto written = write_workbook(book, extension, file->fd, file->path, t.budget);
    EXPECT_TRUE(written) << error_text(written.error());
    const auto verified = verify_written_workbook(book, extension, file->fd, file->path, t.budget);
    EXPECT_TRUE(verified) << error_text(verified.error());
    return file;
  }
  quorvanta::testing::TempDir dir;
  test_support::TestBudget t;
};

// Rows and columns count from zero. fit_extent runs after the last cell is set, so the extent
// covers them all; an empty list gives a sheet without cells.
Worksheet sheet_of(std::string name, std::vector<Cell> cells) {
  Worksheet sheet(std::move(name));
  for (Cell& cell : cells) sheet.set(cell.row, cell.column, std::move(cell.value));
  sheet.fit_extent();
  return sheet;
}

// Each value is one that a careless writer would alter: negative zero, 0.1 + 0.2 which needs 17
// digits (0.30000000000000004), outer spaces and a CRLF inside text. In XLSX strings _x0041_ is
// the escape for A, so written unescaped it would read back as "A". The gaps between cells, the
// empty middle sheet and a sheet starting at row 2 check that positions survive.
Workbook every_kind() {
  Workbook book;
  book.sheets.push_back(sheet_of(
      "Values & <more>",
      {{0, 0, CellValue::number(1)},
       {0, 1, CellValue::number(-0.0)},
       {0, 2, CellValue::number(0.1 + 0.2)},
       {0, 3, CellValue::number(1e21)},
       {0, 4, CellValue::number(-1.5e-300)},
       {1, 0, CellValue::boolean(true)},
       {1, 1, CellValue::boolean(false)},
       {1, 5, CellValue::date_time("2024-01-31T13:45:00.123")},
       {1, 6, CellValue::date_time("1900-01-01T00:00:00.000")},
       {1, 7, CellValue::date_time("9999-12-31T00:00:00.000")},
       {2, 7, CellValue::date_time("2024-02-29T23:59:59.999")},
       {3, 2, CellValue::text("  lead, \"quoted\" & <tag>\ttab\r\nlines  ")},
       {3, 3, CellValue::text("literal _x0041_ stays")},
       {3, 4, CellValue::text("caf\xC3\xA9 \xE2\x9C\x93")}}));
  book.sheets.push_back(sheet_of("empty", {}));
  book.sheets.push_back(sheet_of("Third", {{2, 1, CellValue::text("b")}}));
  return book;
}

TEST_F(WorkbookWritingTest, PackagesReadBackCellForCell) {
  for (const char* extension : {"xlsx", "ods"}) {
    SCOPED_TRACE(extension);
    round_trip(every_kind(), extension);
  }
  // XML 1.0 cannot hold the character 0x07. XLSX strings have an _xHHHH_ escape for it and the
  // cell reads back, while the ODS writer must refuse the workbook instead of dropping or
  // replacing the character.
  Workbook control;
  control.sheets.push_back(sheet_of("S", {{0, 0, CellValue::text("bell\x07")}}));
  round_trip(control, "xlsx");
  auto file = staged("ods");
  const auto refused = write_workbook(control, "ods", file->fd, file->path, t.budget);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::EncodeFailed);
}

TEST_F(WorkbookWritingTest, DatesCarryTheIsoNumberFormat) {
  Workbook book;
  book.sheets.push_back(sheet_of("S", {{0, 0, CellValue::date_time("2024-01-31T13:45:00.123")}}));
  const auto file = round_trip(book, "xlsx");
  const std::string bytes = quorvanta::testing::read_file(file->path);
  MemoryDetectionFile zip(bytes);
  const auto list = read_zip_member_records(zip, bytes.size(), file->path, zip_unbounded_limits("test"));
  ASSERT_TRUE(list);
  std::string styles;
  std::string sheet;
  for (const ZipMemberRecord& member : list->members) {
    auto data = read_zip_member_data(zip, *list, member, file->path, "test");
    ASSERT_TRUE(data);
    if (member.name == "xl/styles.xml") styles = *data;
    if (member.name == "xl/worksheets/sheet1.xml") sheet = *data;
  }
  // In a number format the backslash makes the T a literal, so the cell shows the date in ISO form
  // with milliseconds.
  EXPECT_NE(styles.find("formatCode=\"yyyy-mm-dd\\Thh:mm:ss.000\""), std::string::npos) << styles;
  // The whole part 45322 is the day serial of 2024-01-31. The time 13:45:00.123 is 49500.123
  // seconds, and divided by 86400 that gives .57291809028. Row 0, column 0 becomes A1, and s="1"
  // points to the second cell format in the styles part.
  EXPECT_NE(sheet.find("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45322.57291809028</v></c></row>"), std::string::npos) << sheet;
}

TEST_F(WorkbookWritingTest, DelimitedRecords) {
  Workbook empties;
  // A record whose one field is empty is written as a quoted pair. Without the quotes it would be
  // a blank line with nothing to mark the field.
  empties.sheets.push_back(sheet_of("Sheet1", {{0, 0, CellValue::text("")}, {1, 0, CellValue::text("")}}));
  EXPECT_EQ(quorvanta::testing::read_file(round_trip(empties, "csv")->path), "\"\"\r\n\"\"\r\n");

  Workbook fields;
  fields.sheets.push_back(sheet_of("Sheet1", {{0, 0, CellValue::text("a,b")},
                                              {0, 1, CellValue::text("say \"hi\"")},
                                              {0, 2, CellValue::text("two\nlines")},
                                              {0, 3, CellValue::text("tab\there")},
                                              {1, 0, CellValue::text("")},
                                              {1, 1, CellValue::text("")},
                                              {1, 2, CellValue::text("")},
                                              {1, 3, CellValue::text("")}}));
  // Only what the format needs is quoted: the comma, quote and line break force quotes here, the
  // tab does not. Quotes inside a field are doubled, the inner line break stays a bare \n, and
  // records end in \r\n. Four empty fields need no quotes, since their three commas already mark
  // them.
  EXPECT_EQ(quorvanta::testing::read_file(round_trip(fields, "csv")->path),
            "\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",tab\there\r\n,,,\r\n");
  // With a tab as the separator the roles swap: a,b stays bare and the field holding a tab is
  // quoted.
  EXPECT_EQ(quorvanta::testing::read_file(round_trip(fields, "tsv")->path),
            "a,b\t\"say \"\"hi\"\"\"\t\"two\nlines\"\t\"tab\there\"\r\n\t\t\t\r\n");
  Workbook none;
  EXPECT_EQ(quorvanta::testing::read_file(staged("csv")->path), "");
  auto file = staged("csv");
  EXPECT_TRUE(write_workbook(none, "csv", file->fd, file->path, t.budget));
  // The path still ends in .csv, so the refusal comes from the extension argument.
  expect_failure(write_workbook(none, "xls", file->fd, file->path, t.budget), ErrorKind::EncodeFailed,
                 "unsupported spreadsheet output");
}

TEST_F(WorkbookWritingTest, XlsxSheetNameRules) {
  const std::vector<std::string> earlier = {"Data"};
  // DATA collides with the earlier Data because names are compared without regard to case. The
  // last name has 26 letters and 6 digits, 32 characters, one over the limit of 31.
  for (const char* bad : {"", "   ", "a[b", "a]b", "a:b", "a*b", "a?b", "a/b", "a\\b", "'quoted", "quoted'", "DATA",
                          "abcdefghijklmnopqrstuvwxyz012345"}) {
    EXPECT_TRUE(xlsx_sheet_name_fault(bad, earlier).has_value()) << bad;
  }
  // An apostrophe is refused at either end but allowed inside, and 31 characters still fit.
  for (const char* good : {"Data2", "it's", "abcdefghijklmnopqrstuvwxyz01234", "\xC3\xA9t\xC3\xA9"}) {
    EXPECT_FALSE(xlsx_sheet_name_fault(good, earlier).has_value()) << good;
  }
  // The writer applies the length rule too, so a bad name fails the write even when the caller did
  // not ask xlsx_sheet_name_fault first.
  Workbook book;
  book.sheets.push_back(sheet_of("abcdefghijklmnopqrstuvwxyz012345", {}));
  auto file = staged("xlsx");
  const auto written = write_workbook(book, "xlsx", file->fd, file->path, t.budget);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, ErrorKind::EncodeFailed);
}

// What a delimited target receives: one sheet, every cell text.
Workbook flat_text() {
  Workbook book;
  book.sheets.push_back(sheet_of("Sheet1", {{0, 0, CellValue::text("1.5")},
                                            {0, 1, CellValue::text("a \"b\"")},
                                            {1, 0, CellValue::text("")},
                                            {1, 1, CellValue::text("x")}}));
  return book;
}

TEST_F(WorkbookWritingTest, OutputLimitAndCancellationWinOverTheWritersText) {
  for (const char* extension : {"xlsx", "ods", "csv"}) {
    SCOPED_TRACE(extension);
    const Workbook book = extension == std::string_view("csv") ? flat_text() : every_kind();
    auto file = round_trip(book, extension);
    // The size is taken before staged() reopens and empties the same path. A limit equal to the
    // size must pass and one byte less must fail, so the limit is inclusive.
    const std::uint64_t size = std::filesystem::file_size(file->path);
    t.budget.engine_limits.max_output_bytes = size;
    auto exact = staged(extension);
    EXPECT_TRUE(write_workbook(book, extension, exact->fd, exact->path, t.budget));
    t.budget.engine_limits.max_output_bytes = size - 1;
    auto over = staged(extension);
    expect_failure(write_workbook(book, extension, over->fd, over->path, t.budget), ErrorKind::LimitsExceeded,
                   "output byte limit exceeded");
    // Put back so that the next format's round_trip can write and verify.
    t.budget.engine_limits.max_output_bytes = 1ull << 26;
  }
  Workbook large;
  Worksheet sheet("Big");
  for (std::uint32_t r = 0; r < 2000; ++r) {
    for (std::uint32_t c = 0; c < 10; ++c) sheet.set(r, c, CellValue::number(r * 10.0 + c));
  }
  sheet.fit_extent();
  large.sheets.push_back(std::move(sheet));
  // Cancelled once the writer has looked at the clock a thousand times.
  auto reads = std::make_shared<int>(0);
  // The counter sits behind a shared_ptr, so copies of this callable count together. The test for
  // exactly 1000 requests cancellation once, in the middle of writing the 20,000 cells.
  t.budget.clock = [now = t.now, reads, flag = t.budget.cancellation] {
    if (++*reads == 1000) request_cancel(flag);
    return *now;
  };
  auto file = staged("xlsx");
  expect_failure(write_workbook(large, "xlsx", file->fd, file->path, t.budget), ErrorKind::Cancelled,
                 "cancellation requested");
}

TEST_F(WorkbookWritingTest, AStagedFileChangedBeforeValidationFails) {
  Workbook book = flat_text();
  auto file = round_trip(book, "csv");
  // The staged file keeps its bytes and the expected model changes instead: one cell goes from x
  // to y, which is enough to fail the comparison.
  Workbook other = book;
  other.sheets[0].set(1, 1, CellValue::text("y"));
  expect_failure(verify_written_workbook(other, "csv", file->fd, file->path, t.budget), ErrorKind::ValidationFailed,
                 "sheet names, dimensions or values changed during encoding");

  const Workbook package = every_kind();
  auto broken = round_trip(package, "xlsx");
  // A ZIP keeps its directory at the end, so the first 100 bytes cannot be opened as a package.
  // The decode error is reported as ValidationFailed, with its own kind kept in the detail text.
  ASSERT_EQ(::ftruncate(broken->fd, 100), 0);
  const auto unreadable = verify_written_workbook(package, "xlsx", broken->fd, broken->path, t.budget);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind, ErrorKind::ValidationFailed);
  EXPECT_TRUE(unreadable.error().detail.starts_with("convert spreadsheet '" + broken->path.string() + "': DecodeFailed: "))
      << unreadable.error().detail;

  auto large = round_trip(package, "ods");
  // Lowered after the write has succeeded, so it is the verification that meets the limit. It must
  // answer LimitsExceeded and not fold this into ValidationFailed.
  t.budget.engine_limits.max_output_bytes = 10;
  const auto over = verify_written_workbook(package, "ods", large->fd, large->path, t.budget);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, ErrorKind::LimitsExceeded);
}

}  // namespace
}  // namespace quorvanta::core::sheet
