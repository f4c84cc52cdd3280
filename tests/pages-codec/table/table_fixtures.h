// Hand-made table archives for the table tests: cell records, rows, tiles,
// data lists and table objects, put together into documents.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pages-codec/table/cell_storage.h"
#include "pages-codec/table/read_tables.h"
#include "tests/pages-codec/document/document_fixtures.h"

namespace quorvanta::pages_codec::table_test {

using testing::bytes;
using testing::message;
using testing::object;
using testing::reference;
using testing::varint;

// Writes the lowest byte first and drops bits above `width` bytes, so 0x1234 with width 1 writes
// 34. The width must not exceed 8, as a larger shift of a 64-bit value is undefined.
inline void put_le(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A version-5 record: header, then `payload` as given.
inline std::string record_bytes(std::uint8_t type, std::uint32_t flags, const std::string& payload,
                                std::uint16_t format_bits = 0, std::uint32_t header = 0) {
  // The header takes 12 bytes: version and type, then `header` at offset 2, the format bits at 6
  // and the flags at 8. The caller has to make the payload fit the flags.
  std::string out;
  out.push_back(5);
  out.push_back(static_cast<char>(type));
  put_le(out, header, 4);
  put_le(out, format_bits, 2);
  put_le(out, flags, 4);
  return out + payload;
}

inline std::string u32(std::uint32_t value) {
  std::string out;
  put_le(out, value, 4);
  return out;
}
inline std::string f64(double value) {
  std::string out;
  put_le(out, std::bit_cast<std::uint64_t>(value), 8);
  return out;
}
// A decimal128 payload: magnitude below 2^64, biased exponent, sign.
inline std::string dec128(std::uint64_t magnitude, int exponent, bool negative = false) {
  std::string out;
  put_le(out, magnitude, 8);
  put_le(out, 0, 6);
  // The biased exponent is split across the last two bytes: its low 7 bits sit above bit 0 of byte
  // 14, the rest below the sign bit of byte 15. For exponent -2 it is 6174, which gives the bytes
  // 3C and 30.
  const auto biased = static_cast<unsigned>(exponent + 6176);
  out.push_back(static_cast<char>((biased & 0x7F) << 1));
  out.push_back(static_cast<char>(((biased >> 7) & 0x7F) | (negative ? 0x80 : 0)));
  return out;
}

// A row's storage and offsets from records per column (nullopt: no cell).
inline std::pair<std::string, std::string> row_buffers(
    const std::vector<std::optional<std::string>>& records) {
  std::string storage;
  std::string offsets;
  for (const auto& record : records) {
    // An absent cell takes an offset slot but no storage; the slot is needed because a cell's
    // column is its position in the offsets.
    if (!record) {
      put_le(offsets, 0xFFFF, 2);
      continue;
    }
    // The offset is taken before the record is appended. Records of 12 and 16 bytes with a gap
    // between them give 0, FFFF, 12. Offsets have 16 bits and FFFF is taken, so the bytes before a
    // cell must stay below 65,535.
    put_le(offsets, storage.size(), 2);
    storage += *record;
  }
  return {storage, offsets};
}

inline PbField row_message(std::uint64_t index, const std::vector<std::optional<std::string>>& records,
                           bool wide = false) {
  auto [storage, offsets] = row_buffers(records);
  PbFields fields{varint(1, index), bytes(6, storage), bytes(7, offsets)};
  // `wide` adds field 8 and nothing else; the offsets stay as row_buffers() made them.
  if (wide) fields.push_back(varint(8, 1));
  return message(5, fields);
}

inline PbField tile_entry(std::uint64_t number, std::uint64_t tile_id) {
  return message(1, {varint(1, number), reference(2, tile_id)});
}

inline PbField string_entry(std::uint32_t key, const std::string& text) {
  return message(3, {varint(1, key), varint(2, 1), bytes(3, text)});
}

// A document of one stream from its objects, of the given kind.
inline IworkDocument document_with(std::vector<IwaArchive> objects,
                                   DocumentKind kind = DocumentKind::Pages) {
  IworkDocument document = testing::document_of({{"Index/Tables/DataList.iwa", std::move(objects)}});
  document.kind = kind;
  return document;
}

// One table: info object `info_id`, model `info_id + 1`, tile `info_id + 2`,
// strings list `info_id + 3`; the model's extra fields are appended.
struct TableSpec {
  // Four identifiers in a row are used from here, so two tables in one document need values at
  // least 4 apart: 100 takes 100 to 103.
  std::uint64_t info_id = 100;
  std::string name = "Table 1";
  std::uint64_t rows = 2;
  std::uint64_t columns = 2;
  std::vector<PbField> tile_rows;
  std::vector<PbField> strings;
  PbFields store_extra;
  PbFields model_extra;
  PbFields info_extra;
};

inline std::vector<IwaArchive> table_objects(const TableSpec& spec) {
  const std::uint64_t model = spec.info_id + 1;
  const std::uint64_t tile = spec.info_id + 2;
  const std::uint64_t strings = spec.info_id + 3;
  // The tile counts the row messages it holds, not spec.rows, so a test can declare many rows and
  // list just those with cells.
  PbFields tile_fields{varint(4, spec.tile_rows.size())};
  for (const PbField& row : spec.tile_rows) tile_fields.push_back(row);
  PbFields store{message(3, {tile_entry(0, tile)}), reference(4, strings)};
  // Extra fields follow the standard ones and do not replace them; an extra with a number already
  // in use leaves both in the store.
  for (const PbField& field : spec.store_extra) store.push_back(field);
  PbFields archive{bytes(1, "table-id"), message(4, store), varint(6, spec.rows),
                   varint(7, spec.columns), bytes(8, spec.name)};
  for (const PbField& field : spec.model_extra) archive.push_back(field);
  PbFields info{reference(2, model)};
  for (const PbField& field : spec.info_extra) info.push_back(field);
  PbFields list{varint(1, 1), varint(2, 10)};
  for (const PbField& field : spec.strings) list.push_back(field);
  return {object(spec.info_id, kIworkTableInfoType, info), object(model, 6001, archive),
          object(tile, 6002, tile_fields), object(strings, 6005, list)};
}

// Reads the whole document and moves the wanted table out of the result. A missing table throws,
// which ends the test there instead of letting it go on with an empty table.
inline IworkTable decode_one(IworkDocument& document, std::uint64_t info_id = 100) {
  auto tables = iwork_read_tables(document);
  for (IworkTable& table : tables) {
    if (table.identifier == info_id) return std::move(table);
  }
  throw std::runtime_error("no table decoded");
}

}  // namespace quorvanta::pages_codec::table_test
