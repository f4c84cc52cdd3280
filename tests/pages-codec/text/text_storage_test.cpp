/*
 * Runs the text storage operations on small hand-built documents: reading, replacing, styling, and
 * listing paragraphs and links. The usual path is to build a document around storage 40, make one
 * call, then read the stored fields back, so that a check rests on what was written as well as on
 * the returned report. Positions are UTF-16 code units, not bytes. Refused edits are checked twice
 * over, by the error they return and by the document staying as it was. The last test takes a
 * newly created document through editing, metadata upkeep, saving and reopening.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages-codec/create/pages_document.h"
#include "pages-codec/document/open_document.h"
#include "pages-codec/text/text_storage.h"
#include "tests/pages-codec/text/text_test_support.h"

namespace quorvanta::pages_codec {
namespace {

using namespace text_test;
using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The number 40 also stands inside expected error messages below, so changing it means changing
// those strings too.
constexpr std::uint64_t kStorage = 40;
constexpr std::uint64_t kCharStyle = 60;
constexpr std::uint64_t kParaStyle = 61;

// A document with one storage and a character and a paragraph style.
IworkDocument storage_document(const PbFields& storage) {
  // Both styles are present in each such document because applying a style looks its object up.
  // The kind of that object picks the table: the same call writes field 5 for 61 and field 8 for
  // 60.
  return document_with({storage_object(kStorage, storage),
                        testing::object(kCharStyle, kIworkCharacterStyleType, {varint(10, 0)}),
                        testing::object(kParaStyle, kIworkParagraphStyleType, {varint(10, 0)})});
}

// Fetches the fields afresh, so a call after an edit sees the edited storage. A failure is
// recorded without stopping the test, and the empty fields returned then let the caller's
// comparison run without touching a missing value.
PbFields storage_fields(IworkDocument& document) {
  auto fields = iwork_object_fields(document, kStorage);
  EXPECT_TRUE(fields.has_value());
  return fields.value_or(PbFields{});
}

// A failed read yields a marker text instead of an empty one, so it can't pass for a storage that
// is truly empty.
std::string text_of(IworkDocument& document, std::uint64_t storage = kStorage) {
  return iwork_text_storage_text(document, storage).value_or("<failed>");
}

TEST(TextStorage, ReadsJoinedPiecesAndReplacesIllFormedBytes) {
  // The number in field 3 has the wrong wire type for text and is passed over, while the pieces on
  // both sides of it still join in order.
  IworkDocument split =
      storage_document({bytes(3, "ab"), varint(3, 7), bytes(3, "c"), bytes(3, "d")});
  EXPECT_EQ(text_of(split), "abcd");
  // The literal is split because a hex escape takes in every hex digit that follows, and A is one.
  // The byte FF can't occur in UTF-8, so it reads as U+FFFD, whose three bytes are EF BF BD.
  IworkDocument broken = storage_document({bytes(3,
                                                 "\xFF"
                                                 "A")});
  EXPECT_EQ(text_of(broken),
            "\xEF\xBF\xBD"
            "A");

  // Reading fails both for an id without an object, 6, and for an object of another type, 5.
  IworkDocument document = document_with({testing::object(5, 2022, {})});
  EXPECT_TRUE(iwork_object_fields(document, 6).error().is<IworkError::MissingObject>());
  EXPECT_EQ(iwork_error_message(iwork_object_fields(document, 5).error()),
            "object 5 is not a text storage");
}

TEST(TextStorage, ReplacesRanges) {
  // Start, end and removed count UTF-16 code units. In the last case é takes two bytes but one
  // unit, so the range 1 to 2 covers it whole and removed is 1.
  struct Case {
    std::string text;
    std::uint64_t start, end;
    std::string inserted;
    std::string result;
    std::uint64_t removed;
  };
  const Case cases[] = {
      {"abcdef", 3, 1, "XY", "abcXYdef", 0},  // reversed: an insertion at 3
      {"", 0, 0, "whole", "whole", 0},
      {"abc", 1, 2, "\x0B",
       "a\x0B"
       "c",
       1},  // U+000B is text
      {"h\xC3\xA9llo", 1, 2, "e", "hello", 1},
  };
  for (const Case& c : cases) {
    // The empty case has no field 3 at all, which makes the replacement add the text field instead
    // of rewriting one.
    IworkDocument document =
        storage_document(c.text.empty() ? PbFields{varint(1, 1)} : PbFields{bytes(3, c.text)});
    const auto report = iwork_replace_text_range(document, kStorage, c.start, c.end, c.inserted);
    ASSERT_TRUE(report.has_value()) << c.text;
    EXPECT_EQ(text_of(document), c.result);
    EXPECT_EQ(report->start, c.start);
    EXPECT_EQ(report->removed, c.removed);
    EXPECT_EQ(report->inserted, iwork_utf16_length(c.inserted));
  }
}

TEST(TextStorage, RefusesObjectCharactersSplitsAndRangesPastTheEnd) {
  // One character of four UTF-8 bytes and two UTF-16 units. The text below is thus 4 units long: a
  // at 0, the pair at 1 and 2, b at 3.
  const std::string face = "\xF0\x9F\x98\x80";
  IworkDocument document = storage_document({bytes(3, "a" + face + "b")});
  // A full copy, not a reference: it is compared at the end to show that none of the refused edits
  // left a partial change behind.
  const std::vector<IwaArchive> before = document.streams.begin()->second;

  // Checked before the storage is looked for.
  const auto object = iwork_replace_text_range(document, 999, 0, 0, "x\xEF\xBF\xBCy");
  ASSERT_TRUE(object.error().is<IworkError::ObjectCharacter>());
  EXPECT_EQ(std::get<IworkError::ObjectCharacter>(object.error().value).character, U'\uFFFC');
  // Control characters refused as inserted text, unlike U+000B, which the replacement test
  // accepts.
  for (const char c : {'\x04', '\x05', '\x0E'}) {
    EXPECT_TRUE(iwork_replace_text_range(document, kStorage, 0, 0, std::string(1, c))
                    .error()
                    .is<IworkError::ObjectCharacter>());
  }
  // The first range cuts the pair with its end, the second with its start. Both must name index 2,
  // the position between the two halves.
  for (const auto& [start, end] : {std::pair{0, 2}, std::pair{2, 3}}) {
    const auto split = iwork_replace_text_range(document, kStorage, start, end, "x");
    ASSERT_TRUE(split.error().is<IworkError::SurrogateSplit>());
    EXPECT_EQ(std::get<IworkError::SurrogateSplit>(split.error().value).index, 2U);
  }
  // Start 1 is valid and end 5 is not; the message names the offending position, not the start.
  const auto past = iwork_replace_text_range(document, kStorage, 1, 5, "x");
  ASSERT_TRUE(past.error().is<IworkError::CharacterOutOfRange>());
  EXPECT_EQ(iwork_error_message(past.error()),
            "storage 40: character 5 is outside its text, which is 4 UTF-16 code unit(s) long");
  // An object that exists but isn't a storage is reported as missing as well.
  EXPECT_TRUE(iwork_replace_text_range(document, kCharStyle, 0, 0, "x")
                  .error()
                  .is<IworkError::MissingObject>());
  EXPECT_EQ(document.streams.begin()->second, before);
}

TEST(TextStorage, SameBytesLeaveThePayloadAlone) {
  IworkDocument document = storage_document({bytes(3, "abc")});
  // The reference stays bound to the message inside the document, so comparing the data pointer
  // before and after shows whether the edit put a new buffer in place, which equal text alone
  // wouldn't reveal.
  const IwaPayload& payload = document.streams.begin()->second.front().messages[0].payload;
  const char* data = payload.data();
  ASSERT_TRUE(iwork_replace_text_range(document, kStorage, 0, 3, "abc").has_value());
  EXPECT_EQ(payload.data(), data);

  const auto report = iwork_set_storage_text(document, kStorage, "eighteen");
  ASSERT_TRUE(report.has_value());
  // Setting the whole text is reported as one replacement from 0: 3 units out, 8 in.
  EXPECT_EQ(std::tuple(report->start, report->removed, report->inserted), std::tuple(0, 3, 8));
}

TEST(TextStorage, ListsParagraphsWithLevelsAndListStyles) {
  // A terminator belongs to the paragraph it ends, and a final one opens no empty paragraph after
  // it. U+0004 ends a paragraph just as a line feed does.
  struct Case {
    std::string text;
    std::vector<std::string> paragraphs;
  };
  const Case cases[] = {{"one\ntwo", {"one\n", "two"}},
                        {"one\n", {"one\n"}},
                        {"", {}},
                        {"a\x04"
                         "b",
                         {"a\x04", "b"}}};
  for (const Case& c : cases) {
    IworkDocument document = storage_document({bytes(3, c.text)});
    const auto paragraphs = iwork_list_paragraphs(document, kStorage);
    ASSERT_TRUE(paragraphs.has_value());
    std::vector<std::string> texts;
    for (const IworkParagraph& p : *paragraphs) texts.push_back(p.text);
    EXPECT_EQ(texts, c.paragraphs) << c.text;
  }
  // Levels: an entry without a value is passed over; list styles likewise.
  IworkDocument document = storage_document(
      {bytes(3, "a\nb\nc\n"),
       message(6, {message(1, {varint(1, 0), varint(2, 1)}), message(1, {varint(1, 2)}),
                   message(1, {varint(1, 4), varint(2, 3)})}),
       table(7, {entry(0, 70), entry(2)})});
  const auto paragraphs = iwork_list_paragraphs(document, kStorage);
  ASSERT_TRUE(paragraphs.has_value());
  ASSERT_EQ(paragraphs->size(), 3U);
  // The entry at 2 has no level, so the paragraph from 2 to 4 keeps level 1 from position 0, and
  // the one at 4 takes 3. List style 70 carries on past its empty entry at 2 in the same way.
  EXPECT_EQ((*paragraphs)[1], (IworkParagraph{70, "b\n", 2, 4, 1}));
  EXPECT_EQ((*paragraphs)[2], (IworkParagraph{70, "c\n", 4, 6, 3}));
}

TEST(TextStorage, ParagraphStyleCoversWholeParagraphs) {
  IworkDocument document = storage_document({bytes(3, "one\ntwo")});
  // The range 5 to 6 lies inside "two", so the entry is written at 4, where that paragraph starts.
  // No closing entry is needed, as the paragraph runs to the end of the text.
  ASSERT_TRUE(iwork_apply_style_to_range(document, kStorage, 5, 6, kParaStyle).has_value());
  EXPECT_EQ(entries_of(storage_fields(document), 5), (Pairs{{0, 0}, {4, kParaStyle}}));

  // The paragraph after the range keeps the style it had.
  IworkDocument styled =
      storage_document({bytes(3, "a\nb\nc"), table(5, {entry(0, 90), entry(2), entry(4)})});
  ASSERT_TRUE(iwork_apply_style_to_range(styled, kStorage, 0, 1, kParaStyle).has_value());
  // Position 2 had no object of its own and took 90 from position 0. Once 0 is overwritten, 90 has
  // to be written out at 2, or the new style would spread into the second paragraph.
  EXPECT_EQ(entries_of(storage_fields(styled), 5), (Pairs{{0, kParaStyle}, {2, 90}, {4, 0}}));
}

TEST(TextStorage, CharacterStyleRunsMerge) {
  IworkDocument document = storage_document({bytes(3, "abcdefghij")});
  ASSERT_TRUE(iwork_apply_style_to_range(document, kStorage, 2, 5, kCharStyle).has_value());
  // A run is closed by an entry without an object, here at 5. When the next call puts the same
  // style on 5 to 10, that entry goes, and none is needed at 10, the end of the text.
  EXPECT_EQ(entries_of(storage_fields(document), 8), (Pairs{{2, kCharStyle}, {5, 0}}));
  ASSERT_TRUE(iwork_apply_style_to_range(document, kStorage, 5, 10, kCharStyle).has_value());
  EXPECT_EQ(entries_of(storage_fields(document), 8), (Pairs{{2, kCharStyle}}));

  // An empty range writes an empty table; a later style still applies.
  IworkDocument empty = storage_document({bytes(3, "abcdefghij")});
  ASSERT_TRUE(iwork_apply_style_to_range(empty, kStorage, 4, 4, kCharStyle).has_value());
  const PbFields fields = storage_fields(empty);
  ASSERT_NE(iwa_first_field(fields, 8), nullptr);
  EXPECT_EQ(*pb_bytes(iwa_first_field(fields, 8)->value), "");
  ASSERT_TRUE(iwork_apply_style_to_range(empty, kStorage, 4, 6, kCharStyle).has_value());
  EXPECT_EQ(entries_of(storage_fields(empty), 8), (Pairs{{4, kCharStyle}, {6, 0}}));
}

TEST(TextStorage, RunWriteKeepsOtherFieldsTheEntryNumberAndFieldOrder) {
  // Entries under field 4 behind an odd field; the first entry holds its
  // value before its position.
  PbFields table{varint(7, 3), message(4, {reference(2, 20), varint(1, 0)}),
                 message(4, {varint(1, 6)})};
  iwork_set_run_value(table, 2, 4, 30, 10);
  // Writing 30 over 2 to 4 splits the run of 20 that reached from 0 to 6, so 20 is stated again at
  // 4 for the rest. The new entries take field number 4 and the value-first order from the entries
  // already there.
  EXPECT_EQ(table,
            (PbFields{varint(7, 3), message(4, {reference(2, 20), varint(1, 0)}),
                      message(4, {reference(2, 30), varint(1, 2)}),
                      message(4, {reference(2, 20), varint(1, 4)}), message(4, {varint(1, 6)})}));
  // The same value over the gap merges everything from 0 to 6 into the first.
  iwork_set_run_value(table, 2, 6, 20, 10);
  // The entry at 6 has to stay, since it is what ends the run of 20.
  EXPECT_EQ(table, (PbFields{varint(7, 3), message(4, {reference(2, 20), varint(1, 0)}),
                             message(4, {varint(1, 6)})}));
  // An empty range changes nothing.
  const PbFields before = table;
  iwork_set_run_value(table, 5, 5, 30, 10);
  EXPECT_EQ(table, before);
}

TEST(TextStorage, StyleApplicationRefusals) {
  // A lone 0A byte is the tag of a length-delimited field 1 with no length after it, so field 8
  // can't be parsed as a table.
  IworkDocument document = storage_document({bytes(3, "abc"), bytes(8, "\x0A")});
  EXPECT_TRUE(iwork_apply_style_to_range(document, kStorage, 0, 1, kStorage)
                  .error()
                  .is<IworkError::MissingTextStyle>());
  // End 4 is past the 3 units of text, and that is what gets reported although the table in field
  // 8 is broken too.
  EXPECT_TRUE(iwork_apply_style_to_range(document, kStorage, 0, 4, kCharStyle)
                  .error()
                  .is<IworkError::CharacterOutOfRange>());
  EXPECT_EQ(
      iwork_error_message(iwork_apply_style_to_range(document, kStorage, 0, 1, kCharStyle).error()),
      "storage 40: field 8 is not an attribute table");
}

TEST(TextStorage, ListsSmartFieldRuns) {
  // Unlike in the list style table, an entry without an object ends a run here: object 80 covers 0
  // to 5, nothing covers 5 to 9, and 81 runs from 9 to the text's end at 12.
  IworkDocument document =
      document_with({storage_object(kStorage, {bytes(3, "hello world!"),
                                               table(11, {entry(0, 80), entry(5), entry(9, 81)})}),
                     testing::object(80, 2032, {varint(1, 1), bytes(2, "https://example.org/")}),
                     testing::object(81, 2033, {varint(2, 5)})});
  const auto runs = iwork_list_link_runs(document);
  ASSERT_EQ(runs.size(), 2U);
  EXPECT_EQ(runs[0],
            (IworkSmartFieldRun{"hello", "https://example.org/", kStorage, 80, 0, 5, 2032}));
  // Field 2 of object 81 holds a number, not a string, and the run is still listed, with no
  // address.
  EXPECT_EQ(runs[1], (IworkSmartFieldRun{"ld!", std::nullopt, kStorage, 81, 9, 12, 2033}));
}

TEST(TextStorage, NewPagesDocumentKeepsTextStylesAndRunsThroughSaving) {
  auto created = iwork_new_pages_document(false);
  ASSERT_TRUE(created.has_value());
  IworkDocument& document = *created;
  // These ids are the ones the new document comes with, so the test depends on how that document
  // is numbered.
  constexpr std::uint64_t kBody = 1062;
  constexpr std::uint64_t kNoList = 1001;
  const std::uint64_t kList = iwork_next_object_id(document);
  ASSERT_TRUE(
      iwork_insert_object_after(document, kNoList, kList, kIworkListStyleType, {varint(10, 4)}, {})
          .has_value());
  constexpr std::uint64_t kHeading = 1026;
  constexpr std::uint64_t kNull = 1061;
  ASSERT_EQ(text_of(document, kBody), "");
  const std::string text = "Title\nfirst item\nsecond item\nplain text";
  ASSERT_TRUE(iwork_set_storage_text(document, kBody, text).has_value());
  // Offsets in the text: the title is 0 to 5, the two items span 6 to 28, and the last paragraph
  // starts at 29. Both paragraph-level ranges stop before the line feed and still cover their
  // paragraphs whole.
  ASSERT_TRUE(iwork_apply_style_to_range(document, kBody, 0, 5, kHeading).has_value());
  ASSERT_TRUE(iwork_apply_style_to_range(document, kBody, 6, 28, kList).has_value());
  ASSERT_TRUE(iwork_apply_style_to_range(document, kBody, 29, 34, kNull).has_value());

  // The new list style sits in another component: the metadata declares it,
  // and a full upkeep run finds nothing left to add.
  EXPECT_TRUE(iwork_missing_external_references(document).empty());
  // The upkeep is forced on a copy, so the document saved below isn't altered by this check.
  IworkDocument rerun = document;
  rerun.metadata_current = false;
  EXPECT_EQ(iwork_update_package_metadata(rerun), 0U);

  const IworkPackage saved = iwork_save_document(document);
  auto reopened = iwork_document_from_package(saved);
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(text_of(*reopened, kBody), text);
  const auto paragraphs = iwork_list_paragraphs(*reopened, kBody);
  ASSERT_TRUE(paragraphs.has_value());
  ASSERT_EQ(paragraphs->size(), 4U);
  EXPECT_EQ((*paragraphs)[1].text, "first item\n");
  EXPECT_EQ((*paragraphs)[1].list_style, kList);
  EXPECT_EQ((*paragraphs)[2].list_style, kList);
  // The list style ends with the second item; the paragraph after it still has the style it
  // started with.
  EXPECT_EQ((*paragraphs)[3].list_style, kNoList);
  const PbFields body = *iwork_object_fields(*reopened, kBody);
  EXPECT_EQ(entries_of(body, 5).front(), (std::pair<std::uint64_t, std::uint64_t>{0, kHeading}));
  // The character style covers just "plain", 29 to 34, and doesn't widen to the paragraph as the
  // heading does.
  EXPECT_EQ(entries_of(body, 8), (Pairs{{29, kNull}, {34, 0}}));

  // Refused edits leave the saved bytes as they were.
  EXPECT_FALSE(iwork_replace_text_range(*reopened, kBody, 0, 99, "x").has_value());
  EXPECT_FALSE(iwork_replace_text_range(*reopened, kBody, 0, 1, "\x04").has_value());
  EXPECT_FALSE(iwork_apply_style_to_range(*reopened, kBody, 0, 1, 424242).has_value());
  const IworkPackage again = iwork_save_document(*reopened);
  EXPECT_EQ(again.entries, saved.entries);
}

}  // namespace
}  // namespace quorvanta::pages_codec
