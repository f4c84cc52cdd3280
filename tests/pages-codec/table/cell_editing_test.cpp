/*
 * Exercises cell writes on small documents built from an EditSpec, then checks the result both as
 * a decoded table and as the stored fields beneath it. Successful writes mostly go through write,
 * which returns the number of cells written, and expected failures mostly through refusal, which
 * returns the error text. Two concerns recur: the derived data (row and column counts, string and
 * format reference counts, offsets) must follow the cells, and a failed write must leave the
 * streams as they were. Many tests make several writes to one document, so later expectations
 * depend on the keys and counts left by earlier calls, and reordering the calls changes the
 * numbers.
 */
#include <gtest/gtest.h>

#include "pages-codec/document/open_document.h"
#include "pages-codec/table/edit_cells.h"
#include "pages-codec/table/read_tables.h"
#include "tests/pages-codec/table/edit_fixtures.h"

namespace quorvanta::pages_codec {
namespace {

using namespace table_test;

using Rows = std::vector<std::vector<CellValue>>;

// The error text of a failed write, checking that the streams did not change.
std::string refusal(IworkDocument& document, std::string_view anchor, const Rows& rows,
                    std::string_view selector = "Table 1") {
  // A full copy of the streams is taken so that the comparison catches a change anywhere in the
  // document, not just in the table being written.
  const IworkStreams before = document.streams;
  const auto written = iwork_set_cells_at(document, selector, anchor, rows);
  EXPECT_EQ(document.streams, before);
  // An unexpected success becomes text such as "wrote 1", so the caller's comparison fails with a
  // readable message and error() is not called on a result that holds a value.
  if (written) return "wrote " + std::to_string(*written);
  return testing::error_text(written.error());
}

// Throws on failure, which ends the test with the codec's own error text. Use it where the write
// has to succeed for the following checks to make sense.
std::uint64_t write(IworkDocument& document, std::string_view anchor, const Rows& rows) {
  const auto written = iwork_set_cells_at(document, "Table 1", anchor, rows);
  if (!written) throw std::runtime_error(testing::error_text(written.error()));
  return *written;
}

// The tile's row messages, parsed.
std::vector<PbFields> tile_rows(IworkDocument& document, std::uint64_t tile = kTile) {
  // Rows are the repeated field 5 of the tile, collected in stored order, so callers can check
  // ordering as well as content. The object lookup and both parses are dereferenced unchecked, so
  // the tile must exist and be well formed.
  std::vector<PbFields> rows;
  const auto fields = iwork_lookup_object(document, tile);
  for (const PbField& field : *fields) {
    if (field.number == 5) rows.push_back(*iwa_parse_fields_lossless(*pb_bytes(field.value)));
  }
  return rows;
}

// Precondition: the field is present and holds a varint, since neither step is checked.
std::uint64_t varint_of(const PbFields& fields, std::uint32_t number) {
  return *pb_varint(iwa_first_field(fields, number)->value);
}

// A header with no entry reads as 0, so an expectation of 0 holds both for a missing entry and for
// one whose stored count is 0.
std::uint32_t header_count(const std::map<std::uint64_t, HeaderRecord>& headers,
                           std::uint64_t index) {
  const auto it = headers.find(index);
  return it == headers.end() ? 0 : it->second.value_4;
}

// The grid is ragged, two cells and then one, and covers A1, B1 and A2. Comparing whole streams
// also shows that no row is created and that the stored header entry with count 0 is left alone.
TEST(CellEditing, EmptyValuesIntoEmptyCellsChangeNothing) {
  EditSpec spec;
  spec.row_headers = {header_entry(0, 0)};
  IworkDocument document = edit_document(spec);
  const IworkStreams before = document.streams;
  const CellValue empty;
  EXPECT_EQ(write(document, "A1", {{empty, empty}, {empty}}), 0U);
  EXPECT_EQ(document.streams, before);
}

TEST(CellEditing, TwoRowsFromB2WriteThreeCellsThatReadBack) {
  IworkDocument document = edit_document(EditSpec{});
  // B2 is row 1, column 1 counted from zero. The second grid row is shorter, so it reaches B3 and
  // leaves C3 untouched: 2 + 1 = 3 cells.
  EXPECT_EQ(
      write(document, "B2", {{text_value("north"), text_value("south")}, {text_value("east")}}),
      3U);
  const IworkTable table = decode_one(document);
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(table, 1, 1)), "north");
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(table, 1, 2)), "south");
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(table, 2, 1)), "east");
  EXPECT_EQ(table.cells.size(), 3U);
  // Rows 1 and 2 were created in order, each row and column counted.
  const auto rows = tile_rows(document);
  ASSERT_EQ(rows.size(), 2U);
  // In a row message, field 1 is the row index and field 2 the number of cells stored, so the
  // first row reads index 1 with 2 cells.
  EXPECT_EQ(varint_of(rows[0], 1), 1U);
  EXPECT_EQ(varint_of(rows[0], 2), 2U);
  EXPECT_EQ(varint_of(rows[1], 1), 2U);
  EXPECT_EQ(testing::numbers_of(rows[0]), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  // Field 4 of the tile counts its rows and has to keep step with the row messages.
  EXPECT_EQ(varint_of(*iwork_lookup_object(document, kTile), 4), 2U);
  EXPECT_EQ(header_count(table.row_headers, 1), 2U);
  EXPECT_EQ(header_count(table.row_headers, 2), 1U);
  EXPECT_EQ(header_count(table.column_headers, 1), 2U);
  EXPECT_EQ(header_count(table.column_headers, 2), 1U);
  const auto strings = list_entries(document, kStrings);
  EXPECT_EQ(strings.size(), 3U);
  // Keys are handed out in writing order, so the first text, "north", gets the lowest new key,
  // with one reference.
  EXPECT_EQ(strings.at(10), (std::pair<std::uint32_t, std::string>{1, "north"}));

  // A later call counts on from there.
  EXPECT_EQ(write(document, "A2", {{text_value("west")}}), 1U);
  const IworkTable later = decode_one(document);
  EXPECT_EQ(header_count(later.row_headers, 1), 3U);
  EXPECT_EQ(header_count(later.column_headers, 0), 1U);
  EXPECT_EQ(header_count(later.column_headers, 1), 2U);
  // Headers are patched into the stored message: it reads back whole.
  for (const auto& [header, count] : {std::pair{kRowHeaders, 2}, std::pair{kColumnHeaders, 3}}) {
    const auto found = iwork_find_object(document, header);
    const IwaPayload& payload = found->archive->messages.front().payload;
    const PbFields fields = *iwa_parse_fields(payload);
    EXPECT_EQ(iwa_encode_fields(fields), payload);
    // Each header message holds one field besides its entries. Rows 1 and 2 give 1 + 2 = 3 fields,
    // and columns 0, 1 and 2 give 1 + 3 = 4.
    EXPECT_EQ(fields.size(), 1U + count);
  }
}

// One document serves all the cases, which works because refusal checks after each that nothing
// changed.
TEST(CellEditing, RefusalsBeforeAnythingChanges) {
  EditSpec spec;
  // The merge starts at row 1, column 0 and spans 2 by 2, so it takes in A2, B2, A3 and B3. A2 is
  // its first cell; the other three are covered.
  spec.merges = {{1, 0, 2, 2}};
  IworkDocument document = edit_document(spec);
  const CellValue a = text_value("a");
  struct Case {
    std::string anchor;
    Rows rows;
    std::string error;
  };
  // Bounds are checked for the whole grid, not just the anchor: five rows from C1 fit as far as
  // C4, and the error names C5. The kinds Unset and Unsupported appear in the messages as "span"
  // and "unknown".
  const std::vector<Case> cases = {
      {"A5", {{a}}, "Table 1 A5: the table is 4\u00D73"},
      {"C1", {{a}, {a}, {a}, {a}, {a}}, "Table 1 C5: the table is 4\u00D73"},
      {"B2", {{a}}, "Table 1 B2: covered by the merge that begins at row 1 column 0"},
      {"A3", {{a}}, "Table 1 A3: covered by the merge that begins at row 1 column 0"},
      {"A1",
       {{kind_value(CellValueKind::Error)}},
       "Table 1 A1: this codec does not write error cells"},
      {"C1",
       {{kind_value(CellValueKind::Unset)}},
       "Table 1 C1: this codec does not write span cells"},
      {"C1",
       {{kind_value(CellValueKind::RichText)}},
       "Table 1 C1: this codec does not write rich text cells"},
      {"B1",
       {{kind_value(CellValueKind::Unsupported)}},
       "Table 1 B1: this codec does not write unknown cells"},
      {"B3", {{a}}, "Table 1 B3: covered by the merge that begins at row 1 column 0"},
      {"3B", {{a}}, "3B is not a cell reference like B3"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(document, c.anchor, c.rows), c.error) << c.anchor;
  EXPECT_EQ(write(document, "A2", {{a}}), 1U);  // a merge's first cell is written

  IworkDocument plain = edit_document(EditSpec{});
  // A grid cannot name a cell twice, so this passes an edit list straight to iwork_set_cells. Row
  // 2, column 1 is B3. The two edits are not adjacent and carry equal values, yet the repeat is
  // still refused.
  std::vector<IworkCellEdit> twice{{2, 1, a}, {0, 0, a}, {2, 1, a}};
  const IworkTable table = decode_one(plain);
  const auto result = iwork_set_cells(plain, table, twice, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(testing::error_text(result.error()), "Table 1 B3: named twice in one write");
}

TEST(CellEditing, StringsAreInternedWithReferenceCounts) {
  EditSpec spec;
  // Field 2 of a string list is the next key. Without it and without entries, numbering starts at
  // 1.
  spec.strings_head = {varint(1, 1)};  // no next key, no entries
  IworkDocument document = edit_document(spec);
  EXPECT_EQ(write(document, "A1", {{text_value("x"), text_value("y"), text_value("y")}}), 3U);
  auto strings = list_entries(document, kStrings);
  EXPECT_EQ(strings.at(1), (std::pair<std::uint32_t, std::string>{1, "x"}));
  EXPECT_EQ(strings.at(2), (std::pair<std::uint32_t, std::string>{2, "y"}));
  // "x" took key 1 and "y" key 2, and the second "y" reused key 2, so the next key is stored as 3.
  EXPECT_EQ(varint_of(*iwork_lookup_object(document, kStrings), 2), 3U);

  // An equal text takes the existing key; the same text over itself keeps the count.
  EXPECT_EQ(write(document, "A2", {{text_value("x")}}), 1U);
  EXPECT_EQ(write(document, "A1", {{text_value("x")}}), 1U);
  strings = list_entries(document, kStrings);
  // A1 and A2 both refer to "x". Writing "x" over itself in A1 released one reference and took
  // one, leaving 2.
  EXPECT_EQ(strings.at(1).first, 2U);
  EXPECT_EQ(strings.size(), 2U);

  // Releasing the last reference removes the entry; the text comes back
  // under the next key, in the same call.
  EXPECT_EQ(write(document, "B1", {{text_value("z"), text_value("y")}}), 2U);
  EXPECT_EQ(list_entries(document, kStrings).at(2).first, 1U);
  // C1 is handled first: its "y" was the last reference, so key 2 goes and "w" takes key 4. C2
  // then needs "y" again and gets key 5. With the cells in the other order, key 2 would still have
  // been there to reuse.
  EXPECT_EQ(write(document, "C1", {{text_value("w")}, {text_value("y")}}), 2U);
  strings = list_entries(document, kStrings);
  EXPECT_FALSE(strings.contains(2));
  EXPECT_EQ(strings.at(5), (std::pair<std::uint32_t, std::string>{1, "y"}));

  const IworkTable table = decode_one(document);
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(table, 0, 2)), "w");
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(table, 1, 2)), "y");
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(table, 0, 1)), "z");
}

TEST(CellEditing, EmptyingKeepsStyledRecordsAndRemovesPlainOnes) {
  EditSpec spec;
  spec.strings = {counted_string(1, "old", 1)};
  spec.tile_rows = {row_message(0, {text_record(1), styled_record(9), text_record(1)})};
  spec.row_headers = {header_entry(0, 3)};
  // Column 2 claims 0 cells although C1 is stored, so emptying C1 tests the lower limit of the
  // count. Column 0 has the correct count of 1.
  spec.column_headers = {header_entry(0, 1), header_entry(2, 0)};
  IworkDocument document = edit_document(spec);
  // Reference counts as the record set says: "old" is used twice.
  ASSERT_TRUE(iwork_update_object_message(
      document, kStrings, {varint(1, 1), varint(2, 10), counted_string(1, "old", 2)}));

  const CellValue empty;
  // All three cells count as written, B1 included, although its styled record stays.
  EXPECT_EQ(write(document, "A1", {{empty, empty, empty}}), 3U);
  const auto rows = tile_rows(document);
  ASSERT_EQ(rows.size(), 1U);
  const std::string offsets = *pb_bytes(iwa_first_field(rows[0], 7)->value);
  // Each slot is a 16-bit offset, and 0xFFFF marks a slot without a cell. B1's record is the one
  // left, so it moves to byte 0. The explicit length of 6 is needed because the bytes contain
  // zeros.
  EXPECT_EQ(offsets, std::string("\xFF\xFF\x00\x00\xFF\xFF", 6));
  EXPECT_EQ(varint_of(rows[0], 2), 1U);
  const IworkTable table = decode_one(document);
  ASSERT_EQ(table.cells.size(), 1U);
  EXPECT_EQ(table.cells[0].record.cell_type, 0);
  EXPECT_EQ(iwork_cell_record_id(table.cells[0].record, kCellCellStyle), 9U);
  // The row started at 3. A1 and C1 lost their records, and the styled B1 still counts, which
  // gives 1.
  EXPECT_EQ(header_count(table.row_headers, 0), 1U);
  EXPECT_EQ(header_count(table.column_headers, 0), 0U);
  EXPECT_EQ(header_count(table.column_headers, 2), 0U);  // never below 0
  EXPECT_TRUE(list_entries(document, kStrings).empty());
}

// A1 holds text with format 7, and B1 holds a number with format 3. Writing a number into A1 has
// to swap the text format for B1's and move both reference counts.
TEST(CellEditing, NumberOverTextFormatCopiesANumberFormat) {
  EditSpec spec;
  spec.strings = {counted_string(1, "n", 1)};
  spec.formats = {format_entry(3, 256, 1), format_entry(7, 261, 1)};
  spec.tile_rows = {row_message(0, {text_record(1, 7), number_record(5, 3)})};
  IworkDocument document = edit_document(spec);
  EXPECT_EQ(write(document, "A1", {{number_value(42)}}), 1U);
  const IworkTable table = decode_one(document);
  const CellRecord& record = table.cells[0].record;
  EXPECT_EQ(record.cell_type, 2);
  EXPECT_EQ(iwork_cell_record_id(record, kCellNumberFormat), 3U);
  EXPECT_FALSE(iwork_cell_record_id(record, kCellTextFormat));
  EXPECT_EQ(iwork_cell_record_id(record, kCellFormatKind), 1U);
  EXPECT_EQ(record.format_bits & 0x80, 0);
  EXPECT_EQ(iwork_cell_display_text(table.cells[0].value), "42");
  const auto formats = list_entries(document, kFormats);
  // B1 and now A1 share format 3, so its count goes from 1 to 2. Format 7 and the string "n" each
  // lost their last reference and leave their lists.
  EXPECT_EQ(formats.at(3).first, 2U);
  EXPECT_FALSE(formats.contains(7));
  EXPECT_TRUE(list_entries(document, kStrings).empty());
}

TEST(CellEditing, CurrencyFallsBackToTheLowestType260Format) {
  CellValue currency;
  currency.kind = CellValueKind::Currency;
  // 1250 with exponent -2 is 12.50, which is displayed without the trailing zero.
  currency.decimal = IworkDecimal{1250, -2};
  EditSpec spec;
  spec.formats = {format_entry(8, 260), format_entry(4, 260)};
  IworkDocument document = edit_document(spec);
  EXPECT_EQ(write(document, "A1", {{currency}}), 1U);
  const IworkTable table = decode_one(document);
  // No cell has a format yet, so the choice comes from the list. Both entries have type 260, and
  // key 4 wins over key 8 although it is stored second.
  EXPECT_EQ(iwork_cell_record_id(table.cells[0].record, kCellCurrencyFormat), 4U);
  EXPECT_EQ(table.cells[0].record.format_bits & 0x802, 0x802);
  EXPECT_EQ(iwork_cell_display_text(table.cells[0].value), "12.5");

  // Once a cell refers to a format of another type, nothing is borrowed.
  spec.formats.push_back(format_entry(3, 256));
  // A2 now refers to format 3, of type 256. That one reference stops the fallback, even though the
  // two type 260 formats are still in the list.
  spec.tile_rows = {row_message(1, {number_record(1, 3)})};
  IworkDocument other = edit_document(spec);
  EXPECT_EQ(refusal(other, "A1", {{currency}}),
            "Table 1 A1: no cell in this table carries a Currency format to copy, and one "
            "invented here would be a format the document never defined");
  // A missing list is reported differently from a list that has nothing to lend.
  spec.with_formats = false;
  IworkDocument without = edit_document(spec);
  EXPECT_EQ(refusal(without, "A1", {{currency}}), "Table 1 A1: the table has no format list");
}

TEST(CellEditing, NewRowsGoInOrder) {
  EditSpec spec;
  spec.rows = 8;
  spec.strings = {counted_string(1, "s", 2)};
  spec.tile_rows = {row_message(1, {text_record(1)}), row_message(5, {text_record(1)})};
  spec.tile_extra = {varint(9, 1)};
  IworkDocument document = edit_document(spec);
  // The three writes cover the three insertion points: between stored rows 1 and 5, after the last
  // row, and before the first.
  EXPECT_EQ(write(document, "A4", {{text_value("r3")}}), 1U);
  EXPECT_EQ(write(document, "A8", {{text_value("r7")}}), 1U);
  EXPECT_EQ(write(document, "A1", {{text_value("r0")}}), 1U);
  std::vector<std::uint64_t> order;
  for (const PbFields& row : tile_rows(document)) order.push_back(varint_of(row, 1));
  EXPECT_EQ(order, (std::vector<std::uint64_t>{0, 1, 3, 5, 7}));
  const PbFields tile = *iwork_lookup_object(document, kTile);
  EXPECT_EQ(varint_of(tile, 4), 5U);
  // Field 9 stood after the rows and must stay last, so row 7 goes in after row 5 and not at the
  // end of the message.
  EXPECT_EQ(tile.back().number, 9U);
  // A new row is as wide as the widest stored row.
  EXPECT_EQ(pb_bytes(iwa_first_field(tile_rows(document)[0], 7)->value)->size(), 2U);

  // Without stored rows, a new row goes before the first field from 6 on
  // and has 255 slots.
  EditSpec empty;
  empty.columns = 300;
  empty.tile_extra = {varint(9, 1)};
  IworkDocument fresh = edit_document(empty);
  EXPECT_EQ(write(fresh, "B1", {{text_value("b")}}), 1U);
  const PbFields fresh_tile = *iwork_lookup_object(fresh, kTile);
  EXPECT_EQ(testing::numbers_of(fresh_tile), (std::vector<std::uint32_t>{4, 5, 9}));
  // 255 slots of 2 bytes are 510 bytes, although the table has 300 columns.
  EXPECT_EQ(pb_bytes(iwa_first_field(tile_rows(fresh)[0], 7)->value)->size(), 510U);
  // IV is 9 × 26 + 22 = 256, so column index 255. That lies within the table's 300 columns but one
  // past the last slot, 254.
  EXPECT_EQ(refusal(fresh, "IV2", {{text_value("c")}}),
            "Table 1 IV2: the row's offset array names only 255 columns");
}

TEST(CellEditing, RowStorageFailuresNameTheTile) {
  EditSpec spec;
  spec.strings = {counted_string(1, "s", 1)};
  // 12-byte header, a cell style and 2 trailing bytes: 18 bytes.
  spec.tile_rows = {row_message(0, {styled_record(1) + "zz", std::nullopt}, true)};
  // The row was built with wide offsets, which count 4-byte units. B1's record would follow A1's
  // at byte 18, and 18 / 4 is not whole, so no offset can express it.
  IworkDocument wide = edit_document(spec);
  EXPECT_EQ(refusal(wide, "B1", {{text_value("s")}}),
            "Table 1 r0: column 1 would start at byte 18, which is not a multiple of the 4-byte "
            "unit this row's offsets count in");

  // A 12-byte header and 32770 more bytes make 32782, which is above 32767, the largest signed
  // 16-bit value. The new record would have to start there.
  spec.tile_rows = {row_message(0, {record_bytes(0, 0, std::string(32770, 'x')), std::nullopt})};
  IworkDocument full = edit_document(spec);
  EXPECT_EQ(refusal(full, "B1", {{text_value("s")}}),
            "Table 1 r0: row storage reached 32782 bytes, past what an offset can name");
}

TEST(CellEditing, LaterFailuresPutTheStreamsBack) {
  EditSpec spec;
  spec.rows = 6;
  spec.tile_size = 2;
  spec.second_tile = true;  // rows 2 and 3; rows 4 and 5 have no tile
  IworkDocument document = edit_document(spec);
  const CellValue a = text_value("a");
  // Rows 0 to 3 have tiles and row 4 does not, so the failure depends on a row late in the grid.
  // The unchanged streams show that nothing is kept for the earlier rows.
  EXPECT_EQ(refusal(document, "A1", {{a}, {a}, {a}, {a}, {a}}), "Table 1 r4: no tile covers row 4");
  // The same document then accepts the four rows that have tiles, so a refused write does not
  // spoil later ones.
  EXPECT_EQ(write(document, "A1", {{a}, {a}, {a}, {a}}), 4U);
  EXPECT_EQ(tile_rows(document, kSecondTile).size(), 2U);

  // A tile or list with version patches is not rewritten.
  auto patched = [&](std::uint64_t identifier) {
    IworkDocument copy = edit_document(spec);
    for (auto& [name, archives] : copy.streams) {
      for (IwaArchive& archive : archives) {
        // A second message in an object's archive is what the codec reports as version patches;
        // even an empty one is enough.
        if (archive.identifier == identifier) archive.messages.push_back(IwaMessage{});
      }
    }
    return copy;
  };
  IworkDocument patched_tile = patched(kSecondTile);
  // A1 and A2 belong to the first tile, which has no patches. The refusal comes at row 2, in tile
  // 108, and the whole write is dropped.
  EXPECT_EQ(refusal(patched_tile, "A1", {{a}, {a}, {a}}),
            "Table 1 r2: tile 108 carries version patches, and rewriting it would leave them "
            "describing the cell as it used to be");
  IworkDocument patched_list = patched(kStrings);
  EXPECT_EQ(refusal(patched_list, "A3", {{a}}),
            "Table 1 A3: object 103 carries version patches, and rewriting it would leave them "
            "describing the cell as it used to be");
}

TEST(CellEditing, SelectorsPickTablesByNameThenIdentifier) {
  auto table = [](std::uint64_t id, std::string name) {
    EditSpec spec;
    spec.info_id = id;
    spec.name = std::move(name);
    return edit_table_objects(spec);
  };
  std::vector<IwaArchive> objects;
  // The set is built to clash: 1012 is both an identifier and the name of table 2000, "Sales" is
  // used twice, and "-12" looks like a number but is a name.
  for (auto part : {table(1000, "Sales"), table(1012, "Plan"), table(2000, "1012"),
                    table(3000, "Sales"), table(4000, "-12")}) {
    for (IwaArchive& archive : part) objects.push_back(std::move(archive));
  }
  IworkDocument document = document_with(std::move(objects));
  auto chosen = [&](std::string_view text) -> std::string {
    const auto found = iwork_find_table_for_edit(document, text);
    return found ? std::to_string(found->identifier) : testing::error_text(found.error());
  };
  EXPECT_EQ(chosen("1012"), "2000");  // the name comes first
  // No table is named "+1012", so the text is read as an identifier. The sign is thus a way to
  // reach table 1012 past the table that has 1012 as its name, and "+3000" likewise picks one of
  // the two "Sales".
  EXPECT_EQ(chosen("+1012"), "1012");
  EXPECT_EQ(chosen("-12"), "4000");
  EXPECT_EQ(chosen("+3000"), "3000");
  // "12" is neither a name nor an identifier here, and part of a name such as "-12" does not
  // match.
  EXPECT_EQ(chosen("12"), "no table called '12'");
  EXPECT_EQ(chosen("Sales"),
            "'Sales' names 2 tables (1000, 3000) \u2014 write by identifier to say which");
  EXPECT_EQ(refusal(document, "A1", {{text_value("a")}}, "Sales"),
            "'Sales' names 2 tables (1000, 3000) \u2014 write by identifier to say which");
}

TEST(CellEditing, WrittenDocumentSavesAndReadsBack) {
  // Cells that lend a format to every kind written.
  EditSpec spec;
  spec.columns = 4;
  spec.strings = {counted_string(1, "t", 1)};
  spec.formats = {format_entry(3, 256), format_entry(4, 257), format_entry(5, 258),
                  format_entry(7, 261), format_entry(8, 263)};
  // These cells lie in rows 2 and 3, clear of the area written, so they stay in place as lenders.
  // Formats 3, 4, 5 and 8 are each used by one cell of the kind that will borrow them.
  spec.tile_rows = {
      row_message(2, {record_bytes(6, 0x2 | kCellBooleanFormat, f64(0) + u32(8), 0x20)}),
      row_message(
          3,
          {number_record(1, 3), record_bytes(5, 0x4 | kCellDateFormat, f64(0) + u32(4), 0x08),
           record_bytes(7, 0x2 | kCellDurationFormat, f64(0) + u32(5), 0x04), text_record(1, 7)})};
  IworkDocument document = edit_document(spec);
  CellValue date = kind_value(CellValueKind::Date);
  date.seconds = 86400.0;
  CellValue duration = kind_value(CellValueKind::Duration);
  duration.seconds = 90.5;
  CellValue yes = kind_value(CellValueKind::Boolean);
  yes.boolean = true;

  const Rows rows{{text_value("name"), number_value(-7), yes}, {date, duration}};
  // The table is chosen by identifier here. The grid fills A1 to C1 and then A2 and B2, five
  // cells.
  EXPECT_EQ(iwork_set_cells_at(document, "+100", "A1", rows), 5U);

  const IworkPackage saved = iwork_save_document(document);
  auto reopened = iwork_document_from_package(saved);
  ASSERT_TRUE(reopened) << testing::error_text(reopened.error());
  IworkTable before = decode_one(document);
  IworkTable after = decode_one(*reopened);
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(after, 0, 0)), "name");
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(after, 0, 1)), "-7");
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(after, 0, 2)), "true");
  // The expected text comes from the codec's own date formatter, so this checks that the seconds
  // survive, not how a date is spelled.
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(after, 1, 0)),
            iwork_cell_date_text(86400.0));
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(after, 1, 1)), "90.5s");
  ASSERT_EQ(before.cells.size(), after.cells.size());
  for (std::size_t i = 0; i < after.cells.size(); ++i) {
    // Records are compared as well as values, because a lost format reference or flag would not
    // show in the displayed text.
    EXPECT_EQ(before.cells[i].record, after.cells[i].record);
    EXPECT_EQ(before.cells[i].value, after.cells[i].value);
  }
  // Every stored record encodes back to its own bytes.
  for (const PbFields& row : tile_rows(*reopened)) {
    const std::string storage = *pb_bytes(iwa_first_field(row, 6)->value);
    const std::string offsets = *pb_bytes(iwa_first_field(row, 7)->value);
    // The false says that offsets are plain byte positions, which holds because no row in this
    // document was built as wide. Slots without a range are empty and have no bytes to compare.
    for (const RowCellSlice& slice : iwork_split_row_cells(storage, offsets, false)) {
      if (!slice.range) continue;
      const std::string bytes =
          storage.substr(slice.range->first, slice.range->second - slice.range->first);
      std::string failure;
      const auto record = iwork_decode_cell_record(bytes, failure);
      ASSERT_TRUE(record) << failure;
      EXPECT_EQ(iwork_encode_cell_record(*record, failure), bytes);
    }
  }
  const auto formats = list_entries(document, kFormats);
  EXPECT_EQ(formats.at(3).first, 2U);  // the number cell and the new one
  EXPECT_EQ(formats.at(8).first, 2U);
}

}  // namespace
}  // namespace quorvanta::pages_codec

namespace quorvanta::pages_codec {
namespace {

using namespace table_test;

// Guards against a write relying on what an earlier call learned about the document: formats, rows
// and a whole table change between calls, and the next write has to see them.
TEST(CellEditing, LaterCallsSeeChangesMadeBetweenThem) {
  EditSpec spec;
  spec.rows = 3;
  IworkDocument document = edit_document(spec);
  ASSERT_TRUE(iwork_set_cells_at(document, "Table 1", "A1", {{text_value("a")}}));
  // A number cell with a format of its own, put in between the calls, lends
  // its format to the next number.
  ASSERT_TRUE(iwork_update_object_message(
      document, kFormats,
      {varint(1, 2), varint(2, 20), format_entry(1, 260, 1), format_entry(3, 256)}));
  PbFields tile = *iwork_lookup_object(document, kTile);
  // This adds A3, a number that refers to format 3, so the table now has a format to lend.
  tile.push_back(row_message(2, {number_record(1, 3)}));
  ASSERT_TRUE(iwork_update_object_message(document, kTile, tile));
  EXPECT_EQ(iwork_set_cells_at(document, "Table 1", "B1", {{number_value(4)}}), 1U);
  const IworkTable table = decode_one(document);
  ASSERT_EQ(table.cells.size(), 3U);
  // The cells come in row order, A1, B1, A3, so index 1 is the new number. It took format 3 from
  // A3 and not format 1, which is of type 260.
  EXPECT_EQ(iwork_cell_record_id(table.cells[1].record, kCellNumberFormat), 3U);
  // A table added in between is found.
  std::vector<IwaArchive> more = edit_table_objects([] {
    EditSpec second;
    second.info_id = 200;
    second.name = "Second";
    return second;
  }());
  for (IwaArchive& archive : more) document.streams["Index/Tables/DataList.iwa"].push_back(archive);
  // The archives were pushed straight into a stream, so the object index has to be dropped before
  // the new table can be looked up. The earlier changes went through iwork_update_object_message
  // and needed no such call.
  iwork_invalidate_object_index(document);
  EXPECT_EQ(iwork_set_cells_at(document, "Second", "A1", {{text_value("b")}}), 1U);
}

}  // namespace
}  // namespace quorvanta::pages_codec

namespace quorvanta::pages_codec {
namespace {

using namespace table_test;

TEST(CellEditing, DamagedStorageIsRefusedWithItsPlace) {
  struct Case {
    std::string name;
    EditSpec spec;
    std::string error;
  };
  auto with_rows = [](std::vector<PbField> rows) {
    EditSpec spec;
    spec.tile_rows = std::move(rows);
    return spec;
  };
  // Each case fails at A1 or earlier, from the outside in: a row without usable storage, a record
  // shorter than its 12-byte header, then intact records whose content the codec will not replace.
  std::vector<Case> cases = {
      {"version", with_rows({message(5, {varint(1, 0), bytes(6, "")})}),
       "Table 1 r0: row 0 of this tile has no version-5 cell storage"},
      {"record", with_rows({row_message(0, {std::string("\x05\x00\x00", 3)})}),
       "Table 1 A1: cell record is 3 bytes, need 12"},
      {"formula", with_rows({row_message(0, {record_bytes(2, kCellFormula, u32(1))})}),
       "Table 1 A1: holds a formula, and taking one out means editing the calculation engine "
       "\u2014 not this phase's job"},
      {"rich", with_rows({row_message(0, {record_bytes(9, kCellRichText, u32(1))})}),
       "Table 1 A1: holds rich text, whose words are in a TSWP storage rather than in the table"},
  };
  // These two damage the table's surroundings and not a row: a text has no list to go into, and a
  // tile size of 0 gives no way to tell which tile holds a row.
  EditSpec no_strings;
  no_strings.with_strings = false;
  cases.push_back({"strings", no_strings, "Table 1 A1: the table has no string list"});
  EditSpec zero_size;
  zero_size.tile_size = 0;
  cases.push_back(
      {"tile size", zero_size, "Table 1: the tile storage says a tile covers no rows at all"});
  for (Case& c : cases) {
    IworkDocument document = edit_document(c.spec);
    const IworkStreams before = document.streams;
    // The refusal helper is not used here, so that each failed check can be labelled with the name
    // of its case.
    const auto written = iwork_set_cells_at(document, "Table 1", "A1", {{text_value("x")}});
    ASSERT_FALSE(written) << c.name;
    EXPECT_EQ(testing::error_text(written.error()), c.error) << c.name;
    EXPECT_EQ(document.streams, before) << c.name;
  }
}

}  // namespace
}  // namespace quorvanta::pages_codec
