#include "core/sheet/biff_scan.h"

#include <bit>

#include <gtest/gtest.h>

#include "tests/core/detect/fixture_builders.h"
#include "core/sheet/workbook_readers.h"
#include "tests/core/sheet/sheet_test_support.h"

namespace quorvanta::core::sheet {
namespace {

using quorvanta::testing::patch16;
using quorvanta::testing::patch32;
using quorvanta::testing::put16;
using quorvanta::testing::put32;
using test_support::expect_failure;
using test_support::TestBudget;

const std::filesystem::path kPath = "book.xls";

std::string record(std::uint16_t type, const std::string& data) {
  std::string out;
  put16(out, type);
  put16(out, static_cast<std::uint32_t>(data.size()));
  return out + data;
}

std::string cell(std::uint16_t type, std::uint32_t row, std::uint32_t column, std::string rest = "\0\0\0\0") {
  std::string data;
  put16(data, row);
  put16(data, column);
  return record(type, data + rest);
}

std::string label_sst(std::uint32_t row, std::uint32_t column, std::uint32_t index) {
  std::string rest(2, '\0');
  put32(rest, index);
  return cell(0x00FD, row, column, rest);
}

std::string dimensions14(std::uint32_t rows, std::uint32_t columns) {
  std::string data;
  put32(data, 0);
  put32(data, rows);
  put16(data, 0);
  put16(data, columns);
  put16(data, 0);
  return record(0x0200, data);
}

const std::string kEofRecord = record(0x000A, "");

std::string bof(std::uint16_t version, std::uint16_t kind) {
  std::string data;
  put16(data, version);
  put16(data, kind);
  return record(0x0809, data + std::string(4, '\0'));
}

// A LABEL of narrow characters, BIFF8 or BIFF5.
std::string label(std::uint32_t row, std::uint32_t column, const std::string& text, bool biff5) {
  std::string rest;
  put16(rest, 0);
  put16(rest, static_cast<std::uint32_t>(text.size()));
  if (!biff5) rest += '\0';
  return cell(0x0204, row, column, rest + text);
}

// Globals (`extra` before the sheet entries), then one BOUNDSHEET per sheet
// pointing at that sheet's records.
std::string workbook(const std::vector<std::string>& sheets, const std::string& extra = "",
                     const std::string& after_sheets = "") {
  std::string globals = extra;
  std::vector<std::size_t> slots;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    slots.push_back(globals.size() + 4);
    globals += record(0x0085, std::string(8, '\0'));
  }
  globals += after_sheets + kEofRecord;
  std::string stream = globals;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    patch32(stream, slots[i], static_cast<std::uint32_t>(stream.size()));
    stream += sheets[i];
  }
  return stream;
}

// An SST of one 4-character string whose last two characters sit in a
// CONTINUE record behind a flags byte.
std::string split_sst(char continue_flags) {
  std::string sst;
  put32(sst, 1);
  put32(sst, 1);
  put16(sst, 4);
  sst += '\0';
  sst += "ab";
  std::string rest(1, continue_flags);
  rest += std::string("c\0d\0", 4);
  return record(0x00FC, sst) + record(0x003C, rest);
}

Result<void> scan(const std::string& stream, std::uint64_t alloc = 1ull << 40, std::uint64_t entries = 100) {
  TestBudget t;
  t.budget.intake_limits.max_decode_alloc_bytes = alloc;
  t.budget.engine_limits.max_output_entries = entries;
  return bound_biff_workbook(stream, kPath, t.budget);
}

TEST(BiffScanTest, Workbooks) {
  const std::string sheet = cell(0x0203, 2, 3, std::string(10, '\0')) + kEofRecord;
  struct Case {
    const char* name;
    std::string stream;
    ErrorKind kind;
    const char* detail;  // null: passes
  };
  const Case cases[] = {
      {"three bytes", "\x09\x08\x10", ErrorKind::DecodeFailed, nullptr},
      {"one sheet", workbook({sheet}), ErrorKind::DecodeFailed, nullptr},
      {"filepass after boundsheet", workbook({sheet}, "", record(0x002F, "xx")),
       ErrorKind::UnsupportedInput, "encrypted/password-protected XLS is unsupported"},
      {"truncated record", workbook({sheet}).substr(0, 10), ErrorKind::DecodeFailed,
       "invalid or truncated XLS BIFF record"},
      {"short boundsheet", record(0x0085, "ab") + kEofRecord, ErrorKind::DecodeFailed,
       "invalid or truncated XLS BIFF record"},
      {"sst switching width", workbook({label_sst(0, 0, 0) + kEofRecord}, split_sst('\x01')),
       ErrorKind::DecodeFailed, nullptr},
      {"sst keeping width", workbook({sheet}, split_sst('\x00')), ErrorKind::DecodeFailed,
       "invalid XLS shared string table"},
      {"sst too short", workbook({sheet}, record(0x00FC, "1234567")), ErrorKind::DecodeFailed,
       "invalid XLS shared string table"},
      {"labelsst index equal to the count", workbook({label_sst(0, 0, 1) + kEofRecord}, split_sst('\x01')),
       ErrorKind::DecodeFailed, "invalid or truncated XLS BIFF record"},
      {"labelsst without sst", workbook({label_sst(0, 0, 0) + kEofRecord}), ErrorKind::DecodeFailed,
       "invalid or truncated XLS BIFF record"},
      {"dimensions over the row limit", workbook({dimensions14(1'048'577, 1) + kEofRecord}),
       ErrorKind::LimitsExceeded, "row or column limit exceeded"},
      {"dimensions at the row limit", workbook({dimensions14(1'048'576, 256) + kEofRecord}),
       ErrorKind::DecodeFailed, nullptr},
      {"dimensions of 12 bytes read with 32-bit rows", workbook({record(0x0200, "123456789012") + kEofRecord}),
       ErrorKind::LimitsExceeded, "row or column limit exceeded"},
      {"two-byte mulrk", workbook({record(0x00BD, std::string("\xFF\x3F", 2)) + kEofRecord}),
       ErrorKind::DecodeFailed, nullptr},
      {"three-byte number", workbook({record(0x0203, "abc") + kEofRecord}), ErrorKind::DecodeFailed,
       "invalid or truncated XLS BIFF record"},
      {"column past the limit", workbook({cell(0x0203, 0, 16'384) + kEofRecord}),
       ErrorKind::LimitsExceeded, "row or column limit exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scanned = scan(c.stream);
    if (c.detail) {
      expect_failure(scanned, c.kind, c.detail);
    } else {
      EXPECT_TRUE(scanned) << error_text(scanned.error());
    }
  }
}

TEST(BiffScanTest, SheetOffsetsAndCounts) {
  std::string empty_sheet = workbook({""});
  EXPECT_TRUE(scan(empty_sheet));  // the offset equals the stream length
  patch32(empty_sheet, 4, static_cast<std::uint32_t>(empty_sheet.size() + 1));
  expect_failure(scan(empty_sheet), ErrorKind::DecodeFailed, "invalid or truncated XLS BIFF record");
  const std::string three = workbook({kEofRecord, kEofRecord, kEofRecord});
  EXPECT_TRUE(scan(three, 1ull << 40, 3));
  expect_failure(scan(three, 1ull << 40, 2), ErrorKind::LimitsExceeded, "worksheet count limit exceeded");
}

TEST(BiffScanTest, SheetsShareTheCellAndTextCeilings) {
  // Cell ceiling 100: each 7x10 sheet fits alone; the second one crosses the
  // ceiling at its first cell, whose scratch total is 70 + 70.
  const std::string sheet = cell(0x0203, 6, 9) + kEofRecord;
  constexpr std::uint64_t kAlloc = 100 * kSheetCellShare;
  EXPECT_TRUE(scan(workbook({sheet}), kAlloc));
  expect_failure(scan(workbook({sheet, sheet}), kAlloc), ErrorKind::LimitsExceeded,
                 "total cell allocation limit exceeded");
  // Byte ceiling 3200: LABEL records of 1000 bytes count 3000 each.
  const std::string label = cell(0x0204, 0, 0, std::string(996, 'x'));
  EXPECT_TRUE(scan(workbook({label + kEofRecord}), kAlloc));
  expect_failure(scan(workbook({label + label + kEofRecord}), kAlloc), ErrorKind::LimitsExceeded,
                 "spreadsheet byte allocation budget exceeded");
}

// An Excel 5.0/95 workbook: byte strings in windows-1252 (sheet names,
// formats, labels, a formula's cached text), dates and times by format.
TEST(XlsReader, ReadsBiff5Workbooks) {
  const auto bof = [](std::uint16_t kind) {
    std::string data;
    put16(data, 0x0500);
    put16(data, kind);
    return record(0x0809, data + std::string(4, '\0'));
  };
  const auto xf = [](std::uint16_t format) {
    std::string data;
    put16(data, 0);
    put16(data, format);
    return record(0x00E0, data + std::string(12, '\0'));
  };
  const auto number = [](std::uint32_t column, std::uint16_t format_xf, double value) {
    std::string rest;
    put16(rest, format_xf);
    const auto bits = std::bit_cast<std::uint64_t>(value);
    put32(rest, static_cast<std::uint32_t>(bits));
    put32(rest, static_cast<std::uint32_t>(bits >> 32));
    return cell(0x0203, 0, column, rest);
  };
  std::string code_page;
  put16(code_page, 1252);
  std::string format;
  put16(format, 164);
  format += "\x05hh:mm";
  std::string globals = bof(0x0005) + record(0x0042, code_page) + record(0x041E, format) + xf(0) + xf(14) + xf(164);
  const std::size_t slot = globals.size() + 4;
  globals += record(0x0085, std::string(6, '\0') + "\x05" "Donn\xE9") + kEofRecord;
  std::string label;
  put16(label, 0);
  put16(label, 6);
  label += "caf\xE9 \x80";
  std::string formula;
  put16(formula, 0);
  formula += std::string(6, '\0') + "\xFF\xFF" + std::string(6, '\0');
  std::string text;
  put16(text, 3);
  text += "x\x93y";
  const std::string sheet = bof(0x0010) + cell(0x0204, 0, 0, label) + number(1, 1, 45322.5) + number(2, 2, 0.5) +
                            cell(0x0006, 0, 3, formula) + record(0x0207, text) + kEofRecord;
  std::string stream = globals + sheet;
  patch32(stream, slot, static_cast<std::uint32_t>(globals.size()));
  TestBudget t;
  t.budget.intake_limits.max_decode_alloc_bytes = 1ull << 30;
  t.budget.engine_limits.max_output_entries = 10;
  const auto book = read_xls_workbook(stream, kPath, t.budget);
  ASSERT_TRUE(book) << error_text(book.error());
  ASSERT_EQ(book->sheets.size(), 1u);
  const Worksheet& s = book->sheets[0];
  EXPECT_EQ(s.name, "Donn\xC3\xA9");
  EXPECT_EQ(*s.find(0, 0), CellValue::text("caf\xC3\xA9 \xE2\x82\xAC"));
  EXPECT_EQ(*s.find(0, 1), CellValue::date_time("2024-01-31T12:00:00.000"));
  EXPECT_EQ(*s.find(0, 2), CellValue::time("12:00:00.000"));
  EXPECT_EQ(*s.find(0, 3), CellValue::text("x\xE2\x80\x9Cy"));
}

// The stream's records as the scan bounds them and the reader then reads them.
Result<Workbook> scan_and_read(const std::string& stream) {
  QV_TRY(scan(stream));
  TestBudget t;
  t.budget.intake_limits.max_decode_alloc_bytes = 1ull << 30;
  t.budget.engine_limits.max_output_entries = 10;
  return read_xls_workbook(stream, kPath, t.budget);
}

// One worksheet "S1" at the end of the stream, behind globals of `globals_tail`
// after its BOUNDSHEET (and the globals' EOF if `globals_eof`).
std::string one_sheet_book(bool biff5, const std::string& sheet, const std::string& globals_tail = "",
                           bool globals_eof = true) {
  const std::uint16_t version = biff5 ? 0x0500 : 0x0600;
  std::string globals = bof(version, 0x0005);
  const std::size_t slot = globals.size() + 4;
  globals += record(0x0085, std::string(6, '\0') + (biff5 ? "\x02S1" : std::string("\x02\0S1", 4)));
  globals += globals_tail + (globals_eof ? kEofRecord : "");
  std::string stream = globals + bof(version, 0x0010) + sheet;
  patch32(stream, slot, static_cast<std::uint32_t>(globals.size()));
  return stream;
}

void expect_texts_on_row_2(const Result<Workbook>& book, const std::vector<std::string>& texts) {
  ASSERT_TRUE(book) << error_text(book.error());
  ASSERT_EQ(book->sheets.size(), 1u);
  const Worksheet& s = book->sheets[0];
  EXPECT_EQ(s.name, "S1");
  EXPECT_EQ(s.cells().size(), texts.size());
  for (std::uint32_t column = 0; column < texts.size(); ++column) {
    ASSERT_NE(s.find(2, column), nullptr) << column;
    EXPECT_EQ(*s.find(2, column), CellValue::text(texts[column]));
  }
}

// Sheets as Excel, LibreOffice and other writers lay them out: a chart
// embedded in the sheet brings a BOF ... EOF of its own, after which the
// sheet's cells go on; a formula's cached text follows the shared, array or
// table formula record the cell belongs to; a sheet whose stream ends (or
// whose last record is cut off) before its EOF holds what came before.
TEST(XlsReader, CellsAroundEmbeddedSubstreamsAndFormulaRecords) {
  const auto string_formula = [](std::uint32_t row, std::uint32_t column) {
    std::string rest;
    put16(rest, 0);
    rest += std::string(6, '\0') + "\xFF\xFF" + std::string(6, '\0');
    return cell(0x0006, row, column, rest);
  };
  const auto cached = [](const std::string& text, bool biff5) {
    std::string data;
    put16(data, static_cast<std::uint32_t>(text.size()));
    if (!biff5) data += '\0';
    return record(0x0207, data + text);
  };
  for (const bool biff5 : {true, false}) {
    SCOPED_TRACE(biff5 ? "BIFF5" : "BIFF8");
    const std::uint16_t version = biff5 ? 0x0500 : 0x0600;
    const std::string chart = bof(version, 0x0020) + record(0x1001, "ab") + label(9, 9, "chart's", biff5) + kEofRecord;
    struct Case {
      const char* name;
      std::string sheet;
      std::vector<std::pair<std::uint32_t, std::string>> texts;  // column on row 2, text
    };
    const std::vector<Case> cases = {
        {"cells after an embedded chart",
         label(2, 0, "baz", biff5) + chart + label(2, 1, "bar", biff5) + kEofRecord, {{0, "baz"}, {1, "bar"}}},
        {"cached text after a shared formula",
         string_formula(2, 0) + record(0x04BC, std::string(10, '\0')) + cached("baz", biff5) + string_formula(2, 1) +
             record(0x0221, std::string(14, '\0')) + cached("bar", biff5) + kEofRecord,
         {{0, "baz"}, {1, "bar"}}},
        {"no EOF at the end of the stream", label(2, 0, "baz", biff5) + label(2, 1, "bar", biff5),
         {{0, "baz"}, {1, "bar"}}},
        {"last record cut off", label(2, 0, "baz", biff5) + label(2, 1, "bar", biff5).substr(0, 7),
         {{0, "baz"}}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string stream = one_sheet_book(biff5, c.sheet);
      EXPECT_TRUE(scan(stream)) << error_text(scan(stream).error());
      TestBudget t;
      t.budget.intake_limits.max_decode_alloc_bytes = 1ull << 30;
      t.budget.engine_limits.max_output_entries = 10;
      const auto book = read_xls_workbook(stream, kPath, t.budget);
      ASSERT_TRUE(book) << error_text(book.error());
      ASSERT_EQ(book->sheets.size(), 1u);
      const Worksheet& s = book->sheets[0];
      EXPECT_EQ(s.cells().size(), c.texts.size());
      for (const auto& [column, text] : c.texts) {
        ASSERT_NE(s.find(2, column), nullptr) << column;
        EXPECT_EQ(*s.find(2, column), CellValue::text(text));
      }
      EXPECT_EQ(s.find(9, 9), nullptr);
    }
  }
}

// DIMENSIONS as writers lay it out besides the 14 bytes of BIFF8 and the 10
// of BIFF5: a pad byte after the fields, or the reserved field left out. A
// record that is long enough bounds the sheet by its fields; one that is too
// short, or whose limits lie below its first row or column, is not used.
TEST(XlsReader, DimensionsOfOtherLengths) {
  const auto wide = [](std::uint32_t rows, std::uint32_t columns, std::size_t size, std::uint32_t first_row = 0) {
    std::string data;
    put32(data, first_row);
    put32(data, rows);
    put16(data, 0);
    put16(data, columns);
    data.resize(size, '\0');
    return record(0x0200, data);
  };
  const auto narrow = [](std::uint32_t rows, std::uint32_t columns, std::size_t size) {
    std::string data;
    put16(data, 0);
    put16(data, rows);
    put16(data, 0);
    put16(data, columns);
    data.resize(size, '\0');
    return record(0x0200, data);
  };
  struct Case {
    const char* name;
    bool biff5;
    std::string dimensions;
    const char* detail;  // null: read
  };
  constexpr const char* kLimit = "row or column limit exceeded";
  const Case cases[] = {
      {"BIFF8, 14 bytes and a pad byte", false, wide(3, 2, 15), nullptr},
      {"BIFF8, 12 bytes without the reserved field", false, wide(3, 2, 12), nullptr},
      {"BIFF8, a pad byte after 1,048,577 rows", false, wide(1'048'577, 2, 15), kLimit},
      {"BIFF8, 16-bit fields and a pad byte", false, narrow(3, 2, 11), nullptr},
      {"BIFF8, 6 bytes", false, wide(3, 2, 6), nullptr},
      {"BIFF8, empty", false, record(0x0200, ""), nullptr},
      {"BIFF8, row limit below the first row", false, wide(2, 2, 14, 5), nullptr},
      {"BIFF5, 10 bytes and a pad byte", true, narrow(3, 2, 11), nullptr},
      {"BIFF5, 8 bytes without the reserved field", true, narrow(3, 2, 8), nullptr},
      {"BIFF5, a pad byte after 16,385 columns", true, narrow(3, 16'385, 11), kLimit},
      {"BIFF5, 4 bytes", true, narrow(3, 2, 4), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sheet = c.dimensions + label(2, 0, "baz", c.biff5) + label(2, 1, "bar", c.biff5) + kEofRecord;
    const auto book = scan_and_read(one_sheet_book(c.biff5, sheet));
    if (c.detail) {
      expect_failure(book, ErrorKind::LimitsExceeded, c.detail);
    } else {
      expect_texts_on_row_2(book, {"baz", "bar"});
    }
  }
}

// A stream whose last record is cut short keeps what came before the cut, in
// the globals as in a sheet, while a worksheet is still found at its offset;
// cut before any sheet record, or before the sheet's own records, it is refused.
TEST(XlsReader, RecordsCutAtTheEndOfTheStream) {
  constexpr const char* kTruncatedRecord = "invalid or truncated XLS BIFF record";
  for (const bool biff5 : {true, false}) {
    SCOPED_TRACE(biff5 ? "BIFF5" : "BIFF8");
    const std::string cells = label(2, 0, "baz", biff5) + label(2, 1, "bar", biff5);
    struct Case {
      const char* name;
      std::string stream;
      const char* detail;  // null: read, with the texts
      std::vector<std::string> texts;
    };
    std::vector<Case> cases;
    cases.push_back({"globals without an EOF, the sheet's last record cut",
                     one_sheet_book(biff5, cells.substr(0, cells.size() - 2), "", false), nullptr, {"baz"}});
    // A globals record of `type` whose stated length covers the sheet and
    // runs on past the end of the stream.
    const auto overrunning = [&](std::uint16_t type) {
      std::string stream = one_sheet_book(biff5, cells + kEofRecord, record(type, "ab"), false);
      const std::size_t header = stream.find(record(type, "ab"));
      stream.erase(header + 4, 2);
      patch16(stream, header + 2, static_cast<std::uint32_t>(stream.size() - header - 4 + 6));
      patch32(stream, 16, static_cast<std::uint32_t>(header + 4));  // the BOUNDSHEET's offset
      return stream;
    };
    // An unknown record, passed over by its stated length.
    cases.push_back({"a globals record running past the end of the stream", overrunning(0x00EB), nullptr,
                     {"baz", "bar"}});
    cases.push_back({"a FILEPASS running past the end of the stream", overrunning(0x002F), kTruncatedRecord, {}});
    {
      const std::string whole = one_sheet_book(biff5, cells + kEofRecord);
      cases.push_back({"cut inside the only sheet record", whole.substr(0, 12 + 8), kTruncatedRecord, {}});
      std::string stream = one_sheet_book(biff5, cells + kEofRecord, record(0x00EB, "abcd"));
      stream.resize(stream.find(record(0x00EB, "abcd")) + 6);
      cases.push_back({"cut in the globals before the sheet", stream, kTruncatedRecord, {}});
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const auto book = scan_and_read(c.stream);
      if (c.detail) {
        expect_failure(book, ErrorKind::DecodeFailed, c.detail);
      } else {
        expect_texts_on_row_2(book, c.texts);
      }
    }
  }
}

// Cell comments carry no value: the reader counts the ones it leaves out,
// each once. A BIFF5 comment too long for one NOTE record goes on in NOTE
// records of row 0xFFFF; a BIFF8 NOTE is one comment whatever its row. NOTE
// records of a chart embedded in the sheet are the chart's.
TEST(XlsReader, CountsTheCellCommentsItLeavesOut) {
  const auto note = [](std::uint32_t row, std::uint32_t column, bool biff5) {
    std::string rest;
    if (biff5) {
      put16(rest, 3);
      rest += "abc";
    } else {
      put16(rest, 0);
      put16(rest, 1);
      rest += std::string("\x01\0\0x", 4);
    }
    std::string data;
    put16(data, row);
    put16(data, column);
    return record(0x001C, data + rest);
  };
  for (const bool biff5 : {true, false}) {
    SCOPED_TRACE(biff5 ? "BIFF5" : "BIFF8");
    const std::uint16_t version = biff5 ? 0x0500 : 0x0600;
    const std::string chart = bof(version, 0x0020) + note(7, 7, biff5) + kEofRecord;
    const std::string sheet = label(2, 0, "baz", biff5) + note(2, 0, biff5) + note(0xFFFF, 0, biff5) + chart +
                              note(5, 3, biff5) + label(2, 1, "bar", biff5) + kEofRecord;
    const auto book = scan_and_read(one_sheet_book(biff5, sheet));
    expect_texts_on_row_2(book, {"baz", "bar"});
    EXPECT_EQ(book->sheets[0].comments_left_out, biff5 ? 2u : 3u);
  }
  const auto plain = scan_and_read(one_sheet_book(true, label(2, 0, "baz", true) + kEofRecord));
  ASSERT_TRUE(plain) << error_text(plain.error());
  EXPECT_EQ(plain->sheets[0].comments_left_out, 0u);
}

}  // namespace
}  // namespace quorvanta::core::sheet
