// A table with everything a cell edit touches: tiles, a strings list, a
// formats list, row and column header objects and merges, put into a document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pages-codec/table/edit_cells.h"
#include "tests/pages-codec/table/table_fixtures.h"

namespace quorvanta::pages_codec::table_test {

// Identifiers of the objects of an EditSpec table.
inline constexpr std::uint64_t kInfo = 100;
inline constexpr std::uint64_t kModel = 101;
inline constexpr std::uint64_t kTile = 102;
inline constexpr std::uint64_t kStrings = 103;
inline constexpr std::uint64_t kFormats = 104;
inline constexpr std::uint64_t kRowHeaders = 105;
inline constexpr std::uint64_t kColumnHeaders = 106;
inline constexpr std::uint64_t kMerges = 107;
// The highest identifier of the set. A table can take up nine in a row, 100 to 108 by default, so
// two tables in one document need info_ids at least nine apart.
inline constexpr std::uint64_t kSecondTile = 108;

inline PbField format_entry(std::uint32_t key, std::uint64_t type, std::uint32_t count = 1) {
  return message(3, {varint(1, key), varint(2, count), message(6, {varint(1, type)})});
}
// The count is written as given and not compared with the rows, so a test has to pass the number
// of cells that really use the key.
inline PbField counted_string(std::uint32_t key, const std::string& text, std::uint32_t count) {
  return message(3, {varint(1, key), varint(2, count), bytes(3, text)});
}
inline PbField header_entry(std::uint64_t index, std::uint64_t count) {
  return message(2, {varint(1, index), {2, PbFixed32{0}}, varint(3, 0), varint(4, count)});
}
inline PbField fixed32(std::uint32_t number, std::uint32_t value) {
  return {number, PbFixed32{value}};
}

// Describes one table for edit_table_objects. The defaults give a table of 4 rows and 3 columns
// with no cells, no strings and one format.
struct EditSpec {
  std::uint64_t info_id = kInfo;
  std::string name = "Table 1";
  std::uint64_t rows = 4;
  std::uint64_t columns = 3;
  // Left out of the tiles message when empty, in which case the decoder counts 256 rows to a tile.
  std::optional<std::uint64_t> tile_size;
  std::vector<PbField> tile_rows;  // row messages of tile 0
  PbFields tile_extra;             // further fields of tile 0 (field 8: wide)
  bool second_tile = false;        // tile 1, without rows
  // When false, both the list object and the reference to it in the store are left out, so the
  // table has no strings list at all, not an empty one.
  bool with_strings = true;
  // Field 1 is the list type and field 2 the next free id. Entries added to strings should keep
  // their keys below 10, or this has to be raised with them.
  PbFields strings_head{varint(1, 1), varint(2, 10)};
  std::vector<PbField> strings;  // entries
  bool with_formats = true;
  std::vector<PbField> formats{format_entry(1, 260)};  // entries
  std::vector<PbField> row_headers;                    // header entries of the one bucket
  std::vector<PbField> column_headers;                 // header entries
  std::vector<MergeRegion> merges;
};

// Objects are numbered from spec.info_id as the k-constants are from 100.
inline std::vector<IwaArchive> edit_table_objects(const EditSpec& spec) {
  // Wraps around for an info_id below 100, and the additions below wrap back: with info_id 9 the
  // model gets 9 - 100 + 101 = 10.
  const std::uint64_t base = spec.info_id - kInfo;
  // Field 4 is the number of row messages and is taken from the list, so the two agree unless
  // tile_extra adds another field 4.
  PbFields tile{varint(4, spec.tile_rows.size())};
  for (const PbField& row : spec.tile_rows) tile.push_back(row);
  for (const PbField& field : spec.tile_extra) tile.push_back(field);

  PbFields tiles{tile_entry(0, base + kTile)};
  if (spec.second_tile) tiles.push_back(tile_entry(1, base + kSecondTile));
  if (spec.tile_size) tiles.push_back(varint(2, *spec.tile_size));
  PbFields store{message(1, {varint(1, 0), reference(2, base + kRowHeaders)}),
                 reference(2, base + kColumnHeaders), message(3, tiles)};
  if (spec.with_strings) store.push_back(reference(4, base + kStrings));
  // The same condition decides below whether the merges object is added. The two have to change
  // together, or the store would point to an object that does not exist.
  if (!spec.merges.empty()) store.push_back(reference(13, base + kMerges));
  if (spec.with_formats) store.push_back(reference(22, base + kFormats));

  PbFields model{bytes(1, "table-id"), message(4, store), varint(6, spec.rows),
                 varint(7, spec.columns), bytes(8, spec.name)};
  PbFields strings = spec.strings_head;
  for (const PbField& entry : spec.strings) strings.push_back(entry);
  PbFields formats{varint(1, 2), varint(2, 20)};
  for (const PbField& entry : spec.formats) formats.push_back(entry);
  PbFields row_headers{varint(1, 0)};
  for (const PbField& entry : spec.row_headers) row_headers.push_back(entry);
  PbFields column_headers{varint(1, 0)};
  for (const PbField& entry : spec.column_headers) column_headers.push_back(entry);
  PbFields merges;
  for (const MergeRegion& region : spec.merges) {
    // Two 16-bit numbers share one 32-bit value, the first in the low half. Starts of 1 and 2 give
    // 1 | (2 << 16) = 0x20001. A first value of 65536 or more would spill into the second.
    const auto origin =
        static_cast<std::uint32_t>(region.first_start | (region.second_start << 16));
    const auto size = static_cast<std::uint32_t>(region.first_span | (region.second_span << 16));
    merges.push_back(
        message(1, {message(1, {fixed32(1, origin)}), message(2, {fixed32(1, size)})}));
  }
  // Tests may replace objects by position, so keep the info object, the model and the tile in
  // front and add optional objects at the end.
  std::vector<IwaArchive> objects{
      object(spec.info_id, kIworkTableInfoType, {reference(2, base + kModel)}),
      object(base + kModel, 6001, model), object(base + kTile, 6002, tile),
      object(base + kRowHeaders, 6006, row_headers),
      object(base + kColumnHeaders, 6007, column_headers)};
  if (spec.with_strings) objects.push_back(object(base + kStrings, 6005, strings));
  if (spec.with_formats) objects.push_back(object(base + kFormats, 6005, formats));
  if (!spec.merges.empty()) objects.push_back(object(base + kMerges, 6008, merges));
  if (spec.second_tile) objects.push_back(object(base + kSecondTile, 6002, {varint(4, 0)}));
  return objects;
}

inline IworkDocument edit_document(const EditSpec& spec) {
  return document_with(edit_table_objects(spec));
}

// Cell records in their stored form.
inline std::string text_record(std::uint32_t key, std::optional<std::uint32_t> format = {}) {
  if (!format) return record_bytes(3, kCellString, u32(key));
  // The ids have to stand in ascending order of their flag bits, as the decoder reads them that
  // way: string key, format kind 5, text format key. 0x80 selects the text slot.
  return record_bytes(3, kCellString | kCellFormatKind | kCellTextFormat,
                      u32(key) + u32(5) + u32(*format), 0x80);
}
// Kind 1 and 0x01 both select the number slot. The value is unsigned and the exponent 0, so this
// makes whole numbers from 0 up.
inline std::string number_record(std::uint64_t value, std::uint32_t format) {
  return record_bytes(2, 0x1 | kCellFormatKind | kCellNumberFormat,
                      dec128(value, 0) + u32(1) + u32(format), 0x01);
}
// Cell type 0 with a style id and nothing else: a cell that is empty but must not be lost, since
// it carries a style.
inline std::string styled_record(std::uint32_t style) {
  return record_bytes(0, kCellCellStyle, u32(style));
}

// The data list entries of object `list`: key -> (count, text).
inline std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> list_entries(
    IworkDocument& document, std::uint64_t list) {
  std::map<std::uint32_t, std::pair<std::uint32_t, std::string>> entries;
  const auto fields = iwork_lookup_object(document, list);
  // A missing object gives the same empty map as a list without entries, so a test that cares
  // about the difference has to look the object up itself.
  if (!fields) return entries;
  for (const auto& [key, entry] : iwork_decode_data_list(*fields).entries) {
    // An entry without a string, such as a format entry, is shown with "" as its text, so its
    // count can be checked in the same way.
    entries[key] = {entry.reference_count, entry.string.value_or("")};
  }
  return entries;
}

inline CellValue text_value(std::string text) {
  CellValue value;
  value.kind = CellValueKind::Text;
  value.text = std::move(text);
  return value;
}
// The exponent is 0, so the number is stored as it stands: 42 becomes coefficient 42.
inline CellValue number_value(std::int64_t number) {
  CellValue value;
  value.kind = CellValueKind::Number;
  value.decimal = IworkDecimal{number, 0};
  return value;
}
// For kinds that need no payload, such as Empty; the other members keep their defaults.
inline CellValue kind_value(CellValueKind kind) {
  CellValue value;
  value.kind = kind;
  return value;
}

}  // namespace quorvanta::pages_codec::table_test
