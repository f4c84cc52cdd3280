// A worksheet read in pieces side by side must give exactly what the whole
// read gives: the same cells, the same extent, the same errors.
#include "core/sheet/worksheet_pieces.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace quorvanta::core::sheet {
namespace {

// No text can be longer than this piece size, so it forces the whole read that the other reads are
// compared with.
constexpr std::size_t kWhole = std::numeric_limits<std::size_t>::max();
// Far smaller than the 3000-row parts built below, so those are long enough to be cut.
constexpr std::size_t kSmallPieces = 2048;

// A budget on the steady clock (pieces are read only there) with room to spare.
SheetBudget steady_budget() {
  // The clock member is left as it is built. Setting a hand-moved clock, as TestBudget does, would
  // keep the reader from cutting the text into pieces.
  SheetBudget budget;
  budget.cancellation = new_cancel_flag();
  budget.deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
  return budget;
}

// One row of five kinds of cell: number, shared string, inline string,
// boolean, date (cell format 1).
std::string plain_row(int r, std::string_view p) {
  // Row 2 holds the number 3, shared string 2, the text "text & 2", false and the date serial
  // 45000.2. The remainder r % 3 stays within 0 to 2, which fits the three shared strings in
  // read_part.
  return fmt::format(
      "<{0}row r=\"{1}\"><{0}c r=\"A{1}\"><{0}v>{2}</{0}v></{0}c><{0}c r=\"B{1}\" "
      "t=\"s\"><{0}v>{3}</{0}v></{0}c>"
      "<{0}c r=\"C{1}\" t=\"inlineStr\"><{0}is><{0}t>text &amp; {1}</{0}t></{0}is></{0}c>"
      "<{0}c r=\"D{1}\" t=\"b\"><{0}v>{4}</{0}v></{0}c><{0}c r=\"E{1}\" "
      "s=\"1\"><{0}v>45000.{1}</{0}v></{0}c></{0}row>",
      p, r, r * 1.5, r % 3, r % 2);
}

// The defaults describe a plain sheet of 3000 rows, and a test changes just the fields its case is
// about. The row function gets the row's place counted from 1 and the tag prefix, and it may
// number the row differently.
struct Part {
  std::string prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  std::string prefix;
  std::string namespaces = " xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  std::string before_rows = "<dimension ref=\"A1:E3000\"/>";
  std::string after_rows;
  int rows = 3000;
  std::function<std::string(int, std::string_view)> row = plain_row;
};

std::string part_text(const Part& part) {
  const std::string& p = part.prefix;
  std::string text = part.prolog;
  text += fmt::format("<{0}worksheet{1}>", p, part.namespaces);
  text += part.before_rows;
  text += fmt::format("<{0}sheetData>", p);
  for (int r = 1; r <= part.rows; ++r) text += part.row(r, p);
  text += fmt::format("</{0}sheetData>{1}</{0}worksheet>", p, part.after_rows);
  return text;
}

// After a failed read the reading field keeps its default and says nothing about how the text was
// read.
struct Read {
  Result<Worksheet> sheet;
  WorksheetReading reading = WorksheetReading::Whole;
};

// Runs the same steps for both ways of reading, so the piece size is the one difference between
// two results for the same text.
Read read_part(const std::string& text, std::size_t piece_bytes,
               const SheetBudget& budget = steady_budget()) {
  static const std::vector<std::string> strings = {"alpha", "beta", "gamma"};
  // The cell format s="1" picks the second entry, DateTime, which is what makes column E a date.
  static const std::vector<NumberFormatKind> formats = {NumberFormatKind::Number,
                                                        NumberFormatKind::DateTime};
  const std::filesystem::path path = "book.xlsx";
  // Both totals start from zero on every call, so an earlier read does not use up the budget of a
  // later one.
  std::uint64_t text_total = 0;
  SheetBuilder builder("Sheet1", path, budget, text_total);
  auto reading = read_xlsx_worksheet(text, "xl/worksheets/sheet1.xml", builder,
                                     XlsxSheetContext{strings, formats, DateSystem::Base1900}, path,
                                     budget, piece_bytes);
  if (!reading) return Read{std::unexpected(reading.error())};
  std::uint64_t cell_total = 0;
  // finish can fail as well, and its result goes to the caller unchanged.
  return Read{builder.finish(cell_total), *reading};
}

// hardware_concurrency may return 0 when the number is unknown. The tests then skip the check on
// how the text was read but still compare the sheets.
bool pieces_possible() { return std::thread::hardware_concurrency() >= 2; }

TEST(WorksheetRowBoundaries, OnlyJointsOfTwoRowTagsOfOneName) {
  // The padding is longer than the joints tested here, so the joint lies in the second half of the
  // text, past the middle.
  const std::string padding(64, ' ');
  struct Case {
    std::string joint;
    bool found;
  };
  // The closing and the opening tag must carry the same name, prefix included, with nothing but
  // white space between them. A name that merely starts or ends with "row" does not count, nor
  // does an opening tag cut off right after its name, since it could still turn out to be "rows".
  const std::vector<Case> cases = {
      {"</row><row r=\"2\">", true},    {"</x:row><x:row>", true}, {"</row><row/>", true},
      {"</x:row><row r=\"2\">", false}, {"</row><x:row>", false},  {"</row><rows>", false},
      {"</arrow><arrow>", false},       {"</row>\n  <row>", true}, {"</row> x <row>", false},
      {"<row><row r=\"2\">", false},    {"</row><row", false},
  };
  for (const Case& c : cases) {
    const std::string text = padding + c.joint;
    // Two pieces need one cut, so one offset at most comes back.
    const std::vector<std::size_t> found = worksheet_row_boundaries(text, 0, 2);
    if (c.found) {
      ASSERT_EQ(found.size(), 1U) << c.joint;
      // The offset is the "<" of the opening tag. The closing tag, and white space after it, stay
      // with the piece before.
      EXPECT_EQ(found[0], text.rfind('<')) << c.joint;
    } else {
      EXPECT_TRUE(found.empty()) << c.joint;
    }
  }

  // Many pieces: ascending, never twice the same offset, never before `from`.
  std::string rows;
  for (int r = 1; r <= 40; ++r) rows += fmt::format("<row r=\"{}\"></row>", r);
  const std::vector<std::size_t> boundaries = worksheet_row_boundaries(rows, 100, 8);
  // Eight pieces have seven cuts between them. The 40 rows are 711 bytes long, so enough joints
  // remain after offset 100.
  ASSERT_EQ(boundaries.size(), 7U);
  for (std::size_t k = 0; k < boundaries.size(); ++k) {
    EXPECT_GE(boundaries[k], 100U);
    EXPECT_TRUE(rows.substr(boundaries[k]).starts_with("<row r="));
    if (k > 0) {
      EXPECT_GT(boundaries[k], boundaries[k - 1]);
    }
  }
  // Fewer joints than pieces asked for: what there is.
  EXPECT_EQ(worksheet_row_boundaries("<row></row><row></row>", 0, 8).size(), 1U);
}

TEST(WorksheetPieces, GiveWhatTheWholeReadGives) {
  Part prefixed;
  prefixed.prefix = "x:";
  prefixed.namespaces =
      " xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"urn:relationships\"";
  // A byte order mark, a comment and a processing instruction stand before the root element, so
  // the search for the first row has to get past all three.
  prefixed.prolog = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- made by hand --><?app note?>\n";
  // This element follows the row data, so the last piece has more to read than rows.
  prefixed.after_rows = "<x:mergeCells count=\"1\"><x:mergeCell ref=\"A1:B1\"/></x:mergeCells>";

  Part indented;  // white space between all tags, as some writers print it
  indented.row = [](int r, std::string_view p) {
    std::string row = "\n    " + plain_row(r, p);
    // The inserted line break separates the two brackets at this position, so the next search from
    // the same offset moves on and the loop ends.
    for (std::size_t at = row.find("><"); at != std::string::npos; at = row.find("><", at)) {
      row.insert(at + 1, "\n      ");
    }
    return row;
  };

  Part backwards;  // rows in descending order: the pieces' cells must still end up sorted
  // The first row written is number 3000 and the last is number 1, so later pieces hold the
  // smaller row numbers.
  backwards.row = [](int r, std::string_view p) { return plain_row(3001 - r, p); };

  Part repeated;  // every row twice: the later cell at a position wins
  // Rows 1 and 2 of the text are both numbered 1, rows 3 and 4 are numbered 2, and so on up to
  // 1500. A cut can fall between two copies, so the same position can arrive from two pieces.
  repeated.row = [](int r, std::string_view p) { return plain_row((r + 1) / 2, p); };

  Part numbered_later;  // rows and cells without numbers, which pieces after the first cannot place
  // Without its number a row's place depends on how many rows came before it, which a piece
  // starting in the middle of the text does not know. The text must therefore be read whole.
  numbered_later.row = [](int r, std::string_view p) {
    std::string row = plain_row(r, p);
    for (std::size_t at = row.find(" r=\""); at != std::string::npos; at = row.find(" r=\"", at)) {
      // Erases from the space before the attribute to its closing quote. The value starts 4
      // characters in, so the quote found from there is the closing one.
      row.erase(at, row.find('"', at + 4) + 1 - at);
    }
    return row;
  };

  // "</row><row" where no row ends: in a CDATA section and in a comment, far
  // into long rows, so that the cuts looked for land there.
  // `cell` holds the joint (after `padding`) between `{0}` prefixes.
  const auto trapped = [](std::string cell) {
    Part part;
    part.row = [cell](int r, std::string_view p) {
      // The 400 dots make the row long and place the false joint well inside it. The joint copies
      // the row tag's prefix, so by its characters alone it looks like a real one.
      const std::string joint =
          fmt::format("{}</{}row><{}row r=\"9\">", std::string(400, '.'), p, p);
      // The joint goes in as argument {2} of the cell pattern. fmt::runtime is needed because the
      // pattern is a variable and fmt otherwise checks format strings at compile time.
      return fmt::format("<{0}row r=\"{1}\">", p, r) +
             fmt::format(fmt::runtime(cell), p, r, joint) + fmt::format("</{0}row>", p);
    };
    return part;
  };
  // Here the joint is the cell's text and must come back as text. In the comment case below it
  // belongs to no cell at all.
  const Part cdata = trapped(
      "<{0}c r=\"A{1}\" t=\"inlineStr\"><{0}is><{0}t><![CDATA[{2}]]></{0}t></{0}is></{0}c>");
  const Part comment = trapped("<{0}c r=\"A{1}\"><{0}v>{1}</{0}v></{0}c><!--{2}-->");

  struct Case {
    const char* name;
    Part part;
    WorksheetReading reading;
  };
  // The last column is how the read with small pieces must have been done. In the cases marked
  // Whole the reader has to give up the cuts and still return the right sheet.
  const std::vector<Case> cases = {
      {"plain", Part{}, WorksheetReading::Pieces},
      {"prefixed, with a prolog and a tail", prefixed, WorksheetReading::Pieces},
      {"indented", indented, WorksheetReading::Pieces},
      {"backwards", backwards, WorksheetReading::Pieces},
      {"repeated", repeated, WorksheetReading::Pieces},
      {"rows without numbers", numbered_later, WorksheetReading::Whole},
      {"a joint in CDATA", cdata, WorksheetReading::Whole},
      {"a joint in a comment", comment, WorksheetReading::Whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = part_text(c.part);
    const Read whole = read_part(text, kWhole);
    const Read pieces = read_part(text, kSmallPieces);
    ASSERT_TRUE(whole.sheet.has_value()) << error_text(whole.sheet.error());
    ASSERT_TRUE(pieces.sheet.has_value()) << error_text(pieces.sheet.error());
    EXPECT_EQ(whole.reading, WorksheetReading::Whole);
    // Two empty sheets would compare equal as well, so this makes sure there is something to
    // compare.
    EXPECT_GT(whole.sheet->cells().size(), 100U);
    EXPECT_TRUE(*pieces.sheet == *whole.sheet);
    if (pieces_possible()) {
      EXPECT_EQ(pieces.reading, c.reading);
    }
  }
}

TEST(WorksheetPieces, FailLikeTheWholeRead) {
  // Each case spoils one row near the end of the part, in the last piece.
  const auto spoiled = [](std::function<std::string(std::string)> spoil) {
    Part part;
    part.row = [spoil](int r, std::string_view p) {
      std::string row = plain_row(r, p);
      // Row 2900 of 3000 is spoiled, so the error turns up after nearly all of the rows were read
      // without trouble.
      return r == 2900 ? spoil(row) : row;
    };
    return part_text(part);
  };
  const auto replace = [](std::string from, std::string to) {
    return [from, to](std::string row) {
      // The pattern must occur in the row, because replace throws when find returns npos. The
      // patterns below are written for row 2900 and have to change along with that number.
      row.replace(row.find(from), from.size(), to);
      return row;
    };
  };
  struct Case {
    const char* name;
    std::string text;
  };
  // The shared string case relies on 2900 % 3 being 2, which puts "<v>2" into the row. Index 7
  // then lies past the three strings. The last two cases break the XML nesting instead of a value.
  const std::vector<Case> cases = {
      {"a bad cell reference", spoiled(replace("r=\"A2900\"", "r=\"A0\""))},
      {"an unknown cell type", spoiled(replace("t=\"b\"", "t=\"q\""))},
      {"a shared string out of range", spoiled(replace("t=\"s\"><v>2", "t=\"s\"><v>7"))},
      {"a tag left open", spoiled(replace("</v></c></row>", "</v></row>"))},
      {"a stray end tag", spoiled([](std::string row) { return row + "</c>"; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read whole = read_part(c.text, kWhole);
    const Read pieces = read_part(c.text, kSmallPieces);
    ASSERT_FALSE(whole.sheet.has_value());
    ASSERT_FALSE(pieces.sheet.has_value());
    // Kind and detail must agree, so a user sees the same message whether or not the sheet was cut
    // into pieces.
    EXPECT_EQ(pieces.sheet.error().kind, whole.sheet.error().kind);
    EXPECT_EQ(pieces.sheet.error().detail, whole.sheet.error().detail);
  }

  // The byte ceiling, reached halfway by long texts spread over every piece,
  // each piece's own share below it.
  Part long_texts;
  long_texts.row = [](int r, std::string_view p) {
    return fmt::format(
        "<{0}row r=\"{1}\"><{0}c r=\"A{1}\" "
        "t=\"inlineStr\"><{0}is><{0}t>{2}</{0}t></{0}is></{0}c></{0}row>",
        p, r, std::string(1000, 'x'));
  };
  SheetBudget small = steady_budget();
  // The texts add up to 3000 x 1000 = 3,000,000 bytes against a ceiling of 1,500,000. The pieces
  // must therefore be charged together; checking them separately could let the sheet through.
  small.intake_limits.max_decode_alloc_bytes = kSheetByteShare * 1'500'000;
  const std::string text = part_text(long_texts);
  const Read whole = read_part(text, kWhole, small);
  const Read pieces = read_part(text, kSmallPieces * 64, small);
  ASSERT_FALSE(whole.sheet.has_value());
  ASSERT_FALSE(pieces.sheet.has_value());
  EXPECT_EQ(whole.sheet.error().detail, "spreadsheet byte allocation budget exceeded");
  EXPECT_EQ(pieces.sheet.error().detail, whole.sheet.error().detail);
}

TEST(WorksheetPieces, CancellationStopsThem) {
  SheetBudget budget = steady_budget();
  // The flag is already up before the read begins, so the result does not depend on timing.
  request_cancel(budget.cancellation);
  const Read pieces = read_part(part_text(Part{}), kSmallPieces, budget);
  ASSERT_FALSE(pieces.sheet.has_value());
  EXPECT_EQ(pieces.sheet.error().kind, ErrorKind::Cancelled);
}

}  // namespace
}  // namespace quorvanta::core::sheet

namespace quorvanta::core::sheet {
namespace {

// Parts of cells stored at once must give what storing them one by one gives.
TEST(WorksheetSetAll, GivesWhatSetGivesOneByOne) {
  // Builds two cells a row, a number and a text made from the row number. Backwards, cells(10, 10,
  // true) starts at row 19 and ends at row 10, with the columns still ascending inside a row.
  const auto cells = [](std::uint32_t first_row, std::uint32_t rows, bool backwards) {
    std::vector<Cell> part;
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::uint32_t row = backwards ? first_row + rows - 1 - r : first_row + r;
      part.push_back(Cell{row, 0, CellValue::number(row)});
      part.push_back(Cell{row, 1, CellValue::text("r" + std::to_string(row))});
    }
    return part;
  };
  // The cells in before are stored one at a time in both sheets, so set_all also meets sheets that
  // already hold cells.
  struct Case {
    const char* name;
    std::vector<Cell> before;
    std::vector<std::vector<Cell>> parts;
  };
  // 180,000 cells: enough to be moved in side by side.
  const std::vector<Case> cases = {
      {"ascending, large",
       {},
       {cells(0, 30'000, false), cells(30'000, 30'000, false), cells(60'000, 30'000, false)}},
      {"after stored cells", cells(0, 10, false), {cells(10, 5, false), cells(15, 5, false)}},
      {"overlapping parts", {}, {cells(0, 10, false), cells(5, 10, false)}},
      {"a part backwards", {}, {cells(0, 10, false), cells(10, 10, true)}},
      {"before stored cells", cells(100, 10, false), {cells(0, 10, false)}},
      {"empty parts", cells(0, 3, false), {{}, cells(3, 2, false), {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Worksheet one_by_one("S");
    Worksheet at_once("S");
    for (const Cell& cell : c.before) {
      one_by_one.set(cell.row, cell.column, cell.value);
      at_once.set(cell.row, cell.column, cell.value);
    }
    for (const std::vector<Cell>& part : c.parts) {
      // This is the reference: the parts go in by plain set calls in their given order, so where
      // parts overlap the later part is stored last.
      for (const Cell& cell : part) one_by_one.set(cell.row, cell.column, cell.value);
    }
    // set_all consumes its argument, and the case is const, so it gets a copy.
    std::vector<std::vector<Cell>> parts = c.parts;
    at_once.set_all(std::move(parts));
    // Both sheets are finished before the comparison, so their final states are what must match.
    one_by_one.finish();
    at_once.finish();
    EXPECT_TRUE(at_once == one_by_one);
  }
}

}  // namespace
}  // namespace quorvanta::core::sheet
