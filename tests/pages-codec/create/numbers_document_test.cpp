/*
 * These tests build a default spreadsheet and check it at three levels: the builder's components
 * and objects, the package made from them, and the tables read back after opening. Identifiers are
 * handed out in a fixed sequence from 1000, with the document object at 1, so most checks name
 * objects by plain number. A counting byte source replaces random bytes, which makes the seed and
 * everything derived from it repeatable. Changing the order in which objects are created, or the
 * number of tiles, moves the later identifiers and the expected values with them.
 */
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/numbers_document.h"
#include "pages-codec/create/table_storage_parts.h"
#include "pages-codec/document/open_document.h"
#include "pages-codec/package/property_list.h"
#include "pages-codec/table/read_tables.h"
#include "tests/pages-codec/create/create_test_support.h"

namespace quorvanta::pages_codec {
namespace {

using namespace create_test;

// Collects the targets of a repeated field in stored order, so a test can compare the whole list
// or look at single positions.
std::vector<std::uint64_t> references(const PbFields& fields, std::uint32_t number) {
  std::vector<std::uint64_t> found;
  for (const PbField* field : all_of(fields, number)) found.push_back(reference_of(*field));
  return found;
}

// The default spreadsheet's objects in push order.
const PushRow kRows[] = {
    {1000, 1000, 6005, 2},  {1001, 1001, 6005, 3},  {1002, 1002, 6005, 4},
    {1003, 1003, 6005, 5},  {1004, 1004, 6005, 6},  {1005, 1005, 6005, 7},
    {1006, 1006, 6005, 8},  {1007, 1007, 6005, 9},
    {1009, 1009, 2023, 10}, {1010, 1010, 6006, 11}, {1011, 1011, 6006, 12},
    {1012, 1012, 6002, 13}, {1013, 1013, 12050, 10}, {1014, 1039, 0, 10},
    {1040, 1040, 12009, 0}, {1041, 1041, 205, 0},   {1042, 1042, 4000, 14},
    {1043, 1043, 6003, 10}, {1044, 1060, 6004, 10}, {1061, 1069, 2022, 10},
    {1008, 1008, 401, 10},  {1070, 1070, 3047, 0},  {1071, 1076, 2001, 0},
    {1079, 1079, 6267, 14}, {1080, 1080, 6000, 14}, {1078, 1078, 6001, 14},
    {1077, 1077, 2, 0},     {1, 1, 1, 0},
};

TEST(NewNumbersDocument, ObjectsComponentsAndCounter) {
  const IworkDocumentBuilder builder =
      iwork_create_numbers_document("Sheet 1", "Table 1", 22, 7, counting_source(1));
  EXPECT_EQ(builder.kind, DocumentKind::Numbers);
  // One past the highest identifier in use, 1080.
  EXPECT_EQ(builder.next_identifier, 1081U);
  ASSERT_EQ(builder.components.size(), 15U);
  struct Component {
    const char* stem;
    std::uint64_t root;
    bool numbered;
  };
  const Component expected_components[] = {
      {"Document", 1, false},
      {"DocumentMetadata", 71, false},
      {"Tables/DataList", 1000, true},
      {"Tables/DataList", 1001, true},
      {"Tables/DataList", 1002, true},
      {"Tables/DataList", 1003, true},
      {"Tables/DataList", 1004, true},
      {"Tables/DataList", 1005, true},
      {"Tables/DataList", 1006, true},
      {"Tables/DataList", 1007, true},
      {"DocumentStylesheet", 1008, false},
      {"Tables/HeaderStorageBucket", 1010, true},
      {"Tables/HeaderStorageBucket", 1011, true},
      {"Tables/Tile", 1012, true},
      {"CalculationEngine", 1042, false},
  };
  for (std::size_t i = 0; i < 15; ++i) {
    // Components are compared by position. The metadata component at index 1 has root 71, yet no
    // archive carries that identifier, as the identifier set below shows.
    const auto& component = builder.components[i];
    EXPECT_EQ(component.stem, expected_components[i].stem) << i;
    EXPECT_EQ(component.root_identifier, expected_components[i].root) << i;
    EXPECT_EQ(component.metadata, i == 1) << i;
    if (expected_components[i].numbered) {
      // Numbered components carry their root identifier in the file name, as in
      // Tables/DataList-1000, which keeps the names of the eight lists and two buckets apart.
      EXPECT_EQ(component.file_name.value_or(""),
                std::string(expected_components[i].stem) + "-" +
                    std::to_string(expected_components[i].root));
    } else {
      EXPECT_FALSE(component.file_name.has_value()) << i;
    }
  }

  // Push order is not numeric order. The stylesheet takes 1008 early but is pushed after the
  // styles it lists, and the table's objects go in as 1079, 1080, 1078, followed by the sheet 1077
  // and the document 1.
  EXPECT_EQ(expect_push_order(builder, kRows), 82U);
  std::set<std::uint64_t> identifiers;
  for (const auto& component : builder.components) {
    for (const auto& archive : component.archives) identifiers.insert(archive.identifier);
  }
  // As many distinct identifiers as pushed objects means no duplicates. With 1 lowest, 1000 next
  // and 1080 highest, the other 81 fill 1000 to 1080 without a gap.
  EXPECT_EQ(identifiers.size(), 82U);
  EXPECT_EQ(*identifiers.begin(), 1U);
  EXPECT_EQ(*std::next(identifiers.begin()), 1000U);
  EXPECT_EQ(*identifiers.rbegin(), 1080U);

  // The data lists in creation order: kinds 1, 3, 2, 10, 11, 12, the format
  // list, 4.
  const std::uint64_t kinds[] = {1, 3, 2, 10, 11, 12, 2, 4};
  for (std::uint64_t i = 0; i < 8; ++i) {
    // Kind 2 occurs twice, at 1002 and 1006; the second is the format list, checked in full after
    // the loop.
    EXPECT_EQ(varint_of(payload(builder, 1000 + i), 1), kinds[i]) << i;
  }
  EXPECT_EQ(payload(builder, 1006), iwork_format_data_list());
}

TEST(NewNumbersDocument, SheetStylesheetThemeAndDocument) {
  const IworkDocumentBuilder builder =
      iwork_create_numbers_document("Sheet 1", "Table 1", 22, 7, counting_source(1));
  const PbFields sheet = payload(builder, 1077);
  EXPECT_EQ(text_of(sheet, 1), "Sheet 1");
  EXPECT_EQ(reference_of(sheet, 2), 1080U);
  // Floats are compared by bit pattern, so rounding can't hide a difference; 0x3F3851EC is the
  // single-precision value nearest 0.72.
  EXPECT_EQ(float_bits(sheet, 7), 0x3F3851ECU);
  EXPECT_EQ(float_bits(sheet, 13), bits(20.0F));
  EXPECT_EQ(reference_of(sheet, 22), 1013U);
  EXPECT_EQ(reference_of(sheet, 17), 1070U);
  EXPECT_EQ(references(sheet, 18), (std::vector<std::uint64_t>{1071, 1072, 1073}));
  EXPECT_EQ(references(sheet, 19), (std::vector<std::uint64_t>{1074, 1075, 1076}));
  // Fields 17, 18 and 19 come after 24, so the sheet is not in ascending field order, and sorting
  // its fields would fail this check.
  std::vector<std::uint32_t> order;
  for (const PbField& field : sheet) order.push_back(field.number);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2, 3, 5, 6, 7, 8, 11, 12, 13, 14, 20, 21, 22,
                                               23, 24, 17, 18, 18, 18, 19, 19, 19}));

  // Every sheet storage uses "Table Header" (1062) and the list style.
  for (std::uint64_t id = 1071; id <= 1076; ++id) {
    const PbFields storage = payload(builder, id);
    EXPECT_EQ(reference_of(storage, 2), 1008U);
  }
  EXPECT_NE(payload(builder, 1071), PbFields{});

  // The stylesheet names 55 objects, the table styles among them.
  const PbFields stylesheet = payload(builder, 1008);
  // The 55 are 1009, 1013, the 26 from 1014 to 1039, 1043, the 17 from 1044 to 1060 and the 9 from
  // 1061 to 1069. That puts 1043 at index 28, 1044 at 29 and 1061 at 46. The skipped numbers
  // belong to objects that are not styles, such as buckets, the tile and the theme.
  const std::vector<std::uint64_t> listed = references(stylesheet, 1);
  ASSERT_EQ(listed.size(), 55U);
  EXPECT_EQ(listed[0], 1009U);
  EXPECT_EQ(listed[1], 1013U);
  EXPECT_EQ(listed[2], 1014U);
  EXPECT_EQ(listed[28], 1043U);
  EXPECT_EQ(listed[29], 1044U);
  EXPECT_EQ(listed[54], 1069U);
  // Names run parallel to the references: names[1] belongs to listed[1], the sheet style 1013, and
  // names[46] to 1061, the first text style.
  const auto names = all_of(stylesheet, 2);
  ASSERT_EQ(names.size(), 55U);
  EXPECT_EQ(text_of(nested(*names[1]), 1), "sheet-0-sheetStyle");
  EXPECT_EQ(text_of(nested(*names[28]), 1), "table-0-tableStyle");
  EXPECT_TRUE(text_of(nested(*names[29]), 1).starts_with("tableCell-0-"));
  EXPECT_EQ(text_of(nested(*names[46]), 1).substr(0, 22), "text-0-paragraphstyle-");

  const PbFields sheet_style = payload(builder, 1013);
  // The style repeats the name under which the stylesheet lists it, so the two must change
  // together.
  EXPECT_EQ(text_of(nested(sheet_style, 1), 2), "sheet-0-sheetStyle");
  EXPECT_EQ(varint_of(sheet_style, 2), 2U);
  EXPECT_EQ(nested(nested(sheet_style, 3), 1), iwork_colour_fill(1, 1, 1));

  // The theme's default style references name only the list style.
  const PbFields theme = nested(payload(builder, 1040), 1);
  EXPECT_EQ(reference_of(theme, 4), 1008U);
  const PbFields defaults = nested(theme, 110);
  ASSERT_EQ(defaults.size(), 1U);
  EXPECT_EQ(reference_of(defaults, 1), 1009U);

  const PbFields document = payload(builder, 1);
  EXPECT_EQ(reference_of(document, 1), 1077U);
  EXPECT_EQ(reference_of(document, 4), 1008U);
  EXPECT_EQ(reference_of(document, 5), 1041U);
  EXPECT_EQ(reference_of(document, 6), 1040U);
  EXPECT_EQ(reference_of(nested(document, 8), 4), 1042U);
  // Both objects are empty but still needed as targets: the document's field 5 names 1041, and the
  // sheet's field 17 names 1070.
  EXPECT_EQ(payload(builder, 1041), PbFields{});
  EXPECT_EQ(payload(builder, 1070), PbFields{});
}

TEST(NewNumbersDocument, BucketsIdentifierMapsAndTheSeed) {
  const IworkDocumentBuilder builder =
      iwork_create_numbers_document("Sheet 1", "Table 1", 22, 7, counting_source(1));
  // The first bucket has an entry for each row and the second for each column, even though the
  // table is empty.
  EXPECT_EQ(all_of(payload(builder, 1010), 2).size(), 22U);
  EXPECT_EQ(all_of(payload(builder, 1011), 2).size(), 7U);
  const PbFields maps = payload(builder, 1079);
  for (std::uint32_t n = 1; n <= 6; ++n) {
    // Fields 1 to 3 hold an entry per column, fields 4 to 6 an entry per row.
    EXPECT_EQ(all_of(maps, n).size(), n <= 3 ? 7U : 22U) << n;
  }
  // The seed is the first 16 hex digits of the first UUID drawn: bytes of 1,
  // the version and variant nibbles set.
  const std::uint64_t seed = 0x0101010101014101ULL;
  // Only the seventh byte differs from 01: its high nibble became 4, the UUID version. The variant
  // nibble sits in the ninth byte, beyond the 16 digits used here.
  EXPECT_EQ(maps, iwork_identifier_maps_fields(22, 7, seed));

  // The same source gives the same objects; another source changes only the
  // seeded objects, never an identifier.
  const IworkDocumentBuilder same =
      iwork_create_numbers_document("Sheet 1", "Table 1", 22, 7, counting_source(1));
  const IworkDocumentBuilder other =
      iwork_create_numbers_document("Sheet 1", "Table 1", 22, 7, counting_source(9));
  ASSERT_EQ(other.components.size(), builder.components.size());
  for (std::size_t c = 0; c < builder.components.size(); ++c) {
    const auto& archives = builder.components[c].archives;
    EXPECT_EQ(archives, same.components[c].archives) << c;
    // Checked with ASSERT because the loop indexes both lists by the same position.
    ASSERT_EQ(archives.size(), other.components[c].archives.size());
    for (std::size_t i = 0; i < archives.size(); ++i) {
      const std::uint64_t id = archives[i].identifier;
      EXPECT_EQ(id, other.components[c].archives[i].identifier);
      // The table model 1078, the identifier maps 1079 and the drawable 1080 depend on the seed.
      // The comparison works both ways: these three must differ between sources, and all others
      // must be equal.
      const bool seeded = id >= 1078 && id <= 1080;
      EXPECT_EQ(archives[i] == other.components[c].archives[i], !seeded) << id;
    }
  }
}

TEST(NewNumbersDocument, ThreeHundredRowsMakeTwoTilesAndShiftTheRest) {
  const IworkDocumentBuilder builder =
      iwork_create_numbers_document("Sheet 1", "Table 1", 300, 7, counting_source(1));
  // 300 rows need a tile of 256 and one of 44. The extra tile takes 1013, so each later identifier
  // is one higher than in the 22-row document: sheet 1078, theme 1041, drawable 1081.
  EXPECT_EQ(builder.next_identifier, 1082U);
  ASSERT_EQ(builder.components.size(), 16U);
  EXPECT_EQ(builder.components[13].file_name.value_or(""), "Tables/Tile-1012");
  EXPECT_EQ(builder.components[14].file_name.value_or(""), "Tables/Tile-1013");
  EXPECT_EQ(builder.components[15].stem, "CalculationEngine");
  EXPECT_EQ(builder.components[15].root_identifier, 1043U);
  const PbFields document = payload(builder, 1);
  EXPECT_EQ(reference_of(document, 1), 1078U);
  EXPECT_EQ(reference_of(document, 6), 1041U);
  EXPECT_EQ(reference_of(payload(builder, 1078), 2), 1081U);
  EXPECT_EQ(all_of(payload(builder, 1010), 2).size(), 300U);
  std::size_t component = 0;
  // 1079 is now the table model. builder_object also reports the component that holds it, which
  // must be the calculation engine, moved from index 14 to 15 by the second tile.
  ASSERT_NE(builder_object(builder, 1079, &component), nullptr);
  EXPECT_EQ(component, 15U);
}

// Finds the properties entry by its path, parses it and looks for the key in its top dictionary. A
// missing entry, a failed parse, a root that is no dictionary or a missing key all give false, so
// true means the flag was really read.
bool multi_page(const IworkPackage& package) {
  for (const auto& entry : package.entries) {
    if (entry.path != "Metadata/Properties.plist") continue;
    auto plist = iwork_parse_plist(entry.bytes);
    if (!plist) return false;
    const auto* pairs = plist->get<PlistValue::Dictionary>();
    if (pairs == nullptr) return false;
    for (const auto& pair : *pairs) {
      if (pair.first == "isMultiPage") return pair.second == PlistValue::boolean(true);
    }
  }
  return false;
}

TEST(NewNumbersDocument, OpensSavesBackAndReadsAsOneEmptyTable) {
  // Two separate sources are used, one for the content of the document and one for the package
  // metadata.
  const IworkPackage package = iwork_build_metadata_stream(
      iwork_create_numbers_document("Sheet 1", "Table 1", 22, 7, counting_source(1)),
      counting_source(5));
  EXPECT_TRUE(multi_page(package));
  auto document = iwork_document_from_package(package);
  ASSERT_TRUE(document.has_value()) << iwork_error_message(document.error());
  EXPECT_EQ(document->kind, DocumentKind::Numbers);
  const IworkPackage saved = iwork_save_document(*document);
  auto reopened = iwork_document_from_package(saved);
  ASSERT_TRUE(reopened.has_value());
  // The second save is compared with the first, not with the built package, so the test asks for a
  // stable result after one round of opening and saving.
  EXPECT_EQ(iwork_save_document(*reopened).entries, saved.entries);

  // The drawable, model and maps are archives of the calculation engine.
  for (const auto& entry : package.entries) {
    // The archives must keep push order inside the file, with the component's root 1042 first. The
    // sheet 1077 is absent because it belongs to the Document component.
    if (entry.path != "Index/CalculationEngine.iwa") continue;
    auto archives = iwa_read_archives(entry.bytes);
    ASSERT_TRUE(archives.has_value());
    std::vector<std::uint64_t> ids;
    for (const auto& archive : *archives) ids.push_back(archive.identifier);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1042, 1079, 1080, 1078}));
  }

  // Takes the short way, which builds and opens in one call; the checks below show that its
  // defaults are the names and the 22 by 7 size used above.
  auto opened = iwork_new_numbers_document(counting_source(1));
  ASSERT_TRUE(opened.has_value());
  const std::vector<IworkTable> tables = iwork_read_tables(*opened);
  ASSERT_EQ(tables.size(), 1U);
  EXPECT_EQ(tables[0].name, "Table 1");
  EXPECT_EQ(tables[0].sheet_name.value_or(""), "Sheet 1");
  EXPECT_EQ(tables[0].row_count, 22U);
  EXPECT_EQ(tables[0].column_count, 7U);
  // Reads each of the 154 cells, since a table without stored cells must still answer for every
  // position within its size.
  for (std::uint64_t r = 0; r < 22; ++r) {
    for (std::uint64_t c = 0; c < 7; ++c) {
      EXPECT_EQ(iwork_table_cell_at(tables[0], r, c).kind, CellValueKind::Empty) << r << "," << c;
    }
  }
}

}  // namespace
}  // namespace quorvanta::pages_codec
