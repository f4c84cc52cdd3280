/*
 * Checks the protobuf wire layer by parsing hand-written hex, encoding field lists back to bytes
 * and comparing both directions. Fixed cases pin down decoded values and exact failure texts, and
 * the edit cases pin down where a changed field lands in a list. Two loops over seeded random
 * input then cover messages that must round-trip and byte strings that may be refused. The
 * lossless parser is held to a stricter rule than the plain one: it accepts non-empty input only
 * if encoding the result gives the same bytes again.
 */
#include "pages-codec/iwa/pb_fields.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/pages-codec/iwa/iwa_test_bytes.h"

namespace quorvanta::pages_codec {
namespace {

using testing::hex;
using testing::numbers_of;
using testing::varint;

TEST(PbFieldLayer, ParsesAndEncodesOneVarintField) {
  const auto fields = iwa_parse_fields(hex("08 96 01"));
  ASSERT_TRUE(fields) << fields.error();
  ASSERT_EQ(fields->size(), 1u);
  // Key 08 is field 1 with wire type 0, and 96 01 decodes as 0x16 + (1 << 7) = 22 + 128 = 150.
  EXPECT_EQ((*fields)[0], varint(1, 150));
  EXPECT_EQ(iwa_encode_fields(*fields), hex("08 96 01"));
  // Empty input is a valid message without fields here, whereas the lossless parser refuses it.
  EXPECT_TRUE(iwa_parse_fields(std::string())->empty());
}

TEST(PbFieldLayer, ReadsEachWireTypeLittleEndian) {
  // The keys 11, 1A and 25 are (2 << 3) | 1, (3 << 3) | 2 and (4 << 3) | 5. Fixed values arrive
  // lowest byte first, so 01 00 00 80 reads as 0x80000001.
  const auto fields =
      iwa_parse_fields(hex("11 01 02 03 04 05 06 07 08 1A 03 61 62 63 25 01 00 00 80"));
  ASSERT_TRUE(fields) << fields.error();
  const PbFields expected = {
      {2, PbFixed64{0x0807060504030201}}, {3, PbBytes{"abc"}}, {4, PbFixed32{0x80000001}}};
  EXPECT_EQ(*fields, expected);
  EXPECT_EQ(pb_wire_type((*fields)[0].value), 1u);
  EXPECT_EQ(pb_wire_type((*fields)[1].value), 2u);
  EXPECT_EQ(pb_wire_type((*fields)[2].value), 5u);
}

TEST(PbFieldLayer, RefusesMalformedFieldsWithTheirTexts) {
  struct Case {
    std::string_view bytes;
    std::string_view failure;
  };
  // A payload shorter than its type or length demands is a "truncated field", while a key, length
  // or value cut off inside its own varint is a "truncated varint". The key 80 80 80 80 80 01 is 1
  // << 35, so its number is 1 << 32, one past the 32-bit maximum.
  const Case cases[] = {
      {"00", "field number 0 out of range"},
      {"07", "field number 0 out of range"},  // the number is checked before the wire type
      {"0B", "unsupported wire type 3"},
      {"0C", "unsupported wire type 4"},
      {"0E", "unsupported wire type 6"},
      {"0F", "unsupported wire type 7"},
      {"80 80 80 80 80 01", "field number 4294967296 out of range"},
      {"0A 05 61 62", "truncated field"},
      {"09 01 02 03 04 05 06 07", "truncated field"},
      {"0D 01 02 03", "truncated field"},
      {"08", "truncated varint"},
      {"08 96", "truncated varint"},
      {"0A", "truncated varint"},
      {"08 01 10", "truncated varint"},  // a good field, then a bad one: no partial list
  };
  for (const Case& c : cases) {
    const auto fields = iwa_parse_fields(hex(c.bytes));
    ASSERT_FALSE(fields) << c.bytes;
    EXPECT_EQ(fields.error(), c.failure) << c.bytes;
  }
  // This key is 2^35 - 8, which splits into number 2^32 - 1 and wire type 0: the highest number
  // accepted.
  const auto highest = iwa_parse_fields(hex("F8 FF FF FF 7F 05"));
  ASSERT_TRUE(highest) << highest.error();
  EXPECT_EQ((*highest)[0], varint(4294967295u, 5));
}

TEST(PbFieldLayer, TenthVarintByteHoldsOnlyBitSixtyThree) {
  struct Case {
    std::string_view bytes;
    std::optional<std::uint64_t> value;
    std::string_view failure;
  };
  // Nine bytes carry 63 bits, so only the lowest bit of the tenth counts: 01 and 7F both give 1 <<
  // 63, and 7E adds nothing to the 63 ones before it. A tenth byte that announces an eleventh (81)
  // is too long, whatever follows.
  const Case cases[] = {
      {"80 80 80 80 80 80 80 80 80 01", std::uint64_t{1} << 63, ""},
      {"80 80 80 80 80 80 80 80 80 7F", std::uint64_t{1} << 63, ""},
      {"FF FF FF FF FF FF FF FF FF 01", ~std::uint64_t{0}, ""},
      {"FF FF FF FF FF FF FF FF FF 7E", (std::uint64_t{1} << 63) - 1, ""},
      {"80 80 80 80 80 80 80 80 80 81", std::nullopt, "varint too long"},
      {"80 80 80 80 80 80 80 80 80", std::nullopt, "truncated varint"},
  };
  for (const Case& c : cases) {
    const std::string bytes = hex(c.bytes);
    PbCursor cursor{bytes, 0};
    const auto value = iwa_read_varint(cursor);
    if (c.value) {
      ASSERT_TRUE(value) << c.bytes;
      EXPECT_EQ(*value, *c.value) << c.bytes;
      // The ignored bits of the tenth byte are still consumed with it, so the next read starts
      // after the whole varint.
      EXPECT_EQ(cursor.offset, 10u);
    } else {
      ASSERT_FALSE(value) << c.bytes;
      EXPECT_EQ(value.error(), c.failure) << c.bytes;
    }
  }
}

// The short fields read without a call must read as the general reader
// reads them: value, bytes, end position, shortest form and failure text.
TEST(PbFieldLayer, InlineFieldReaderAgreesWithTheGeneralOne) {
  // The cases sit around the one-byte limits: 78 is the key of field 15, the last that fits one
  // byte, and 80 01 that of field 16. Likewise 0A 7F claims 127 bytes and 0A 80 01 claims 128.
  const std::string_view cases[] = {
      "08 05", "08 7F", "08 80 01", "08 80 00", "08 FF FF FF FF FF FF FF FF 7F",
      "08 FF FF FF FF FF FF FF FF 00", "08 80 80 80 80 80 80 80 80 80 01",
      "08 80 80 80 80 80 80 80 80 80 03", "08 80 80", "08 FF FF FF FF FF FF FF FF",
      "78 01", "80 01 01", "0A 00", "0A 02 61 62", "0A 03 61 62", "0A 7F", "0A 81 00 61",
      "0A 80 01", "09 01 02 03 04 05 06 07 08", "0D 01 02", "0B 01", "00 01", "07 01",
      "08", "0A", "",
  };
  for (const std::string_view c : cases) {
    const std::string bytes = hex(c) + hex("08 01");  // a field after it
    // Each case is read once ending at its own last byte and once with a further field behind it.
    // The second run can change the outcome: 0A 03 61 62 is truncated alone, but takes the
    // following 08 as its third byte. That is why the general reader supplies the expectation
    // instead of a fixed table.
    for (const std::size_t size : {hex(c).size(), bytes.size()}) {
      PbCursor inline_cursor{std::string_view(bytes).substr(0, size), 0};
      PbCursor general_cursor = inline_cursor;
      const auto read = iwa_read_field_view(inline_cursor);
      const auto expected = detail::read_any_field_view(general_cursor);
      ASSERT_EQ(read.has_value(), expected.has_value()) << c << " / " << size;
      if (!read) {
        EXPECT_EQ(read.error(), expected.error()) << c;
        continue;
      }
      EXPECT_EQ(read->number, expected->number) << c;
      EXPECT_EQ(read->wire_type, expected->wire_type) << c;
      EXPECT_EQ(read->scalar, expected->scalar) << c;
      EXPECT_EQ(read->bytes, expected->bytes) << c;
      EXPECT_EQ(read->shortest, expected->shortest) << c;
      EXPECT_EQ(inline_cursor.offset, general_cursor.offset) << c;
    }
  }
}

TEST(PbFieldLayer, LosslessParseRefusesWhatDoesNotEncodeBack) {
  EXPECT_TRUE(iwa_parse_fields(hex("08 80 00")));
  EXPECT_FALSE(iwa_parse_fields_lossless(hex("08 80 00")));  // encodes as 08 00
  // Read as a key this is 1 << 63, whose field number 1 << 60 is out of range, so it is no message
  // at all.
  EXPECT_FALSE(iwa_parse_fields_lossless(hex("80 80 80 80 80 80 80 80 80 7F")));
  EXPECT_FALSE(iwa_parse_fields_lossless(""));
  // As wire format, B (0x42) is the key of field 8 with a length, and o (0x6F) then claims 111
  // bytes where two remain.
  EXPECT_FALSE(iwa_parse_fields_lossless("Body"));
  EXPECT_FALSE(iwa_parse_fields_lossless(hex("0A 05 61 62")));
  EXPECT_FALSE(iwa_parse_fields_lossless(hex("88 00 01")));     // a key in two bytes
  EXPECT_FALSE(iwa_parse_fields_lossless(hex("0A 81 00 61")));  // a length in two bytes
  // Bit 63 alone in the tenth byte is the shortest form; more bits are not.
  EXPECT_TRUE(iwa_parse_fields_lossless(hex("08 80 80 80 80 80 80 80 80 80 01")));
  EXPECT_FALSE(iwa_parse_fields_lossless(hex("08 80 80 80 80 80 80 80 80 80 03")));
  const auto kept = iwa_parse_fields_lossless(hex("08 00"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, PbFields{varint(1, 0)});
}

TEST(PbFieldLayer, KeepsWireOrderAndRepeats) {
  const std::string bytes = hex("18 01 08 02 18 03");
  const auto fields = iwa_parse_fields_lossless(bytes);
  ASSERT_TRUE(fields);
  // The second field 3 neither replaces the first nor moves next to it.
  EXPECT_EQ(numbers_of(*fields), (std::vector<std::uint32_t>{3, 1, 3}));
  EXPECT_EQ(iwa_encode_fields(*fields), bytes);
}

// Values count up from 100, so fields sharing a number stay distinguishable and none equals the 7
// that the edits write: {1, 3, 3} gets 100, 101 and 102.
PbFields list_of(std::initializer_list<std::uint32_t> numbers) {
  PbFields fields;
  std::uint64_t value = 100;
  for (const std::uint32_t n : numbers) fields.push_back(varint(n, value++));
  return fields;
}

// Set replaces the first field of the number, or inserts before the first greater number. Put adds
// a field after the last one of the same number, falling back to the same sorted place.
// ReplaceOrAppend goes to the end when the number is absent, and Remove drops every field that has
// it.
TEST(PbFieldLayer, EditsPlaceFieldsWhereTheirRulesSay) {
  enum class Edit { Set, Put, ReplaceOrAppend, Remove };
  struct Case {
    Edit edit;
    std::initializer_list<std::uint32_t> before;
    std::uint32_t number;
    std::vector<std::uint32_t> after;
    std::size_t changed_at;  // where the value 7 lands (unused for Remove)
  };
  const Case cases[] = {
      {Edit::Set, {1, 3, 3}, 2, {1, 2, 3, 3}, 1},
      {Edit::Set, {1, 2, 2}, 2, {1, 2, 2}, 1},
      {Edit::Set, {3, 1}, 2, {2, 3, 1}, 0},  // before the first greater number
      {Edit::Set, {}, 4, {4}, 0},
      {Edit::Set, {1, 2}, 9, {1, 2, 9}, 2},
      {Edit::Put, {1, 3, 5, 3}, 3, {1, 3, 5, 3, 3}, 4},
      {Edit::Put, {1, 5}, 3, {1, 3, 5}, 1},
      {Edit::Put, {1, 2}, 3, {1, 2, 3}, 2},
      {Edit::ReplaceOrAppend, {1, 3}, 2, {1, 3, 2}, 2},
      {Edit::ReplaceOrAppend, {2, 1, 2}, 2, {2, 1, 2}, 0},
      {Edit::Remove, {2, 1, 2, 3}, 2, {1, 3}, 0},
      {Edit::Remove, {1, 3}, 2, {1, 3}, 0},
  };
  for (const Case& c : cases) {
    PbFields fields = list_of(c.before);
    const PbFields original = fields;
    switch (c.edit) {
      case Edit::Set:
        iwa_set_field(fields, c.number, PbVarint{7});
        break;
      case Edit::Put:
        iwa_put_field(fields, c.number, PbVarint{7});
        break;
      case Edit::ReplaceOrAppend:
        iwa_replace_or_append_field(fields, c.number, PbVarint{7});
        break;
      case Edit::Remove:
        iwa_remove_field(fields, c.number);
        break;
    }
    const auto label = ::testing::Message() << "edit " << static_cast<int>(c.edit) << " of "
                                            << c.number << " on " << c.before.size() << " fields";
    ASSERT_EQ(numbers_of(fields), c.after) << label;
    // Remove writes no 7, so there is no landing position to check.
    if (c.edit == Edit::Remove) continue;
    EXPECT_EQ(fields[c.changed_at], varint(c.number, 7)) << label;
    // Every other field keeps its value: only the replaced one (if any) is gone.
    std::size_t unchanged = 0;
    // The original values are distinct, so a surviving field matches exactly once and the one
    // holding 7 matches nothing. Setting 2 in {1, 2, 2} leaves two matches among three fields.
    for (const PbField& f : fields) {
      unchanged += static_cast<std::size_t>(std::count(original.begin(), original.end(), f));
    }
    EXPECT_EQ(unchanged, fields.size() - 1) << label;
  }
}

TEST(PbFieldLayer, RandomMessagesRoundTrip) {
  std::mt19937_64 random(20261218);
  for (int i = 0; i < 500; ++i) {
    const PbFields fields = testing::random_fields(random, 3, 4294967295u);
    const std::string bytes = iwa_encode_fields(fields);
    // The lossless parser refuses empty input, so this also requires each random message to encode
    // to at least one byte.
    const auto parsed = iwa_parse_fields_lossless(bytes);
    ASSERT_TRUE(parsed) << i;
    EXPECT_EQ(*parsed, fields) << i;
  }
}

TEST(PbFieldLayer, RandomBytesParseOrFailWithoutHarm) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 2000; ++i) {
    // Lengths run from 0 to 23, so empty input is among the possible ones.
    std::string bytes(random() % 24, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const auto fields = iwa_parse_fields(bytes);
    if (!fields) continue;
    // What parses encodes to bytes that parse to the same fields, losslessly.
    const std::string encoded = iwa_encode_fields(*fields);
    const auto again = iwa_parse_fields(encoded);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *fields);
    // Lossless parsing must succeed exactly when the plain parse encodes back to the input. For 08
    // 80 00 the plain parse works but encodes as 08 00, so the lossless one has to refuse.
    EXPECT_EQ(iwa_parse_fields_lossless(bytes).has_value(), !bytes.empty() && encoded == bytes);
  }
}

}  // namespace
}  // namespace quorvanta::pages_codec
