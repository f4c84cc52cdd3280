/*
 * Builds the storage messages of a new, empty table. Only the tiles enter a document here:
 * iwork_push_tiles cuts the rows into runs, has iwork_tile_fields build each tile and keeps the
 * builder's identifiers for the caller. Data lists and identifier maps come back as plain fields,
 * and the maps derive each value from the seed, so no state lasts between calls.
 */
#include "pages-codec/create/table_storage_parts.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "pages-codec/create/new_fields.h"

namespace quorvanta::pages_codec {
namespace {

// Each shift-xor and each multiplication by an odd constant can be undone modulo 2^64, so distinct
// inputs give distinct outputs. The identifier maps get their freedom from duplicates this way.
std::uint64_t splitmix_output(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ULL;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBULL;
  z ^= z >> 31;
  return z;
}

}  // namespace

PbFields iwork_tile_fields(std::uint64_t rows, std::uint64_t columns) {
  const std::uint64_t entries = columns < 256 ? 255 : columns;
  // Two bytes of 0xFF per entry: 10 columns give 255 entries and 510 bytes, 300 columns give 600
  // bytes.
  const std::string offsets(static_cast<std::size_t>(2 * entries), '\xFF');
  PbFields fields{iwa_varint_field(1, 0), iwa_varint_field(2, 0), iwa_varint_field(3, 0),
                  iwa_varint_field(4, rows)};
  for (std::uint64_t r = 0; r < rows; ++r) {
    fields.push_back(iwa_message_from_fields(5, PbFields{iwa_varint_field(1, r),
                                                         iwa_varint_field(2, 0),
                                                         {3, PbBytes{}},
                                                         {4, PbBytes{offsets}},
                                                         iwa_varint_field(5, 5),
                                                         {6, PbBytes{}},
                                                         {7, PbBytes{offsets}}}));
  }
  fields.push_back(iwa_varint_field(6, 5));
  fields.push_back(iwa_varint_field(7, 1));
  return fields;
}

void iwork_push_tiles(IworkDocumentBuilder& builder, std::uint64_t rows, std::uint64_t columns,
                      std::uint64_t first, std::uint64_t end, IworkTileList& tiles) {
  for (std::uint64_t index = first; index < end; ++index) {
    const std::uint64_t start = kIworkTileRows * index;
    // The test keeps the unsigned subtraction from wrapping when a tile starts past the last row.
    // With 600 rows, tiles 0, 1 and 2 get 256, 256 and 88 rows, and a tile 3 would get none.
    const std::uint64_t in_tile = rows > start ? std::min(rows - start, kIworkTileRows) : 0;
    const std::uint64_t identifier = iwork_builder_add_object(
        builder, "Tables/Tile", kIworkTileType, iwork_tile_fields(in_tile, columns));
    tiles.emplace_back(index, identifier);
  }
}

PbFields iwork_empty_data_list(std::uint64_t kind) {
  return PbFields{iwa_varint_field(1, kind), iwa_varint_field(2, 1)};
}

PbFields iwork_format_data_list() {
  return PbFields{iwa_varint_field(1, 2), iwa_varint_field(2, 2),
                  iwa_message_from_fields(
                      3, PbFields{iwa_varint_field(1, 1), iwa_varint_field(2, 0),
                                  iwa_message_from_fields(6, PbFields{iwa_varint_field(1, 260)})})};
}

void iwork_identifier_map_fields(std::uint64_t seed, PbFields& fields, std::uint32_t base,
                                 std::uint64_t count, std::uint64_t salt) {
  // (first, second, creation index)
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t g = 0; g < count; ++g) {
    // The odd multiplier keeps the states of different g apart, and the salt gives the same g
    // different states in the column and row maps.
    const std::uint64_t state = (g * 0xD1B54A32D192ED03ULL) ^ (salt * 0x9E3779B97F4A7C15ULL) ^ seed;
    // The second constant is twice the first modulo 2^64, so the pair is two successive SplitMix64
    // outputs.
    entries.emplace_back(splitmix_output(state + 0x9E3779B97F4A7C15ULL),
                         splitmix_output(state + 0x3C6EF372FE94F82AULL), g);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<1>(a), std::get<0>(a)) < std::tie(std::get<1>(b), std::get<0>(b));
  });
  std::vector<std::uint64_t> position(entries.size());
  for (const auto& [first, second, g] : entries) {
    fields.push_back(iwa_message_from_fields(
        base, PbFields{iwa_varint_field(1, first), iwa_varint_field(2, second)}));
  }
  // `position` becomes the inverse of the sorted order: creation indexes sorted as 2, 0, 1 give
  // positions 1, 2, 0.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::uint64_t g = std::get<2>(entries[i]);
    fields.push_back(iwa_varint_field(base + 1, g));
    position[static_cast<std::size_t>(g)] = i;
  }
  for (const std::uint64_t at : position) fields.push_back(iwa_varint_field(base + 2, at));
}

PbFields iwork_identifier_maps_fields(std::uint64_t rows, std::uint64_t columns,
                                      std::uint64_t seed) {
  PbFields fields;
  iwork_identifier_map_fields(seed, fields, 1, columns, 1);
  iwork_identifier_map_fields(seed, fields, 4, rows, 2);
  return fields;
}

}  // namespace quorvanta::pages_codec
