/*
 * Checks reading and editing of nested protobuf messages by a path of field numbers, where each
 * step but the last enters a nested message. Reading gives no value when a path breaks off, while
 * writing reports why it failed and leaves the fields untouched. The remaining tests cover helpers
 * built on the same field lists: keyed entries, references, readable text, float fields and
 * property counts. New fields are placed so that the field numbers stay in order.
 */
#include "pages-codec/iwa/field_paths.h"

#include <gtest/gtest.h>

#include <bit>

#include "tests/pages-codec/iwa/iwa_test_bytes.h"

namespace quorvanta::pages_codec {
namespace {

using testing::bytes;
using testing::message;
using testing::numbers_of;
using testing::varint;

using Path = std::vector<std::uint32_t>;

TEST(IwaFieldPath, ReadsOnlyTheFirstFieldOfEachNumber) {
  const PbFields fields = {bytes(2, "abc"), message(2, {varint(1, 9)}),
                           message(4, {message(1, {varint(3, 77)}), varint(2, 5)}),
                           bytes(3, "")};
  // The first field 2 is plain text and cannot be entered. The search does not go on to the second
  // field 2, although that one has a field 1.
  EXPECT_EQ(iwa_get_field_value(fields, Path{2, 1}), std::nullopt);
  EXPECT_EQ(iwa_get_field_value(fields, Path{2}), PbValue(PbBytes{"abc"}));
  EXPECT_EQ(iwa_get_field_value(fields, Path{4, 1, 3}), PbValue(PbVarint{77}));
  EXPECT_EQ(iwa_get_field_value(fields, Path{4, 2}), PbValue(PbVarint{5}));
  EXPECT_EQ(iwa_get_field_value(fields, Path{4, 2, 1}), std::nullopt);  // a varint is no message
  EXPECT_EQ(iwa_get_field_value(fields, Path{3, 2}), std::nullopt);     // empty bytes: no message
  EXPECT_EQ(iwa_get_field_value(fields, Path{9}), std::nullopt);
  EXPECT_EQ(iwa_get_field_value(fields, Path{}), std::nullopt);
}

TEST(IwaFieldPath, SetsAndRemovesAlongAPath) {
  struct Case {
    std::string name;
    PbFields fields;
    Path path;
    // No value means that the field at the end of the path is removed.
    std::optional<PbValue> value;
    PbFields expected;
  };
  // Empty bytes can be entered here, unlike when reading, because they are also how an empty
  // message is encoded. Setting replaces or inserts one field, whereas removing drops all fields
  // of that number. Removing below a missing field succeeds and changes nothing, since the goal is
  // already met. If a number on the way occurs twice, only its first message is edited.
  const Case cases[] = {
      {"empty bytes count as an empty message", {bytes(3, "")}, {3, 2}, PbVarint{4},
       {message(3, {varint(2, 4)})}},
      {"replace inside", {message(5, {varint(1, 1), varint(2, 2)})}, {5, 2}, PbVarint{9},
       {message(5, {varint(1, 1), varint(2, 9)})}},
      {"insert in number order", {message(5, {varint(1, 1), varint(3, 3)})}, {5, 2}, PbVarint{9},
       {message(5, {varint(1, 1), varint(2, 9), varint(3, 3)})}},
      {"remove every occurrence", {message(5, {varint(2, 1), varint(3, 3), varint(2, 2)})}, {5, 2},
       std::nullopt, {message(5, {varint(3, 3)})}},
      {"remove under a missing field", {varint(1, 1)}, {5, 1}, std::nullopt, {varint(1, 1)}},
      {"set at the top", {varint(1, 1), varint(3, 3)}, {2}, PbVarint{2},
       {varint(1, 1), varint(2, 2), varint(3, 3)}},
      {"only the first field 5 changes",
       {message(5, {varint(1, 1)}), message(5, {varint(1, 2)})}, {5, 1}, PbVarint{8},
       {message(5, {varint(1, 8)}), message(5, {varint(1, 2)})}},
  };
  for (const Case& c : cases) {
    PbFields fields = c.fields;
    const auto done = iwa_set_field_path(fields, c.path, c.value);
    ASSERT_TRUE(done) << c.name << ": " << done.error();
    EXPECT_EQ(fields, c.expected) << c.name;
  }
}

TEST(IwaFieldPath, RefusesPathsThatWouldInventMessages) {
  struct Case {
    std::string name;
    PbFields fields;
    Path path;
    std::string failure;
  };
  // Setting never creates a message on the way, whether the gap is at the first step or deeper.
  // "Body" is refused because its bytes do not parse as a message.
  const Case cases[] = {
      {"missing field", {varint(1, 1)}, {5, 1},
       "field 5 does not exist, and a message this codec invents would carry only the fields it "
       "was asked for \u2014 copy a style that has one instead"},
      {"missing deeper", {message(2, {varint(1, 1)})}, {2, 6, 1},
       "field 6 does not exist, and a message this codec invents would carry only the fields it "
       "was asked for \u2014 copy a style that has one instead"},
      {"varint in the way", {varint(3, 1)}, {3, 2}, "field 3 is not a nested message"},
      {"text in the way", {bytes(3, "Body")}, {3, 2}, "field 3 is not a nested message"},
      {"empty path", {varint(1, 1)}, {}, "empty field path"},
  };
  for (const Case& c : cases) {
    PbFields fields = c.fields;
    const auto done = iwa_set_field_path(fields, c.path, PbVarint{1});
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error(), c.failure) << c.name;
    EXPECT_EQ(fields, c.fields) << c.name;  // unchanged
  }
  // Removal tolerates a missing field on the way but not one of the wrong type.
  PbFields fields = {varint(3, 1)};
  EXPECT_EQ(iwa_set_field_path(fields, Path{3, 2}, std::nullopt).error(),
            "field 3 is not a nested message");
}

TEST(IwaFieldPath, ReadsKeyedEntries) {
  const PbFields fields = {
      message(3, {varint(1, 10), varint(2, 5)}),  // keyed, key 10
      bytes(3, "Body"),                           // not a message
      message(4, {varint(2, 1), varint(1, 0)}),   // keyed by its first field 1, key 0
      message(3, {bytes(1, "x")}),                // field 1 is not a varint
      varint(3, 4),                               // not length-delimited
      message(3, {varint(1, 11)}),                // keyed, key 11
  };
  // An entry counts when it is a message whose first field 1 is a varint. That field need not come
  // first, and a key of 0 is still a key.
  const std::vector<IwaKeyedEntry> entries = iwa_keyed_entries(fields);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].key, 10u);
  EXPECT_EQ(entries[0].fields, (PbFields{varint(1, 10), varint(2, 5)}));
  EXPECT_EQ(entries[1].key, 0u);
  EXPECT_EQ(entries[2].key, 11u);
  EXPECT_EQ(iwa_entry_keys(fields, 3), (std::vector<std::uint64_t>{10, 11}));
  EXPECT_EQ(iwa_entry_keys(fields, 4), (std::vector<std::uint64_t>{0}));
  // The single entry under field 4 has key 0, so this variant returns nothing.
  EXPECT_TRUE(iwa_nonzero_entry_keys(fields, 4).empty());
  EXPECT_EQ(iwa_first_keyed_field_number(fields), 3u);
  // With no keyed entry at all the answer falls back to 1. In the next check field 6 is found
  // although its key is 0.
  EXPECT_EQ(iwa_first_keyed_field_number({bytes(2, "Body"), varint(5, 1)}), 1u);
  EXPECT_EQ(iwa_first_keyed_field_number({bytes(2, "Body"), message(6, {varint(1, 0)})}), 6u);
}

TEST(IwaFieldPath, ReferencesAtStopAtTheFirstGap) {
  const PbFields fields = {message(4, {varint(1, 40)}), message(6, {varint(1, 60)}),
                           message(7, {varint(1, 0)}), message(8, {varint(1, 80), varint(2, 1)})};
  struct Case {
    Path numbers;
    std::vector<std::uint64_t> keys;
    bool stopped;
  };
  // Keys read before the gap are kept, so a caller must look at stopped_early to tell a full
  // result from a partial one. Field 8 shows that extra fields beside the key do no harm, and an
  // empty list of numbers is not a gap.
  const Case cases[] = {
      {{4, 5, 6}, {40}, true},       // field 5 is missing; field 6 is not looked at
      {{4, 6, 8}, {40, 60, 80}, false},
      {{6, 7, 4}, {60}, true},       // a key of 0 stops too
      {{}, {}, false},
  };
  for (const Case& c : cases) {
    const IwaReferencesAt at = iwa_references_at(fields, c.numbers);
    EXPECT_EQ(at.keys, c.keys);
    EXPECT_EQ(at.stopped_early, c.stopped);
  }
}

TEST(IwaFieldPath, ReadableTextNeedsALetterOrNumberAndNoControls) {
  struct Case {
    std::string_view bytes;
    bool readable;
  };
  // One letter or number of any script is enough, but a single control character or invalid byte
  // rejects the whole text. Number means the whole Unicode category, so fractions, superscripts
  // and Roman numerals pass as well.
  const Case cases[] = {
      {"Body", true},
      {"\xC3\x84", true},          // Ä
      {"---", false},
      {"a\tb", false},
      {"", false},
      {"2024", true},
      {"\xC2\xBD", true},          // ½, category No
      {"\xC2\xB2", true},          // ², category No
      {"\xE2\x85\xA0", true},      // Ⅰ, category Nl
      {"\xE4\xB8\xAD", true},      // 中
      {"\xD9\xA3", true},          // Arabic-Indic three, Nd
      {"x\x7F", false},
      {"x\xC2\x85", false},        // NEL, a C1 control
      {"\xC2\xA0 !?", false},      // no-break space and punctuation only
      {"ab\xFF", false},           // not UTF-8
      {"\xF0\x9F\x98\x80", false},  // an emoji is neither letter nor number
  };
  for (const Case& c : cases) {
    const auto text = iwa_readable_text(c.bytes);
    EXPECT_EQ(text.has_value(), c.readable) << c.bytes;
    if (text) {
      // Accepted text is returned as it was, with nothing trimmed or replaced.
      EXPECT_EQ(*text, c.bytes);
    }
  }
}

TEST(IwaFieldPath, CollectsTextLeavesInWalkOrder) {
  const PbFields fields = {
      bytes(1, "Title"),
      message(2, {bytes(3, "Heading"), varint(4, 1), message(5, {bytes(6, "Deep")})}),
      bytes(7, "---"),
      bytes(8, "Note"),
  };
  std::vector<IwaTextLeaf> leaves;
  // The given path is put in front of every result, so leaves can be addressed from an outer
  // message. Nested fields come out at the place of their parent; the varint and the unreadable
  // "---" leave no entry.
  iwa_collect_text_leaves(fields, Path{9}, 16, leaves);
  ASSERT_EQ(leaves.size(), 4u);
  EXPECT_EQ(leaves[0].path, (Path{9, 1}));
  EXPECT_EQ(leaves[0].text, "Title");
  EXPECT_EQ(leaves[1].path, (Path{9, 2, 3}));
  EXPECT_EQ(leaves[2].path, (Path{9, 2, 5, 6}));
  EXPECT_EQ(leaves[2].text, "Deep");
  EXPECT_EQ(leaves[3].path, (Path{9, 8}));

  // Two levels reach field 2's own fields but not field 5's.
  std::vector<IwaTextLeaf> shallow;
  iwa_collect_text_leaves(fields, Path{}, 2, shallow);
  // "Title", "Heading" and "Note" remain; "Deep" would need a third level.
  ASSERT_EQ(shallow.size(), 3u);
  EXPECT_EQ(shallow[1].path, (Path{2, 3}));
  std::vector<IwaTextLeaf> none;
  iwa_collect_text_leaves(fields, Path{}, 0, none);
  EXPECT_TRUE(none.empty());
}

TEST(IwaFieldPath, SetsFourFloatFields) {
  // Field 4 exists and is overwritten, while 3, 5 and 6 are inserted between 1 and 12. The four
  // floats therefore end up at positions 1 to 4, in argument order.
  PbFields fields = {varint(1, 1), {4, PbFixed32{0}}, varint(12, 1)};
  iwa_set_float4_fields(fields, 0.5F, 1.0F, -2.0F, 0.25F);
  EXPECT_EQ(numbers_of(fields), (std::vector<std::uint32_t>{1, 3, 4, 5, 6, 12}));
  EXPECT_EQ(pb_fixed32(fields[1].value), std::bit_cast<std::uint32_t>(0.5F));
  EXPECT_EQ(pb_fixed32(fields[2].value), std::bit_cast<std::uint32_t>(1.0F));
  EXPECT_EQ(pb_fixed32(fields[3].value), std::bit_cast<std::uint32_t>(-2.0F));
  EXPECT_EQ(pb_fixed32(fields[4].value), std::bit_cast<std::uint32_t>(0.25F));
}

TEST(IwaFieldPath, AddsReferencesBesideOldOnes) {
  const PbField old_ref = message(1, {varint(1, 5)});
  const PbField new_ref = message(1, {varint(1, 6)});
  PbFields fields = {old_ref, varint(3, 0), old_ref, message(4, {varint(1, 5)}),
                     message(1, {varint(1, 5), varint(2, 0)})};
  // Three plain references to 5 are found: two under field 1 and one under field 4. The last
  // message also holds a field 2, so it is not a plain reference and is not counted.
  EXPECT_EQ(iwa_add_reference_beside(fields, 5, 6), 3u);
  // New references go after the last field of the same number and not directly behind the one they
  // copy. Both copies for field 1 therefore follow the message with the extra field, at positions
  // 6 and 7.
  EXPECT_EQ(numbers_of(fields), (std::vector<std::uint32_t>{1, 3, 1, 4, 4, 1, 1, 1}));
  EXPECT_EQ(fields[4], message(4, {varint(1, 6)}));
  EXPECT_EQ(fields[6], new_ref);
  EXPECT_EQ(fields[7], new_ref);
  EXPECT_EQ(iwa_add_reference_beside(fields, 99, 100), 0u);
}

TEST(IwaFieldPath, RecountsPropertiesIntoFieldTen) {
  PbFields style = {varint(1, 1), message(11, {varint(1, 1), varint(2, 1)}),
                    message(12, {varint(7, 1)})};
  // Field 10 receives the number of fields inside the listed messages: two in field 11 and one in
  // field 12 make 3. It did not exist before and is inserted ahead of field 11.
  iwa_recount_fields(style, Path{}, Path{11, 12});
  EXPECT_EQ(numbers_of(style), (std::vector<std::uint32_t>{1, 10, 11, 12}));
  EXPECT_EQ(style[1], varint(10, 3));

  PbFields nested = {message(2, {message(11, {varint(1, 1)}), varint(10, 9)})};
  // The old count of 9 is replaced and not added to. Field 12 is missing here and contributes
  // nothing, which leaves 1.
  iwa_recount_fields(nested, Path{2}, Path{11, 12});
  EXPECT_EQ(iwa_get_field_value(nested, Path{2, 10}), PbValue(PbVarint{1}));

  PbFields without = {varint(1, 1)};
  iwa_recount_fields(without, Path{2}, Path{11});  // prefix missing: dropped quietly
  EXPECT_EQ(without, PbFields{varint(1, 1)});
}

}  // namespace
}  // namespace quorvanta::pages_codec
