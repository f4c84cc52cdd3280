// Workbooks written by openpyxl, odfpy and xlwt read into the same cells as
// independent readers (openpyxl, xlrd, odfpy) find in them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "core/sheet/cell_values.h"
#include "core/sheet/workbook_reading.h"
#include "quorvanta_test_paths.h"
#include "tests/core/sheet/sheet_test_support.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core::sheet {
namespace {

// Compares, cell by cell, what read_workbook_bytes finds in generated workbooks with what other
// readers found in the same files. A Python script writes each workbook and its .expected listing
// into a temporary directory. Both sides become a CellLines map, one from the parsed Workbook and
// one from the listing, and the test then looks for cells missing, different or extra. Tabs
// separate the fields and newlines the entries, so cell text is escaped first and a backslash is
// doubled to keep the escapes unambiguous.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// "sheet\trow\tcolumn" -> "kind\tvalue".
using CellLines = std::map<std::string, std::string>;

CellLines lines_of(const Workbook& book) {
  CellLines lines;
  for (std::size_t s = 0; s < book.sheets.size(); ++s) {
    for (const Cell& cell : book.sheets[s].cells()) {
      const std::string key = std::to_string(s) + "\t" + std::to_string(cell.row) + "\t" + std::to_string(cell.column);
      switch (cell.value.kind()) {
        // The kind letter is part of the compared value, so the number 1 and the text "1" do not
        // match.
        case CellKind::Number: lines[key] = "N\t" + cell_value_text(cell.value); break;
        case CellKind::Bool: lines[key] = "B\t" + cell_value_text(cell.value); break;
        case CellKind::DateTime: lines[key] = "D\t" + cell.value.as_text(); break;
        case CellKind::Text: lines[key] = "T\t" + escaped(cell.value.as_text()); break;
        case CellKind::Time: lines[key] = "H\t" + cell.value.as_text(); break;
      }
    }
  }
  return lines;
}

CellLines expected_lines(const std::filesystem::path& path) {
  CellLines lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t tab = 0;
    // Leaves tab just past the third tab: in "0\t2\t1\tN\t5" it ends at 6, so the key is "0\t2\t1"
    // and the value "N\t5".
    for (int i = 0; i < 3; ++i) tab = line.find('\t', tab) + 1;
    lines[line.substr(0, tab - 1)] = line.substr(tab);
  }
  return lines;
}

bool same_value(const std::string& ours, const std::string& theirs) {
  // Two numbers are compared as doubles because the sides may spell one value differently, such as
  // "1" and "1.0"; the offset 2 skips the letter and its tab.
  if (ours.starts_with("N\t") && theirs.starts_with("N\t")) {
    return std::strtod(ours.c_str() + 2, nullptr) == std::strtod(theirs.c_str() + 2, nullptr);
  }
  return ours == theirs;
}

TEST(WorkbookReadingOracleTest, CellsMatchIndependentReaders) {
  quorvanta::testing::TempDir dir;
  const std::string command = std::string("/usr/bin/python3 ") + QV_SOURCE_DIR +
                              "/tests/core/workbook/oracle_workbooks.py " + dir.path().string();
  ASSERT_EQ(std::system(command.c_str()), 0) << "needs python3-openpyxl, python3-xlrd, python3-xlwt, python3-odf";
  test_support::TestBudget t;
  t.budget.intake_limits.max_decode_alloc_bytes = 1ull << 30;
  t.budget.engine_limits.max_output_entries = 100;
  t.budget.engine_limits.max_output_depth = 64;
  for (const char* name : {"oracle.xlsx", "oracle1904.xlsx", "oracle.xls", "oracle1904.xls", "oracle.ods"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path path = dir.path() / name;
    const std::string bytes = quorvanta::testing::read_file(path);
    const std::string format = path.extension().string().substr(1);
    const auto book = read_workbook_bytes(bytes, path, format, t.budget);
    ASSERT_TRUE(book) << error_text(book.error());
    EXPECT_EQ(book->sheets.size(), 3u);
    const CellLines ours = lines_of(*book);
    const CellLines theirs = expected_lines(path.string() + ".expected");
    // A listing that cannot be opened gives an empty map, and the loop below would then pass
    // without comparing a cell.
    ASSERT_FALSE(theirs.empty());
    for (const auto& [key, value] : theirs) {
      const auto found = ours.find(key);
      ASSERT_NE(found, ours.end()) << key << " " << value;
      EXPECT_TRUE(same_value(found->second, value)) << key << ": ours " << found->second << ", theirs " << value;
    }
    // The loop above finds missing and differing cells; this opposite direction finds cells that
    // the listing lacks.
    for (const auto& [key, value] : ours) EXPECT_TRUE(theirs.contains(key)) << "extra cell " << key << " " << value;
  }
}

}  // namespace
}  // namespace quorvanta::core::sheet
