/*
 * Checks how message fields are recognised as references to other objects and how identifiers are
 * gathered from field lists. The first test sets the two notions the rest builds on: a strict
 * reference, which yields an identifier, and the looser reference-like field, which only keeps a
 * field from counting as plain. The later tests collect identifiers by field number, by position,
 * from paired entries and from nested messages.
 */
#include "pages-codec/iwa/references.h"

#include <gtest/gtest.h>

#include "tests/pages-codec/iwa/iwa_test_bytes.h"

namespace quorvanta::pages_codec {
namespace {

using testing::bytes;
using testing::hex;
using testing::message;
using testing::varint;

TEST(IwaReferenceField, TellsStrictReferencesFromReferenceLikeFields) {
  struct Case {
    std::string name;
    PbField field;
    std::optional<std::uint64_t> reference;
    bool reference_like;
  };
  // A strict reference is a bytes field whose content is one varint field 1 and nothing else, in
  // shortest form; identifier 0 is allowed. A varint field 1 in any place among other fields is
  // enough to be reference-like. The bytes 08 87 00 spell 7 with one byte too many, so they are
  // neither.
  const Case cases[] = {
      {"field 1 = 0", message(3, {varint(1, 0)}), 0, true},
      {"field 1 = 7", message(3, {varint(1, 7)}), 7, true},
      {"field 1 = 7 and field 2 = 1", message(3, {varint(1, 7), varint(2, 1)}), std::nullopt, true},
      {"field 2 before field 1", message(3, {varint(2, 1), varint(1, 7)}), std::nullopt, true},
      {"field 1 twice", message(3, {varint(1, 7), varint(1, 8)}), std::nullopt, true},
      {"field 1 as bytes", message(3, {bytes(1, "x")}), std::nullopt, false},
      {"field 1 as fixed64", {3, PbBytes{hex("09 07 00 00 00 00 00 00 00")}}, std::nullopt, false},
      {"only field 2", message(3, {varint(2, 7)}), std::nullopt, false},
      {"not shortest", {3, PbBytes{hex("08 87 00")}}, std::nullopt, false},
      {"empty", bytes(3, ""), std::nullopt, false},
      {"text", bytes(3, "Body"), std::nullopt, false},
      {"a varint", varint(3, 7), std::nullopt, false},
      {"a fixed32", {3, PbFixed32{7}}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iwork_field_reference_id(c.field), c.reference) << c.name;
    EXPECT_EQ(iwork_field_is_reference_like(c.field), c.reference_like) << c.name;
    // The position passed in, here 4, comes back unchanged beside the identifier.
    const auto at = iwork_field_reference_at(c.field, 4);
    EXPECT_EQ(at.has_value(), c.reference.has_value()) << c.name;
    if (at) {
      EXPECT_EQ(*at, (std::pair<std::size_t, std::uint64_t>{4, *c.reference})) << c.name;
    }
  }
}

TEST(IwaReferenceField, NextPlainFieldPassesOverReferenceLikeFields) {
  const PbFields fields = {message(1, {varint(1, 7)}), varint(2, 5),
                           message(3, {varint(1, 7), varint(2, 1)}), message(4, {varint(2, 1)}),
                           bytes(5, "Body"), message(6, {varint(2, 1), varint(1, 3)})};
  // Indexes 0, 2 and 5 hold a varint field 1 and are passed over, although only index 0 is a
  // strict reference. That leaves 1, 3 and 4 as plain.
  PbFieldCursor cursor{fields, 0};
  const auto first = iwork_next_plain_field(cursor);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, fields[1]);
  EXPECT_EQ(cursor.next, 2u);
  EXPECT_EQ(iwork_next_plain_field(cursor), fields[3]);
  EXPECT_EQ(iwork_next_plain_field(cursor), fields[4]);
  EXPECT_EQ(iwork_next_plain_field(cursor), std::nullopt);
  // The failed search has moved past the reference-like last field, so a further call starts at
  // the end and finds nothing again.
  EXPECT_EQ(cursor.next, fields.size());
  EXPECT_EQ(iwork_next_plain_field(cursor), std::nullopt);
}

TEST(IwaReferenceField, CollectsReferencesOfOneNumber) {
  const PbFields fields = {message(5, {varint(1, 7), varint(2, 8)}), message(5, {varint(1, 9)}),
                           message(4, {varint(1, 10)}), varint(5, 11), message(5, {varint(1, 0)})};
  // The first field 5 carries an extra field 2 and the varint 11 is no message, so neither yields
  // an identifier, while the explicit 0 does.
  EXPECT_EQ(iwa_reference_ids(fields, 5), (std::vector<std::uint64_t>{9, 0}));
  EXPECT_EQ(iwa_reference_ids(fields, 4), (std::vector<std::uint64_t>{10}));
  EXPECT_TRUE(iwa_reference_ids(fields, 6).empty());

  // Every field numbered 5 counts, reference or not.
  using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  EXPECT_EQ(iwa_indexed_reference_ids(fields, 5, 0), (Pairs{{1, 9}, {3, 0}}));
  // The last argument is added to each position: 10 + 1 = 11 and 10 + 3 = 13.
  EXPECT_EQ(iwa_indexed_reference_ids(fields, 5, 10), (Pairs{{11, 9}, {13, 0}}));
  const PbFields three = {bytes(2, "a"), message(2, {varint(1, 44)}), varint(2, 1)};
  EXPECT_EQ(iwa_indexed_reference_ids(three, 2, 0), (Pairs{{1, 44}}));
}

TEST(IwaReferenceField, ReadsEntriesWithTwoReferencesAndAFlag) {
  const PbFields fields = {
      message(3, {message(1, {varint(1, 11)}), message(2, {varint(1, 12)}), varint(3, 1)}),
      message(3, {message(2, {varint(1, 22)}), varint(3, 0), varint(3, 1)}),
      message(3, {message(1, {varint(1, 31), varint(2, 1)}), {3, PbFixed32{1}}}),
      bytes(3, "Body"),  // does not parse: no entry
      varint(3, 1),
  };
  // A message that parses gives an entry even if none of its parts is usable. In the third one,
  // the extra field 2 spoils the reference and the fixed32 is not read as a flag, so the entry
  // stays with both identifiers absent and the flag false.
  const std::vector<IwaReferenceEntry> expected = {
      {11, 12, true},
      {std::nullopt, 22, false},  // only the first field 3 counts
      {std::nullopt, std::nullopt, false},
  };
  EXPECT_EQ(iwa_reference_entries(fields, 3), expected);
}

TEST(IwaReferenceField, CollectsNestedReferencesToADepth) {
  const PbFields fields = {
      message(1, {varint(1, 5)}),
      message(2, {varint(3, 1), message(4, {varint(1, 6)}),
                  message(5, {message(6, {varint(1, 7)})})}),
      bytes(3, "Body"),
      message(7, {varint(1, 8)}),
  };
  // The list starts with 1 to show that identifiers are appended and existing ones kept. Depth 1
  // covers the top-level fields; 6 lies one message deeper and 7 two. Nested finds come in field
  // order, so 6 and 7 precede the top-level 8.
  const auto collect = [&](std::size_t depth) {
    std::vector<std::uint64_t> ids = {1};
    iwa_collect_nested_references(fields, ids, depth);
    return ids;
  };
  EXPECT_EQ(collect(0), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(collect(1), (std::vector<std::uint64_t>{1, 5, 8}));
  EXPECT_EQ(collect(2), (std::vector<std::uint64_t>{1, 5, 6, 8}));
  EXPECT_EQ(collect(16), (std::vector<std::uint64_t>{1, 5, 6, 7, 8}));
}

}  // namespace
}  // namespace quorvanta::pages_codec
