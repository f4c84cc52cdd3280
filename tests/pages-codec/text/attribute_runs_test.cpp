/*
 * Exercises the layer that keeps a text storage's attribute tables in step with edits of its text.
 * Storages are built by hand as protobuf fields: the text sits in field 3, and tables of other
 * field numbers tie objects or values to UTF-16 positions. Most edit tests go through edit(),
 * which checks a change, splices the UTF-8 string and applies it; the entries are then read back.
 * Refusals are tested on the check alone, whose conflict is turned into an error for storage 40.
 * The first tests cover what this rests on: unit counting, paragraph splitting and the table
 * codec.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages-codec/text/attribute_tables.h"
#include "pages-codec/text/text_units.h"
#include "tests/pages-codec/text/text_test_support.h"

namespace quorvanta::pages_codec {
namespace {

using namespace text_test;
using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Replaces [start, start + removed) of the storage's text by `inserted`
// after checking the edit, as the storage layer does.
TextEditSummary edit(PbFields& storage, std::uint64_t start, std::uint64_t removed,
                     const std::string& inserted) {
  // Edits are given in UTF-16 units but std::string is indexed in bytes, so both ends are
  // converted before the splice. The dereferences need start and start + removed to lie on
  // character boundaries within the text.
  const std::string text = iwork_storage_text(storage);
  const TextEdit change{start, removed, iwork_utf16_length(inserted)};
  // EXPECT does not return, so a refused edit fails the test and is still applied.
  EXPECT_FALSE(iwork_check_text_edit(storage, change).has_value());
  const std::size_t b0 = *iwork_utf16_offset_to_byte(text, start);
  const std::size_t b1 = *iwork_utf16_offset_to_byte(text, start + removed);
  return iwork_apply_text_edit(storage, change, text.substr(0, b0) + inserted + text.substr(b1));
}

TEST(AttributeRuns, Utf16CountsAndOffsets) {
  // The accented letter takes two bytes but one unit, hence 5 units against 6 bytes.
  EXPECT_EQ(iwork_utf16_length("h\xC3\xA9llo"), 5U);
  EXPECT_EQ(std::string("h\xC3\xA9llo").size(), 6U);
  const std::string face = "\xF0\x9F\x98\x80";  // U+1F600
  EXPECT_EQ(iwork_utf16_length("a" + face + "b"), 4U);
  EXPECT_FALSE(iwork_utf16_offset_to_byte("a" + face + "b", 2).has_value());
  // The emoji is four bytes and a surrogate pair of two units: 0 maps to byte 0, 1 falls inside
  // the pair, 2 is the end at byte 4, and 3 is past the end.
  const std::optional<std::size_t> expected[] = {0, std::nullopt, 4, std::nullopt};
  for (std::uint64_t units = 0; units < 4; ++units) {
    EXPECT_EQ(iwork_utf16_offset_to_byte(face, units), expected[units]) << units;
  }
  // The arguments are start and end, not start and length: units 1 and 2 are the emoji. An end
  // past the text is cut to it, and an end before the start gives an empty string.
  EXPECT_EQ(iwork_utf16_substring("a" + face + "b", 1, 3), face);
  EXPECT_EQ(iwork_utf16_substring("a" + face + "b", 3, 9), "b");
  EXPECT_EQ(iwork_utf16_substring("abc", 2, 1), "");
  EXPECT_EQ(iwork_utf16_substring("a" + face + "b", 0, 2), "a" + face + "b");  // inside: the end
}

TEST(AttributeRuns, ParagraphRanges) {
  struct Case {
    std::string text;
    std::vector<IworkUnitRange> ranges;
  };
  // A range includes the character that ends its paragraph, and text after the last such character
  // forms one more range when there is any. So "a\nb" gives [0, 2) and [2, 3), while "a\n" gives
  // one range and no empty one after it. The emoji case ends its first range at 3 because the
  // emoji alone takes two units. Literals are split after a hex escape because the escape would
  // otherwise swallow the b as another digit.
  const Case cases[] = {
      {"a\nb", {{0, 2}, {2, 3}}},
      {"a\n", {{0, 2}}},
      {"", {}},
      {"a\xE2\x80\xA9"
       "b",
       {{0, 3}}},  // U+2029 ends nothing
      {"one\ntwo", {{0, 4}, {4, 7}}},
      {"a\x04"
       "b",
       {{0, 2}, {2, 3}}},
      {"\r\x0C\x05", {{0, 1}, {1, 2}, {2, 3}}},
      {"\xF0\x9F\x98\x80\nx", {{0, 3}, {3, 4}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(iwork_paragraph_ranges(c.text), c.ranges) << c.text;
    std::vector<std::uint64_t> starts;
    for (const auto& r : c.ranges) starts.push_back(r.first);
    // The starts must match the firsts of the ranges, so a trailing newline adds no start at the
    // end of the text.
    EXPECT_EQ(iwork_paragraph_starts(c.text), starts) << c.text;
  }
}

TEST(AttributeRuns, TablesDecodeAndEncodeWithoutLoss) {
  // Every table of the catalogue, with an odd field kept among its entries.
  ASSERT_EQ(iwork_attribute_tables().size(), 22U);
  for (const IworkAttributeTableInfo& info : iwork_attribute_tables()) {
    const bool ranged = info.anchoring == IworkAnchoring::Range;
    // The second field 4 holds a byte that does not parse as a message, so it must land among the
    // others rather than be dropped or counted as an entry.
    const PbFields table{varint(7, 3), message(4, ranged ? range_entry(0, 2) : entry(0, 9)),
                         bytes(4, "\xFF"), message(4, ranged ? range_entry(5, 1) : entry(5))};
    const AttributeTable decoded = iwork_decode_attribute_table(table, info.anchoring);
    ASSERT_EQ(decoded.entries.size(), 2U) << info.name;
    EXPECT_EQ(decoded.entries[1].index, 5U) << info.name;
    // Entries are found in whichever field holds them, and that number is kept so that encoding
    // writes them back under it.
    EXPECT_EQ(decoded.entry_field, 4U);
    EXPECT_EQ(decoded.others, (PbFields{varint(7, 3), bytes(4, "\xFF")})) << info.name;
    const PbFields rebuilt =
        iwork_encode_table_entries(decoded.entries, decoded.others, decoded.entry_field);
    // Encoding writes the other fields first and the entries after them. The order within both
    // groups stays, but the interleaving does not, so table[2] now precedes table[1].
    EXPECT_EQ(rebuilt, (PbFields{table[0], table[2], table[1], table[3]})) << info.name;
    // The lookup returns the catalogue's own element, so the addresses can be compared.
    EXPECT_EQ(iwork_attribute_table(info.field), &info);
    if (!ranged) {
      using References = std::vector<std::pair<std::optional<std::uint64_t>, std::uint64_t>>;
      // The pairs are object, then index. An entry without an object still appears, with no object
      // at 5.
      EXPECT_EQ(iwork_table_references(iwa_encode_fields(table)),
                (References{{9, 0}, {std::nullopt, 5}}));
    }
  }
  EXPECT_EQ(iwork_attribute_table(10), nullptr);
  EXPECT_EQ(iwork_attribute_table(13), nullptr);
  EXPECT_EQ(iwork_attribute_table(29), nullptr);
}

TEST(AttributeRuns, TableReferencesNeedLosslessBytesAndPlainReferences) {
  using References = std::vector<std::pair<std::optional<std::uint64_t>, std::uint64_t>>;
  // The first value carries a second field beside the identifier and the second value is a varint,
  // so neither counts as a plain reference and both report no object. The third entry has no index
  // and is left out.
  const PbFields table{message(1, {varint(1, 2), message(2, {varint(1, 7), varint(2, 1)})}),
                       message(1, {varint(1, 3), varint(2, 7)}), message(1, {varint(2, 7)})};
  EXPECT_EQ(iwork_table_references(iwa_encode_fields(table)),
            (References{{std::nullopt, 2}, {std::nullopt, 3}}));
  // Bytes refused here give an empty list and not an error, so the result looks the same as for a
  // table without references.
  EXPECT_EQ(iwork_table_references(testing::hex("0A 04 08 81 00 00")), References{});
}

TEST(AttributeRuns, InsertionKeepsARunAtZeroAndMovesOneAtTheInsertionPoint) {
  PbFields storage{bytes(3, "abcdef"), table(8, {entry(0, 20), entry(3, 21)})};
  TextEditSummary summary = edit(storage, 0, 0, "xy");
  // Inserting two units at 0 leaves the entry at 0, so the new text takes the first run's style,
  // and moves 3 to 5.
  EXPECT_EQ(entries_of(storage, 8), (Pairs{{0, 20}, {5, 21}}));
  EXPECT_EQ(summary.moved, 1U);
  summary = edit(storage, 5, 0, "zz");
  // Text inserted exactly where a run starts joins the run before it: the entry at 5 moves to 7.
  EXPECT_EQ(entries_of(storage, 8), (Pairs{{0, 20}, {7, 21}}));
  EXPECT_EQ(summary.changed_tables, std::vector<std::uint32_t>{8});
}

TEST(AttributeRuns, NewParagraphsCopyTheEntryBeforeThemWithoutItsStyle) {
  // "ab\ncd": paragraph starts 0 and 3, both with a style entry.
  PbFields storage{bytes(3, "ab\ncd"), table(5, {entry(0, 30), entry(3, 31)})};
  const TextEditSummary summary = edit(storage, 3, 0, "x\ny");
  EXPECT_EQ(iwork_storage_text(storage), "ab\nx\nycd");
  // Unlike a character run, the paragraph entry at the insertion point stays at 3, as a paragraph
  // still starts there. The second new start is 5, after "ab\nx\n", and its entry has no object,
  // which entries_of shows as 0.
  EXPECT_EQ(entries_of(storage, 5), (Pairs{{0, 30}, {3, 31}, {5, 0}}));
  EXPECT_EQ(summary.added, 1U);

  // A list level (a varint value) is copied along.
  PbFields levels{bytes(3, "ab"), message(6, {message(1, {varint(1, 0), varint(2, 2)})})};
  edit(levels, 2, 0, "\nc");
  const auto runs = iwork_paragraph_data_runs(*iwa_parse_fields(*pb_bytes(levels[1].value)));
  ASSERT_EQ(runs.size(), 2U);
  // The text becomes "ab\nc", whose second paragraph starts at 3 and takes the value 2 from the
  // entry at 0.
  EXPECT_EQ(runs[1], (AttributeRun{3, true, 2}));
}

TEST(AttributeRuns, AnEntryAtTheOldEndMovesToTheNewEnd) {
  PbFields storage{bytes(3, "abc"), table(5, {entry(0, 30), entry(3, 31)})};
  // Index 3 equals the length of "abc" and starts no paragraph, yet the entry is kept. Replacing
  // one unit by three makes the length 3 - 1 + 3 = 5, and the entry follows it.
  edit(storage, 1, 1, "XYZ");
  EXPECT_EQ(entries_of(storage, 5), (Pairs{{0, 30}, {5, 31}}));
}

TEST(AttributeRuns, HighlightRangesFollowTheEdit) {
  struct Case {
    std::uint64_t s, l;            // the highlight
    std::uint64_t start, removed;  // the edit
    std::string inserted;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> after;
  };
  // Highlights are given as start and length. In the overlap case [1, 5) meets the deletion [3,
  // 7): the kept part ends at 3, the two inserted units push the end to 5, and the length stays 4.
  // In the shifted case the start becomes 6 - 2 + 1 = 5.
  const Case cases[] = {
      {2, 3, 1, 6, "", std::nullopt},       // covered, after 0: dropped
      {2, 3, 1, 6, "xyz", std::nullopt},    // covered, after 0: dropped even with text
      {0, 3, 0, 5, "xy", std::pair{0, 2}},  // covered from 0: [0, inserted)
      {0, 3, 0, 5, "", std::nullopt},       // ... and gone without text
      {1, 4, 3, 4, "xy", std::pair{1, 4}},  // end overlapped: ends after the insertion
      {6, 2, 0, 2, "x", std::pair{5, 2}},   // after the edit: shifted
      {1, 2, 7, 1, "", std::pair{1, 2}},    // before the edit: unchanged
  };
  for (const Case& c : cases) {
    PbFields storage{bytes(3, "abcdefghij"), message(25, {message(1, range_entry(c.s, c.l))})};
    edit(storage, c.start, c.removed, c.inserted);
    const PbField* field = iwa_first_field(storage, 25);
    // The table field must remain even when its one highlight was dropped; it then decodes to no
    // entries.
    ASSERT_NE(field, nullptr);
    const auto decoded = iwork_decode_attribute_table(*iwa_parse_fields(*pb_bytes(field->value)),
                                                      IworkAnchoring::Range);
    if (!c.after) {
      EXPECT_TRUE(decoded.entries.empty()) << c.s << "+" << c.l;
      continue;
    }
    ASSERT_EQ(decoded.entries.size(), 1U) << c.s << "+" << c.l;
    EXPECT_EQ(iwork_entry_range(decoded.entries[0].fields), c.after) << c.s << "+" << c.l;
  }
}

TEST(AttributeRuns, AnchorsRefuseDeletionAndMoveOnInsertion) {
  // The object replacement character takes three bytes but one unit, so object 77 is anchored to
  // unit 2 and the footnote to unit 4, the d.
  const PbFields storage{bytes(3,
                               "ab\xEF\xBF\xBC"
                               "cd"),
                         table(9, {entry(2, 77)}), table(16, {entry(4)})};
  const auto conflict = iwork_check_text_edit(storage, {1, 2, 0});
  ASSERT_TRUE(conflict.has_value());
  const IworkError error = iwork_text_edit_error(*conflict, 40);
  ASSERT_TRUE(error.is<IworkError::AnchoredObject>());
  EXPECT_EQ(iwork_error_message(error),
            "storage 40: character 2 anchors object 77 in table_attachment, and deleting it "
            "means deleting that object from the whole document \u2014 which this codec does "
            "not do");
  // The footnote's anchor has no object: "something".
  const IworkError footnote = iwork_text_edit_error(*iwork_check_text_edit(storage, {4, 1, 0}), 40);
  EXPECT_NE(iwork_error_message(footnote).find("anchors something in table_footnote"),
            std::string::npos);

  PbFields inserted = storage;
  edit(inserted, 2, 0, "xyz");
  // An anchor belongs to its character, so inserting right at index 2 moves it along to 5 instead
  // of leaving it on the new text. The footnote goes from 4 to 7.
  EXPECT_EQ(entries_of(inserted, 9), (Pairs{{5, 77}}));
  EXPECT_EQ(entries_of(inserted, 16), (Pairs{{7, 0}}));
}

TEST(AttributeRuns, SectionBreaksAndTrackedChangesRefuse) {
  const PbFields sections{bytes(3,
                                "ab\x04"
                                "cd"),
                          table(17, {entry(0, 50), entry(3, 51)})};
  // Unit 2 is the break character itself. The error gives its index together with section 51, the
  // section that starts right after it at 3.
  const auto conflict = iwork_check_text_edit(sections, {2, 1, 0});
  ASSERT_TRUE(conflict.has_value());
  const IworkError error = iwork_text_edit_error(*conflict, 40);
  ASSERT_TRUE(error.is<IworkError::SectionBreak>());
  EXPECT_EQ(std::get<IworkError::SectionBreak>(error.value).index, 2U);
  EXPECT_EQ(std::get<IworkError::SectionBreak>(error.value).section, 51U);
  // Section 51's entry sits at 3, but the character there is ordinary text, so deleting it is
  // allowed, unlike the anchored characters above.
  EXPECT_FALSE(iwork_check_text_edit(sections, {3, 1, 0}).has_value());  // after the break

  struct Case {
    PbField field;
    std::uint32_t reported;
  };
  const Case changes[] = {{bytes(21, ""), 21}, {varint(22, 1), 22}, {table(21, {entry(0)}), 21}};
  for (const Case& c : changes) {
    // Field 21 is enough for a refusal even with an empty payload, and it is the one reported
    // although the storage also carries a field 22.
    const PbFields storage{bytes(3, "abc"), c.field, table(22, {})};
    const auto refused = iwork_check_text_edit(storage, {1, 0, 1});  // a pure insertion
    ASSERT_TRUE(refused.has_value());
    const IworkError e = iwork_text_edit_error(*refused, 40);
    ASSERT_TRUE(e.is<IworkError::TrackedChanges>());
    EXPECT_EQ(std::get<IworkError::TrackedChanges>(e.value).field, c.reported);
  }
}

TEST(AttributeRuns, CheckRefusesUnknownUndecodableAndNonUtf8Storages) {
  struct Case {
    PbFields storage;
    std::string message;
  };
  const Case cases[] = {
      {{bytes(3, "abc"), bytes(13, "x")},
       "storage 40: field 13 is not an attribute table this codec knows, and an edit would have "
       "to guess how its entries are anchored"},
      {{bytes(3, "abc"), bytes(29, "")}, "storage 40: field 29 is not an attribute table"},
      {{bytes(3, "abc"), bytes(8, "\x0A")},
       "storage 40: field 8 (table_char_style) does not decode as an attribute table"},
      {{bytes(3, "a\xFF")}, "storage 40: the text is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    // Even an insertion that removes nothing is checked against the whole storage, since later
    // entries would have to move.
    const auto conflict = iwork_check_text_edit(c.storage, {0, 0, 1});
    ASSERT_TRUE(conflict.has_value()) << c.message;
    // rfind with position 0 matches at the start alone, so the expected messages may be just the
    // beginning of the real ones.
    EXPECT_EQ(iwork_error_message(iwork_text_edit_error(*conflict, 40)).rfind(c.message, 0), 0U)
        << c.message;
  }
  // Fields 10 and 13 of other wire types, and an empty table, pass.
  EXPECT_FALSE(
      iwork_check_text_edit({bytes(3, "a"), bytes(10, "z"), varint(13, 1), bytes(8, "")}, {0, 0, 1})
          .has_value());
}

TEST(AttributeRuns, ACharacterTableLeftWithOneEmptyEntryAtZeroIsRemoved) {
  PbFields storage{bytes(3, "abcdef"), table(8, {entry(0), entry(2, 20), entry(4)})};
  // Only a and f are left and neither has an object. One entry at 0 that names nothing says no
  // more than a missing table, so the whole field goes.
  edit(storage, 1, 4, "");
  EXPECT_EQ(iwa_first_field(storage, 8), nullptr);
  EXPECT_EQ(iwork_storage_text(storage), "af");
}

TEST(AttributeRuns, SplitTextEndsAsOneField) {
  PbFields storage{varint(1, 1), bytes(3, "ab"), table(5, {entry(0, 30)}), bytes(3, "c"),
                   bytes(3, "d")};
  // The three text fields read as one string, "abcd", so 4 is its end. The joined text takes the
  // place of the first of them and the later ones disappear.
  edit(storage, 4, 0, "e");
  std::vector<std::uint32_t> numbers;
  for (const PbField& field : storage) numbers.push_back(field.number);
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 3, 5}));
  EXPECT_EQ(iwork_storage_text(storage), "abcde");
}

TEST(AttributeRuns, RunTablesMergeEqualNeighboursAndDropEntriesPastTheEnd) {
  // Deleting the run between two equal ones merges them; an entry left at
  // the new end goes.
  PbFields storage{bytes(3, "abcdefgh"),
                   table(8, {entry(0, 20), entry(2, 21), entry(4, 20), entry(6, 22)})};
  // Units 2 to 7 go and the text ends at 2, so the entries at 2, 4 and 6 have no character left to
  // cover and count as three removals. The paragraph table above differs: it keeps an entry at the
  // end.
  const TextEditSummary summary = edit(storage, 2, 6, "");
  EXPECT_EQ(entries_of(storage, 8), (Pairs{{0, 20}}));
  EXPECT_EQ(summary.removed, 3U);
}

}  // namespace
}  // namespace quorvanta::pages_codec
