// Reading CSV, TSV, XLSX, ODS and XLS bytes into the value model: dispatch,
// sheet names, extents, the delimited settings and the reader failures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/error/utf8.h"
#include "core/intake/intake.h"
#include "core/sheet/workbook_reading.h"
#include "core/sheet/workbook_readers.h"
#include "tests/core/sheet/sheet_test_support.h"
#include "tests/core/workbook/workbook_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core::sheet {
namespace {

using test_support::expect_failure;
using test_support::xlsx_of;
using test_support::XlsxSheet;

// Feeds small workbooks, built in memory as bytes, through read_workbook and checks the resulting
// sheets, cells, extents and errors. Most tests go through the fixture's read or read_ok, which
// share one budget, while a few call a single step such as check_sheet_names or SheetPackage::open
// directly. Successful reads are checked by zero-based row and column, where a null from find
// means that no cell is stored. Failures are checked by error kind and usually by the exact detail
// text. The last test works on real files, because it needs a source that changes between intake
// and opening.
const std::filesystem::path kPath = "/data/book";

// GoogleTest builds a new fixture for each test, so a budget cancelled in one test does not reach
// the next. The limits, 1 GiB of decoding and 64 MiB of input, are far above what these inputs
// need, so a failure seen here comes from the input and not from its size.
struct WorkbookReadingTest : ::testing::Test {
  WorkbookReadingTest() {
    t.budget.intake_limits.max_decode_alloc_bytes = 1ull << 30;
    t.budget.intake_limits.max_input_bytes = 1ull << 26;
    t.budget.engine_limits.max_output_entries = 100;
    t.budget.engine_limits.max_output_depth = 64;
  }
  // Returns the raw Result, so tests of failures can look at the error. The bytes come from
  // memory; no file has to exist at kPath.
  Result<Workbook> read(std::string_view bytes, std::string_view format) {
    MemoryDetectionFile file(bytes);
    return read_workbook(file, kPath, format, t.budget, false);
  }
  // Records a failure without ending the test, since a fatal ASSERT cannot be used in a function
  // that returns a value. The caller then gets a Workbook without sheets, which is why several
  // tests assert the sheet count before they index. The streamed error text is evaluated only when
  // the expectation fails, so error() is not asked of a good result.
  Workbook read_ok(std::string_view bytes, std::string_view format) {
    auto book = read(bytes, format);
    EXPECT_TRUE(book) << error_text(book.error());
    return book ? *book : Workbook{};
  }
  test_support::TestBudget t;
};

TEST_F(WorkbookReadingTest, CompoundFileNamedXlsxFailsBeforeAnyZipCheck) {
  // Eight signature bytes and 504 zeros make 512 bytes. The explicit length 504 matters for the
  // zeros, which a plain C string could not carry.
  const std::string compound = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0');
  expect_failure(read(compound, "xlsx"), ErrorKind::UnsupportedInput,
                 "encrypted/password-protected or compound-document XLSX is unsupported");
  // Seven bytes are not enough for the signature test: the ZIP walk refuses them.
  const auto short_file = read(compound.substr(0, 7), "xlsx");
  ASSERT_FALSE(short_file);
  // Pins just that the message differs, not which one the ZIP code gives.
  EXPECT_NE(short_file.error().detail, "encrypted/password-protected or compound-document XLSX is unsupported");
  // The bytes would read as CSV; the unknown format name alone causes this failure.
  expect_failure(read("a,b", "numbers"), ErrorKind::UnsupportedInput, "unsupported spreadsheet format");
}

TEST_F(WorkbookReadingTest, ReaderMessagesAreClassified) {
  struct Case {
    const char* message;
    ErrorKind on_open;
  };
  // The words for passwords and encryption count in any letter case, as "Password", "ENCRYPTED"
  // and "Encryption" show; "bad zip" has none of them and stays a decode failure.
  for (const Case& c : {Case{"Workbook is Password protected", ErrorKind::UnsupportedInput},
                        Case{"file is ENCRYPTED", ErrorKind::UnsupportedInput},
                        Case{"cannot decrypt: Encryption header", ErrorKind::UnsupportedInput},
                        Case{"bad zip", ErrorKind::DecodeFailed}}) {
    const Error opened = classify_reader_message(c.message, kPath);
    EXPECT_EQ(opened.kind, c.on_open) << c.message;
    EXPECT_EQ(opened.detail, c.message);
    // The same messages outside the opening step are decode failures whatever they say, so the
    // wording matters to classify_reader_message alone.
    EXPECT_EQ(reader_error_to_error(c.message, kPath).kind, ErrorKind::DecodeFailed);
  }
}

TEST_F(WorkbookReadingTest, SheetNamesDifferingInCaseAreDistinctButDuplicatesFail) {
  // Names are compared exactly, so "Data" and "data" are two sheets and keep their own spelling.
  const Workbook book = read_ok(xlsx_of({{"Data", ""}, {"data", ""}}), "xlsx");
  ASSERT_EQ(book.sheets.size(), 2u);
  EXPECT_EQ(book.sheets[1].name, "data");
  expect_failure(read(xlsx_of({{"Data", ""}, {"Data", ""}}), "xlsx"), ErrorKind::UnsupportedInput,
                 "duplicate worksheet names are unsupported");
  expect_failure(read(xlsx_of({}), "xlsx"), ErrorKind::DecodeFailed, "workbook has no worksheets");
  const std::vector<std::string> two = {"A", "B"};
  // The limit is inclusive: two names fail against 1 and pass against 2.
  expect_failure(check_sheet_names(two, kPath, 1), ErrorKind::LimitsExceeded, "worksheet count limit exceeded");
  EXPECT_TRUE(check_sheet_names(two, kPath, 2));
}

// The reader takes a part's text from the pre-parse walk once; a part asked
// for again (two sheets naming one part) is decompressed from the package.
TEST_F(WorkbookReadingTest, WalkedPartTextsAreHandedOverOnce) {
  const std::string zip = test_support::zip_of({{"x.bin", "raw"}, {"a.xml", "<a/>"}});
  // One slot per ZIP member, in directory order: slot 0 is x.bin and slot 1 is a.xml. The walked
  // text differs on purpose from the packed "<a/>", so each result shows which source it came
  // from.
  ZipMemberTexts texts(2);
  texts[1] = "<walked/>";
  auto package = SheetPackage::open(zip, kPath, std::move(texts));
  ASSERT_TRUE(package);
  EXPECT_EQ(package->part("a.xml").value(), "<walked/>");
  EXPECT_EQ(package->part("a.xml").value(), "<a/>");
  // Slot 0 was never filled, so even the first request for x.bin goes to the package.
  EXPECT_EQ(package->part("x.bin").value(), "raw");
  // A part that does not exist is a successful result holding no value, not an error.
  EXPECT_EQ(package->part("none.xml").value(), std::nullopt);
  // Texts that do not match the directory are not used.
  auto mismatched = SheetPackage::open(zip, kPath, ZipMemberTexts(5, std::string("<other/>")));
  ASSERT_TRUE(mismatched);
  // Five texts cannot belong to two members, so the first request already gives the packed text
  // and "<other/>" never appears.
  EXPECT_EQ(mismatched->part("a.xml").value(), "<a/>");
}

TEST_F(WorkbookReadingTest, XlsxExtentStartsAtTheOrigin) {
  std::string rows;
  // Fills C5 to D9, five rows of two cells. The extent is counted from A1 and not from the first
  // used cell, which gives 9 rows and 4 columns around just 10 stored cells.
  for (int r = 5; r <= 9; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"C" + std::to_string(r) + "\"><v>1</v></c><c r=\"D" +
            std::to_string(r) + "\"><v>2</v></c></row>";
  }
  const Workbook book = read_ok(xlsx_of({{"S", rows}, {"Empty", ""}}), "xlsx");
  ASSERT_EQ(book.sheets.size(), 2u);
  EXPECT_EQ(book.sheets[0].row_count, 9u);
  EXPECT_EQ(book.sheets[0].column_count, 4u);
  EXPECT_EQ(book.sheets[0].cells().size(), 10u);
  // A sheet without rows is kept in the workbook with an extent of zero by zero.
  EXPECT_EQ(book.sheets[1].row_count, 0u);
  EXPECT_EQ(book.sheets[1].column_count, 0u);
}

TEST_F(WorkbookReadingTest, XlsxCellKinds) {
  // The second string is split into runs, which join to "rich"; the phonetic text in rPh is not
  // part of the value.
  const std::string shared = "<si><t>shared</t></si><si><r><t>ri</t></r><r><t>ch</t></r><rPh><t>x</t></rPh></si>";
  // Format 164 is a date and time, 165 an elapsed time. In 166 the d stands in quotes, so it is
  // literal text and must not turn the number into a date.
  const std::string formats = "<numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\\Thh:mm:ss.000\"/>"
                              "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm\"/>"
                              "<numFmt numFmtId=\"166\" formatCode=\"0.00&quot;d&quot;\"/>";
  // A cell's s attribute is an index into this list: s="1" leads to format 164, s="3" to 166 and
  // s="4" to the built-in date format 14.
  const std::string xfs = "<xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"166\"/>"
                          "<xf numFmtId=\"14\"/>";
  const std::string row =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
      "<c r=\"C1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> in_x000A_line </t></is></c>"
      "<c r=\"D1\" t=\"b\"><v>1</v></c><c r=\"E1\" t=\"e\"><v>#N/A</v></c>"
      "<c r=\"F1\" t=\"str\"><f>A1</f><v>cached</v></c><c r=\"G1\"><f>1+1</f><v>2</v></c>"
      "<c r=\"H1\" s=\"1\"><v>45322.573090277778</v></c><c r=\"I1\" s=\"2\"><v>0.5</v></c>"
      "<c r=\"J1\" s=\"3\"><v>1.5</v></c><c r=\"K1\" s=\"4\"><v>45322</v></c><c r=\"L1\" t=\"s\"/>"
      "<c r=\"M1\" t=\"d\"><v>2024-01-31T13:45:00</v></c><c r=\"N1\" t=\"inlineStr\"><is><t></t></is></c></row>";
  const Workbook book = read_ok(xlsx_of({{"S", row}}, shared, formats, xfs), "xlsx");
  ASSERT_EQ(book.sheets.size(), 1u);
  const Worksheet& s = book.sheets[0];
  // Columns 11 and 13 are absent: L1 has no value and N1 an empty text, and neither makes a cell.
  // Formula cells give their cached result, so F1 is "cached" and G1 is 2. In H1 the fraction
  // .573090277778 of 86400 seconds is 49515 seconds, or 13:45:15. I1 is text because its format
  // shows elapsed hours, not a time of day.
  const std::vector<std::pair<std::uint32_t, CellValue>> expected = {
      {0, CellValue::text("shared")},
      {1, CellValue::text("rich")},
      {2, CellValue::text(" in\nline ")},
      {3, CellValue::boolean(true)},
      {4, CellValue::text("#N/A")},
      {5, CellValue::text("cached")},
      {6, CellValue::number(2)},
      {7, CellValue::date_time("2024-01-31T13:45:15.000")},
      {8, CellValue::text("12:00:00")},
      {9, CellValue::number(1.5)},
      {10, CellValue::date_time("2024-01-31T00:00:00.000")},
      {12, CellValue::date_time("2024-01-31T13:45:00.000")},
  };
  ASSERT_EQ(s.cells().size(), expected.size());
  for (const auto& [column, value] : expected) {
    const CellValue* found = s.find(0, column);
    ASSERT_NE(found, nullptr) << column;
    EXPECT_EQ(*found, value) << column;
  }
  // M1, at index 12, is the last column with a value, so the width is 13; the empty N1 after it
  // does not widen the sheet.
  EXPECT_EQ(s.column_count, 13u);
}

TEST_F(WorkbookReadingTest, Xlsx1904DatesAndNonFiniteNumbers) {
  // The final true selects the 1904 date system, in which serial 0 is a real day; format 22 is a
  // built-in date and time format.
  const Workbook book = read_ok(
      xlsx_of({{"S", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>0</v></c></row>"}}, "", "", "<xf numFmtId=\"0\"/><xf numFmtId=\"22\"/>", true),
      "xlsx");
  EXPECT_EQ(*book.sheets[0].find(0, 0), CellValue::date_time("1904-01-01T00:00:00.000"));
  // 1e999 is too large for a double and becomes infinite, which is refused instead of being
  // stored.
  expect_failure(read(xlsx_of({{"S", "<row r=\"1\"><c r=\"A1\"><v>1e999</v></c></row>"}}), "xlsx"),
                 ErrorKind::UnsupportedInput, "non-finite workbook number is unsupported");
}

// The date system as Excel and other writers spell it: the flag as 1 or
// true (white space allowed), the element with a prefix, before or after
// other properties, and an extension's element of the same local name
// (Excel's x15:workbookPr after the sheets) that must not reset it. Serial
// 1 is 1904-01-02 in the 1904 system, 1900-01-01 in the other.
TEST_F(WorkbookReadingTest, The1904DateSystemInEverySpelling) {
  constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  // This element has no date1904 attribute, so a reader that matched on the local name alone would
  // fall back to the 1900 system here.
  const std::string x15 =
      "<extLst><ext uri=\"{140A7094-0E35-4892-8432-C4D2E57EDEB5}\" "
      "xmlns:x15=\"http://schemas.microsoft.com/office/spreadsheetml/2010/11/main\">"
      "<x15:workbookPr chartTrackingRefBase=\"1\"/></ext></extLst>";
  // The properties go in front of the sheets and after_sheets behind them, which lets a case place
  // the extension's element after the real one.
  struct Case {
    std::string properties;
    std::string after_sheets;
    const char* date;
  };
  const std::vector<Case> cases = {
      {"<workbookPr date1904=\"1\"/>", "", "1904-01-02T00:00:00.000"},
      {"<workbookPr date1904=\"true\" defaultThemeVersion=\"124226\"/>", "", "1904-01-02T00:00:00.000"},
      {"<workbookPr date1904=\" true \"/>", "", "1904-01-02T00:00:00.000"},
      {"<fileVersion appName=\"xl\"/><workbookPr codeName=\"ThisWorkbook\" date1904=\"1\"/>", x15,
       "1904-01-02T00:00:00.000"},
      {std::string("<x:workbookPr xmlns:x=\"") + kMain + "\" date1904=\"1\"/>", "", "1904-01-02T00:00:00.000"},
      {"<workbookPr date1904=\"1\"/>", x15, "1904-01-02T00:00:00.000"},
      {"<workbookPr date1904=\"0\"/>", x15, "1900-01-01T00:00:00.000"},
      {"<workbookPr date1904=\"false\"/>", "", "1900-01-01T00:00:00.000"},
      {"<workbookPr/>", "", "1900-01-01T00:00:00.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.properties + c.after_sheets);
    // The false argument leaves the builder's own 1904 switch off, so the date system comes from
    // the case's XML. Serial 1 is used because it is a date in both systems and differs between
    // them.
    const Workbook book =
        read_ok(xlsx_of({{"S", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c></row>"}}, "", "",
                        "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>", false, {c.properties, c.after_sheets}),
                "xlsx");
    ASSERT_EQ(book.sheets.size(), 1u);
    ASSERT_NE(book.sheets[0].find(0, 0), nullptr);
    EXPECT_EQ(*book.sheets[0].find(0, 0), CellValue::date_time(c.date));
  }
}

// XML may be written in UTF-16 after a byte-order mark, whatever its
// declaration says; the parts read as their UTF-8 would. Broken UTF-16 is
// refused.
TEST_F(WorkbookReadingTest, Utf16PartsWithAByteOrderMark) {
  // Encodes UTF-8 as UTF-16 with a byte-order mark in front, one code point at a time.
  const auto utf16 = [](std::string_view utf8, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size();) {
      const std::size_t length = utf8_sequence_length(utf8, i);
      char32_t c = utf8_decode(utf8, i, length);
      i += length;
      std::u16string units;
      if (c >= 0x10000) {
        // Code points above the 16-bit range need a surrogate pair. For U+1F600 the remainder is
        // 0xF600; its upper bits 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00.
        c -= 0x10000;
        units = {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
      } else {
        units = {static_cast<char16_t>(c)};
      }
      for (const char16_t unit : units) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        // The braces build a string of exactly two bytes. ASCII characters have a zero high byte,
        // at which a C string would end.
        out += big_endian ? std::string{high, low} : std::string{low, high};
      }
    }
    return out;
  };
  const auto declared_utf16 = [](std::string text) {
    const std::size_t at = text.find("?>");
    if (text.starts_with("<?xml") && at != std::string::npos) {
      // The end of the declaration is found at its "?>", and the 2 takes in those two characters.
      // Text without a declaration is returned as it came.
      text.replace(0, at + 2, "<?xml version=\"1.0\" encoding=\"UTF-16\" standalone=\"yes\"?>");
    }
    return text;
  };
  for (const bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian);
    // The sample text has characters of two and of four UTF-8 bytes, so both the single unit and
    // the surrogate pair are exercised.
    auto members = test_support::xlsx_members(
        {{"S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>2.5</v></c>"
               "<c r=\"C1\" t=\"inlineStr\"><is><t>\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80</t></is></c></row>"}},
        "<si><t>shared</t></si>");
    for (auto& [name, text] : members) {
      // The declaration has to be rewritten first, while the text is still UTF-8; after encoding,
      // the search for "?>" would not find it.
      if (name.ends_with(".xml") || name.ends_with(".rels")) text = utf16(declared_utf16(text), big_endian);
    }
    const Workbook book = read_ok(test_support::zip_of(members), "xlsx");
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.sheets[0].name, "S");
    EXPECT_EQ(*book.sheets[0].find(0, 0), CellValue::text("shared"));
    EXPECT_EQ(*book.sheets[0].find(0, 1), CellValue::number(2.5));
    EXPECT_EQ(*book.sheets[0].find(0, 2), CellValue::text("\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"));
  }
  auto members = test_support::xlsx_members({{"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}});
  for (auto& [name, text] : members) {
    // The encoder's output has an even number of bytes, so one more byte leaves half a unit at the
    // end. The other parts stay in UTF-8, which confines the damage to the sheet.
    if (name == "xl/worksheets/sheet1.xml") text = utf16(text, false) + "x";
  }
  expect_failure(read(test_support::zip_of(members), "xlsx"), ErrorKind::UnsupportedInput,
                 "spreadsheet XML is not valid UTF-16");
}

TEST_F(WorkbookReadingTest, DoctypeInAPartOfAnyNameIsRefused) {
  // The pre-parse scan looks at .xml parts; a sheet part named otherwise is
  // checked by the reader itself.
  std::string book = test_support::zip_of({
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"r1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"S\" "
       "r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
       "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
       "Target=\"worksheets/sheet1.bin\"/></Relationships>"},
      {"xl/worksheets/sheet1.bin",
       "<!DOCTYPE w [<!ENTITY e \"boom\">]><worksheet "
       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData/></worksheet>"},
  });
  // The workbook's relationship leads the reader to sheet1.bin, the one part with a DOCTYPE. The
  // entity is declared but not used, so the declaration is enough for the refusal.
  expect_failure(read(book, "xlsx"), ErrorKind::UnsupportedInput, "XML declarations/entities are unsupported");
}

TEST_F(WorkbookReadingTest, DelimitedRecordsAndExtent) {
  {
    // Empty input still gives one sheet, but without rows, whereas a lone line end gives one row
    // in BlankDelimitedLinesAreRows.
    const Workbook empty = read_ok("", "csv");
    ASSERT_EQ(empty.sheets.size(), 1u);
    EXPECT_EQ(empty.sheets[0].name, "Sheet1");
    EXPECT_EQ(empty.sheets[0].row_count, 0u);
    EXPECT_EQ(empty.sheets[0].column_count, 0u);
  }
  // The literal is split after the mark because "a" is a hex digit and would otherwise be read as
  // part of the last escape. The input ends its records with CRLF, CR and LF in turn, giving three
  // records of 1, 3 and 2 fields.
  const Workbook book = read_ok("\xEF\xBB\xBF" "a\r\nb,,c\rd,\n", "csv");
  const Worksheet& s = book.sheets[0];
  EXPECT_EQ(s.row_count, 3u);
  EXPECT_EQ(s.column_count, 3u);
  EXPECT_EQ(*s.find(0, 0), CellValue::text("a"));
  // Row 0 has one field, so column 1 holds no cell, while an empty field between delimiters is a
  // stored empty text. Counting those, there are 1 + 3 + 2 = 6 cells.
  EXPECT_EQ(s.find(0, 1), nullptr);
  EXPECT_EQ(*s.find(1, 1), CellValue::text(""));
  EXPECT_EQ(*s.find(1, 2), CellValue::text("c"));
  EXPECT_EQ(*s.find(2, 1), CellValue::text(""));
  EXPECT_EQ(s.find(2, 2), nullptr);
  EXPECT_EQ(s.cells().size(), 6u);
}

// A line with nothing on it is a record of one empty field, wherever it
// stands (a file that starts with 39 of them keeps its 40th line 40th); a
// line end at the very end of the input starts no record.
TEST_F(WorkbookReadingTest, BlankDelimitedLinesAreRows) {
  // The field last_row is the row whose text is checked and need not be the final one: "a\n\n" has
  // two rows but is checked at row 0.
  struct Case {
    std::string bytes;
    std::uint32_t rows;
    std::uint32_t last_row;
    const char* last_text;
  };
  // In the fifth case 19 LF, 20 CR and one CRLF end 40 blank records, so "last" is row 40 of 41.
  // Reading the CRLF as two ends would move it to row 41.
  const std::vector<Case> cases = {
      {"1\r\n\r\n1", 3, 2, "1"},
      {"1\n\n1\n", 3, 2, "1"},
      {"1\r\r1\r", 3, 2, "1"},
      {std::string(39, '\n') + "head\nx\n", 41, 40, "x"},
      {std::string(19, '\n') + std::string(20, '\r') + "\r\nlast", 41, 40, "last"},
      {"a\n\n", 2, 0, "a"},
      {"\r\n", 1, 0, ""},
  };
  for (const Case& c : cases) {
    // Prints the line ends as escapes, so a failing case can be recognised in the output.
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    // None of the inputs holds a comma or a tab, so both formats must give the same rows.
    for (const char* format : {"csv", "tsv"}) {
      const Workbook book = read_ok(c.bytes, format);
      const Worksheet& s = book.sheets[0];
      EXPECT_EQ(s.row_count, c.rows);
      ASSERT_NE(s.find(c.last_row, 0), nullptr);
      EXPECT_EQ(*s.find(c.last_row, 0), CellValue::text(c.last_text));
      // Each blank line holds its one empty field.
      for (std::uint32_t r = 0; r < c.rows; ++r) EXPECT_NE(s.find(r, 0), nullptr) << r;
    }
  }
}

TEST_F(WorkbookReadingTest, QuotedFieldsHoldDelimitersAndLineBreaks) {
  // One record of five fields. Inside quotes the tab, CR and LF are plain text and a doubled quote
  // stands for one; the unquoted comma in the last field does not delimit TSV.
  const Workbook tsv = read_ok("\"a\tb\"\t\"c\rd\"\t\"e\nf\"\t\"say \"\"hi\"\"\"\tx,y\n", "tsv");
  const Worksheet& s = tsv.sheets[0];
  ASSERT_EQ(s.column_count, 5u);
  EXPECT_EQ(*s.find(0, 0), CellValue::text("a\tb"));
  EXPECT_EQ(*s.find(0, 1), CellValue::text("c\rd"));
  EXPECT_EQ(*s.find(0, 2), CellValue::text("e\nf"));
  EXPECT_EQ(*s.find(0, 3), CellValue::text("say \"hi\""));
  EXPECT_EQ(*s.find(0, 4), CellValue::text("x,y"));
  // A quoted empty field makes a row just as a blank line does.
  const Workbook csv = read_ok("\"\"\r\n\"\"\r\n", "csv");
  EXPECT_EQ(csv.sheets[0].row_count, 2u);
  EXPECT_EQ(*csv.sheets[0].find(1, 0), CellValue::text(""));
}

TEST_F(WorkbookReadingTest, InvalidUtf8InDelimitedTextFails) {
  // The byte 0xC3 opens a two-byte sequence, and "(" cannot continue it.
  const auto book = read("ok,\xC3(\n", "csv");
  ASSERT_FALSE(book);
  EXPECT_EQ(book.error().kind, ErrorKind::DecodeFailed);
  // Compares the prefix only; the rest of the message is printed if this fails.
  EXPECT_TRUE(book.error().detail.starts_with("delimited text is not UTF-8: ")) << book.error().detail;
}

// UTF-16 after its byte-order mark, either byte order, a second mark
// inside dropped like the first; an odd length or an unpaired surrogate
// is no UTF-16.
TEST_F(WorkbookReadingTest, Utf16DelimitedTextWithAByteOrderMark) {
  // Takes UTF-16 units and not UTF-8, so that a test can pass in an unpaired surrogate.
  const auto utf16 = [](std::u16string_view text, bool big_endian) {
    std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
      const char high = static_cast<char>(unit >> 8);
      const char low = static_cast<char>(unit & 0xFF);
      out += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return out;
  };
  for (const bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian);
    // The lambda writes one mark and the text starts with another; cell A1 must still be exactly
    // "a".
    const Workbook book = read_ok(utf16(u"\uFEFFa,\u00E9\r\n1,\U0001F600\r\n", big_endian), "csv");
    const Worksheet& s = book.sheets[0];
    EXPECT_EQ(s.row_count, 2u);
    EXPECT_EQ(*s.find(0, 0), CellValue::text("a"));
    EXPECT_EQ(*s.find(0, 1), CellValue::text("\xC3\xA9"));
    EXPECT_EQ(*s.find(1, 1), CellValue::text("\xF0\x9F\x98\x80"));
  }
  // The first input is 2 + 6 + 1 = 9 bytes, an odd length; the second ends in a high surrogate
  // without its partner. Both are decode failures here, while broken UTF-16 in a spreadsheet part
  // is reported as unsupported input.
  for (const std::string& bad : {utf16(u"a,b", false) + "x", utf16(u"a,\xD800", false)}) {
    test_support::expect_failure(read(bad, "csv"), ErrorKind::DecodeFailed, "delimited text is not valid UTF-16");
  }
}

TEST_F(WorkbookReadingTest, BudgetChecksStopTheRead) {
  // The bytes are valid CSV, so the cancelled budget is the one thing that can stop this read.
  t.cancel();
  expect_failure(read("a,b\n", "csv"), ErrorKind::Cancelled, "cancellation requested");
}

TEST_F(WorkbookReadingTest, OdsValueTypesAndRepeats) {
  // The first row stands for rows 0 and 1, the blank one for rows 2 to 1001, and the last is
  // therefore row 1002. Each of the first two rows has a number at column 0 and, after two empty
  // cells, a boolean at column 3.
  const std::string content =
      "<?xml version=\"1.0\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>"
      "<table:table table:name=\"One\"><table:table-row table:number-rows-repeated=\"2\">"
      "<table:table-cell office:value-type=\"float\" office:value=\"1.5\"/>"
      "<table:table-cell table:number-columns-repeated=\"2\"/>"
      "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/></table:table-row>"
      "<table:table-row table:number-rows-repeated=\"1000\"><table:table-cell/></table:table-row>"
      "<table:table-row><table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-31\"/>"
      "<table:table-cell office:value-type=\"time\" office:time-value=\"PT01H00M00S\"/>"
      "<table:table-cell office:value-type=\"string\"><text:p>a<text:s text:c=\"2\"/>b</text:p><text:p>c<text:tab/>"
      "</text:p><office:annotation><text:p>note</text:p></office:annotation></table:table-cell>"
      "<table:table-cell office:value-type=\"string\"><text:p/></table:table-cell>"
      "</table:table-row></table:table><table:table table:name=\"Two\"/>"
      "</office:spreadsheet></office:body></office:document-content>";
  const std::string ods = test_support::zip_of(
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
  const Workbook book = read_ok(ods, "ods");
  ASSERT_EQ(book.sheets.size(), 2u);
  const Worksheet& s = book.sheets[0];
  EXPECT_EQ(s.name, "One");
  EXPECT_EQ(s.row_count, 1003u);
  EXPECT_EQ(s.column_count, 4u);
  EXPECT_EQ(*s.find(1, 0), CellValue::number(1.5));
  EXPECT_EQ(*s.find(1, 3), CellValue::boolean(true));
  EXPECT_EQ(*s.find(1002, 0), CellValue::date_time("2024-01-31T00:00:00.000"));
  EXPECT_EQ(*s.find(1002, 1), CellValue::time("01:00:00.000"));
  // The spacer element counts for two spaces, paragraphs are joined by a newline, and the
  // annotation's text is left out.
  EXPECT_EQ(*s.find(1002, 2), CellValue::text("a  b\nc\t"));
  // Two cells in each of the first two rows and three in the last make 7. The repeated blank cells
  // and the string cell with an empty paragraph store nothing.
  EXPECT_EQ(s.cells().size(), 7u);
  EXPECT_EQ(book.sheets[1].row_count, 0u);
}

TEST_F(WorkbookReadingTest, ASourceReplacedAfterIntakeIsRefused) {
  quorvanta::testing::TempDir dir;
  PinnedInputs inputs = new_pinned_inputs_default();
  const std::filesystem::path path = dir.write("book.csv", "a,b\n");
  const auto id = inspect_input(inputs, path.string(), IntakeMode::Lenient);
  ASSERT_TRUE(id);
  // Copies the record, which is then used for both openings: once with the file as it was and once
  // after the replacement.
  const IntakeRecord record = *find_pinned_input(inputs, *id);
  // Shows that the record opens the unchanged file, so the later refusal must come from the
  // replacement.
  const auto good = open_spreadsheet(record, "csv", t.budget);
  ASSERT_TRUE(good) << error_text(good.error());
  EXPECT_EQ(good->sheets[0].column_count, 2u);

  // Has the same length as the first file, four bytes, so the size cannot give the change away.
  const std::filesystem::path other = dir.write("other.csv", "x,y\n");
  // The first entry leaves the access time alone; the second sets the modification time stored at
  // intake. With size and modification time both equal, the change has to be noticed by something
  // else.
  const timespec same_time[2] = {{0, UTIME_OMIT}, {record.modified.seconds, static_cast<long>(record.modified.nanoseconds)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), same_time, 0), 0);
  // Puts the other file in place of the first under the same path; a rename keeps the modification
  // time set above.
  std::filesystem::rename(other, path);
  const auto replaced = open_spreadsheet(record, "csv", t.budget);
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().kind, ErrorKind::SourceChanged);
  EXPECT_EQ(replaced.error().detail, "source changed since intake");
}

}  // namespace
}  // namespace quorvanta::core::sheet
