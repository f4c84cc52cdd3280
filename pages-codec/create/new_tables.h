// A new table's objects: the table model with its data store, eight data
// lists (nine in a Pages document, whose cells keep their words in text
// storages listed in a rich-text list), the row and column header buckets, one tile per 256 rows, the table
// drawable and the identifier maps. iwork_create_table puts the lists,
// buckets and tiles into components of their own through an insertion and
// answers the model, drawable and maps as field lists for the caller to place
// beside existing objects. Every derived identifier comes from the seed, so
// one seed always gives the same objects but for the table's UUID text.
// One thread at a time per insertion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pages-codec/create/new_objects.h"
#include "pages-codec/create/table_storage_parts.h"
#include "pages-codec/iwa/pb_fields.h"
#include "pages-codec/package/metadata_files.h"

namespace quorvanta::pages_codec {

inline constexpr std::uint32_t kIworkTableModelType = 6001;
inline constexpr std::uint32_t kIworkTableDrawableType = 6000;
inline constexpr std::uint32_t kIworkHeaderBucketType = 6006;

// Default row height and column width of a new table, in points.
inline constexpr double kIworkDefaultRowHeight = 19.929931640625;
inline constexpr double kIworkDefaultColumnWidth = 98.0;

// Existing styles a new table is drawn with: at least 17 cell styles and 9
// text styles, in the order of the table-style slots and table-text roles.
struct IworkTableStyleSet {
  std::vector<std::uint64_t> cell_styles;
  std::vector<std::uint64_t> text_styles;
  std::uint64_t table_style = 0;
};

// What iwork_table_model_fields builds a model from.
struct IworkTableModelInput {
  std::string name;
  IworkTileList tiles;
  IworkTableStyleSet styles;
  std::uint64_t rows = 0;
  std::uint64_t columns = 0;
  std::uint64_t row_bucket = 0;
  std::uint64_t column_bucket = 0;
  std::uint64_t lists[8] = {};  // L1 to L8
  // The rich-text list (data store field 17) a Pages table keeps its
  // cells' text storages in.
  std::optional<std::uint64_t> rich_texts;
  std::uint64_t identifier_maps = 0;
  std::uint64_t seed = 0;
};

// The 58 fields of a table model; field 1 is a fresh UUID text from `source`.
PbFields iwork_table_model_fields(const IworkTableModelInput& input,
                                  const IworkRandomSource& source = iwork_system_random);

// The 5 fields of a table drawable at (x, y) showing `model`.
PbFields iwork_table_drawable_fields(bool has_parent, std::uint64_t parent, std::uint64_t model,
                                     std::uint64_t rows, std::uint64_t columns, float x, float y,
                                     std::uint64_t seed);

// A header storage bucket of `count` empty headers.
PbFields iwork_header_bucket_fields(std::uint64_t count);
IworkResult<std::uint64_t> iwork_create_header_bucket(IworkInsertion& insertion,
                                                      std::uint64_t count);

struct IworkNewTable {
  std::uint64_t model = 0;            // type 6001
  std::uint64_t drawable = 0;         // type 6000, model + 1
  std::uint64_t identifier_maps = 0;  // type 6267, model + 2
  PbFields model_fields;
  PbFields drawable_fields;
  PbFields identifier_maps_fields;
};

// Creates the lists, buckets and tiles of a new table; the first failure of
// a component addition ends it (what was added stays).
IworkResult<IworkNewTable> iwork_create_table(
    IworkInsertion& insertion, bool has_parent, std::uint64_t parent, std::string_view name,
    float x, float y, std::uint64_t rows, std::uint64_t columns, const IworkTableStyleSet& styles,
    std::uint64_t seed, const IworkRandomSource& source = iwork_system_random);

}  // namespace quorvanta::pages_codec
