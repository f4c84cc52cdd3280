/*
 * Checks the helpers that create table styles, header storages and placeholders, and those that
 * look up tables, styles and identifiers. The creation tests write into a bare builder, whose
 * identifiers run on from 1000, so the expected numbers depend on the order of the calls. The
 * lookup tests use a new Pages document, a small hand-made one or plain IworkTable records. The
 * last test joins both sides: it builds a table from styles found in a new document, inserts it,
 * writes cells, saves, reopens and reads it back.
 */
#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

#include "pages-codec/create/new_tables.h"
#include "pages-codec/create/pages_document.h"
#include "pages-codec/create/placeholder_builders.h"
#include "pages-codec/create/style_builders.h"
#include "pages-codec/create/table_style_helpers.h"
#include "pages-codec/document/open_document.h"
#include "pages-codec/table/edit_cells.h"
#include "pages-codec/table/read_tables.h"
#include "pages-codec/table/table_lookups.h"
#include "tests/pages-codec/table/table_fixtures.h"

namespace quorvanta::pages_codec {
namespace {

using namespace table_test;

// The builder has one component without archives, so the first object a test creates is
// archives[0] of components[0].
IworkDocumentBuilder bare_builder() {
  IworkDocumentBuilder builder;
  iwork_builder_add_component(builder, "Document", kIworkDocumentId, std::nullopt, false);
  return builder;
}

// Looks at the first message of one archive in component 0. The parsed result is dereferenced
// directly, so the index must exist and the payload must parse.
PbFields payload_of(const IworkDocumentBuilder& builder, std::size_t index) {
  return *iwa_parse_fields(builder.components[0].archives[index].messages.front().payload);
}

TEST(TableStyleHelpers, NewDocumentStylesAreFoundAgain) {
  IworkDocumentBuilder builder = bare_builder();
  IworkStyleEntries entries;
  const auto cells =
      iwork_create_cell_styles(builder, 0, kIworkTableStyleSlotNames, 0, 500, entries);
  const auto texts =
      iwork_create_table_paragraph_styles(builder, 0, kIworkTableTextStyleNames, 500, 501, entries);
  // Both calls append to the same entries and draw on the same counter: the 17 cell styles take
  // 1000 to 1016, the 9 paragraph styles 1017 to 1025, and 1026 is next.
  ASSERT_EQ(cells.size(), 17U);
  ASSERT_EQ(texts.size(), 9U);
  ASSERT_EQ(entries.size(), 26U);
  EXPECT_EQ(entries.front(),
            (std::pair<std::string, std::uint64_t>{"tableCell-0-bodyStyle", 1000}));
  EXPECT_EQ(entries[16].first, "tableCell-0-pivotHeaderColumnSummary");
  EXPECT_EQ(entries[17].first, "text-0-paragraphstyle-Table Body");
  EXPECT_EQ(entries.back(),
            (std::pair<std::string, std::uint64_t>{"text-0-paragraphstyle-Table Label 5", 1025}));
  EXPECT_EQ(builder.next_identifier, 1026U);

  // A new document carries them; all 26 are found again.
  auto document = iwork_new_pages_document(false);
  ASSERT_TRUE(document);
  const auto found_cells = iwork_find_cell_styles(*document);
  const auto found_texts = iwork_find_table_paragraph_styles(*document);
  ASSERT_TRUE(found_cells);
  ASSERT_TRUE(found_texts);
  EXPECT_EQ(found_cells->size(), 17U);
  EXPECT_EQ(found_texts->size(), 9U);
  EXPECT_TRUE(std::is_sorted(found_cells->begin(), found_cells->end()));
  EXPECT_LT(found_cells->back(), found_texts->front());
  EXPECT_TRUE(iwork_find_calculation_engine(*document));

  // One cell style missing: nothing is borrowed.
  const std::uint64_t footer = (*found_cells)[3];
  // Position 3 of the cell styles is the footer row style. The search goes through all streams, so
  // the test need not know which one holds it.
  for (auto& [name, archives] : document->streams) {
    std::erase_if(archives,
                  [&](const IwaArchive& archive) { return archive.identifier == footer; });
  }
  // The streams were edited directly, so the object index has to be dropped before the next
  // lookup; otherwise it could still name removed or shifted archives.
  iwork_invalidate_object_index(*document);
  // One gap among the 17 cell styles makes the whole lookup fail instead of giving a shorter list.
  // Paragraph styles are looked up apart from them and are still found.
  EXPECT_FALSE(iwork_find_cell_styles(*document));
  EXPECT_TRUE(iwork_find_table_paragraph_styles(*document));
  EXPECT_FALSE(
      iwork_find_style_by_identifier(*document, kIworkCellStyleType, "tableCell-0-footerRowStyle"));
  // The type must match as well as the identifier.
  EXPECT_FALSE(
      iwork_find_style_by_identifier(*document, kIworkParagraphStyleType, "tableCell-0-bodyStyle"));
}

TEST(TableStyleHelpers, HeaderStoragesUseTheTableHeaderStyle) {
  IworkDocumentBuilder builder = bare_builder();
  // Distinct values show which style is picked: the last storage is expected to use 12, the second
  // entry.
  const std::vector<std::uint64_t> paragraph_styles{11, 12, 13, 14, 15, 16, 17, 18, 19};
  const auto storages = iwork_create_header_storages(builder, 0, 0, 6, 500, paragraph_styles, 501);
  EXPECT_EQ(storages, (std::vector<std::uint64_t>{1000, 1001, 1002, 1003, 1004, 1005}));
  ASSERT_EQ(builder.components[0].archives.size(), 6U);
  EXPECT_EQ(builder.components[0].archives[5].messages.front().type, kIworkTextStorageType);
  EXPECT_EQ(payload_of(builder, 5), iwork_empty_storage_fields(500, 12, 501));
}

TEST(TableStyleHelpers, PlaceholdersCoverTheirPartOfTheSlide) {
  // Single-precision products of the factors and the slide size.
  const float h = 768.0F;
  // Kinds 2 and 3 keep 64 free on either side (64 + 896 + 64 = 1024) and take a share of the
  // height, while kind 4 covers the whole slide.
  EXPECT_EQ(iwork_placeholder_rect(2, 1024, h), (IworkRect{64, 0.06F * h, 896, 0.2F * h}));
  EXPECT_EQ(iwork_placeholder_rect(3, 1024, h), (IworkRect{64, 0.3F * h, 896, 0.6F * h}));
  EXPECT_EQ(iwork_placeholder_rect(4, 1024, 768), (IworkRect{0, 0, 1024, 768}));

  IworkDocumentBuilder builder = bare_builder();
  const IworkPlaceholderInputs inputs{500, 501, 502, 600, 601};
  const std::vector<std::uint64_t> kinds{2, 3, 4};
  const auto placeholders =
      iwork_create_template_placeholders(builder, 0, kinds, 1024, 768, inputs);
  // Each placeholder makes two objects, its text storage first and then itself. The storages take
  // 1000, 1002 and 1004, so the returned identifiers are the odd ones, and archive 5 is the third
  // placeholder, which refers to storage 1004.
  EXPECT_EQ(placeholders, (std::vector<std::uint64_t>{1001, 1003, 1005}));
  const auto& archives = builder.components[0].archives;
  ASSERT_EQ(archives.size(), 6U);
  EXPECT_EQ(archives[0].messages.front().type, kIworkTextStorageType);
  EXPECT_EQ(payload_of(builder, 0), iwork_text_storage_fields(3, 500, 501, 502));
  EXPECT_EQ(archives[1].messages.front().type, kIworkPlaceholderType);
  EXPECT_EQ(payload_of(builder, 1),
            iwork_placeholder_fields(600, 601, 1000, 64, 0.06F * h, 896, 0.2F * h, 2));
  EXPECT_EQ(payload_of(builder, 5), iwork_placeholder_fields(600, 601, 1004, 0, 0, 1024, 768, 4));
}

IworkTable table_record(std::uint64_t identifier, std::string name,
                        std::optional<std::string> sheet = std::nullopt, IworkUid owner = {0, 0}) {
  IworkTable table;
  table.identifier = identifier;
  // The model gets a number of its own so that a test can see which identifier a helper returns:
  // iwork_tables_lacking_entry() gives 31 for table 30.
  table.model_identifier = identifier + 1;
  table.name = std::move(name);
  table.sheet_name = std::move(sheet);
  table.owner_uid = owner;
  return table;
}

TEST(TableStyleHelpers, TablesByIdentifierOrNameAndTheirLabels) {
  const std::vector<IworkTable> tables{table_record(12, "Sales", "Sheet 1"),
                                       table_record(34, "Costs"), table_record(56, "Sales")};
  // Either a matching identifier or a matching name is enough, and the results keep the order of
  // the tables: 34 matches by identifier and stands between the two matches by name.
  EXPECT_EQ(iwork_table_ids_matching(tables, 99, "Sales"), (std::vector<std::uint64_t>{12, 56}));
  EXPECT_EQ(iwork_table_ids_matching(tables, 34, "Sales"),
            (std::vector<std::uint64_t>{12, 34, 56}));
  EXPECT_EQ(iwork_first_matching_table(tables, 99, "Sales"), &tables[0]);
  // The identifier has no priority over the name. Table 56 matches by identifier, but "Costs"
  // stands earlier in the list and is returned.
  EXPECT_EQ(iwork_first_matching_table(tables, 56, "Costs"), &tables[1]);
  EXPECT_EQ(iwork_first_matching_table(tables, std::nullopt, "Other"), nullptr);
  EXPECT_EQ(iwork_table_labels(tables), (std::vector<std::string>{"12 on Sheet 1", "34", "56"}));
  const auto summaries = iwork_table_summaries(tables);
  ASSERT_EQ(summaries.size(), 3U);
  EXPECT_EQ(summaries[1].name, "Costs");
  EXPECT_FALSE(summaries[1].column_uids);
}

TEST(TableStyleHelpers, TablesLackingAnOwnerEntry) {
  // Three cases: table 10 has the owner {0, 0}, table 20's owner {7, 8} has a record in the
  // document below, and table 30's owner {7, 9} has none. The last alone is reported.
  const std::vector<IworkTable> tables{table_record(10, "none"),
                                       table_record(20, "held", {}, {7, 8}),
                                       table_record(30, "lacking", {}, {7, 9})};
  IworkDocument document =
      testing::document_of({{"Index/CalculationEngine.iwa",
                             {object(500, kIworkOwnerRecordType,
                                     {message(1, {varint(1, 7), varint(2, 8)}), varint(2, 3)})}},
                            {"Index/Document.iwa", {object(900, 1, {}), object(7000, 2, {})}}});
  using Lacking = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;
  EXPECT_EQ(iwork_tables_lacking_entry(tables, document), (std::vector<Lacking>{{31, 7, 9}}));

  // The result is the larger of the highest identifier in the document and the given floor, so
  // 9000 wins over 7000.
  EXPECT_EQ(iwork_max_object_id(document, 0), 7000U);
  EXPECT_EQ(iwork_max_object_id(document, 9000), 9000U);
  // The largest 64-bit value would come out negative if it were formatted as signed.
  const std::vector<std::uint64_t> values{0, 12, std::numeric_limits<std::uint64_t>::max()};
  EXPECT_EQ(iwork_decimal_strings(values),
            (std::vector<std::string>{"0", "12", "18446744073709551615"}));
}

TEST(TableStyleHelpers, ReferenceEntriesOfAnAttributeTable) {
  // Key 0 is expected as an explicit varint, not left out as a default value.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs{{0, 5}, {3, 9}};
  EXPECT_EQ(iwork_encode_reference_entries(pairs),
            (PbFields{message(1, {varint(1, 0), reference(2, 5)}),
                      message(1, {varint(1, 3), reference(2, 9)})}));
}

}  // namespace
}  // namespace quorvanta::pages_codec

namespace quorvanta::pages_codec {
namespace {

// A table made by the codec's own builders, with the styles found again in a
// new Pages document, placed behind the calculation engine.
TEST(TableStyleHelpers, BuiltTableIsReadWrittenAndSaved) {
  auto document = iwork_new_pages_document(false);
  ASSERT_TRUE(document);
  IworkTableStyleSet styles{
      *iwork_find_cell_styles(*document), *iwork_find_table_paragraph_styles(*document),
      *iwork_find_style_by_identifier(*document, kIworkTableStyleType, "table-0-tableStyle")};
  const auto engine = iwork_find_calculation_engine(*document);
  ASSERT_TRUE(engine);
  IworkInsertion insertion = iwork_insertion_begin(*document);
  auto table = iwork_create_table(insertion, false, 0, "Prices", 0, 0, 300, 3, styles, 5);
  ASSERT_TRUE(table) << iwork_error_message(table.error());
  // The second argument links each object to the one before it: engine to model, model to
  // drawable, drawable to identifier maps. The calls therefore follow that order.
  ASSERT_TRUE(iwork_insertion_add_object(insertion, *engine, table->model, kIworkTableModelType,
                                         table->model_fields));
  ASSERT_TRUE(iwork_insertion_add_object(insertion, table->model, table->drawable,
                                         kIworkTableDrawableType, table->drawable_fields));
  ASSERT_TRUE(iwork_insertion_add_object(insertion, table->drawable, table->identifier_maps,
                                         kIworkIdentifierMapsType, table->identifier_maps_fields));
  ASSERT_TRUE(iwork_insert_new_object(std::move(insertion)));

  CellValue name;
  name.kind = CellValueKind::Text;
  name.text = "tea";
  CellValue price;
  price.kind = CellValueKind::Currency;
  price.decimal = IworkDecimal{350, -2};
  // Row 0 has two cells, rows 1 and 2 have none, and rows 3 to 262 have one each, which makes the
  // 262 written cells.
  std::vector<std::vector<CellValue>> rows{{name, price}, {}, {}};
  for (int r = 0; r < 260; ++r) rows.push_back({name});
  const auto written = iwork_set_cells_at(*document, "Prices", "A1", rows);
  ASSERT_TRUE(written) << iwork_error_message(written.error());
  EXPECT_EQ(*written, 262U);

  // The checks below run on a document reopened from the saved package, so they cover what was
  // written out and not just the state in memory.
  auto reopened = iwork_document_from_package(iwork_save_document(*document));
  ASSERT_TRUE(reopened) << iwork_error_message(reopened.error());
  auto tables = iwork_read_tables(*reopened);
  ASSERT_EQ(tables.size(), 1U);
  IworkTable& read = tables.front();
  // Text cells hold the number of a rich text storage, so their text has to be filled in before
  // the display texts are compared.
  iwork_fill_rich_text_cells(*reopened, read);
  EXPECT_EQ(read.name, "Prices");
  EXPECT_EQ(read.row_count, 300U);
  EXPECT_EQ(read.cells.size(), 262U);
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(read, 0, 0)), "tea");
  // 350 with exponent -2 is 3.50, and the trailing zero is not shown.
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(read, 0, 1)), "3.5");
  EXPECT_EQ(iwork_cell_display_text(iwork_table_cell_at(read, 262, 0)), "tea");  // second tile
  // value_4 is the number of cells: one in row 262, and 261 in column 0, from row 0 and the 260
  // added rows.
  EXPECT_EQ(iwork_table_row_header(read, 262).value_4, 1U);
  EXPECT_EQ(iwork_table_column_header(read, 0).value_4, 261U);
  // Each text has a storage of its own, as the app writes a Pages table.
  EXPECT_TRUE(read.strings.entries.empty());
  const auto last = std::find_if(read.cells.begin(), read.cells.end(),
                                 [](const TableCell& cell) { return cell.row == 262; });
  ASSERT_NE(last, read.cells.end());
  // The 261 text cells have one storage number each, counted from 1, so the last one has 261. The
  // price takes no number.
  EXPECT_EQ(iwork_cell_record_id(last->record, kCellRichText), 261U);
}

}  // namespace
}  // namespace quorvanta::pages_codec
