/*
 * Checks small readers over decoded protobuf fields: text and number pairs, section identifiers,
 * colours, field-number comparisons and hex output. Shared rules are that the first matching field
 * wins, that a field of the wrong wire type counts as absent, and that results keep the order of
 * the input.
 */
#include "pages-codec/iwa/field_helpers.h"

#include <gtest/gtest.h>

#include <bit>

#include "tests/pages-codec/iwa/iwa_test_bytes.h"

namespace quorvanta::pages_codec {
namespace {

using testing::bytes;
using testing::message;
using testing::varint;

PbField fixed32(std::uint32_t number, float value) {
  return {number, PbFixed32{std::bit_cast<std::uint32_t>(value)}};
}

TEST(IwaFieldHelpers, ReadsTextsAndNumbersOfIndexedObjects) {
  const IworkObjectIndex index = {
      {3, {2001, {bytes(4, "Intro"), varint(2, 9)}}},
      {5, {10011, {bytes(4, "bad\xFF"), bytes(2, "x")}}},
      {8, {10011, {varint(4, 1), varint(2, 2), varint(2, 3)}}},
      {9, {10011, {}}},
  };
  // Results follow this list: 4 is unknown and skipped, and the repeated 3 is answered twice.
  // Object 8 has no text and takes the first of its two numbers, while the text in field 2 of
  // object 5 gives the number 0.
  const std::uint64_t ids[] = {8, 4, 3, 5, 3};
  using Pairs = std::vector<std::pair<std::string, std::uint64_t>>;
  EXPECT_EQ(iwork_objects_text_and_number(index, ids),
            (Pairs{{"", 2}, {"Intro", 9}, {"bad\xEF\xBF\xBD", 0}, {"Intro", 9}}));
  EXPECT_EQ(iwork_section_ids(index), (std::vector<std::uint64_t>{5, 8, 9}));
  EXPECT_TRUE(iwork_section_ids({}).empty());
}

TEST(IwaFieldHelpers, ReadsColours) {
  // Fields 3, 4 and 5 are required floats. Field 6 is the alpha, which becomes 1.0 when it is
  // missing or, as below, a varint.
  EXPECT_EQ(iwa_read_color({fixed32(3, 0.5F), fixed32(4, 0.25F), fixed32(5, 1.0F)}),
            (IwaColor{0.5F, 0.25F, 1.0F, 1.0F}));
  EXPECT_EQ(iwa_read_color({varint(1, 1), fixed32(3, 0.1F), fixed32(4, 0.2F), fixed32(5, 0.3F),
                            fixed32(6, 0.4F), fixed32(3, 0.9F)}),
            (IwaColor{0.1F, 0.2F, 0.3F, 0.4F}));
  EXPECT_EQ(iwa_read_color({fixed32(3, 0.5F), fixed32(4, 0.25F), fixed32(5, 1.0F), varint(6, 0)}),
            (IwaColor{0.5F, 0.25F, 1.0F, 1.0F}));
  EXPECT_EQ(iwa_read_color({varint(3, 1), fixed32(4, 0.25F), fixed32(5, 1.0F)}), std::nullopt);
  EXPECT_EQ(iwa_read_color({fixed32(3, 0.5F), fixed32(5, 1.0F)}), std::nullopt);
}

TEST(IwaFieldHelpers, ListsFieldNumbersOutsideTheKnownSet) {
  PbFields fields;
  // Field 14 appears twice and out of order, to show that the result is neither sorted nor freed
  // of duplicates.
  for (const std::uint32_t n : {1u, 14u, 21u, 31u, 32u, 42u, 14u, 13u, 15u, 20u, 30u, 33u, 41u}) {
    fields.push_back(varint(n, 0));
  }
  EXPECT_EQ(iwa_other_field_numbers(fields, kIwaTransitionFields),
            (std::vector<std::uint32_t>{14, 21, 31, 32, 42, 14, 30, 33, 41}));
  EXPECT_EQ(iwa_other_field_numbers(fields, kIwaBuildFields),
            (std::vector<std::uint32_t>{31, 32, 42}));
}

TEST(IwaFieldHelpers, FindsFieldsMissingFromTheSecondMessage) {
  const PbFields a = {varint(1, 0), varint(3, 0), message(5, {}), varint(7, 0)};
  const PbFields b = {varint(3, 1), bytes(9, "x")};
  // The result follows this order. Number 3 is in both messages, so its different value does not
  // matter, and 2 and 9 are not in the first message at all.
  const std::uint32_t candidates[] = {7, 3, 2, 1, 9, 5};
  EXPECT_EQ(iwa_fields_missing_from(candidates, a, b), (std::vector<std::uint32_t>{7, 1, 5}));
}

TEST(IwaFieldHelpers, WritesBytesAsUpperCaseHex) {
  std::string text = "id-";
  iwork_hex_upper(std::string("\x0A\xFF", 2), text);
  EXPECT_EQ(text, "id-0AFF");
  // The length is given because the text starts with a zero byte, which would otherwise end it.
  // Output is appended to what is there, two digits per byte.
  iwork_hex_upper(std::string("\x00\x9c", 2), text);
  EXPECT_EQ(text, "id-0AFF009C");
  iwork_hex_upper("", text);
  EXPECT_EQ(text, "id-0AFF009C");
}

}  // namespace
}  // namespace quorvanta::pages_codec
