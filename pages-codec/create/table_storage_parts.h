// The storage parts of a new table: tiles of up to 256 empty rows, the typed
// data lists and the identifier maps of its rows and columns. Builders of
// field lists, and the tiles pushed into a document under construction.
// None of them fails. One thread at a time per builder.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "pages-codec/create/new_objects.h"
#include "pages-codec/iwa/pb_fields.h"

namespace quorvanta::pages_codec {

inline constexpr std::uint32_t kIworkTileType = 6002;
inline constexpr std::uint32_t kIworkDataListType = 6005;
inline constexpr std::uint32_t kIworkIdentifierMapsType = 6267;
// Rows a tile holds at most.
inline constexpr std::uint64_t kIworkTileRows = 256;

// A tile of `rows` empty rows (at most 256) for a table of `columns` columns:
// each row has two offset arrays of 255 empty entries, or `columns` entries
// from 256 columns on.
PbFields iwork_tile_fields(std::uint64_t rows, std::uint64_t columns);

// (tile index, tile object) pairs, in tile order.
using IworkTileList = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Pushes the tiles of indexes [first, end) of a table of `rows` rows, each an
// object of its own component "Tables/Tile-{identifier}", and appends them to
// `tiles`.
void iwork_push_tiles(IworkDocumentBuilder& builder, std::uint64_t rows, std::uint64_t columns,
                      std::uint64_t first, std::uint64_t end, IworkTileList& tiles);

// A data list of kind `kind` without entries: {1: kind, 2: 1}.
PbFields iwork_empty_data_list(std::uint64_t kind);

// The format list of a new table: kind 2 holding one entry of format type 260.
PbFields iwork_format_data_list();

// Appends one identifier map of `count` entries as fields `base` to
// `base` + 2: the identifier pairs in sorted order, the creation index of each
// and the sorted position of each creation index. Pairs come from `seed` and
// `salt` through SplitMix64, so a seed always gives the same map.
void iwork_identifier_map_fields(std::uint64_t seed, PbFields& fields, std::uint32_t base,
                                 std::uint64_t count, std::uint64_t salt);

// The identifier maps of a table: its columns (fields 1 to 3), then its rows
// (fields 4 to 6).
PbFields iwork_identifier_maps_fields(std::uint64_t rows, std::uint64_t columns,
                                      std::uint64_t seed);

}  // namespace quorvanta::pages_codec
