/*
 * Builds small documents in memory and checks what the table reader makes of them: which tables
 * are found and in what order, how selectors resolve, and how cells turn into text. Table fixtures
 * supply an info object and its model, and tests add or overwrite archives to reach one case at a
 * time. Reads go through the document, which keeps decoded tables between calls, so some tests
 * compare a kept read with one from a fresh copy. The last tests call the text functions directly,
 * without a document.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "pages-codec/iwa/message_types.h"
#include "pages-codec/table/read_tables.h"
#include "tests/pages-codec/table/table_fixtures.h"

namespace quorvanta::pages_codec {
namespace {

using namespace table_test;
using testing::reference;

// The two halves go into fields 1 and 2, and read back as IworkUid{first, second}.
PbField uid(std::uint32_t number, std::uint64_t first, std::uint64_t second) {
  return message(number, {varint(1, first), varint(2, second)});
}

// The info object gets the given id and its model the next one, so ids passed here must leave id +
// 1 free: table 12 has model 13. The extra fields end up in the model, not in the info object.
std::vector<IwaArchive> named_table(std::uint64_t id, const std::string& name, PbFields model_extra = {}) {
  TableSpec spec;
  spec.info_id = id;
  spec.name = name;
  spec.model_extra = std::move(model_extra);
  return table_objects(spec);
}

// Archives keep their order, which matters to tests that later replace one by its index.
std::vector<IwaArchive> joined(std::vector<std::vector<IwaArchive>> parts) {
  std::vector<IwaArchive> all;
  for (auto& part : parts) {
    for (auto& archive : part) all.push_back(std::move(archive));
  }
  return all;
}

// The name is field 1, and each drawable is one more field 2 reference, so a sheet may list
// several tables or none.
IwaArchive sheet(std::uint64_t id, const std::string& name, std::vector<std::uint64_t> drawables) {
  PbFields fields{bytes(1, name)};
  for (const std::uint64_t drawable : drawables) fields.push_back(reference(2, drawable));
  return object(id, kIworkSheetType, fields);
}

// Success and failure both become one string, so a table of cases can expect either "found 20" or
// the exact error text.
std::string error_of(IworkDocument& document, const TableSelector& selector) {
  const auto found = iwork_find_table(document, selector);
  if (found) return "found " + std::to_string(*found);
  return testing::error_text(found.error());
}

TEST(ReadingTables, NoTablesNamesTheSelector) {
  IworkDocument document = document_with({object(5, 1, {})});
  EXPECT_TRUE(iwork_read_tables(document).empty());
  EXPECT_EQ(error_of(document, TableByName{"Table 1"}), "no table \"Table 1\"");
  EXPECT_EQ(error_of(document, TableByIdentifier{12}), "no table 12");
  // The name is quoted in the message with its quote, backslash and newline escaped, so the error
  // stays on one line.
  EXPECT_EQ(error_of(document, TableByName{"a\"b\\\n"}), "no table \"a\\\"b\\\\\\n\"");
}

TEST(ReadingTables, SheetNamesOnlyInNumbersDocuments) {
  // Table 12 is listed by two sheets, 34 by one and 56 by none. Both 12 and 34 are named "Table
  // 1", so the name alone cannot pick one.
  const auto objects = joined({named_table(12, "Table 1"), named_table(34, "Table 1"),
                               named_table(56, "Other"),
                               {sheet(1, "Sheet 0", {12}), sheet(2, "Sheet 1", {12}), sheet(3, "Sheet 2", {34})}});
  IworkDocument pages = document_with(objects, DocumentKind::Pages);
  // The same sheet objects are present, yet in a Pages document no table takes a sheet name from
  // them. A selector that names a sheet therefore finds nothing.
  for (const IworkTable& table : iwork_read_tables(pages)) EXPECT_FALSE(table.sheet_name);
  EXPECT_EQ(error_of(pages, TableBySheetAndName{"Sheet 1", "Table 1"}),
            "no table \"Table 1\" on sheet \"Sheet 1\"");

  IworkDocument numbers = document_with(objects, DocumentKind::Numbers);
  const auto tables = iwork_read_tables(numbers);
  ASSERT_EQ(tables.size(), 3U);
  EXPECT_EQ(tables[0].sheet_name, "Sheet 1");  // the later sheet wins
  EXPECT_EQ(tables[1].sheet_name, "Sheet 2");
  EXPECT_FALSE(tables[2].sheet_name);
  EXPECT_EQ(iwork_find_table(numbers, TableBySheetAndName{"Sheet 2", "Table 1"}), 34U);
  // An ambiguous name is refused instead of taking the first match, and the message lists each
  // candidate with its sheet so the caller can choose.
  const auto refused = iwork_find_table(numbers, TableByName{"Table 1"});
  ASSERT_FALSE(refused);
  ASSERT_TRUE(std::holds_alternative<IworkError::Refused>(refused.error().value));
  EXPECT_EQ(std::get<IworkError::Refused>(refused.error().value).text,
            "\"Table 1\" names 2 tables (12 on \"Sheet 1\", 34 on \"Sheet 2\") \u2014 a sheet holds "
            "any number of tables and two sheets may hold one name, so say which: (\"sheet\", "
            "\"table\") or the identifier");
}

TEST(ReadingTables, NameSelectorsFallBackToIdentifiers) {
  // Table 20 is named "12" while another table has the identifier 12, so the cases show which
  // reading comes first.
  IworkDocument document =
      document_with(joined({named_table(12, "Table 1"), named_table(20, "12"), named_table(30, "-12"),
                            named_table(40, "+"), named_table(50, "")}));
  // An exact name wins: "12" finds table 20. Only when no name matches is the text read as a
  // number, so "+12" and "0012" both reach identifier 12. A number of 2^64 does not fit and finds
  // nothing, and 13 is only the identifier of a model, not of a table.
  const std::pair<std::string, std::string> cases[] = {
      {"12", "found 20"},
      {"+12", "found 12"},
      {"-12", "found 30"},
      {"+", "found 40"},
      {"", "found 50"},
      {"+20", "found 20"},
      {"0012", "found 12"},
      {"18446744073709551616", "no table \"18446744073709551616\""},
      {"13", "no table \"13\""},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(error_of(document, TableByName{name}), expected) << name;
  }
  // A selector by identifier ignores names.
  EXPECT_EQ(error_of(document, TableByIdentifier{30}), "found 30");
}

TEST(ReadingTables, TablesAreSortedAndSkipWhatDoesNotDecode) {
  // Table 40 is put in first, so the order expected below comes from sorting by identifier.
  std::vector<IwaArchive> objects = joined({named_table(40, "B"), named_table(12, "A")});
  objects.push_back(object(60, kIworkTableInfoType, {reference(2, 999)}));  // no model object
  objects.push_back(object(61, kIworkTableInfoType, {varint(2, 5)}));       // no reference
  // Tables 62 and 64 have the same parent reference and differ in their models: 63 lacks field 4,
  // the data store, so 62 is skipped.
  objects.push_back(object(62, kIworkTableInfoType, {reference(2, 63), message(1, {reference(2, 7)})}));
  objects.push_back(object(63, 6001, {varint(6, 1)}));  // no data store
  objects.push_back(object(64, kIworkTableInfoType, {reference(2, 65), message(1, {reference(2, 7)})}));
  // A data store with almost nothing in it is enough for the table to be read.
  objects.push_back(object(65, 6001, {message(4, {varint(1, 1)})}));
  IworkDocument document = document_with(std::move(objects));
  const auto tables = iwork_read_tables(document);
  ASSERT_EQ(tables.size(), 3U);
  EXPECT_EQ(tables[0].identifier, 12U);
  EXPECT_EQ(tables[0].model_identifier, 13U);
  EXPECT_FALSE(tables[0].parent);
  EXPECT_EQ(tables[1].identifier, 40U);
  EXPECT_EQ(tables[2].identifier, 64U);
  // The parent is only a reference taken from the info object; no object 7 exists in this
  // document.
  EXPECT_EQ(tables[2].parent, 7U);
}

TEST(ReadingTables, BaseOwnersOnlyFromOwnerKind35) {
  // Each model carries its own owner uid in field 84, which the records below match through their
  // field 1.
  std::vector<IwaArchive> objects = joined({named_table(10, "A", {message(84, {uid(1, 1, 1)})}),
                                            named_table(20, "B", {message(84, {uid(1, 2, 2)})}),
                                            named_table(30, "C", {message(84, {uid(1, 3, 3)})})});
  // Field 3 is the owner kind and field 12 the base uid. Only the record with kind 35 supplies a
  // base; with kind 34, or no kind, the table keeps {0, 0}.
  objects.push_back(object(90, kIworkOwnerRecordType, {uid(1, 1, 1), varint(3, 35), uid(12, 8, 8)}));
  objects.push_back(object(91, kIworkOwnerRecordType, {uid(1, 2, 2), varint(3, 34), uid(12, 9, 9)}));
  objects.push_back(object(92, kIworkOwnerRecordType, {uid(1, 3, 3), uid(12, 9, 9)}));
  IworkDocument document = document_with(std::move(objects));
  const auto tables = iwork_read_tables(document);
  ASSERT_EQ(tables.size(), 3U);
  EXPECT_EQ(tables[0].base_owner_uid, (IworkUid{8, 8}));
  EXPECT_EQ(tables[1].base_owner_uid, (IworkUid{0, 0}));
  EXPECT_EQ(tables[2].base_owner_uid, (IworkUid{0, 0}));
}

// A kept table follows its owner entry from read to read, whatever base it
// was last served with, and a table handed out earlier stays as it was.
TEST(ReadingTables, KeptTablesFollowTheirOwnerEntry) {
  std::vector<IwaArchive> objects = named_table(10, "A", {message(84, {uid(1, 1, 1)})});
  objects.push_back(object(90, kIworkOwnerRecordType, {uid(1, 1, 1), varint(3, 35), uid(12, 8, 8)}));
  IworkDocument document = document_with(std::move(objects));
  const std::vector<IworkTableView> first = iwork_read_table_views(document);
  ASSERT_EQ(first.size(), 1U);
  EXPECT_EQ(first[0]->base_owner_uid, (IworkUid{8, 8}));
  // The base goes from {8, 8} to {9, 9}, to none, back to {9, 9} and back to {8, 8}. Returning to
  // earlier values shows that a kept table cannot hold on to an old base.
  const struct {
    PbFields owner;
    IworkUid base;
  } cases[] = {
      {{uid(1, 1, 1), varint(3, 35), uid(12, 9, 9)}, {9, 9}},
      {{uid(1, 1, 1), varint(3, 34), uid(12, 9, 9)}, {0, 0}},
      {{uid(1, 1, 1), varint(3, 35), uid(12, 9, 9)}, {9, 9}},
      {{uid(1, 1, 1), varint(3, 35), uid(12, 8, 8)}, {8, 8}},
  };
  for (const auto& [owner, base] : cases) {
    // Only the owner record changes; the table's own objects stay the same, so the kept table has
    // to notice a change outside them.
    ASSERT_TRUE(iwork_update_object_message(document, 90, owner));
    const std::vector<IworkTableView> kept = iwork_read_table_views(document);
    IworkDocument copy = document;  // a copy starts without the kept reads
    const std::vector<IworkTable> afresh = iwork_read_tables(copy);
    ASSERT_EQ(kept.size(), 1U);
    ASSERT_EQ(afresh.size(), 1U);
    EXPECT_EQ(kept[0]->base_owner_uid, base);
    EXPECT_EQ(afresh[0].base_owner_uid, base);
    EXPECT_EQ(kept[0]->name, afresh[0].name);
    EXPECT_EQ(kept[0]->owner_uid, afresh[0].owner_uid);
    EXPECT_EQ(kept[0]->cells.size(), afresh[0].cells.size());
  }
  // The view taken before the loop still shows its first base, so later reads must not alter a
  // table already handed out.
  EXPECT_EQ(first[0]->base_owner_uid, (IworkUid{8, 8}));
}

TEST(ReadingTables, SourceMatchesResolveAgainstTheSourceTable) {
  // Tables 10 and 20 share the owner second half 5; table 30 is "Origin".
  const auto maps = [](std::uint64_t id, std::uint64_t index) {
    // Each map ties uid {7, 7} to a different index, so the index found tells which table was used
    // as the source.
    return object(id, 6008, {uid(1, 7, 7), varint(2, index)});
  };
  // The source is described by owner {0, 5} in field 8 and a name in field 12. Uid {7, 7} is in
  // every map, while {6, 6} is in none and must stay unfound.
  const PbFields source_fields{uid(8, 0, 5), bytes(12, "Origin"),
                               message(3, {message(1, {uid(1, 7, 7)})}),
                               message(4, {message(1, {uid(1, 6, 6)})})};
  std::vector<IwaArchive> objects = joined(
      {named_table(10, "A", {message(84, {uid(1, 1, 5)}), reference(46, 80)}),
       named_table(20, "B", {message(84, {uid(1, 2, 5)}), reference(46, 81), reference(85, 90)}),
       named_table(30, "Origin", {reference(46, 82)})});
  // Replacement goes by position, so it depends on how many archives table_objects returns for
  // each table and in what order.
  objects[4] = object(20, kIworkTableInfoType, {reference(2, 21), varint(16, 1)});
  objects.push_back(maps(80, 1));
  objects.push_back(maps(81, 2));
  objects.push_back(maps(82, 3));
  objects.push_back(object(90, 6013, source_fields));
  IworkDocument document = document_with(objects);
  auto tables = iwork_read_tables(document);
  ASSERT_EQ(tables.size(), 3U);
  ASSERT_TRUE(tables[1].source);
  // This refers into tables, so it must not be used after tables is assigned again below.
  const SourceRecord& source = *tables[1].source;
  ASSERT_EQ(source.matches_3.size(), 1U);
  EXPECT_TRUE(source.matches_3[0].found);
  EXPECT_EQ(source.matches_3[0].index, 3U);  // two owners matched: the name decides
  EXPECT_FALSE(source.matches_4[0].found);

  // With only one table of that owner key, it is the source.
  objects[0] = object(10, kIworkTableInfoType, {reference(2, 11)});
  // Table 10 now has owner {1, 4}, which leaves table 20 alone with second half 5, so the name is
  // not needed. The stub in field 4 is there because a model without a data store would not be
  // read as a table.
  objects[1] = object(11, 6001, {message(4, {varint(99, 1)}), message(84, {uid(1, 1, 4)}), reference(46, 80)});
  IworkDocument single = document_with(objects);
  tables = iwork_read_tables(single);
  EXPECT_EQ(tables[1].source->matches_3[0].index, 2U);  // table 20 is its own source
}

TEST(ReadingTables, RichTextCellsAndCellLookup) {
  TableSpec spec;
  spec.rows = 3;
  spec.columns = 3;
  // The first two cells are rich text with keys 1 and 2, the third has no key. Row 1 leaves column
  // 0 out and stops after column 1, and row 2 is not stored at all.
  spec.tile_rows = {row_message(0, {record_bytes(9, 0x10, u32(1)), record_bytes(9, 0x10, u32(2)),
                                    record_bytes(9, 0, "")}),
                    row_message(1, {std::nullopt, record_bytes(2, 0x1, dec128(12345, -2))})};
  spec.store_extra = {reference(17, 200)};
  std::vector<IwaArchive> objects = table_objects(spec);
  // Key 1 leads from this list to object 201 and on to text storage 202. Key 2 has no entry, so
  // its cell stays rich text but shows nothing.
  objects.push_back(object(200, 6005, {message(3, {varint(1, 1), reference(9, 201)})}));
  objects.push_back(object(201, 6218, {reference(1, 202)}));
  objects.push_back(object(202, kIworkTextStorageType, {bytes(3, "rich\ntext")}));
  IworkDocument document = document_with(objects);
  IworkTable table = decode_one(document);
  iwork_fill_rich_text_cells(document, table);
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(table, 0, 0)), "rich\ntext");
  EXPECT_EQ(iwork_table_cell_at(table, 0, 1).kind, CellValueKind::RichText);
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(table, 0, 1)), "");
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(table, 0, 2)), "");
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(table, 1, 1)), "123.45");
  // Gaps within the table and positions past its last row or column all give an Empty value, so
  // callers need no bounds check first.
  for (const auto& [row, column] : {std::pair{1, 0}, std::pair{1, 2}, std::pair{3, 0}, std::pair{0, 3},
                                    std::pair{9, 9}}) {
    const CellValue value = iwork_table_cell_at(table, row, column);
    EXPECT_EQ(value.kind, CellValueKind::Empty);
    EXPECT_EQ(iwork_cell_display_text(value), "");
  }
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(IworkTable{}, 0, 0)), "");

  // A model without a data store leaves every rich-text cell empty.
  objects[1] = object(101, 6001, {varint(6, 3)});
  IworkDocument broken = document_with(objects);
  // The table was already filled from the first document, and this call leaves that text in place.
  iwork_fill_rich_text_cells(broken, table);
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(table, 0, 0)), "rich\ntext");
}

TEST(ReadingTables, NumberTexts) {
  // Each pair is a whole number and a power of ten: {12345, -2} is 123.45, and {1200, -2} loses
  // its trailing zeros to become 12. Long values are written out without an exponent. Values
  // beyond the range of a double become inf or -0, keeping their sign, but zero stays 0 whatever
  // its exponent. The last case keeps all 34 digits of 2^112.
  const std::pair<IworkDecimal, std::string> cases[] = {
      {{12345, -2}, "123.45"},
      {{1200, -2}, "12"},
      {{5, -3}, "0.005"},
      {{-5, -1}, "-0.5"},
      {{5, 3}, "5000"},
      {{0, 2}, "0"},
      {{0, -3}, "0"},
      {{0, 400}, "0"},
      {{7, 0}, "7"},
      {{-7, 0}, "-7"},
      {{1, -40}, "0." + std::string(39, '0') + "1"},
      {{1, -41}, "0." + std::string(40, '0') + "1"},
      {{1, 32}, "1" + std::string(32, '0')},
      {{1, 33}, "1" + std::string(33, '0')},
      {{1, 400}, "inf"},
      {{-1, 400}, "-inf"},
      {{-1, -400}, "-0"},
      {{15, -301}, "0." + std::string(299, '0') + "15"},
      {{25, 38}, "25" + std::string(38, '0')},
      {{-(IworkInt128{1} << 112), 0}, "-5192296858534827628530496329220096"},
  };
  for (const auto& [decimal, text] : cases) {
    EXPECT_EQ(iwork_cell_number_text(decimal), text) << text;
  }
}

TEST(ReadingTables, DateDurationAndOtherTexts) {
  // Seconds count from the start of 2001 in UTC. Fractions are dropped, so 86399.9 is still
  // 23:59:59, and NaN gives the starting date. Year 0 exists and has 366 days, which is why the
  // step from year 1 to year 0 is 31622400 seconds.
  const std::pair<double, std::string> dates[] = {
      {0.0, "2001-01-01T00:00:00Z"},
      {-1.0, "2000-12-31T23:59:59Z"},
      {86399.9, "2001-01-01T23:59:59Z"},
      {std::nan(""), "2001-01-01T00:00:00Z"},
      {-63113904000.0, "0001-01-01T00:00:00Z"},
      {-63145526400.0, "0000-01-01T00:00:00Z"},
      {-63177062400.0, "-001-01-01T00:00:00Z"},
      {1e300, "292277026627-12-06T15:30:07Z"},  // saturated at 2^63 - 1 seconds
      {-1e300, "-292277022626-01-27T08:29:52Z"},
  };
  for (const auto& [seconds, text] : dates) EXPECT_EQ(iwork_cell_date_text(seconds), text) << text;

  const auto of = [](CellValueKind kind) {
    CellValue v;
    v.kind = kind;
    return v;
  };
  CellValue duration = of(CellValueKind::Duration);
  // Durations stay in seconds and avoid exponents, so 1e-7 is spelled out in full; values that are
  // not finite still get the unit.
  const std::pair<double, std::string> durations[] = {{90.0, "90s"}, {1.5, "1.5s"}, {1e-7, "0.0000001s"},
                                                      {std::nan(""), "NaN" "s"},
                                                      {-std::numeric_limits<double>::infinity(), "-infs"}};
  for (const auto& [seconds, text] : durations) {
    duration.seconds = seconds;
    EXPECT_EQ(iwork_cell_display_text(duration), text);
  }
  CellValue boolean = of(CellValueKind::Boolean);
  // The flag has not been set yet, so this relies on a new value holding false.
  EXPECT_EQ(iwork_cell_display_text(boolean), "false");
  boolean.boolean = true;
  EXPECT_EQ(iwork_cell_display_text(boolean), "true");
  EXPECT_EQ(iwork_cell_display_text(of(CellValueKind::Error)), "#ERROR");
  CellValue unsupported = of(CellValueKind::Unsupported);
  // The type number becomes part of the text, so different unsupported cells can be told apart.
  unsupported.type = 4;
  EXPECT_EQ(iwork_cell_display_text(unsupported), "#TYPE4");
  unsupported.type = 11;
  EXPECT_EQ(iwork_cell_display_text(unsupported), "#TYPE11");
  CellValue date = of(CellValueKind::Date);
  // 2001 is not a leap year, so 365 days land exactly on the start of 2002.
  date.seconds = 86400.0 * 365;
  EXPECT_EQ(iwork_cell_display_text(date), "2002-01-01T00:00:00Z");
}

}  // namespace
}  // namespace quorvanta::pages_codec
