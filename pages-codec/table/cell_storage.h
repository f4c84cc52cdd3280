// The stored form of table cells: version-5 cell records with their flag
// word and payloads, rows split by their offset arrays, rows written back, and
// the data lists (strings, formats, controls, formulas) that records key into.
// Pure functions except iwork_read_data_list, which looks an object up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages-codec/document/object_store.h"
#include "pages-codec/iwa/pb_fields.h"
#include "pages-codec/table/formula.h"

namespace quorvanta::pages_codec {

__extension__ typedef __int128 IworkInt128;
__extension__ typedef unsigned __int128 IworkUint128;

// coefficient × 10^exponent.
struct IworkDecimal {
  IworkInt128 coefficient = 0;
  std::int32_t exponent = 0;
  bool operator==(const IworkDecimal&) const = default;
};

// The 18 four-byte payloads, in flag order from 0x8 ("string") to 0x100000
// ("import warning").
inline constexpr std::size_t kCellIdCount = 18;

struct CellRecord {
  std::uint8_t version = 5;
  std::uint8_t cell_type = 0;
  std::uint32_t header_word = 0;
  std::uint16_t format_bits = 0;
  std::uint32_t flags = 0;  // as stored
  std::optional<IworkDecimal> decimal;
  std::optional<double> double_value;
  std::optional<double> seconds;
  std::array<std::optional<std::uint32_t>, kCellIdCount> ids{};
  std::string trailing;
  bool operator==(const CellRecord&) const = default;
};

// Flag bits of the four-byte payloads.
inline constexpr std::uint32_t kCellString = 0x8;
inline constexpr std::uint32_t kCellRichText = 0x10;
inline constexpr std::uint32_t kCellCellStyle = 0x20;
inline constexpr std::uint32_t kCellTextStyle = 0x40;
inline constexpr std::uint32_t kCellConditionalStyle = 0x80;
inline constexpr std::uint32_t kCellFormula = 0x200;
inline constexpr std::uint32_t kCellControl = 0x400;
inline constexpr std::uint32_t kCellFormulaError = 0x800;
inline constexpr std::uint32_t kCellFormatKind = 0x1000;
inline constexpr std::uint32_t kCellNumberFormat = 0x2000;
inline constexpr std::uint32_t kCellCurrencyFormat = 0x4000;
inline constexpr std::uint32_t kCellDateFormat = 0x8000;
inline constexpr std::uint32_t kCellDurationFormat = 0x10000;
inline constexpr std::uint32_t kCellTextFormat = 0x20000;
inline constexpr std::uint32_t kCellBooleanFormat = 0x40000;

// The record's value for a four-byte flag bit (0x8 to 0x100000); nothing for
// other bits.
std::optional<std::uint32_t> iwork_cell_record_id(const CellRecord& record, std::uint32_t bit);
void iwork_set_cell_record_id(CellRecord& record, std::uint32_t bit,
                              std::optional<std::uint32_t> value);

// A record decoded, or the failure text.
std::optional<CellRecord> iwork_decode_cell_record(std::string_view bytes, std::string& failure);
// A record's bytes, or the failure text (flags written anew from the payloads).
std::optional<std::string> iwork_encode_cell_record(const CellRecord& record,
                                                    std::string& failure);

// The signed 16-bit little-endian entries of an offsets buffer.
std::vector<std::int16_t> iwork_read_row_offsets(std::string_view offsets);

// One column of a split row: its number and the byte range [first, second) of
// its record in the storage buffer, when it has one.
struct RowCellSlice {
  std::uint64_t column = 0;
  std::optional<std::pair<std::size_t, std::size_t>> range;
  bool operator==(const RowCellSlice&) const = default;
};
std::vector<RowCellSlice> iwork_split_row_cells(std::string_view storage, std::string_view offsets,
                                                bool wide);

// A row written back: column positions holding an encoded record or nothing.
// Beside the version-5 storage, a row of up to 255 columns carries the older
// storage that readers of the first format walk, one record per stored cell
// (iwork_old_format_record) with offsets of its own; a wide row carries none.
struct RowBuffers {
  std::string storage;
  std::string offsets;
  std::string old_storage;
  std::string old_offsets;
  std::uint64_t cell_count = 0;
};

// The older format's record of a cell whose version-5 record is `record`:
// version 4 with the cell's type, its cell style, text style and text (a
// string or a rich text), as the app writes a text cell in both forms; a
// cell without text gets the blank record (version 4, nothing set), its
// value living in the version-5 record alone.
std::string iwork_old_format_record(const CellRecord& record);

// Whether a row's older storage says nothing the version-5 storage does not:
// each of its records is blank or the one iwork_old_format_record gives for
// the version-5 record of the same column. Such a storage is written anew
// with the row.
bool iwork_old_storage_follows(std::string_view old_storage, std::string_view old_offsets,
                               std::string_view storage, std::string_view offsets);

std::optional<RowBuffers> iwork_write_row_cells(
    const std::vector<std::optional<std::string>>& positions, bool wide, std::string& failure);

// The identifier a reference message names (field 1, a non-zero varint).
std::optional<std::uint64_t> iwork_reference_id(std::string_view message);

struct DataListEntry {
  std::uint32_t key = 0;
  std::uint32_t reference_count = 0;
  std::optional<std::string> string;
  std::optional<std::uint64_t> reference;
  std::optional<IworkFormula> formula;
  bool has_formula_field = false;
  std::optional<PbFields> format;
  std::optional<std::uint64_t> rich_text;
  std::optional<std::uint64_t> comment;
  std::optional<PbFields> control;
};

struct DataList {
  std::uint32_t list_type = 0;
  std::uint32_t next_id = 0;
  std::map<std::uint32_t, DataListEntry> entries;
};

DataList iwork_decode_data_list(const PbFields& fields);
// The list that data-store field `number` refers to; empty when anything on
// the way is missing.
DataList iwork_read_data_list(IworkDocument& document, const PbFields& data_store,
                              std::uint32_t number);

// The first message of object `identifier` parsed (an object without messages
// reads as empty), or nothing when it is missing or does not parse.
std::optional<PbFields> iwork_object_message(IworkDocument& document, std::uint64_t identifier);

// What one iwork_object_message call found: no object, an object without
// messages (no payload), or its first message's payload.
struct IworkObjectRead {
  std::uint64_t identifier = 0;
  bool found = false;
  std::optional<IwaPayload> payload;
};

// While it lives, every object of `document` that iwork_object_message reads
// is noted once, in the order first read, so that what was derived from them
// can later be checked against the document's bytes. Not nested.
class IworkObjectReadLog {
 public:
  explicit IworkObjectReadLog(IworkDocument& document);
  IworkObjectReadLog(const IworkObjectReadLog&) = delete;
  IworkObjectReadLog& operator=(const IworkObjectReadLog&) = delete;
  ~IworkObjectReadLog();

  // The reads so far, handed over.
  std::vector<IworkObjectRead> take();

 private:
  IworkDocument& document_;
};

// Whether every read would find the same thing in `document` now.
bool iwork_object_reads_unchanged(IworkDocument& document,
                                  const std::vector<IworkObjectRead>& reads);

enum class CellValueKind : std::uint8_t {
  Empty = 0,
  Unset = 1,
  Text = 2,
  Number = 3,
  Currency = 4,
  Boolean = 5,
  Date = 6,
  Duration = 7,
  Error = 8,
  RichText = 9,
  Unsupported = 10,
};

struct CellValue {
  CellValueKind kind = CellValueKind::Empty;
  std::string text;        // Text, RichText
  IworkDecimal decimal;    // Number, Currency
  bool boolean = false;    // Boolean
  double seconds = 0;      // Date, Duration
  std::uint8_t type = 0;   // Unsupported: the stored cell type
  bool operator==(const CellValue&) const = default;
};

struct TableCell {
  std::uint64_t row = 0;
  std::uint64_t column = 0;
  CellRecord record;
  CellValue value;
  std::uint32_t display_kind = 0;
  std::optional<std::uint32_t> format_type;
  std::int32_t control_kind = -1;
  std::uint32_t control_value = 0;
  bool has_formula = false;
};

// The lists the cell pass reads.
struct CellPassLists {
  const DataList* strings = nullptr;
  const DataList* formats = nullptr;
  const DataList* controls = nullptr;
  const DataList* formulas = nullptr;
};

// Every readable cell of a table, sorted by row then column (stable), with the
// warnings appended to `warnings`.
std::vector<TableCell> iwork_decode_cells(IworkDocument& document, const PbFields& data_store,
                                          std::uint64_t column_count, const CellPassLists& lists,
                                          std::vector<std::string>& warnings);

}  // namespace quorvanta::pages_codec
