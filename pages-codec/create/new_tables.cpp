/*
 * Builds the field lists of a new table and stores its lower parts in an opened document.
 * iwork_create_table first puts data lists, header buckets and tiles into components through the
 * insertion, gathering their identifiers in an IworkTableModelInput, and then turns that input
 * into model fields that refer to them. The field builders touch no document, so a document
 * assembled from scratch can use them too. The caller has to place the returned model, drawable
 * and maps under the identifiers handed back with them.
 */
#include "pages-codec/create/new_tables.h"

#include <bit>

#include "pages-codec/create/new_fields.h"

namespace quorvanta::pages_codec {
namespace {

// Odd, so multiplying by it modulo 2^64 sends different seeds to different products.
constexpr std::uint64_t kGolden64 = 0x9E3779B97F4A7C15ULL;

// Keeps the bits of the double; a plain integer conversion would cut 19.929931640625 to 19.
PbField fixed64_field(std::uint32_t number, double value) {
  return {number, PbFixed64{std::bit_cast<std::uint64_t>(value)}};
}

// {1: s64 ^ (tag << 32 | 1), 2: s64 ^ (tag << 32 | 2)}.
PbFields identifier_pair(std::uint64_t seed, std::uint64_t tag) {
  // The product wraps modulo 2^64. With seed 0 it is 0, and tag 3 gives 0x300000001 and
  // 0x300000002. The tags in use here, 3 and 5 to 8, keep the pairs of one table apart, so a
  // further pair needs a tag of its own.
  const std::uint64_t s64 = seed * kGolden64;
  return PbFields{iwa_varint_field(1, s64 ^ ((tag << 32) + 1)),
                  iwa_varint_field(2, s64 ^ ((tag << 32) + 2))};
}

// {2..5: (s32 ^ (base + k)) + 1}.
PbFields quadruple(std::uint64_t seed, std::uint64_t base) {
  // The cast keeps the low 32 bits, so seeds that agree in those give the same four numbers. The
  // xor and the addition run in 64 bits, and the added 1 keeps a result from being 0: seed 0 with
  // base 0x100 gives 0x102 to 0x105.
  const std::uint64_t s32 = static_cast<std::uint32_t>(seed * 0x9E3779B9ULL);
  PbFields fields;
  for (std::uint32_t k = 1; k <= 4; ++k) {
    fields.push_back(iwa_varint_field(k + 1, (s32 ^ (base + k)) + 1));
  }
  return fields;
}

// The kind messages carry the values 0 to 7 once each, but not in field order: field 9 takes 3 and
// field 10 takes 2. A loop counting up over the field numbers would write other values.
PbFields header_information(std::uint64_t seed) {
  auto kind = [](std::uint32_t number, std::uint64_t value) {
    return iwa_message_from_fields(number,
                                   PbFields{iwa_varint_field(2, value), iwa_varint_field(3, 0)});
  };
  return PbFields{iwa_message_from_fields(1, identifier_pair(seed, 3)),
                  iwa_message_from_fields(
                      3, PbFields{iwa_message_from_fields(
                                      1, PbFields{iwa_varint_field(1, 1), iwa_varint_field(2, 0)}),
                                  iwa_message_from_fields(6, {})}),
                  iwa_varint_field(6, 0),
                  kind(7, 0),
                  kind(8, 1),
                  kind(9, 3),
                  kind(10, 2),
                  kind(11, 4),
                  kind(12, 5),
                  kind(13, 6),
                  iwa_varint_field(14, 8),
                  kind(16, 7)};
}

PbFields data_store(const IworkTableModelInput& input) {
  PbFields tiles;
  for (const auto& [index, tile] : input.tiles) {
    tiles.push_back(iwa_message_from_fields(
        1, PbFields{iwa_varint_field(1, index), iwa_encode_reference(2, tile)}));
  }
  // A table without rows has no tile entries and still carries this number.
  tiles.push_back(iwa_varint_field(2, kIworkTileRows));
  // Slots are not in field order: slot 0 goes to field 4, slots 2 and 3 to 5 and 6, slot 4 to 11,
  // slots 5 to 7 to 19 to 21, and slot 1, the format list, to 22.
  const auto* l = input.lists;
  PbFields fields{
      iwa_message_from_fields(
          1, PbFields{iwa_varint_field(1, 1), iwa_encode_reference(2, input.row_bucket)}),
      iwa_encode_reference(2, input.column_bucket),
      iwa_message_from_fields(3, std::move(tiles)),
      iwa_encode_reference(4, l[0]),
      iwa_encode_reference(5, l[2]),
      iwa_encode_reference(6, l[3]),
      iwa_varint_field(7, 1),
      iwa_varint_field(8, 0),
      iwa_message_from_fields(9, PbFields{iwa_message_from_fields(
                                     1, PbFields{iwa_varint_field(1, 0), iwa_varint_field(2, 0)})}),
      iwa_message_from_fields(10, {}),
      iwa_encode_reference(11, l[4]),
      iwa_varint_field(14, 4)};
  // Left out when unset, not written as a reference to 0. Its place after 14 and before 19 keeps
  // the field numbers ascending.
  if (input.rich_texts) fields.push_back(iwa_encode_reference(17, *input.rich_texts));
  for (const PbField& field : {iwa_encode_reference(19, l[5]),
      iwa_encode_reference(20, l[6]),
      iwa_encode_reference(21, l[7]),
      iwa_encode_reference(22, l[1])}) {
    fields.push_back(field);
  }
  return fields;
}

}  // namespace

// Indexes both style lists without a length check, so 17 cell styles and 9 text styles are a
// precondition. The source serves the UUID text alone; the other fields depend on the input.
PbFields iwork_table_model_fields(const IworkTableModelInput& input,
                                  const IworkRandomSource& source) {
  const auto& cell = input.styles.cell_styles;
  const auto& text = input.styles.text_styles;
  const std::uint64_t seed = input.seed;
  PbFields fields{iwa_text_field(1, iwork_random_uuid(source)),
                  iwa_message_from_fields(4, data_store(input)),
                  iwa_varint_field(6, input.rows),
                  iwa_varint_field(7, input.columns),
                  iwa_text_field(8, input.name),
                  iwa_varint_field(9, 1),
                  iwa_varint_field(10, 1),
                  iwa_varint_field(11, 0),
                  iwa_varint_field(12, 1),
                  iwa_varint_field(13, 1),
                  fixed64_field(16, kIworkDefaultRowHeight),
                  fixed64_field(17, kIworkDefaultColumnWidth),
                  iwa_encode_reference(3, input.styles.table_style)};
  // Cell styles are used in runs: 0 to 3 here, 4 to 8 in fields 60 to 64, 9 to 13 in 71 to 75 and
  // 14 to 16 in 87 to 89, which makes 17.
  for (std::uint32_t k = 0; k < 4; ++k) fields.push_back(iwa_encode_reference(18 + k, cell[k]));
  fields.push_back(iwa_varint_field(22, 1));
  for (std::uint32_t k = 0; k < 4; ++k) fields.push_back(iwa_encode_reference(24 + k, text[k]));
  fields.push_back(iwa_varint_field(29, 1));
  fields.push_back(iwa_encode_reference(30, text[0]));
  fields.push_back(iwa_varint_field(31, 0));
  fields.push_back(iwa_varint_field(32, 1));
  fields.push_back(fixed64_field(33, 0.0));
  fields.push_back(iwa_message_from_fields(39, quadruple(seed, 0x100)));
  fields.push_back(iwa_encode_reference(44, 0));
  fields.push_back(iwa_encode_reference(46, input.identifier_maps));
  fields.push_back(iwa_message_from_fields(
      47, PbFields{iwa_message_from_fields(1, quadruple(seed, 0x200)),
                   iwa_message_from_fields(2, PbFields{iwa_varint_field(2, 0)})}));
  for (std::uint32_t k = 0; k < 5; ++k) fields.push_back(iwa_encode_reference(60 + k, cell[4 + k]));
  // Here k moves the field number only: fields 65 to 69 all refer to text style 1.
  for (std::uint32_t k = 0; k < 5; ++k) fields.push_back(iwa_encode_reference(65 + k, text[1]));
  for (std::uint32_t k = 0; k < 5; ++k) fields.push_back(iwa_encode_reference(71 + k, cell[9 + k]));
  for (std::uint32_t k = 0; k < 5; ++k) fields.push_back(iwa_encode_reference(76 + k, text[4 + k]));
  fields.push_back(iwa_message_from_fields(
      81,
      PbFields{iwa_message_from_fields(1, PbFields{iwa_varint_field(1, 0), iwa_varint_field(2, 0)}),
               iwa_message_from_fields(2, header_information(seed))}));
  fields.push_back(iwa_message_from_fields(
      82, PbFields{iwa_message_from_fields(1, quadruple(seed, 0x400)),
                   iwa_message_from_fields(2, PbFields{iwa_varint_field(2, 0)})}));
  fields.push_back(
      iwa_message_from_fields(84, PbFields{iwa_message_from_fields(1, identifier_pair(seed, 5))}));
  for (std::uint32_t k = 0; k < 3; ++k) {
    fields.push_back(iwa_encode_reference(87 + k, cell[14 + k]));
  }
  fields.push_back(
      iwa_message_from_fields(93, PbFields{iwa_message_from_fields(1, identifier_pair(seed, 6))}));
  return fields;
}

PbFields iwork_table_drawable_fields(bool has_parent, std::uint64_t parent, std::uint64_t model,
                                     std::uint64_t rows, std::uint64_t columns, float x, float y,
                                     std::uint64_t seed) {
  // 22 rows by 7 columns give a frame of 686 by about 438.46. The 98 repeats
  // kIworkDefaultColumnWidth as a literal, so a change to that constant has to be made here too,
  // or the frame no longer matches field 17 of the model.
  const float width = static_cast<float>(columns) * 98.0F;
  const float height = static_cast<float>(rows) * static_cast<float>(kIworkDefaultRowHeight);
  PbFields geometry{
      iwa_message_from_fields(1, PbFields{iwa_float_field(1, x), iwa_float_field(2, y)}),
      iwa_message_from_fields(2, PbFields{iwa_float_field(1, width), iwa_float_field(2, height)}),
      iwa_varint_field(3, 3), iwa_float_field(4, 0.0F)};
  PbFields base{iwa_message_from_fields(1, std::move(geometry))};
  // Without has_parent the value of parent is ignored and field 2 is absent.
  if (has_parent) base.push_back(iwa_encode_reference(2, parent));
  return PbFields{iwa_message_from_fields(1, std::move(base)), iwa_encode_reference(2, model),
                  iwa_message_from_fields(7, identifier_pair(seed, 7)),
                  iwa_message_from_fields(8, identifier_pair(seed, 8)), iwa_varint_field(10, 0)};
}

PbFields iwork_header_bucket_fields(std::uint64_t count) {
  PbFields fields{iwa_varint_field(1, 1)};
  // Headers are numbered from 0; a count of 0 leaves a bucket with field 1 alone.
  for (std::uint64_t i = 0; i < count; ++i) {
    fields.push_back(
        iwa_message_from_fields(2, PbFields{iwa_varint_field(1, i), iwa_float_field(2, 0.0F),
                                            iwa_varint_field(3, 0), iwa_varint_field(4, 0)}));
  }
  return fields;
}

IworkResult<std::uint64_t> iwork_create_header_bucket(IworkInsertion& insertion,
                                                      std::uint64_t count) {
  // The bucket is the sole object of its component and so its root, which makes the identifier
  // taken here the one answered.
  const std::uint64_t identifier = iwork_insertion_next_id(insertion);
  return iwork_insertion_add_component(
      insertion, "Tables/HeaderStorageBucket", true,
      {IworkNewObject{identifier, kIworkHeaderBucketType, iwork_header_bucket_fields(count)}});
}

IworkResult<IworkNewTable> iwork_create_table(IworkInsertion& insertion, bool has_parent,
                                              std::uint64_t parent, std::string_view name, float x,
                                              float y, std::uint64_t rows, std::uint64_t columns,
                                              const IworkTableStyleSet& styles, std::uint64_t seed,
                                              const IworkRandomSource& source) {
  // Tested before the first component is added, so this failure leaves the document as it was.
  if (styles.cell_styles.size() < 17 || styles.text_styles.size() < 9) {
    return std::unexpected(
        iwork_invalid("a new table needs 17 cell styles and 9 text styles to draw with"));
  }
  IworkTableModelInput input;
  input.name = std::string(name);
  input.styles = styles;
  input.rows = rows;
  input.columns = columns;
  input.seed = seed;
  // 1. L1 to L8.
  const PbFields lists[8] = {iwork_empty_data_list(1),  iwork_format_data_list(),
                             iwork_empty_data_list(4),  iwork_empty_data_list(3),
                             iwork_empty_data_list(2),  iwork_empty_data_list(10),
                             iwork_empty_data_list(11), iwork_empty_data_list(12)};
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint64_t identifier = iwork_insertion_next_id(insertion);
    auto added =
        iwork_insertion_add_component(insertion, "Tables/DataList", true,
                                      {IworkNewObject{identifier, kIworkDataListType, lists[i]}});
    if (!added) return std::unexpected(added.error());
    input.lists[i] = identifier;
  }

  // 2.
  auto row_bucket = iwork_create_header_bucket(insertion, rows);
  if (!row_bucket) return std::unexpected(row_bucket.error());
  auto column_bucket = iwork_create_header_bucket(insertion, columns);
  if (!column_bucket) return std::unexpected(column_bucket.error());
  input.row_bucket = *row_bucket;
  input.column_bucket = *column_bucket;
  // 3.
  for (std::uint64_t j = 0; j * kIworkTileRows < rows; ++j) {
    const std::uint64_t identifier = iwork_insertion_next_id(insertion);
    // The loop condition keeps the subtraction from wrapping. 600 rows give tiles 0, 1 and 2 with
    // 256, 256 and 88 rows; 0 rows give none.
    const std::uint64_t in_tile = std::min(rows - j * kIworkTileRows, kIworkTileRows);
    auto added = iwork_insertion_add_component(
        insertion, "Tables/Tile", true,
        {IworkNewObject{identifier, kIworkTileType, iwork_tile_fields(in_tile, columns)}});
    if (!added) return std::unexpected(added.error());
    input.tiles.emplace_back(j, identifier);
  }
  // 4, 5.
  IworkNewTable table;
  // Taken back to back, which makes the drawable model + 1 and the maps model + 2. The rich-text
  // list takes its identifier afterwards; taken in between, it would break that sequence.
  table.model = iwork_insertion_next_id(insertion);
  table.drawable = iwork_insertion_next_id(insertion);
  table.identifier_maps = iwork_insertion_next_id(insertion);
  input.identifier_maps = table.identifier_maps;
  // A Pages table keeps its cells' words in text storages, which a
  // rich-text list names.
  if (insertion.document != nullptr && insertion.document->kind == DocumentKind::Pages) {
    const std::uint64_t identifier = iwork_insertion_next_id(insertion);
    auto added = iwork_insertion_add_component(
        insertion, "Tables/DataList", true,
        {IworkNewObject{identifier, kIworkDataListType, iwork_empty_data_list(8)}});
    if (!added) return std::unexpected(added.error());
    input.rich_texts = identifier;
  }
  // Runs once the list, bucket, tile and map identifiers are known, since the model refers to
  // them. The three field lists are returned and not inserted here.
  table.model_fields = iwork_table_model_fields(input, source);
  table.drawable_fields =
      iwork_table_drawable_fields(has_parent, parent, table.model, rows, columns, x, y, seed);
  table.identifier_maps_fields = iwork_identifier_maps_fields(rows, columns, seed);
  return table;
}

}  // namespace quorvanta::pages_codec
