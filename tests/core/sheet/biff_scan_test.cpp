#include "core/sheet/biff_scan.h"

#include <gtest/gtest.h>

#include "tests/core/detect/fixture_builders.h"
#include "tests/core/sheet/sheet_test_support.h"

namespace quorvanta::core::sheet {
namespace {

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
      {"dimensions of odd length", workbook({record(0x0200, "123456789012") + kEofRecord}),
       ErrorKind::DecodeFailed, "invalid or truncated XLS BIFF record"},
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

}  // namespace
}  // namespace quorvanta::core::sheet
