/*
 * Builds small ZIP archives in memory and checks what the spreadsheet walk accepts and what it
 * refuses. bound_zip_spreadsheet takes a whole archive, scan_spreadsheet_xml one XML text and
 * read_repetition_attribute a single tag. A test lowers the limit it is about in a TestBudget,
 * then compares the error kind and often the exact detail text, so rewording a message breaks
 * tests here. The ODS half goes through scan_content, which wraps a body in the document's outer
 * elements and sets the scan's last argument to true.
 */
#include "core/sheet/zip_spreadsheet_bounds.h"

#include <gtest/gtest.h>

#include "core/sheet/ods_content.h"
#include "tests/core/detect/fixture_builders.h"
#include "tests/core/sheet/sheet_test_support.h"

namespace quorvanta::core::sheet {
namespace {

using quorvanta::testing::build_zip;
using quorvanta::testing::ZipLie;
using quorvanta::testing::ZipMember;
using test_support::expect_failure;
using test_support::TestBudget;

const std::filesystem::path kPath = "book.ods";

// Deflates by default, so the walk has to decompress. Pass false where the bytes must sit in the
// archive as written, as the damaged-data test does to reach one of them by offset.
ZipMember member(std::string name, std::string data, bool deflate = true) {
  ZipMember m;
  m.name = std::move(name);
  m.data = std::move(data);
  m.deflate = deflate;
  return m;
}

TEST(ZipSpreadsheetBoundsTest, EntryLimitIsCheckedBeforeAnyMember) {
  TestBudget t;
  // The limit is inclusive: three members pass under it and the fourth is refused.
  t.budget.engine_limits.max_output_entries = 3;
  std::vector<ZipMember> members;
  for (int i = 0; i < 3; ++i) members.push_back(member("m" + std::to_string(i) + ".bin", "x"));
  EXPECT_TRUE(bound_zip_spreadsheet(build_zip(members), kPath, t.budget, false));
  members.push_back(member("m3.bin", "x"));
  expect_failure(bound_zip_spreadsheet(build_zip(members), kPath, t.budget, false),
                 ErrorKind::LimitsExceeded, "ZIP entry limit exceeded");
  EXPECT_TRUE(bound_zip_spreadsheet(build_zip({}), kPath, t.budget, false));
  const auto broken = bound_zip_spreadsheet("not a zip at all", kPath, t.budget, false);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, ErrorKind::DecodeFailed);
}

// The texts a passing walk leaves for the reader are the XML members'
// decompressed bytes, by member index; other members and failed walks leave
// nothing.
TEST(ZipSpreadsheetBoundsTest, PassingWalkLeavesTheXmlTextsItScanned) {
  TestBudget t;
  const std::string sheet = "<worksheet>" + std::string(30000, ' ') + "<sheetData/></worksheet>";
  const std::string zip = build_zip({member("xl/worksheets/sheet1.xml", sheet), member("xl/media/a.png", "png"),
                                     member("_rels/.rels", "<Relationships/>", false)});
  ZipMemberTexts texts;
  ASSERT_TRUE(bound_zip_spreadsheet(zip, kPath, t.budget, false, &texts));
  // One slot exists for every member, in archive order. The image keeps an empty slot, and the
  // .rels member counts as XML though its name does not end in .xml.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], sheet);
  EXPECT_FALSE(texts[1].has_value());
  EXPECT_EQ(texts[2], "<Relationships/>");

  // The vector starts with one entry while the archive has two members, so clearing or resizing it
  // before the walk succeeds would show. The unclosed element in the first member makes the walk
  // fail.
  ZipMemberTexts untouched{std::string("kept")};
  const std::string broken = build_zip({member("a.xml", "<a>"), member("b.xml", "<b/>")});
  ASSERT_FALSE(bound_zip_spreadsheet(broken, kPath, t.budget, false, &untouched));
  ASSERT_EQ(untouched.size(), 1u);
  EXPECT_EQ(untouched[0], "kept");
}

TEST(ZipSpreadsheetBoundsTest, MemberDepthCountsBothSeparators) {
  TestBudget t;
  // Only non-empty parts count. The first name splits at both separators into a, an empty part, b
  // and c: three levels, just within the limit. The refused name has four parts, a to d.
  t.budget.engine_limits.max_output_depth = 3;
  EXPECT_TRUE(bound_zip_spreadsheet(build_zip({member("a//b\\c", "x")}), kPath, t.budget, false));
  EXPECT_TRUE(bound_zip_spreadsheet(build_zip({member("a/", "")}), kPath, t.budget, false));
  expect_failure(bound_zip_spreadsheet(build_zip({member("a/b\\c/d", "x")}), kPath, t.budget, false),
                 ErrorKind::LimitsExceeded, "ZIP member depth limit exceeded");
}

TEST(ZipSpreadsheetBoundsTest, HostileMembers) {
  // Declared sizes are tried in two directions. This member holds 20000 bytes but its row declares
  // 100, and must fail for outgrowing that; sharedStrings.xml holds 6 bytes but declares 4000,
  // which overruns the 3000-byte ceiling set in the loop.
  const ZipMember liar = member("xl/media/image1.PNG", std::string(20000, 'a'));
  const ZipMember locked = member("xl/workbook.xml", "<workbook/>");
  const ZipMember big = member("xl/sharedStrings.xml", "<sst/>");
  // Passes although a DOCTYPE and an unbalanced tag would both be refused in a scan, which shows
  // that a name ending in capital .XML is not treated as XML.
  const ZipMember upper = member("NOTES.XML", "<!DOCTYPE x><unbalanced>");
  struct Case {
    std::vector<ZipMember> members;
    ZipLie lie;
    ErrorKind kind;
    const char* detail;  // null: passes
  };
  // The length is given because the text holds zero bytes, at which a plain literal would end. Two
  // bytes of byte-order mark and four little-endian characters make 10; without the mark the same
  // text is 8 bytes and is refused.
  const std::string utf16_marked = std::string("\xFF\xFE<\0a\0/\0>\0", 10);
  const std::string utf16_plain = std::string("<\0a\0/\0>\0", 8);
  // Rows with a null detail ignore their kind. Appending "x" to the marked text gives 11 bytes, so
  // the last UTF-16 unit is only half there. In a.rels the lead byte 0xC3 follows three good
  // bytes, hence index 3 in the message. The manifest row sets no header flag: its encryption is
  // recognised from the encryption-data element.
  const Case cases[] = {
      {{liar}, {100, 0}, ErrorKind::LimitsExceeded, "ZIP member exceeds its declared size"},
      {{locked}, {std::nullopt, 1}, ErrorKind::UnsupportedInput,
       "encrypted/password-protected spreadsheet is unsupported"},
      {{member("META-INF/manifest.xml",
               "<manifest:manifest><manifest:file-entry><manifest:encryption-data/>"
               "</manifest:file-entry></manifest:manifest>")},
       {},
       ErrorKind::UnsupportedInput, "encrypted/password-protected spreadsheet is unsupported"},
      {{big}, {4000, 0}, ErrorKind::LimitsExceeded, "spreadsheet byte allocation budget exceeded"},
      {{upper}, {}, ErrorKind::UnsupportedInput, nullptr},
      // XML may come in UTF-16 after its byte-order mark: read as its UTF-8.
      {{member("content.xml", utf16_marked)}, {}, ErrorKind::UnsupportedInput, nullptr},
      {{member("content.xml", utf16_marked + "x")}, {}, ErrorKind::UnsupportedInput,
       "spreadsheet XML is not valid UTF-16"},
      {{member("content.xml", utf16_plain)}, {}, ErrorKind::UnsupportedInput,
       "non-UTF-8 XML encoding is unsupported"},
      {{member("a.rels", "<r>\xC3")}, {}, ErrorKind::UnsupportedInput,
       "spreadsheet XML must be UTF-8: incomplete utf-8 byte sequence from index 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members.front().name);
    TestBudget t;
    t.budget.intake_limits.max_decode_alloc_bytes = kSheetByteShare * 3000;
    const auto walked = bound_zip_spreadsheet(build_zip(c.members, "", {c.lie}), kPath, t.budget, true);
    if (c.detail) {
      expect_failure(walked, c.kind, c.detail);
    } else {
      EXPECT_TRUE(walked) << error_text(walked.error());
    }
  }
}

TEST(ZipSpreadsheetBoundsTest, DamagedMemberDataIsADecodeFailure) {
  std::string zip = build_zip({member("a.xml", "<a>hello hello hello</a>", false)});
  // A local header takes 30 bytes and the name a.xml 5, so offset 38 is the h of the first hello.
  // The markup stays balanced, which leaves the checksum to catch the change.
  zip[30 + 5 + 3] = 'X';  // inside the stored data: the CRC no longer matches
  TestBudget t;
  const auto walked = bound_zip_spreadsheet(zip, kPath, t.budget, false);
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error().kind, ErrorKind::DecodeFailed);
}

TEST(ZipSpreadsheetBoundsTest, TagScan) {
  struct Case {
    std::string text;
    ErrorKind kind;
    const char* detail;  // null: passes
  };
  // A '>' inside quotes does not end a tag, CDATA text opens no level, and the UTF-16 named in the
  // declaration is not acted on. A quote or section that stays open is a decode failure. Counting
  // is by level alone, so a closing tag with nothing open is as unbalanced as a missing one.
  const Case cases[] = {
      {"<?xml version='1.0' encoding='UTF-16'?><a><!----><b x='>'/><![CDATA[<c>]]></a>",
       ErrorKind::UnsupportedInput, nullptr},
      {"<a></b>", ErrorKind::UnsupportedInput, nullptr},  // names are not matched
      {"text only, no tags", ErrorKind::UnsupportedInput, nullptr},
      {"<a><!DOCTYPE a></a>", ErrorKind::UnsupportedInput, "XML declarations/entities are unsupported"},
      {"<a></a><!-- open", ErrorKind::DecodeFailed, "unterminated XML section"},
      {"<a><![CDATA[x]]</a>", ErrorKind::DecodeFailed, "unterminated XML section"},
      {"<?xml version='1.0'", ErrorKind::DecodeFailed, "unterminated XML section"},
      {"<a x=\"1>", ErrorKind::DecodeFailed, "unterminated XML tag"},
      {"<a>", ErrorKind::DecodeFailed, "unbalanced XML"},
      {"</a>", ErrorKind::DecodeFailed, "unbalanced XML"},
      {"<><a/>", ErrorKind::DecodeFailed, "unbalanced XML"},  // "<>" opens a level
      {"<a><b><c><d/></c></b></a>", ErrorKind::UnsupportedInput, nullptr},
      {"<a><b><c><d></d></c></b></a>", ErrorKind::LimitsExceeded, "XML nesting depth exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TestBudget t;
    // Three open levels are allowed. The self-closing d inside a, b and c adds none and passes;
    // the same d written as an opening and closing pair makes a fourth level and fails.
    t.budget.engine_limits.max_output_depth = 3;
    const auto scanned = scan_spreadsheet_xml(c.text, kPath, t.budget, false);
    if (c.detail) {
      expect_failure(scanned, c.kind, c.detail);
    } else {
      EXPECT_TRUE(scanned) << error_text(scanned.error());
    }
  }
}

TEST(ZipSpreadsheetBoundsTest, DeadlineAndCancellationStopTheWalk) {
  const std::string zip = build_zip({member("a.xml", "<a/>")});
  TestBudget t;
  t.pass_deadline();
  expect_failure(bound_zip_spreadsheet(zip, kPath, t.budget, false), ErrorKind::LimitsExceeded,
                 "job deadline exceeded");
  // The deadline is still past here, so the second result also shows that cancellation wins when
  // both apply.
  t.cancel();
  expect_failure(bound_zip_spreadsheet(zip, kPath, t.budget, false), ErrorKind::Cancelled,
                 "cancellation requested");
}

// ODS content accounting, through the scan of content.xml.
std::string table(const std::string& rows) { return "<table:table table:name='S'>" + rows + "</table:table>"; }

// Scans one body under a fresh budget. The defaults are wide, so a test that passes neither limit
// is about the fixed grid and nesting rules; entries caps the number of tables.
Result<void> scan_content(const std::string& body, std::uint64_t alloc = 1ull << 40,
                          std::uint64_t entries = 10000) {
  TestBudget t;
  t.budget.intake_limits.max_decode_alloc_bytes = alloc;
  t.budget.engine_limits.max_output_entries = entries;
  const std::string text = "<office:document-content><office:body><office:spreadsheet>" + body +
                           "</office:spreadsheet></office:body></office:document-content>";
  return scan_spreadsheet_xml(text, kPath, t.budget, true);
}

TEST(OdsContentTest, RepeatedRowsAndColumns) {
  // 1048576 rows are the whole grid, so one more row, even an empty self-closing one, goes over.
  // Columns end at 16384, which is why 16385 is refused.
  const std::string million = "<table:table-row table:number-rows-repeated=\"1048576\"><table:table-cell/></table:table-row>";
  EXPECT_TRUE(scan_content(table(million)));
  expect_failure(scan_content(table(million + "<table:table-row/>")), ErrorKind::LimitsExceeded,
                 "repeated ODS row limit exceeded");
  expect_failure(
      scan_content(table("<table:table-row><table:table-cell table:number-columns-repeated='16385'/></table:table-row>")),
      ErrorKind::LimitsExceeded, "row or column limit exceeded");
  EXPECT_TRUE(scan_content(table("<table:table-row table:number-rows-repeated='1048576'/>")));
}

TEST(OdsContentTest, RepetitionValues) {
  struct Case {
    std::string attribute;
    std::uint32_t value;  // 0: fails with the detail
    const char* detail;
  };
  // Only the attribute's own value is judged here: 4294967295, the largest unsigned 32-bit number,
  // is accepted although the grid has fewer rows, and one more is refused. A missing attribute
  // means 1. A leading plus is allowed; zero, a minus, blanks and an empty value are not.
  const Case cases[] = {
      {"table:number-rows-repeated=\"+3\"", 3, nullptr},
      {"table:number-rows-repeated = '7'", 7, nullptr},
      {"table:style-name='x' table:number-rows-repeated='4294967295'", 4294967295u, nullptr},
      {"table:style-name='ro1'", 1, nullptr},
      {"", 1, nullptr},
      {"table:number-rows-repeated=\"0\"", 0, "invalid or excessive ODS repetition"},
      {"table:number-rows-repeated=\"-1\"", 0, "invalid or excessive ODS repetition"},
      {"table:number-rows-repeated=\"4294967296\"", 0, "invalid or excessive ODS repetition"},
      {"table:number-rows-repeated=\" 3\"", 0, "invalid or excessive ODS repetition"},
      {"table:number-rows-repeated=\"3 \"", 0, "invalid or excessive ODS repetition"},
      {"table:number-rows-repeated=\"\"", 0, "invalid or excessive ODS repetition"},
      {"table:number-rows-repeated=3", 0, "unquoted XML attribute"},
      {"table:number-rows-repeated=\"3", 0, "unterminated XML attribute"},
      {"checked", 0, "invalid XML attribute"},
      {"=", 0, "unquoted XML attribute"},
      {"x", 0, "invalid XML attribute"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    const std::string content = "table:table-row " + c.attribute;
    const auto read = read_repetition_attribute(content, "table:number-rows-repeated", kPath);
    if (c.detail) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().detail, c.detail);
      // Bad numbers are reported as a limit, bad attribute syntax as a decode failure. The test
      // looks for "invalid or" because "invalid" alone also begins one of the syntax messages.
      EXPECT_EQ(read.error().kind, std::string_view(c.detail).starts_with("invalid or")
                                       ? ErrorKind::LimitsExceeded
                                       : ErrorKind::DecodeFailed);
    } else {
      ASSERT_TRUE(read) << error_text(read.error());
      EXPECT_EQ(*read, c.value);
    }
  }
  EXPECT_EQ(read_repetition_attribute("table:table-row/", "table:number-rows-repeated", kPath), 1u);
  // The three bytes are U+2003, an em space, in UTF-8: it separates the tag name from the
  // attribute just as a plain space does.
  EXPECT_EQ(read_repetition_attribute("table:table-row\xE2\x80\x83table:number-rows-repeated='5'",
                                      "table:number-rows-repeated", kPath),
            5u);
}

TEST(OdsContentTest, NestingIsRefused) {
  const std::string row = "<table:table-row><table:table-cell/></table:table-row>";
  expect_failure(scan_content("<table:table>" + table(row) + "</table:table>"),
                 ErrorKind::UnsupportedInput, "nested ODS tables are unsupported");
  expect_failure(scan_content(table("<table:table-row><table:table-row/></table:table-row>")),
                 ErrorKind::UnsupportedInput, "nested ODS rows are unsupported");
  // A covered cell counts as a cell here, so it may not stand inside an ordinary one.
  expect_failure(scan_content(table("<table:table-row><table:table-cell><table:covered-table-cell/>"
                                    "</table:table-cell></table:table-row>")),
                 ErrorKind::UnsupportedInput, "nested ODS cells are unsupported");
  // Cells and spaces outside rows are not counted.
  EXPECT_TRUE(scan_content(table("<table:table-cell><table:table-cell/></table:table-cell><text:s text:c='99999999'/>" + row)));
}

TEST(OdsContentTest, TablesAddTheirTotalsAndCountTowardsTheWorksheetLimit) {
  // Cell ceiling 60 cells: one 4x10 table fits, two do not.
  // Ten columns wide through the value in the last one.
  const std::string cells = "<table:table-cell table:number-columns-repeated='9'/><table:table-cell office:value-type='float'/>";
  const std::string rows = "<table:table-row table:number-rows-repeated='4'>" + cells + "</table:table-row>";
  // One table counts 4 x 10 = 40 cells and passes; two make 80, over the 60, though neither
  // exceeds it alone.
  constexpr std::uint64_t kAlloc = 60 * kSheetCellShare;
  EXPECT_TRUE(scan_content(table(rows), kAlloc));
  expect_failure(scan_content(table(rows) + table(rows), kAlloc), ErrorKind::LimitsExceeded,
                 "total cell allocation limit exceeded");
  // An empty self-closing table still takes a worksheet place: one beside the filled table reaches
  // the limit of 2, two exceed it.
  EXPECT_TRUE(scan_content("<table:table/>" + table(rows), kAlloc, 2));
  expect_failure(scan_content("<table:table/><table:table/>" + table(rows), kAlloc, 2),
                 ErrorKind::LimitsExceeded, "worksheet count limit exceeded");
}

// What Excel and LibreOffice write after the last value: a repeated row of
// repeated empty cells to the end of the grid. Only cells with a value type
// count, so the trailing rows and columns cost nothing, text in an untyped
// cell included; a value placed far out still counts its whole extent.
TEST(OdsContentTest, RepeatedEmptyRowsAndCellsDoNotCount) {
  constexpr std::uint64_t kAlloc = 64 * kSheetCellShare;  // 64 cells, 2048 bytes
  // One typed cell, then 16383 empty ones to fill the 16384 columns. With the 1048575 trailing
  // rows the table ends exactly at row 1048576, so the grid limits are reached but not passed.
  const std::string values = "<table:table-row><table:table-cell office:value-type='float' office:value='1'/>"
                             "<table:table-cell table:number-columns-repeated='16383'/></table:table-row>";
  const std::string trailing = "<table:table-row table:number-rows-repeated='1048575'>"
                               "<table:table-cell table:number-columns-repeated='16384'/></table:table-row>";
  EXPECT_TRUE(scan_content(table(values + trailing), kAlloc));
  const std::string untyped = "<table:table-row table:number-rows-repeated='1000'><table:table-cell "
                              "table:number-columns-repeated='1000'><text:p>ignored<text:s text:c='99'/></text:p>"
                              "</table:table-cell></table:table-row>";
  EXPECT_TRUE(scan_content(table(values + untyped), kAlloc));
  // Nine rows above the value and seven columns before it give an extent of 10 x 8 = 80 cells.
  // That exceeds 64 but passes at a ceiling of exactly 80.
  const std::string far = "<table:table-row table:number-rows-repeated='9'><table:table-cell/></table:table-row>"
                          "<table:table-row><table:table-cell table:number-columns-repeated='7'/>"
                          "<table:table-cell office:value-type='string'><text:p>x</text:p></table:table-cell>"
                          "</table:table-row>";
  expect_failure(scan_content(table(far), kAlloc), ErrorKind::LimitsExceeded, "total cell allocation limit exceeded");
  EXPECT_TRUE(scan_content(table(far), 80 * kSheetCellShare));
}

TEST(OdsContentTest, RepeatedSpacesAndCellTextAreCharged) {
  // Byte ceiling 1000: 4 rows x 300 spaces exceed it.
  constexpr std::uint64_t kAlloc = kSheetByteShare * 1000;
  const std::string spaces = "<table:table-row table:number-rows-repeated='4'><table:table-cell office:value-type='string'>"
                             "<text:p><text:s text:c='300'/></text:p></table:table-cell></table:table-row>";
  expect_failure(scan_content(table(spaces), kAlloc), ErrorKind::LimitsExceeded,
                 "spreadsheet byte allocation budget exceeded");
  // The text alone comes to 100 x 10 = 1000 bytes, under the 5000 allowed here, so the refusal
  // shows that a repeated typed cell is charged for more than its bare characters.
  const std::string text = "<table:table-row><table:table-cell office:value-type='string' table:number-columns-repeated='100'>"
                           "<text:p>0123456789</text:p></table:table-cell></table:table-row>";
  expect_failure(scan_content(table(text), kSheetByteShare * 5000), ErrorKind::LimitsExceeded,
                 "spreadsheet byte allocation budget exceeded");
}

}  // namespace
}  // namespace quorvanta::core::sheet
