/*
 * Checks the builders of a new table's stored parts: tiles of empty rows, data lists and the row
 * and column identifier maps. Tiles are pushed into a document builder, one component each, and
 * read back from there; the lists and maps are compared as bytes or fields. Identifiers of tiles
 * come from the builder's counter, while those in the maps come from a seed alone, so the same
 * seed has to give the same result.
 */
#include <gtest/gtest.h>

#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/table_storage_parts.h"
#include "tests/pages-codec/create/create_test_support.h"

namespace quorvanta::pages_codec {
namespace {

using create_test::hex;

// Collects the field-5 messages in their order, which is the row order. Both results are
// dereferenced unchecked, so it is meant for tiles the builder has just written.
std::vector<PbFields> row_infos(const PbFields& tile) {
  std::vector<PbFields> rows;
  for (const PbField& field : tile) {
    if (field.number == 5) rows.push_back(*iwa_parse_fields(*pb_bytes(field.value)));
  }
  return rows;
}

PbFields tile_payload(const IworkBuilderComponent& component) {
  return *iwa_parse_fields(component.archives.front().messages.front().payload);
}

TEST(TableStorageParts, TilesHoldEmptyRowsOf255OrMoreColumns) {
  IworkDocumentBuilder builder;
  IworkTileList tiles;
  // 22 rows of 7 columns fit in one tile, so one component and one list entry result.
  iwork_push_tiles(builder, 22, 7, 0, 1, tiles);
  ASSERT_EQ(tiles.size(), 1U);
  ASSERT_EQ(builder.components.size(), 1U);
  const PbFields tile = tile_payload(builder.components[0]);
  EXPECT_EQ(builder.components[0].archives.front().messages.front().type, kIworkTileType);
  const auto rows = row_infos(tile);
  ASSERT_EQ(rows.size(), 22U);
  EXPECT_EQ(*pb_varint(iwa_first_field(tile, 4)->value), 22U);
  EXPECT_EQ(tile.back(), iwa_varint_field(7, 1));
  const PbFields& last = rows.back();
  // Row numbers count from 0, so the last of 22 rows is 21.
  EXPECT_EQ(*pb_varint(iwa_first_field(last, 1)->value), 21U);
  // Two bytes of FF for each column, with at least 255 columns: 7 columns still give 255 * 2 = 510
  // bytes.
  EXPECT_EQ(*pb_bytes(iwa_first_field(last, 4)->value), std::string(510, '\xFF'));
  EXPECT_EQ(*pb_bytes(iwa_first_field(last, 7)->value), std::string(510, '\xFF'));
  EXPECT_EQ(last.size(), 7U);

  // Above the minimum the real width counts: 300 columns give 600 bytes, and 255 give 510 again.
  const auto wide = row_infos(iwork_tile_fields(1, 300));
  EXPECT_EQ(pb_bytes(iwa_first_field(wide[0], 4)->value)->size(), 600U);
  const auto narrow = row_infos(iwork_tile_fields(1, 255));
  EXPECT_EQ(pb_bytes(iwa_first_field(narrow[0], 7)->value)->size(), 510U);
}

TEST(TableStorageParts, ThreeHundredRowsMakeTwoTilesOfTheirOwn) {
  IworkDocumentBuilder builder;
  IworkTileList tiles;
  // A tile takes up to 256 rows, so 300 rows split into 256 and 44. The list pairs each tile's
  // index with its identifier, here the first two a new builder hands out.
  iwork_push_tiles(builder, 300, 3, 0, 2, tiles);
  ASSERT_EQ(tiles, (IworkTileList{{0, 1000}, {1, 1001}}));
  ASSERT_EQ(builder.components.size(), 2U);
  // Both tiles share the stem; the identifier in the file name keeps their paths apart.
  EXPECT_EQ(builder.components[0].stem, "Tables/Tile");
  EXPECT_EQ(builder.components[0].file_name, "Tables/Tile-1000");
  EXPECT_EQ(builder.components[1].file_name, "Tables/Tile-1001");
  EXPECT_EQ(builder.components[1].root_identifier, 1001U);
  EXPECT_EQ(row_infos(tile_payload(builder.components[0])).size(), 256U);
  EXPECT_EQ(row_infos(tile_payload(builder.components[1])).size(), 44U);
}

TEST(TableStorageParts, DataLists) {
  // Field 1 is the argument, 10 (0A), and field 2 is 1.
  EXPECT_EQ(hex(iwa_encode_fields(iwork_empty_data_list(10))), "08 0A 10 01");
  // The format list has one entry, field 3 of 9 bytes. Its innermost value 84 02 is 4 + 2 * 128 =
  // 260.
  EXPECT_EQ(hex(iwa_encode_fields(iwork_format_data_list())),
            "08 02 10 02 1A 09 08 01 10 00 32 03 08 84 02");
}

TEST(TableStorageParts, IdentifierMapsComeFromTheSeed) {
  // SplitMix64 pairs of seed 42, salt 1, worked out by hand: sorted by the
  // second value, creation indexes 0, 2, 1.
  PbFields map;
  // The third argument is the number of the first of three consecutive fields: pairs, then sorted
  // to creation index, then the reverse.
  iwork_identifier_map_fields(42, map, 1, 3, 1);
  auto pair = [](std::uint64_t first, std::uint64_t second) {
    return iwa_message_from_fields(
        1, PbFields{iwa_varint_field(1, first), iwa_varint_field(2, second)});
  };
  // The order 0, 2, 1 is its own inverse, so fields 2 and 3 list the same values here.
  EXPECT_EQ(
      map, (PbFields{pair(2949826092126892291ULL, 5139283748462763858ULL),
                     pair(10942964907360242348ULL, 7187265725581103929ULL),
                     pair(18113220467908083003ULL, 12964995989896300567ULL), iwa_varint_field(2, 0),
                     iwa_varint_field(2, 2), iwa_varint_field(2, 1), iwa_varint_field(3, 0),
                     iwa_varint_field(3, 2), iwa_varint_field(3, 1)}));

  // One row or column: one identifier, index 0 both ways.
  PbFields single;
  // Starting at field 4 the index lists move to 5 and 6.
  iwork_identifier_map_fields(7, single, 4, 1, 2);
  ASSERT_EQ(single.size(), 3U);
  EXPECT_EQ(single[1], iwa_varint_field(5, 0));
  EXPECT_EQ(single[2], iwa_varint_field(6, 0));

  // No rows: no row map. The same seed gives the same maps.
  const PbFields maps = iwork_identifier_maps_fields(0, 3, 99);
  // Three columns give three pairs and two lists of three, 9 fields, and the last number 3 shows
  // that columns use fields 1 to 3.
  EXPECT_EQ(maps.size(), 9U);
  EXPECT_EQ(maps.back().number, 3U);
  EXPECT_EQ(iwork_identifier_maps_fields(5, 3, 99), iwork_identifier_maps_fields(5, 3, 99));
  EXPECT_NE(iwork_identifier_maps_fields(5, 3, 99), iwork_identifier_maps_fields(5, 3, 98));
}

}  // namespace
}  // namespace quorvanta::pages_codec
