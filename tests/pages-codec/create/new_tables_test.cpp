/*
 * These tests put a new table into a fresh Pages document and check the objects and fields that
 * come out. The create helper builds the document, notes the next free identifier and calls
 * iwork_create_table. Each test then finds an object by its offset from that identifier, so the
 * checks rest on the order in which objects are numbered: data lists, buckets, tiles, model,
 * drawable, identifier maps, rich-text list. Row count changes the number of tiles and so shifts
 * all that follows them. The seed fixes the derived identifiers.
 */
#include <gtest/gtest.h>

#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/new_tables.h"
#include "pages-codec/create/pages_document.h"
#include "tests/pages-codec/create/create_test_support.h"

namespace quorvanta::pages_codec {
namespace {

// Cell styles run from 500 to 516, text styles from 600 to 608, and the table style is 700. The
// new document holds no objects under these numbers, so a test that meets one in a field knows
// which slot of the set it came from.
IworkTableStyleSet fake_styles() {
  IworkTableStyleSet styles;
  for (std::uint64_t i = 0; i < 17; ++i) styles.cell_styles.push_back(500 + i);
  for (std::uint64_t i = 0; i < 9; ++i) styles.text_styles.push_back(600 + i);
  styles.table_style = 700;
  return styles;
}

// Keeps stored order and repeats, so comparing the result checks the sequence of fields as well as
// their presence.
std::vector<std::uint32_t> numbers(const PbFields& fields) {
  std::vector<std::uint32_t> out;
  for (const PbField& field : fields) out.push_back(field.number);
  return out;
}

// The field must be present and hold a message. iwa_first_field gives null for an absent field,
// and the result is dereferenced at once.
PbFields nested(const PbFields& fields, std::uint32_t number) {
  return *iwa_parse_fields(*pb_bytes(iwa_first_field(fields, number)->value));
}

PbFields object_fields(IworkDocument& document, std::uint64_t identifier) {
  return *iwork_lookup_object(document, identifier);
}

struct Created {
  IworkDocument document;
  std::uint64_t first = 0;
  IworkNewTable table;
};

// Failures throw, because the ASSERT macros of GoogleTest return without a value and work only in
// void functions. GoogleTest reports the exception as a failure of the calling test.
Created create(std::uint64_t rows, std::uint64_t columns, std::uint64_t seed = 7) {
  auto document = iwork_new_pages_document(false);
  if (!document) throw std::runtime_error("no document");
  Created created{std::move(*document), 0, {}};
  IworkInsertion insertion = iwork_insertion_begin(created.document);
  // Read before the table is created, since creation takes its identifiers from here on; every n +
  // k in the tests counts from this value.
  created.first = insertion.next_identifier;
  auto table = iwork_create_table(insertion, false, 0, "Table 1", 10.0F, 20.0F, rows, columns,
                                  fake_styles(), seed);
  if (!table) throw std::runtime_error(iwork_error_message(table.error()));
  created.table = std::move(*table);
  return created;
}

TEST(NewTables, IdentifiersListsBucketsAndTiles) {
  Created created = create(257, 3);
  const std::uint64_t n = created.first;
  for (std::uint64_t i = 0; i < 8; ++i) {
    const auto found = iwork_find_object(created.document, n + i);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found->stream, "Index/Tables/DataList-" + std::to_string(n + i) + ".iwa");
  }
  EXPECT_EQ(object_fields(created.document, n),
            (PbFields{iwa_varint_field(1, 1), iwa_varint_field(2, 1)}));
  EXPECT_EQ(object_fields(created.document, n + 1), iwork_format_data_list());
  EXPECT_EQ(*iwork_find_object(created.document, n + 8)->stream,
            "Index/Tables/HeaderStorageBucket-" + std::to_string(n + 8) + ".iwa");
  // One leading field and one entry for each of the 257 rows make 258. The column bucket after it
  // has 1 + 3 = 4.
  EXPECT_EQ(object_fields(created.document, n + 8).size(), 258U);
  EXPECT_EQ(object_fields(created.document, n + 9).size(), 4U);
  // Field 4 holds the rows of a tile: 257 rows fill one tile of 256 and leave 1 for the second.
  EXPECT_EQ(*pb_varint(iwa_first_field(object_fields(created.document, n + 10), 4)->value), 256U);
  EXPECT_EQ(*pb_varint(iwa_first_field(object_fields(created.document, n + 11), 4)->value), 1U);
  EXPECT_EQ(created.table.model, n + 12);
  EXPECT_EQ(created.table.drawable, n + 13);
  EXPECT_EQ(created.table.identifier_maps, n + 14);

  const PbFields& model = created.table.model_fields;
  EXPECT_EQ(model.size(), 58U);
  EXPECT_EQ(numbers(model),
            (std::vector<std::uint32_t>{1,  4,  6,  7,  8,  9,  10, 11, 12, 13, 16, 17, 3,  18, 19,
                                        20, 21, 22, 24, 25, 26, 27, 29, 30, 31, 32, 33, 39, 44, 46,
                                        47, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 71, 72, 73, 74,
                                        75, 76, 77, 78, 79, 80, 81, 82, 84, 87, 88, 89, 93}));
  const PbFields store = nested(model, 4);
  EXPECT_EQ(numbers(store),
            (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 17, 19, 20, 21, 22}));
  // A Pages table's rich-text list comes after its other objects.
  EXPECT_EQ(*iwa_first_field(store, 17), iwa_encode_reference(17, n + 15));
  EXPECT_EQ(object_fields(created.document, n + 15),
            (PbFields{iwa_varint_field(1, 8), iwa_varint_field(2, 1)}));
  EXPECT_EQ(
      nested(store, 3),
      (PbFields{
          iwa_message_from_fields(1, {iwa_varint_field(1, 0), iwa_encode_reference(2, n + 10)}),
          iwa_message_from_fields(1, {iwa_varint_field(1, 1), iwa_encode_reference(2, n + 11)}),
          iwa_varint_field(2, 256)}));
  EXPECT_EQ(store.back(), iwa_encode_reference(22, n + 1));
  EXPECT_EQ(*iwa_first_field(model, 46), iwa_encode_reference(46, n + 14));
  // The last styles of both lists, 500 + 16 and 600 + 8, so a shift anywhere in the handing out of
  // styles would show here.
  EXPECT_EQ(*iwa_first_field(model, 89), iwa_encode_reference(89, 516));
  EXPECT_EQ(*iwa_first_field(model, 80), iwa_encode_reference(80, 608));
}

TEST(NewTables, TilesPer256Rows) {
  Created exact = create(256, 2);
  // 8 lists, 2 buckets and 1 tile take offsets 0 to 10. Exactly 256 rows must not open an empty
  // second tile, which would move the model to 12.
  EXPECT_EQ(exact.table.model, exact.first + 11);  // one tile
  EXPECT_EQ(*pb_varint(iwa_first_field(object_fields(exact.document, exact.first + 10), 4)->value),
            256U);
}

TEST(NewTables, NoRowsNoTile) {
  Created created = create(0, 2);
  const PbFields store = nested(created.table.model_fields, 4);
  // With no rows the tile store keeps its tile size of 256 but names no tile, and the model moves
  // up to offset 10.
  EXPECT_EQ(nested(store, 3), (PbFields{iwa_varint_field(2, 256)}));
  EXPECT_EQ(object_fields(created.document, created.first + 8), (PbFields{iwa_varint_field(1, 1)}));
  EXPECT_EQ(created.table.model, created.first + 10);
  // Fields 4 to 6 of the maps hold the row entries, so none may appear here; the two columns still
  // fill fields 1 to 3.
  for (const PbField& field : created.table.identifier_maps_fields) EXPECT_LT(field.number, 4U);
}

TEST(NewTables, DrawableSizeAndSeededIdentifiers) {
  Created small = create(3, 4, 11);
  const PbFields drawable = small.table.drawable_fields;
  EXPECT_EQ(numbers(drawable), (std::vector<std::uint32_t>{1, 2, 7, 8, 10}));
  const PbFields geometry = nested(nested(drawable, 1), 1);
  // The size follows the grid: 392 is 4 columns of 98, and the height is shared by 3 rows.
  EXPECT_EQ(nested(geometry, 2),
            (PbFields{iwa_float_field(1, 392.0F), iwa_float_field(2, 59.789795F)}));
  EXPECT_EQ(nested(geometry, 1), (PbFields{iwa_float_field(1, 10.0F), iwa_float_field(2, 20.0F)}));
  EXPECT_EQ(nested(drawable, 1).size(), 1U);  // no parent

  // Identifier pair of tag 7: the seed times the golden ratio, tag in the high half.
  const std::uint64_t s64 = 11ULL * 0x9E3779B97F4A7C15ULL;
  EXPECT_EQ(nested(drawable, 7), (PbFields{iwa_varint_field(1, s64 ^ 0x700000001ULL),
                                           iwa_varint_field(2, s64 ^ 0x700000002ULL)}));
  const std::uint64_t s32 = static_cast<std::uint32_t>(11ULL * 0x9E3779B9ULL);
  // The product is cut to 32 bits first: for seed 11 it is 0xCC623AF3. XOR with 0x101 gives
  // 0xCC623BF2, and adding 1 gives 0xCC623BF3 for field 2.
  EXPECT_EQ(
      nested(small.table.model_fields, 39),
      (PbFields{iwa_varint_field(2, (s32 ^ 0x101) + 1), iwa_varint_field(3, (s32 ^ 0x102) + 1),
                iwa_varint_field(4, (s32 ^ 0x103) + 1), iwa_varint_field(5, (s32 ^ 0x104) + 1)}));

  // The same seed: the same everything but the table's identifier text.
  Created again = create(3, 4, 11);
  EXPECT_EQ(again.table.identifier_maps_fields, small.table.identifier_maps_fields);
  EXPECT_EQ(again.table.drawable_fields, small.table.drawable_fields);
  EXPECT_NE(*iwa_first_field(again.table.model_fields, 1),
            *iwa_first_field(small.table.model_fields, 1));
  PbFields a = again.table.model_fields;
  PbFields b = small.table.model_fields;
  // Field 1, the identifier text, stands first in the model, so dropping the first field of both
  // leaves only parts that must match.
  a.erase(a.begin());
  b.erase(b.begin());
  EXPECT_EQ(a, b);
}

TEST(NewTables, TooFewStylesAreRefused) {
  auto document = iwork_new_pages_document(false);
  ASSERT_TRUE(document);
  IworkInsertion insertion = iwork_insertion_begin(*document);
  IworkTableStyleSet styles = fake_styles();
  // Leaves 8 text styles, one short. Creation must answer with an error value and not throw or
  // build a partial set of references.
  styles.text_styles.pop_back();
  const auto table = iwork_create_table(insertion, false, 0, "T", 0, 0, 1, 1, styles, 1);
  ASSERT_FALSE(table);
  EXPECT_EQ(iwork_error_message(table.error()),
            "a new table needs 17 cell styles and 9 text styles to draw with");
}

}  // namespace
}  // namespace quorvanta::pages_codec
