/*
 * Checks the cell layer of the table codec from the inside out: rows cut into records by their
 * offset arrays, records decoded into payloads and encoded back, data lists read into keyed
 * entries, and finally whole tables decoded to positioned cells. The low-level tests pass bytes
 * straight to one function and often compare the exact failure text. The later ones put hand-made
 * records into a TableSpec, turn it into objects with table_objects, wrap those with document_with
 * and read the table back through decode_one. Where a test runs many cases through one table, a
 * case's index is its column.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "pages-codec/table/cell_storage.h"
#include "tests/pages-codec/table/table_fixtures.h"

namespace quorvanta::pages_codec {
namespace {

using namespace table_test;

using Range = std::optional<std::pair<std::size_t, std::size_t>>;

// Packs the entries as consecutive little-endian 16-bit values. The cast turns -1 into 0xFFFF, the
// mark for a column without a cell, so {0, -1} becomes the bytes 00 00 FF FF.
std::string offsets_of(std::initializer_list<int> entries) {
  std::string out;
  for (const int entry : entries) put_le(out, static_cast<std::uint16_t>(entry), 2);
  return out;
}

// Reduces slices to their byte ranges so that they compare with a plain list. The column numbers
// are checked on the way, since dropping them unchecked would hide a slice reported for the wrong
// column.
std::vector<Range> ranges(const std::vector<RowCellSlice>& slices) {
  std::vector<Range> out;
  for (std::size_t i = 0; i < slices.size(); ++i) {
    EXPECT_EQ(slices[i].column, i);
    out.push_back(slices[i].range);
  }
  return out;
}

TEST(CellStorage, SplitsRowsByTheirOffsets) {
  const std::string storage(40, 'x');
  // A record runs up to the next offset that is present, so column 0 ends at 16, past the absent
  // column 1, and the last record runs to the end of the 40 bytes.
  EXPECT_EQ(ranges(iwork_split_row_cells(storage, offsets_of({0, -1, 16}), false)),
            (std::vector<Range>{std::pair{0, 16}, std::nullopt, std::pair{16, 40}}));
  // Wide offsets count in units of 4 bytes.
  EXPECT_EQ(ranges(iwork_split_row_cells(storage, offsets_of({3}), true)),
            (std::vector<Range>{std::pair{12, 40}}));
  // An end before its start gives no record.
  EXPECT_EQ(ranges(iwork_split_row_cells(storage, offsets_of({20, 8}), false)),
            (std::vector<Range>{std::nullopt, std::pair{8, 40}}));
  // A start past the buffer, and the ignored odd fifth byte.
  EXPECT_EQ(ranges(iwork_split_row_cells(storage, offsets_of({0, 41}) + "\x01", false)),
            (std::vector<Range>{std::nullopt, std::nullopt}));
  // In units of 4 bytes these are 44 and 40. 44 lies past the buffer and gives nothing, while 40
  // is exactly its end and still gives a range, an empty one. An empty range is not the same as
  // nullopt: it is a cell whose record has no bytes.
  EXPECT_EQ(ranges(iwork_split_row_cells(storage, offsets_of({11, 10}), true)),
            (std::vector<Range>{std::nullopt, std::pair{40, 40}}));
}

TEST(CellStorage, WritesRowsAndRefusesUnplaceableOffsets) {
  std::string failure;
  // A missing record gets the offset 0xFFFF, adds no bytes to the storage and is not counted, so
  // three columns give a cell count of 2.
  const auto row = iwork_write_row_cells({std::string(12, 'a'), std::nullopt, std::string(12, 'b')},
                                         false, failure);
  ASSERT_TRUE(row) << failure;
  EXPECT_EQ(row->offsets, offsets_of({0, 0xFFFF, 12}));
  EXPECT_EQ(row->storage, std::string(12, 'a') + std::string(12, 'b'));
  EXPECT_EQ(row->cell_count, 2U);

  // Columns 1 and 2 are empty, so column 3 would start right after the 6 bytes of column 0. The
  // writer fails here instead of padding the storage up to 8.
  EXPECT_FALSE(iwork_write_row_cells(
      {std::string(6, 'a'), std::nullopt, std::nullopt, std::string(12, 'b')}, true, failure));
  EXPECT_EQ(failure,
            "column 3 would start at byte 6, which is not a multiple of the 4-byte unit this "
            "row's offsets count in");

  // The highest offset is 0x7FFF, although the entry has 16 bits. 32767 bytes in column 0 put
  // column 1 exactly there; one byte more would put it at 32768, and the row is refused.
  const auto at_limit = iwork_write_row_cells({std::string(32767, 'a'), std::string(12, 'b')},
                                              false, failure);
  ASSERT_TRUE(at_limit) << failure;
  EXPECT_EQ(at_limit->offsets, offsets_of({0, 0x7FFF}));
  EXPECT_FALSE(iwork_write_row_cells({std::string(32768, 'a'), std::string(12, 'b')}, false, failure));
  EXPECT_EQ(failure, "row storage reached 32768 bytes, past what an offset can name");
}

TEST(CellStorage, RecordDecodingFailures) {
  // The sizes in the messages include the 12-byte header. A decimal takes 16 bytes, so the fourth
  // case needs 12 + 16 = 28. A double followed by a string id needs 12 + 8 + 4 = 24, and the last
  // case stops two bytes short of that.
  const std::pair<std::string, std::string> cases[] = {
      {std::string(11, '\x05'), "cell record is 11 bytes, need 12"},
      {"", "cell record is 0 bytes, need 12"},
      {"\x04" + std::string(11, '\0'), "cell storage version 4 is not supported"},
      {record_bytes(2, 0x9, std::string(4, '\0')),
       "cell record ends inside its decimal field (16 bytes, wanted 28)"},
      {record_bytes(2, 0x2 | 0x8, f64(1.0) + "\x01\x02"),
       "cell record ends inside its string field (22 bytes, wanted 24)"},
  };
  for (const auto& [bytes, text] : cases) {
    std::string failure;
    EXPECT_FALSE(iwork_decode_cell_record(bytes, failure));
    EXPECT_EQ(failure, text);
  }
}

TEST(CellStorage, DecodesPayloadsInFlagOrder) {
  std::string failure;
  // Payloads follow the header in ascending order of their flag bits: 16 bytes of decimal for 0x1,
  // 8 of seconds for 0x4, then 4-byte ids for 0x8, 0x2000 and 0x100000. The ids 7, 9 and 11 differ
  // so that a swapped or skipped field shows.
  const auto record = iwork_decode_cell_record(
      record_bytes(10, 0x1 | 0x4 | 0x8 | 0x2000 | 0x100000,
                   dec128(12345, -2, true) + f64(86400.5) + u32(7) + u32(9) + u32(11) + "tail",
                   0x802, 0xA1B2C3D4),
      failure);
  ASSERT_TRUE(record) << failure;
  EXPECT_EQ(record->cell_type, 10);
  EXPECT_EQ(record->header_word, 0xA1B2C3D4U);
  EXPECT_EQ(record->format_bits, 0x802);
  EXPECT_EQ(record->decimal, (IworkDecimal{-12345, -2}));
  // Bit 0x2 is not among the flags, so the double stays unset and the 8 bytes after the decimal go
  // to seconds.
  EXPECT_FALSE(record->double_value);
  EXPECT_EQ(record->seconds, 86400.5);
  EXPECT_EQ(iwork_cell_record_id(*record, kCellString), 7U);
  EXPECT_EQ(iwork_cell_record_id(*record, kCellNumberFormat), 9U);
  EXPECT_EQ(iwork_cell_record_id(*record, 0x100000), 11U);
  // An id whose flag is clear is reported as absent and not as 0.
  EXPECT_EQ(iwork_cell_record_id(*record, kCellRichText), std::nullopt);
  // Bytes after the last flagged payload are kept and not rejected, so that the encoder can write
  // them back.
  EXPECT_EQ(record->trailing, "tail");
}

TEST(CellStorage, DecimalUsesAll113CoefficientBitsAndTheExponentRange) {
  // Magnitude 2^113 - 1, biased exponent 0x3FFF, sign set.
  std::string payload(14, '\xFF');
  payload.push_back('\xFF');
  payload.push_back('\xFF');
  std::string failure;
  // Sixteen bytes of FF set the sign bit, the 14 exponent bits and the 113 coefficient bits, 128
  // in all. A field decoded one bit too narrow would change the result.
  const auto record = iwork_decode_cell_record(record_bytes(2, 0x1, payload), failure);
  ASSERT_TRUE(record) << failure;
  const IworkInt128 top = (IworkInt128{1} << 113) - 1;
  EXPECT_TRUE(record->decimal->coefficient == -top);
  // Taking off the bias gives 16383 - 6176 = 10207, which is also the highest exponent that
  // EncodingRefusals finds accepted.
  EXPECT_EQ(record->decimal->exponent, 0x3FFF - 6176);
  const auto again = iwork_encode_cell_record(*record, failure);
  ASSERT_TRUE(again) << failure;
  EXPECT_EQ(*again, record_bytes(2, 0x1, payload));
}

TEST(CellStorage, EveryListedFlagRoundTripsByteForByte) {
  std::string payload = dec128(987654321, 3) + f64(-2.5) + f64(1e9);
  // 0x7 covers the decimal, the double and the seconds, whose payloads are already in place. The
  // loop adds the bits 0x8 to 0x100000, which makes 18 ids of 4 bytes and a flag word of 0x1FFFFF.
  std::uint32_t flags = 0x7;
  for (std::uint32_t bit = 0x8; bit <= 0x100000; bit <<= 1) {
    // The id is derived from the bit, 0x8 giving 25, so no two fields hold the same number and a
    // mix-up cannot pass unseen.
    payload += u32(bit * 3 + 1);
    flags |= bit;
  }
  // The length 4 has to be given because the text begins with a zero byte; built from the bare
  // literal, the string would be empty and the second round would repeat the first.
  for (const std::string& trailing : {std::string(), std::string("\x00\x07zz", 4)}) {
    const std::string bytes = record_bytes(9, flags, payload + trailing, 0x1234, 77);
    std::string failure;
    const auto record = iwork_decode_cell_record(bytes, failure);
    ASSERT_TRUE(record) << failure;
    for (std::uint32_t bit = 0x8; bit <= 0x100000; bit <<= 1) {
      EXPECT_EQ(iwork_cell_record_id(*record, bit), bit * 3 + 1) << bit;
    }
    EXPECT_EQ(iwork_encode_cell_record(*record, failure), bytes);
  }
}

TEST(CellStorage, NegativeZeroDecimalLosesItsSign) {
  std::string failure;
  // The sign is kept in the integer coefficient, and an integer has no negative zero. So -0 is
  // read as 0 and the sign bit is lost on encoding, while the exponent 2 survives. This is an
  // exception to the byte-for-byte round trip.
  const auto record = iwork_decode_cell_record(record_bytes(2, 0x1, dec128(0, 2, true)), failure);
  ASSERT_TRUE(record);
  EXPECT_EQ(iwork_encode_cell_record(*record, failure), record_bytes(2, 0x1, dec128(0, 2, false)));
}

TEST(CellStorage, EncodingRefusals) {
  std::string failure;
  // 0x200000 is the bit just above the highest one in the round-trip test. Decoding accepts it,
  // but encoding refuses, as it cannot tell where a payload for that bit belongs.
  const std::string unplaceable = record_bytes(0, 0x200000, "");
  const auto record = iwork_decode_cell_record(unplaceable, failure);
  ASSERT_TRUE(record) << failure;
  EXPECT_FALSE(iwork_encode_cell_record(*record, failure));
  EXPECT_EQ(failure, "cell record flags 0x00200000 carry a bit this codec cannot place a payload for");

  CellRecord wide;
  // 2^113 needs 114 bits, one more than the coefficient has; 2^113 - 1 is the largest magnitude
  // that fits.
  wide.decimal = IworkDecimal{-(IworkInt128{1} << 113), 0};
  EXPECT_FALSE(iwork_encode_cell_record(wide, failure));
  EXPECT_EQ(failure,
            "-10384593717069655257060992658440192 needs more than the 113 mantissa bits a cell "
            "number has");
  // The stored exponent is biased by 6176 and has 14 bits, so it runs from 0 to 16383. -6177 would
  // be stored as -1 and 10208 as 16384, both outside the range, while 10207 is stored as 16383 and
  // fits.
  wide.decimal = IworkDecimal{1, -6177};
  EXPECT_FALSE(iwork_encode_cell_record(wide, failure));
  EXPECT_EQ(failure, "exponent -6177 is outside the range a cell number can hold");
  wide.decimal = IworkDecimal{1, 10208};
  EXPECT_FALSE(iwork_encode_cell_record(wide, failure));
  wide.decimal = IworkDecimal{1, 10207};
  EXPECT_TRUE(iwork_encode_cell_record(wide, failure));
}

TEST(CellStorage, DataListEntriesByKeyLaterWins) {
  const PbFields fields{
      varint(1, 3), varint(2, 12),
      message(3, {varint(1, 5), varint(2, 2), bytes(3, "first")}),
      message(3, {varint(1, 6), testing::reference(4, 40), message(6, {varint(1, 261)}),
                  testing::reference(9, 41), testing::reference(10, 42), message(12, {varint(1, 8)}),
                  message(5, {varint(1, 3)})}),
      message(3, {varint(1, 5), bytes(3, "se\xFFond")}),
      varint(3, 1),  // not bytes: skipped
  };
  const DataList list = iwork_decode_data_list(fields);
  EXPECT_EQ(list.list_type, 3U);
  EXPECT_EQ(list.next_id, 12U);
  ASSERT_EQ(list.entries.size(), 2U);
  // The byte FF is not valid UTF-8 and is replaced by U+FFFD, whose encoding is EF BF BD, so a
  // damaged string still decodes.
  EXPECT_EQ(list.entries.at(5).string, "se\xEF\xBF\xBDond");
  // The later entry for key 5 replaces the earlier one whole. It has no count of its own, so the
  // result is 0 and not the 2 of the first entry.
  EXPECT_EQ(list.entries.at(5).reference_count, 0U);
  const DataListEntry& entry = list.entries.at(6);
  EXPECT_EQ(entry.reference, 40U);
  EXPECT_EQ(entry.rich_text, 41U);
  EXPECT_EQ(entry.comment, 42U);
  EXPECT_EQ(entry.format, (PbFields{varint(1, 261)}));
  EXPECT_EQ(entry.control, (PbFields{varint(1, 8)}));
  // The presence of field 5 is recorded apart from the decoded formula, so an entry with an
  // unreadable formula can be told from one without a formula.
  EXPECT_TRUE(entry.has_formula_field);
  EXPECT_FALSE(entry.formula);  // field 1 is not a node array
}

// ---- The cell pass -----------------------------------------------------------

struct PassCase {
  const char* label;
  std::string record;
  CellValue value;
};

TEST(CellStorage, CellTypesGiveTheirValues) {
  // These helpers set just the members their kind uses and leave the others at their defaults, as
  // the decoder is expected to do.
  const auto number = [](IworkInt128 c, std::int32_t e, CellValueKind kind) {
    CellValue v;
    v.kind = kind;
    v.decimal = {c, e};
    return v;
  };
  const auto of_kind = [](CellValueKind kind) {
    CellValue v;
    v.kind = kind;
    return v;
  };
  const auto boolean = [](bool b) {
    CellValue v;
    v.kind = CellValueKind::Boolean;
    v.boolean = b;
    return v;
  };
  const auto seconds = [](CellValueKind kind, double s) {
    CellValue v;
    v.kind = kind;
    v.seconds = s;
    return v;
  };
  const auto text = [](std::string t) {
    CellValue v;
    v.kind = CellValueKind::Text;
    v.text = std::move(t);
    return v;
  };
  const auto unsupported = [](std::uint8_t type) {
    CellValue v;
    v.kind = CellValueKind::Unsupported;
    v.type = type;
    return v;
  };
  // A missing payload falls back by cell type: a number without a decimal is Empty, text without
  // an id or with an unknown key is "", a date without seconds is 0 and a boolean without a double
  // is false. A boolean is true when its double is above 0, which makes 0.5 true but -1 and NaN
  // false.
  const std::vector<PassCase> cases = {
      {"empty", record_bytes(0, 0, ""), of_kind(CellValueKind::Empty)},
      {"unset", record_bytes(1, 0, ""), of_kind(CellValueKind::Unset)},
      {"number", record_bytes(2, 0x1, dec128(12345, -2)), number(12345, -2, CellValueKind::Number)},
      {"number without decimal", record_bytes(2, 0, ""), of_kind(CellValueKind::Empty)},
      {"currency", record_bytes(10, 0x1, dec128(5, 0, true)), number(-5, 0, CellValueKind::Currency)},
      {"text", record_bytes(3, 0x8, u32(1)), text("hello")},
      {"text without entry", record_bytes(3, 0x8, u32(99)), text("")},
      {"text without id", record_bytes(3, 0, ""), text("")},
      {"type 4", record_bytes(4, 0, ""), unsupported(4)},
      {"date", record_bytes(5, 0x4, f64(-1.0)), seconds(CellValueKind::Date, -1.0)},
      {"date without seconds", record_bytes(5, 0, ""), seconds(CellValueKind::Date, 0)},
      {"boolean 0.5", record_bytes(6, 0x2, f64(0.5)), boolean(true)},
      {"boolean -1", record_bytes(6, 0x2, f64(-1.0)), boolean(false)},
      {"boolean 0", record_bytes(6, 0x2, f64(0.0)), boolean(false)},
      {"boolean NaN", record_bytes(6, 0x2, f64(std::nan(""))), boolean(false)},
      {"boolean without double", record_bytes(6, 0, ""), boolean(false)},
      {"duration", record_bytes(7, 0x2, f64(90.0)), seconds(CellValueKind::Duration, 90.0)},
      {"error", record_bytes(8, 0, ""), of_kind(CellValueKind::Error)},
      {"rich text", record_bytes(9, 0x10, u32(3)), of_kind(CellValueKind::RichText)},
      {"type 12", record_bytes(12, 0, ""), unsupported(12)},
  };
  TableSpec spec;
  // The cases share row 0, one column for each. The column count has to reach the last of them,
  // since cells past it are dropped.
  spec.columns = cases.size();
  std::vector<std::optional<std::string>> records;
  for (const PassCase& c : cases) records.push_back(c.record);
  spec.tile_rows = {row_message(0, records)};
  spec.strings = {string_entry(1, "hello")};
  IworkDocument document = document_with(table_objects(spec));
  const IworkTable table = decode_one(document);
  // Types 4 and 12 come back as Unsupported values that keep the type number; they do not raise a
  // warning.
  EXPECT_TRUE(table.warnings.empty());
  ASSERT_EQ(table.cells.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(table.cells[i].column, i);
    EXPECT_EQ(table.cells[i].value, cases[i].value) << cases[i].label;
  }
}

// One cell of the display test. The last argument given to record_bytes picks the format slot:
// 0x01 for numbers, 0x08 for dates, 0x80 for text. The slot has to agree with the kind stored
// under flag 0x1000 or, without one, with the cell type; a number cell pointing at the date slot
// gets display 0 and no format. A control can override the display: number 8 gives 10 and number 4
// gives 13, while 12 leaves the text display 7.
struct KindCase {
  const char* label;
  std::string record;
  std::uint32_t display_kind;
  std::optional<std::uint32_t> format_type;
  // -1 when no control entry is found, 0 when the entry is there but has no number.
  std::int32_t control_kind;
};

TEST(CellStorage, DisplayAndControlKinds) {
  // Formats: key 1 date format type 261, key 2 number format 256, key 3 format 265.
  // Controls: key 1 control number 8, key 2 number 12, key 3 number 4, key 4 no number.
  const std::vector<KindCase> cases = {
      {"date, kind 3, date slot", record_bytes(5, 0x4 | 0x1000 | 0x8000, f64(0) + u32(3) + u32(1), 0x08), 8, 261, -1},
      {"date, kind 3, number slot", record_bytes(5, 0x4 | 0x1000 | 0x8000, f64(0) + u32(3) + u32(1), 0x01), 0, std::nullopt, -1},
      {"text slot, empty formats", record_bytes(3, 0x1000, u32(5), 0x80), 7, std::nullopt, -1},
      {"text type, text slot, no kind", record_bytes(3, 0, "", 0x80), 7, std::nullopt, -1},
      {"number, slot by type", record_bytes(2, 0x1 | 0x2000, dec128(1, 0) + u32(2), 0x01), 1, 256, -1},
      {"number, unknown display", record_bytes(2, 0x1 | 0x2000, dec128(1, 0) + u32(3), 0x01), 15, 265, -1},
      {"number, date slot", record_bytes(2, 0x1 | 0x8000, dec128(1, 0) + u32(1), 0x08), 0, std::nullopt, -1},
      {"no slot", record_bytes(2, 0x1 | 0x2000, dec128(1, 0) + u32(2), 0x10), 0, std::nullopt, -1},
      {"control 8", record_bytes(3, 0x400, u32(1), 0x80), 10, std::nullopt, 8},
      {"control 12", record_bytes(3, 0x400, u32(2), 0x80), 7, std::nullopt, 9},
      {"control 4", record_bytes(0, 0x400, u32(3)), 13, std::nullopt, 4},
      {"control without number", record_bytes(0, 0x400, u32(4)), 0, std::nullopt, 0},
      {"control without entry", record_bytes(0, 0x400, u32(9)), 0, std::nullopt, -1},
  };
  TableSpec spec;
  spec.columns = cases.size();
  std::vector<std::optional<std::string>> records;
  for (const KindCase& c : cases) records.push_back(c.record);
  spec.tile_rows = {row_message(0, records)};
  // Field 22 points to the formats list and field 21 to the controls list, so key 1 means a
  // different entry in each.
  spec.store_extra = {testing::reference(22, 200), testing::reference(21, 201)};
  std::vector<IwaArchive> objects = table_objects(spec);
  objects.push_back(object(200, 6005, {message(3, {varint(1, 1), message(6, {varint(1, 261)})}),
                                      message(3, {varint(1, 2), message(6, {varint(1, 256)})}),
                                      message(3, {varint(1, 3), message(6, {varint(1, 265)})})}));
  objects.push_back(object(201, 6005, {message(3, {varint(1, 1), message(12, {varint(1, 8)})}),
                                      message(3, {varint(1, 2), message(12, {varint(1, 12)})}),
                                      message(3, {varint(1, 3), message(12, {varint(1, 4)})}),
                                      message(3, {varint(1, 4), message(12, {varint(2, 4)})})}));
  IworkDocument document = document_with(std::move(objects));
  const IworkTable table = decode_one(document);
  ASSERT_EQ(table.cells.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TableCell& cell = table.cells[i];
    EXPECT_EQ(cell.display_kind, cases[i].display_kind) << cases[i].label;
    EXPECT_EQ(cell.format_type, cases[i].format_type) << cases[i].label;
    EXPECT_EQ(cell.control_kind, cases[i].control_kind) << cases[i].label;
  }
  // Control number 12 is reported as kind 9, so the stored number is checked here as well. Index 9
  // is the "control 12" case and moves if a case is added before it.
  EXPECT_EQ(table.cells[9].control_value, 12U);
}

TEST(CellStorage, UnreadableRecordsBecomeWarningsNamingRowAndColumn) {
  TableSpec spec;
  spec.columns = 4;
  const std::string good = record_bytes(8, 0, "");
  // Row 5: column 2 holds 11 bytes; column 1 is empty (two equal offsets).
  std::string storage = good + std::string(11, '\x05') + good;
  // Column 0 takes bytes 0 to 12, column 1 none, column 2 the 11 bytes from 12 to 23 and column 3
  // the last 12. Borders come from the offsets alone, so the short record does not disturb column
  // 3.
  std::string offsets = offsets_of({0, 12, 12, 23});
  // Row 6 has storage but no offsets in field 7, so its warning names the row and no column.
  spec.tile_rows = {message(5, {varint(1, 5), bytes(6, storage), bytes(7, offsets)}),
                    message(5, {varint(1, 6), bytes(6, good)}),
                    message(5, {varint(1, 7), bytes(6, "\x04" + std::string(11, '\0')),
                                bytes(7, offsets_of({0}))})};
  IworkDocument document = document_with(table_objects(spec));
  const IworkTable table = decode_one(document);
  EXPECT_EQ(table.warnings,
            (std::vector<std::string>{"row 5 column 1: cell record is 0 bytes, need 12",
                                      "row 5 column 2: cell record is 11 bytes, need 12",
                                      "row 6: no version-5 cell storage",
                                      "row 7 column 0: cell storage version 4 is not supported"}));
  // What remains is columns 0 and 3 of row 5. A record that fails leaves no placeholder cell
  // behind.
  ASSERT_EQ(table.cells.size(), 2U);
  EXPECT_EQ(table.cells[1].column, 3U);
}

TEST(CellStorage, TilesPlaceRows) {
  const std::string cell = record_bytes(8, 0, "");
  // Keeps the order of table.cells, so comparing positions also checks the order of the cells.
  const auto positions = [](const IworkTable& table) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (const TableCell& c : table.cells) out.emplace_back(c.row, c.column);
    return out;
  };
  using Positions = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  {
    // No tile size: tile 2 holds rows 512 to 767; a row past the count is kept.
    TableSpec spec;
    spec.rows = 1;
    std::vector<IwaArchive> objects = table_objects(spec);
    PbFields store{message(3, {tile_entry(2, 102)})};
    // The model and the tile are replaced by index, which relies on table_objects returning them
    // second and third.
    objects[1] = object(101, 6001, {message(4, store), varint(6, 1), varint(7, 1)});
    // Without a size a tile counts 256 rows, so tile 2 starts at 2 * 256 = 512 and its row 255 is
    // 767. The second cell of that row lies past the single column and is dropped, while the row
    // count of 1 drops nothing.
    objects[2] = object(102, 6002, {row_message(0, {cell}), row_message(255, {cell, cell})});
    IworkDocument document = document_with(std::move(objects));
    EXPECT_EQ(positions(decode_one(document)), (Positions{{512, 0}, {767, 0}}));
  }
  {
    // Tile size 0 puts every tile at row 0; equal positions keep read order.
    TableSpec spec;
    std::vector<IwaArchive> objects = table_objects(spec);
    PbFields store{message(3, {tile_entry(7, 102), tile_entry(3, 104), varint(2, 0)})};
    objects[1] = object(101, 6001, {message(4, store), varint(6, 1), varint(7, 1)});
    // Tile 7 is listed before tile 3 and both land on row 1. Its true value has to come first,
    // which shows that the order of the list decides and not the tile number.
    objects[2] = object(102, 6002, {row_message(1, {record_bytes(6, 0x2, f64(1))})});
    objects.push_back(object(104, 6002, {row_message(1, {record_bytes(6, 0, "")})}));
    IworkDocument document = document_with(std::move(objects));
    const IworkTable table = decode_one(document);
    ASSERT_EQ(positions(table), (Positions{{1, 0}, {1, 0}}));
    EXPECT_TRUE(table.cells[0].value.boolean);
    EXPECT_FALSE(table.cells[1].value.boolean);
  }
  {
    // Without field 7 no cell is read; a base row past 64 bits is a warning.
    TableSpec spec;
    std::vector<IwaArchive> objects = table_objects(spec);
    // 2^60 * 256 is 2^68 and does not fit in 64 bits. Both entries name object 102, so the one
    // cell found later comes from tile 0: the bad entry is skipped without losing the good one.
    PbFields store{message(3, {tile_entry(0, 102), tile_entry(1ULL << 60, 102), varint(2, 256)})};
    objects[1] = object(101, 6001, {message(4, store), varint(6, 1)});
    objects[2] = object(102, 6002, {row_message(0, {cell})});
    // The list is copied here and not moved, because the second half of the block changes the
    // model and uses it again.
    IworkDocument document = document_with(objects);
    EXPECT_TRUE(decode_one(document).cells.empty());
    objects[1] = object(101, 6001, {message(4, store), varint(6, 1), varint(7, 1)});
    IworkDocument with_columns = document_with(objects);
    const IworkTable table = decode_one(with_columns);
    EXPECT_EQ(positions(table), (Positions{{0, 0}}));
    EXPECT_EQ(table.warnings,
              (std::vector<std::string>{"tile 1152921504606846976: base row is out of range"}));
  }
}

TEST(CellStorage, WideRowsAndColumnsPastTheCount) {
  const std::string cell = record_bytes(8, 0, "");  // 12 bytes, a multiple of 4
  TableSpec spec;
  spec.columns = 2;
  // Field 8 marks the row as wide, so the offsets 0, 3 and 6 mean bytes 0, 12 and 24; taken as
  // plain bytes they would cut 3-byte records. The third cell is well formed but lies past the two
  // columns and is dropped.
  spec.tile_rows = {message(5, {varint(1, 0), bytes(6, cell + cell + cell),
                                bytes(7, offsets_of({0, 3, 6})), varint(8, 1)})};
  IworkDocument document = document_with(table_objects(spec));
  const IworkTable table = decode_one(document);
  ASSERT_EQ(table.cells.size(), 2U);
  EXPECT_EQ(table.cells[1].column, 1U);
  EXPECT_EQ(table.cells[1].value.kind, CellValueKind::Error);
}

}  // namespace
}  // namespace quorvanta::pages_codec
