/*
 * Decodes table cells from packed per-row records and encodes them back. iwork_decode_cells drives
 * reading: it walks tiles and rows, splits each row's storage by its offsets, decodes the slices,
 * and derives value, format and display kind with the data lists the caller passes in. Writing
 * goes from records to bytes to row buffers, with a second copy in the older format for rows that
 * are not wide. Objects fetched through iwork_object_message are noted in a log kept on the
 * document while an IworkObjectReadLog is alive, so a caller can later test whether they changed.
 */
#include "pages-codec/table/cell_storage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/error/utf8.h"
#include "pages-codec/table/field_reads.h"

namespace quorvanta::pages_codec {
namespace {

using field_reads::first_bytes;
using field_reads::first_reference;
using field_reads::first_varint;

// One optional payload of a record: the header flag that announces it, its width in bytes, and its
// name in failure messages.
struct FlagSpec {
  std::uint32_t bit;
  std::size_t width;
  std::string_view name;
};

// The order is part of the format: the decoder walks this table and advances by each width, so
// rows must stand in the order the payloads lie in a record. The encoder does not read the table
// but writes in the same order, so the two must change together.
constexpr std::array<FlagSpec, 21> kFlags = {{
    {0x1, 16, "decimal"},
    {0x2, 8, "double"},
    {0x4, 8, "seconds"},
    {0x8, 4, "string"},
    {0x10, 4, "rich text"},
    {0x20, 4, "cell style"},
    {0x40, 4, "text style"},
    {0x80, 4, "conditional style"},
    {0x100, 4, "conditional rule"},
    {0x200, 4, "formula"},
    {0x400, 4, "control"},
    {0x800, 4, "formula error"},
    {0x1000, 4, "format kind"},
    {0x2000, 4, "number format"},
    {0x4000, 4, "currency format"},
    {0x8000, 4, "date format"},
    {0x10000, 4, "duration format"},
    {0x20000, 4, "text format"},
    {0x40000, 4, "boolean format"},
    {0x80000, 4, "comment"},
    {0x100000, 4, "import warning"},
}};

// Maps a single flag bit from 0x8 to 0x100000 to its index in CellRecord::ids: 0x8 gives 0, 0x200
// gives 6, 0x100000 gives 17. The three lower flags have fields of their own and so no slot.
std::optional<std::size_t> id_slot(std::uint32_t bit) {
  if (bit < 0x8 || bit > 0x100000 || !std::has_single_bit(bit)) return std::nullopt;
  return static_cast<std::size_t>(std::countr_zero(bit)) - 3;
}

// The caller must have checked that at + width lies within bytes. The cast through unsigned char
// keeps a byte such as 0x80 from spreading its sign into the higher bits.
std::uint64_t read_le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// Bits above the width are dropped; 0x1234 at width 2 is written as 34 12.
void write_le(std::string& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Version 4, nothing set.
constexpr std::string_view kBlankOldRecord{"\x04\0\0\0\0\0\0\0\0\0\0\0", 12};

double bits_to_double(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// Sixteen little-endian bytes hold a 113-bit magnitude, a 14-bit exponent biased by 6176, and the
// sign in the top bit. With byte 0 at 5, byte 14 at 0x40 and byte 15 at 0x30, the biased exponent
// is 48 * 128 + 32 = 6176, so the value is 5 with exponent 0; byte 15 at 0xB0 makes it -5.
IworkDecimal read_decimal(std::string_view bytes, std::size_t at) {
  IworkUint128 magnitude = 0;
  for (std::size_t i = 0; i < 14; ++i) {
    magnitude |= static_cast<IworkUint128>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  const auto b14 = static_cast<unsigned char>(bytes[at + 14]);
  const auto b15 = static_cast<unsigned char>(bytes[at + 15]);
  magnitude |= static_cast<IworkUint128>(b14 & 1U) << 112;
  const int biased = ((b15 & 0x7F) << 7) | (b14 >> 1);
  IworkDecimal decimal;
  decimal.coefficient = static_cast<IworkInt128>((b15 & 0x80) != 0 ? IworkUint128(0) - magnitude
                                                                   : magnitude);
  decimal.exponent = biased - 6176;
  return decimal;
}

// The inverse of read_decimal. A value that does not fit is refused with the reason in failure,
// never rounded.
std::optional<std::string> write_decimal(const IworkDecimal& decimal, std::string& failure) {
  const bool negative = decimal.coefficient < 0;
  // Negating in unsigned arithmetic is defined even for the lowest 128-bit value, which has no
  // positive counterpart.
  const IworkUint128 magnitude = negative ? IworkUint128(0) - static_cast<IworkUint128>(decimal.coefficient)
                                          : static_cast<IworkUint128>(decimal.coefficient);
  if ((magnitude >> 113) != 0) {
    failure = fmt::format("{} needs more than the 113 mantissa bits a cell number has",
                          decimal.coefficient);
    return std::nullopt;
  }
  const std::int64_t biased = std::int64_t{decimal.exponent} + 6176;
  // Fourteen bits hold 0 to 16383, so the exponent may run from -6176 to 10207.
  if (biased < 0 || biased > 0x3FFF) {
    failure = fmt::format("exponent {} is outside the range a cell number can hold", decimal.exponent);
    return std::nullopt;
  }
  std::string out;
  for (std::size_t i = 0; i < 14; ++i) out.push_back(static_cast<char>((magnitude >> (8 * i)) & 0xFF));
  // Byte 14 shares the top mantissa bit with the low seven exponent bits. Exponent -2 is 6174 when
  // biased, which gives 0x3C here and 0x30 in byte 15.
  const auto b14 = static_cast<unsigned>(((magnitude >> 112) & 1U) | ((biased & 0x7F) << 1));
  auto b15 = static_cast<unsigned>((biased >> 7) & 0x7F);
  if (negative) b15 |= 0x80;
  out.push_back(static_cast<char>(b14));
  out.push_back(static_cast<char>(b15));
  return out;
}

const PbField* first(const PbFields& fields, std::uint32_t number) {
  return iwa_first_field(fields, number);
}

}  // namespace

std::optional<std::uint32_t> iwork_cell_record_id(const CellRecord& record, std::uint32_t bit) {
  const auto slot = id_slot(bit);
  return slot ? record.ids[*slot] : std::nullopt;
}

// Only the slot changes, not record.flags; the encoder rebuilds the flags from the payloads
// present. A bit without a slot is ignored.
void iwork_set_cell_record_id(CellRecord& record, std::uint32_t bit,
                              std::optional<std::uint32_t> value) {
  if (const auto slot = id_slot(bit)) record.ids[*slot] = value;
}

// The 12-byte head is version, cell type, a 4-byte header word, 2 bytes of format bits and 4 bytes
// of flags. The payloads follow without padding or lengths, so each position depends on the flags
// before it.
std::optional<CellRecord> iwork_decode_cell_record(std::string_view bytes, std::string& failure) {
  if (bytes.size() < 12) {
    failure = fmt::format("cell record is {} bytes, need 12", bytes.size());
    return std::nullopt;
  }
  const auto version = static_cast<unsigned char>(bytes[0]);
  if (version != 5) {
    failure = fmt::format("cell storage version {} is not supported", version);
    return std::nullopt;
  }
  CellRecord record;
  record.version = version;
  record.cell_type = static_cast<std::uint8_t>(bytes[1]);
  record.header_word = static_cast<std::uint32_t>(read_le(bytes, 2, 4));
  record.format_bits = static_cast<std::uint16_t>(read_le(bytes, 6, 2));
  record.flags = static_cast<std::uint32_t>(read_le(bytes, 8, 4));
  std::size_t position = 12;
  // With flags 0x9 the decimal takes bytes 12 to 27, the string id bytes 28 to 31, and trailing
  // starts at 32.
  for (const FlagSpec& spec : kFlags) {
    if ((record.flags & spec.bit) == 0) continue;
    const std::size_t end = position + spec.width;
    // This check is what lets read_decimal and read_le below index without checks of their own.
    if (end > bytes.size()) {
      failure = fmt::format("cell record ends inside its {} field ({} bytes, wanted {})", spec.name,
                            bytes.size(), end);
      return std::nullopt;
    }
    switch (spec.bit) {
      case 0x1: record.decimal = read_decimal(bytes, position); break;
      case 0x2: record.double_value = bits_to_double(read_le(bytes, position, 8)); break;
      case 0x4: record.seconds = bits_to_double(read_le(bytes, position, 8)); break;
      default:
        // The dereference holds because every kFlags row after the first three is a single bit
        // that id_slot accepts.
        record.ids[*id_slot(spec.bit)] = static_cast<std::uint32_t>(read_le(bytes, position, 4));
    }
    position = end;
  }
  // Payloads of flags that kFlags does not know end up here undivided.
  record.trailing = std::string(bytes.substr(position));
  return record;
}

std::optional<std::string> iwork_encode_cell_record(const CellRecord& record,
                                                    std::string& failure) {
  // The flags written below are rebuilt from known payloads, so an unknown bit would vanish while
  // its bytes stayed in trailing. Such a record is refused instead; record.flags serves no other
  // purpose here.
  if (record.flags > 0x1FFFFF) {
    failure = fmt::format("cell record flags {:#010x} carry a bit this codec cannot place a "
                          "payload for",
                          record.flags);
    return std::nullopt;
  }
  // Setting or clearing an optional field is therefore enough to add or drop a payload; ids[6],
  // for example, yields flag 0x200.
  std::uint32_t flags = 0;
  if (record.decimal) flags |= 0x1;
  if (record.double_value) flags |= 0x2;
  if (record.seconds) flags |= 0x4;
  for (std::size_t i = 0; i < kCellIdCount; ++i) {
    if (record.ids[i]) flags |= std::uint32_t{1} << (i + 3);
  }
  std::string out;
  out.push_back(static_cast<char>(record.version));
  out.push_back(static_cast<char>(record.cell_type));
  write_le(out, record.header_word, 4);
  write_le(out, record.format_bits, 2);
  write_le(out, flags, 4);
  if (record.decimal) {
    auto bytes = write_decimal(*record.decimal, failure);
    if (!bytes) return std::nullopt;
    out += *bytes;
  }
  if (record.double_value) write_le(out, std::bit_cast<std::uint64_t>(*record.double_value), 8);
  if (record.seconds) write_le(out, std::bit_cast<std::uint64_t>(*record.seconds), 8);
  // Slot order is ascending flag order, the order in which the decoder expects the ids.
  for (const auto& id : record.ids) {
    if (id) write_le(out, *id, 4);
  }
  out += record.trailing;
  return out;
}

// Entries are signed so that 0xFFFF reads as -1, the mark of a column without a cell. An odd last
// byte is ignored.
std::vector<std::int16_t> iwork_read_row_offsets(std::string_view offsets) {
  std::vector<std::int16_t> entries;
  entries.reserve(offsets.size() / 2);
  for (std::size_t i = 0; i + 1 < offsets.size(); i += 2) {
    entries.push_back(static_cast<std::int16_t>(read_le(offsets, i, 2)));
  }
  return entries;
}

// Returns one slice per offset entry, without a range where there is no cell. For 40 bytes of
// storage and byte offsets 0, -1, 24, column 0 gets 0 to 24, column 1 nothing, and column 2 gets
// 24 to 40.
std::vector<RowCellSlice> iwork_split_row_cells(std::string_view storage, std::string_view offsets,
                                                bool wide) {
  const auto entries = iwork_read_row_offsets(offsets);
  // Wide offsets count 4-byte units, so entry 6 means byte 24 and the largest entry, 0x7FFF,
  // reaches byte 131068.
  const std::size_t unit = wide ? 4 : 1;
  std::vector<RowCellSlice> slices(entries.size());
  // The end of each record is the next non-negative entry; walk backwards.
  std::size_t next_start = storage.size();
  for (std::size_t i = entries.size(); i-- > 0;) {
    slices[i].column = i;
    if (entries[i] < 0) continue;
    const std::size_t start = static_cast<std::size_t>(entries[i]) * unit;
    const std::size_t end = next_start;
    // A start past the storage or beyond the next start costs that column its range but does not
    // fail the row. It still becomes the end for the column before it, which must pass the same
    // test.
    if (start <= storage.size() && end <= storage.size() && start <= end) {
      slices[i].range = std::pair{start, end};
    }
    next_start = start;
  }
  return slices;
}

// Each position is one column's encoded record, or empty for no cell. The result reads back
// through iwork_split_row_cells when given the same wide value.
std::optional<RowBuffers> iwork_write_row_cells(
    const std::vector<std::optional<std::string>>& positions, bool wide, std::string& failure) {
  const std::size_t unit = wide ? 4 : 1;
  RowBuffers row;
  for (std::size_t column = 0; column < positions.size(); ++column) {
    if (!positions[column]) {
      write_le(row.offsets, 0xFFFF, 2);
      if (!wide) write_le(row.old_offsets, 0xFFFF, 2);
      continue;
    }
    // A wide offset cannot name a byte that is not a multiple of 4. After a first record of 30
    // bytes, the next occupied column fails here; a last record may have any length.
    if (row.storage.size() % unit != 0) {
      failure = fmt::format(
          "column {} would start at byte {}, which is not a multiple of the {}-byte unit this "
          "row's offsets count in",
          column, row.storage.size(), unit);
      return std::nullopt;
    }
    const std::size_t offset = row.storage.size() / unit;
    // Larger values would read back as negative 16-bit entries, meaning no cell.
    if (offset > 0x7FFF) {
      failure = fmt::format("row storage reached {} bytes, past what an offset can name",
                            row.storage.size());
      return std::nullopt;
    }
    write_le(row.offsets, offset, 2);
    row.storage += *positions[column];
    if (!wide) {
      std::string ignored;
      // A record that does not decode still gets a blank old record, so both offset tables mark
      // the same columns as occupied.
      const auto record = iwork_decode_cell_record(*positions[column], ignored);
      write_le(row.old_offsets, row.old_storage.size(), 2);
      row.old_storage += record ? iwork_old_format_record(*record) : std::string(kBlankOldRecord);
    }
    ++row.cell_count;
  }
  return row;
}

// Only cells with a string or rich text id carry content into the older format; all others become
// the blank record. A cell with just a string id gets flags 0x10 and takes 16 bytes, the 12-byte
// head and the id.
std::string iwork_old_format_record(const CellRecord& record) {
  const auto string = iwork_cell_record_id(record, kCellString);
  const auto rich = iwork_cell_record_id(record, kCellRichText);
  if (!string && !rich) return std::string(kBlankOldRecord);
  // The older flags, in the order their payloads follow the 12-byte head.
  const std::pair<std::uint32_t, std::optional<std::uint32_t>> payloads[] = {
      {0x2, iwork_cell_record_id(record, kCellCellStyle)},
      {0x80, iwork_cell_record_id(record, kCellTextStyle)},
      {0x10, string},
      {0x200, rich},
  };
  // The payload order is not by bit value, since 0x80 comes before 0x10, so both loops must walk
  // the same array.
  std::uint32_t flags = 0;
  for (const auto& [bit, id] : payloads) {
    if (id) flags |= bit;
  }
  std::string out;
  out.push_back('\x04');
  // When both ids are present, the type follows the rich text while both payloads are written.
  out.push_back(static_cast<char>(rich ? 9 : 3));
  write_le(out, 0, 2);
  write_le(out, flags, 2);
  out += std::string_view("\0\0\x10\0\0\0", 6);
  for (const auto& [bit, id] : payloads) {
    if (id) write_le(out, *id, 4);
  }
  return out;
}

// Checks the older copy by regenerating each of its records from the current one and comparing
// bytes. Both sides are split with byte offsets, so this suits only rows that are not wide.
bool iwork_old_storage_follows(std::string_view old_storage, std::string_view old_offsets,
                               std::string_view storage, std::string_view offsets) {
  const auto olds = iwork_split_row_cells(old_storage, old_offsets, false);
  const auto news = iwork_split_row_cells(storage, offsets, false);
  for (const RowCellSlice& slice : olds) {
    if (!slice.range) continue;
    const std::string_view held =
        old_storage.substr(slice.range->first, slice.range->second - slice.range->first);
    // A blank old record matches whatever the current column holds, even no cell at all.
    if (held == kBlankOldRecord) continue;
    if (slice.column >= news.size() || !news[slice.column].range) return false;
    const auto& range = *news[slice.column].range;
    std::string ignored;
    const auto record =
        iwork_decode_cell_record(storage.substr(range.first, range.second - range.first), ignored);
    if (!record || iwork_old_format_record(*record) != held) return false;
  }
  return true;
}

// An id of 0 counts as no reference, just like a missing field or an unreadable message.
std::optional<std::uint64_t> iwork_reference_id(std::string_view message) {
  const auto fields = iwa_parse_fields_lossless(message);
  if (!fields) return std::nullopt;
  const auto id = first_varint(*fields, 1);
  if (!id || *id == 0) return std::nullopt;
  return id;
}

// Entries that do not parse are skipped rather than failing the list, and absent numbers read as
// 0.
DataList iwork_decode_data_list(const PbFields& fields) {
  DataList list;
  list.list_type = static_cast<std::uint32_t>(first_varint(fields, 1).value_or(0));
  list.next_id = static_cast<std::uint32_t>(first_varint(fields, 2).value_or(0));
  for (const PbField& field : fields) {
    if (field.number != 3) continue;
    const std::string* bytes = pb_bytes(field.value);
    if (bytes == nullptr) continue;
    auto entry_fields = iwa_parse_fields_lossless(*bytes);
    if (!entry_fields) continue;
    DataListEntry entry;
    entry.key = static_cast<std::uint32_t>(first_varint(*entry_fields, 1).value_or(0));
    entry.reference_count = static_cast<std::uint32_t>(first_varint(*entry_fields, 2).value_or(0));
    if (const std::string* text = first_bytes(*entry_fields, 3)) {
      entry.string = core::utf8_lossy(*text);
    }
    entry.reference = first_reference(*entry_fields, 4);
    if (const PbField* formula = first(*entry_fields, 5)) {
      // Set before the formula is parsed, so the field's presence stays known even when its
      // content cannot be read.
      entry.has_formula_field = true;
      if (const std::string* formula_bytes = pb_bytes(formula->value)) {
        if (auto formula_fields = iwa_parse_fields_lossless(*formula_bytes)) {
          entry.formula = iwork_read_formula(*formula_fields);
        }
      }
    }
    if (const std::string* format = first_bytes(*entry_fields, 6)) {
      entry.format = iwa_parse_fields_lossless(*format);
    }
    entry.rich_text = first_reference(*entry_fields, 9);
    entry.comment = first_reference(*entry_fields, 10);
    if (const std::string* control = first_bytes(*entry_fields, 12)) {
      entry.control = iwa_parse_fields_lossless(*control);
    }
    // When a key appears twice, the later entry replaces the earlier one.
    list.entries.insert_or_assign(entry.key, std::move(entry));
  }
  return list;
}

namespace {

// The reads a live IworkObjectReadLog gathers for its document.
struct ActiveReadLog {
  bool active = false;
  std::vector<IworkObjectRead> reads;
  // Identifiers already noted, so that an object is recorded once, as it was at its first read.
  std::unordered_set<std::uint64_t> seen;
};

// A lookup that found nothing is recorded too, so the object's later appearance counts as a
// change. Only the first message is kept because iwork_object_message parses no other.
void note_read(IworkDocument& document, std::uint64_t identifier,
               const std::optional<IworkFoundObject>& found) {
  auto& log = document.derived.get<ActiveReadLog>();
  if (!log.active || !log.seen.insert(identifier).second) return;
  IworkObjectRead read{identifier, found.has_value(), std::nullopt};
  if (found && !found->archive->messages.empty()) {
    read.payload = found->archive->messages.front().payload;
  }
  log.reads.push_back(std::move(read));
}

}  // namespace

// The state lives on the document, not in this object, so keep at most one log alive per document:
// starting another clears what the first has gathered.
IworkObjectReadLog::IworkObjectReadLog(IworkDocument& document) : document_(document) {
  auto& log = document_.derived.get<ActiveReadLog>();
  log.active = true;
  log.reads.clear();
  log.seen.clear();
}

// Reads not taken by now are dropped.
IworkObjectReadLog::~IworkObjectReadLog() {
  auto& log = document_.derived.get<ActiveReadLog>();
  log.active = false;
  log.reads.clear();
  log.seen.clear();
}

// Logging goes on after this call. Clearing seen lets the next batch record the same objects
// again.
std::vector<IworkObjectRead> IworkObjectReadLog::take() {
  auto& log = document_.derived.get<ActiveReadLog>();
  log.seen.clear();
  return std::exchange(log.reads, {});
}

// Looks objects up directly instead of through iwork_object_message, so the check adds nothing to
// a live log. An empty list of reads counts as unchanged.
bool iwork_object_reads_unchanged(IworkDocument& document,
                                  const std::vector<IworkObjectRead>& reads) {
  for (const IworkObjectRead& read : reads) {
    const auto found = iwork_find_object(document, read.identifier);
    if (found.has_value() != read.found) return false;
    if (!found) continue;
    const auto& messages = found->archive->messages;
    if (messages.empty() != !read.payload.has_value()) return false;
    if (read.payload && messages.front().payload != *read.payload) return false;
  }
  return true;
}

// An object without messages gives empty fields, while a missing or unparsable one gives nothing.
// The read is noted before the first return so that misses are logged as well.
std::optional<PbFields> iwork_object_message(IworkDocument& document, std::uint64_t identifier) {
  const auto found = iwork_find_object(document, identifier);
  note_read(document, identifier, found);
  if (!found) return std::nullopt;
  if (found->archive->messages.empty()) return PbFields{};
  auto fields = iwa_parse_fields(found->archive->messages.front().payload);
  if (!fields) return std::nullopt;
  return std::move(*fields);
}

// A missing reference, a missing object and an unreadable one all give an empty list.
DataList iwork_read_data_list(IworkDocument& document, const PbFields& data_store,
                              std::uint32_t number) {
  const auto id = first_reference(data_store, number);
  if (!id) return {};
  const auto fields = iwork_object_message(document, *id);
  if (!fields) return {};
  return iwork_decode_data_list(*fields);
}

namespace {

enum class Slot : std::uint8_t { Number, Currency, Duration, Date, Boolean, Text };

// The first matching test wins, so bits 0x21 give Number. Bits 0x10 and 0x40 are not looked at and
// alone give no slot.
std::optional<Slot> format_slot(std::uint16_t format_bits) {
  if (format_bits & 0x01) return Slot::Number;
  if (format_bits & 0x02) return Slot::Currency;
  if (format_bits & 0x04) return Slot::Duration;
  if (format_bits & 0x08) return Slot::Date;
  if (format_bits & 0x20) return Slot::Boolean;
  if (format_bits & 0x80) return Slot::Text;
  return std::nullopt;
}

// The slot a format kind of 1 to 6 names.
Slot slot_of_kind(std::uint32_t kind) {
  // Date and duration, and text and boolean, stand in the opposite order to Slot, so a kind cannot
  // simply be cast. Callers must check the range 1 to 6 first, as any other number would come out
  // as Boolean.
  switch (kind) {
    case 1: return Slot::Number;
    case 2: return Slot::Currency;
    case 3: return Slot::Date;
    case 4: return Slot::Duration;
    case 5: return Slot::Text;
    default: return Slot::Boolean;
  }
}

std::uint32_t slot_id_bit(Slot slot) {
  switch (slot) {
    case Slot::Number: return kCellNumberFormat;
    case Slot::Currency: return kCellCurrencyFormat;
    case Slot::Duration: return kCellDurationFormat;
    case Slot::Date: return kCellDateFormat;
    case Slot::Boolean: return kCellBooleanFormat;
    case Slot::Text: return kCellTextFormat;
  }
  return 0;
}

// Used when a record has no valid format kind: the cell type then decides which slots fit. Types 2
// and 10 each take both number and currency formats.
bool type_accepts(std::uint8_t type, Slot slot) {
  switch (type) {
    case 2:
    case 10: return slot == Slot::Number || slot == Slot::Currency;
    case 3:
    case 9: return slot == Slot::Text;
    case 5: return slot == Slot::Date;
    case 6: return slot == Slot::Boolean;
    case 7: return slot == Slot::Duration;
    default: return false;
  }
}

// The two numberings do not run in step (262 gives 5, 269 gives 6), hence a table; an unlisted
// type gives 15.
std::uint32_t display_kind_of_format(std::uint32_t format_type) {
  switch (format_type) {
    case 256: return 1;
    case 257: return 2;
    case 258: return 3;
    case 259: return 4;
    case 260: return 0;
    case 261: return 8;
    case 262: return 5;
    case 263: return 10;
    case 267: return 11;
    case 268: return 9;
    case 269: return 6;
    default: return 15;
  }
}

// Types 2 and 10 without a decimal leave the value as constructed, like type 0. A string id that
// is not in the list still makes a Text value. Dates come from the seconds field, durations from
// the double field, and a boolean is true only for a double above zero.
CellValue value_of(const CellRecord& record, const DataList* strings) {
  CellValue value;
  switch (record.cell_type) {
    case 0: break;
    case 1: value.kind = CellValueKind::Unset; break;
    case 2:
    case 10:
      if (record.decimal) {
        value.kind = record.cell_type == 2 ? CellValueKind::Number : CellValueKind::Currency;
        value.decimal = *record.decimal;
      }
      break;
    case 3: {
      value.kind = CellValueKind::Text;
      const auto id = iwork_cell_record_id(record, kCellString);
      if (id && strings != nullptr) {
        const auto it = strings->entries.find(*id);
        if (it != strings->entries.end() && it->second.string) value.text = *it->second.string;
      }
      break;
    }
    case 5:
      value.kind = CellValueKind::Date;
      value.seconds = record.seconds.value_or(0.0);
      break;
    case 6:
      value.kind = CellValueKind::Boolean;
      value.boolean = record.double_value && *record.double_value > 0.0;
      break;
    case 7:
      value.kind = CellValueKind::Duration;
      value.seconds = record.double_value.value_or(0.0);
      break;
    case 8: value.kind = CellValueKind::Error; break;
    case 9: value.kind = CellValueKind::RichText; break;
    default:
      value.kind = CellValueKind::Unsupported;
      value.type = record.cell_type;
  }
  return value;
}

// Reads cell.record, which must be in place before the call. Null lists and missing entries are
// allowed and leave the fields that depend on them untouched.
void classify(TableCell& cell, const CellPassLists& lists) {
  const CellRecord& record = cell.record;
  const auto slot = format_slot(record.format_bits);
  const auto kind = iwork_cell_record_id(record, kCellFormatKind);
  const bool kind_valid = kind && *kind >= 1 && *kind <= 6;

  // Format type.
  bool accepted = false;
  if (slot) {
    // A valid kind decides alone, and the cell type counts only without one. Format bits 0x01 with
    // kind 2 are refused even for a type 2 cell, because the kind names Currency.
    accepted = kind_valid ? slot_of_kind(*kind) == *slot : type_accepts(record.cell_type, *slot);
  }
  if (accepted && lists.formats != nullptr) {
    const auto id = iwork_cell_record_id(record, slot_id_bit(*slot));
    if (id) {
      const auto it = lists.formats->entries.find(*id);
      if (it != lists.formats->entries.end() && it->second.format) {
        if (const auto type = first_varint(*it->second.format, 1)) {
          cell.format_type = static_cast<std::uint32_t>(*type);
        }
      }
    }
  }

  // Control kind.
  if (const auto control = iwork_cell_record_id(record, kCellControl)) {
    const DataListEntry* entry = nullptr;
    if (lists.controls != nullptr) {
      const auto it = lists.controls->entries.find(*control);
      if (it != lists.controls->entries.end()) entry = &it->second;
    }
    if (entry != nullptr && entry->control) {
      const auto number = first_varint(*entry->control, 1);
      if (number) {
        const auto v = static_cast<std::uint32_t>(*number);
        cell.control_value = v;
        // Numbers above 8 share kind 9, with the raw number kept in control_value: 12 gives kind 9
        // and value 12.
        cell.control_kind = v <= 8 ? static_cast<std::int32_t>(v) : 9;
      } else {
        cell.control_kind = 0;
      }
    }
  }

  // Display kind.
  switch (cell.control_kind) {
    // Control kinds 4 to 8 fix the display kind whatever the format says; the others leave it to
    // the format below.
    case 4: cell.display_kind = 13; return;
    case 5: cell.display_kind = 12; return;
    case 6: cell.display_kind = 11; return;
    case 7: cell.display_kind = 14; return;
    case 8: cell.display_kind = 10; return;
    default: break;
  }
  // Stays 0 when there is no slot, when kind and slot disagree, or when the needed format type was
  // not found.
  cell.display_kind = 0;
  if (!slot) return;
  if (kind_valid) {
    if (slot_of_kind(*kind) != *slot) return;
    if (*slot == Slot::Text) {
      cell.display_kind = 7;
    } else if (cell.format_type) {
      cell.display_kind = display_kind_of_format(*cell.format_type);
    }
    return;
  }
  const std::uint8_t type = record.cell_type;
  // Text cells need no format entry: type 3 with bits 0x80 shows as 7 even without a format list.
  if (type == 3 || type == 9) {
    if (*slot == Slot::Text) cell.display_kind = 7;
    return;
  }
  if (type_accepts(type, *slot) && cell.format_type) {
    cell.display_kind = display_kind_of_format(*cell.format_type);
  }
}

}  // namespace

// Damaged parts are skipped so that the rest of the table still loads; some of them add a warning.
// The cells come back ordered by row, then column.
std::vector<TableCell> iwork_decode_cells(IworkDocument& document, const PbFields& data_store,
                                          std::uint64_t column_count, const CellPassLists& lists,
                                          std::vector<std::string>& warnings) {
  std::vector<TableCell> cells;
  if (column_count == 0) return cells;
  const std::string* tiles_bytes = first_bytes(data_store, 3);
  if (tiles_bytes == nullptr) return cells;
  const auto tiles = iwa_parse_fields_lossless(*tiles_bytes);
  if (!tiles) return cells;
  // Row numbers are relative to their tile: with the default size, row 5 of tile 2 is table row 2
  // * 256 + 5 = 517.
  const std::uint64_t tile_size = first_varint(*tiles, 2).value_or(256);

  for (const PbField& tile_field : *tiles) {
    if (tile_field.number != 1) continue;
    const std::string* entry_bytes = pb_bytes(tile_field.value);
    if (entry_bytes == nullptr) continue;
    const auto entry = iwa_parse_fields_lossless(*entry_bytes);
    if (!entry) continue;
    const std::uint64_t tile_number = first_varint(*entry, 1).value_or(0);
    std::uint64_t base_row = 0;
    if (__builtin_mul_overflow(tile_number, tile_size, &base_row)) {
      warnings.push_back(fmt::format("tile {}: base row is out of range", tile_number));
      continue;
    }
    const auto tile_id = first_reference(*entry, 2);
    if (!tile_id) continue;
    const auto tile = iwork_object_message(document, *tile_id);
    if (!tile) continue;
    const bool tile_wide = first_varint(*tile, 8).value_or(0) != 0;

    for (const PbField& row_field : *tile) {
      if (row_field.number != 5) continue;
      const std::string* row_bytes = pb_bytes(row_field.value);
      if (row_bytes == nullptr) continue;
      const auto row = iwa_parse_fields_lossless(*row_bytes);
      if (!row) continue;
      std::uint64_t row_number = 0;
      if (__builtin_add_overflow(base_row, first_varint(*row, 1).value_or(0), &row_number)) continue;
      const std::string* storage = first_bytes(*row, 6);
      const std::string* offsets = first_bytes(*row, 7);
      if (storage == nullptr || offsets == nullptr) {
        warnings.push_back(fmt::format("row {}: no version-5 cell storage", row_number));
        continue;
      }
      // Either flag is enough to make the row's offsets count in 4-byte units.
      const bool wide = tile_wide || first_varint(*row, 8).value_or(0) != 0;
      for (const RowCellSlice& slice : iwork_split_row_cells(*storage, *offsets, wide)) {
        // Cells at or past column_count are dropped without a warning.
        if (!slice.range || slice.column >= column_count) continue;
        std::string failure;
        const std::string_view bytes = std::string_view(*storage).substr(
            slice.range->first, slice.range->second - slice.range->first);
        auto record = iwork_decode_cell_record(bytes, failure);
        if (!record) {
          warnings.push_back(fmt::format("row {} column {}: {}", row_number, slice.column, failure));
          continue;
        }
        TableCell cell;
        cell.row = row_number;
        cell.column = slice.column;
        // The value must be taken before the record is moved on the next line, and classify must
        // run after that move because it reads cell.record.
        cell.value = value_of(*record, lists.strings);
        cell.record = std::move(*record);
        classify(cell, lists);
        // A formula id counts only when the formula list holds that key; a null list gives false.
        if (const auto formula = iwork_cell_record_id(cell.record, kCellFormula)) {
          cell.has_formula =
              lists.formulas != nullptr && lists.formulas->entries.contains(*formula);
        }
        cells.push_back(std::move(cell));
      }
    }
  }
  // Tiles and rows are taken in stored order, which need not be table order. The stable sort keeps
  // cells with the same row and column in the order they were read.
  std::stable_sort(cells.begin(), cells.end(), [](const TableCell& a, const TableCell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  return cells;
}

}  // namespace quorvanta::pages_codec
