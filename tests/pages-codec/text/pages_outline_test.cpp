/*
 * Checks the outline read from a Pages document: settings, page size, sections, headers and
 * footers, notes, bookmarks and a few object lists. Most tests build small archives by hand, with
 * object 1 of type 10000 as the root whose reference fields lead to the settings and the body
 * storage. outline_of() turns them into a document and reads the outline, which is compared with
 * expected values. The cases dwell on absent fields, unusual wire types, missing objects and table
 * entries out of order. The last test uses real new documents instead.
 */
#include <bit>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages-codec/create/pages_document.h"
#include "pages-codec/text/pages_outline.h"
#include "pages-codec/text/text_storage.h"
#include "tests/pages-codec/text/text_test_support.h"

namespace quorvanta::pages_codec {
namespace {

using namespace text_test;
using testing::object;

constexpr std::uint64_t kStorage = 40;

// The root is object 1 of type 10000; the other objects are reached from it or found by their
// type.
IwaArchive document_archive(PbFields fields) { return object(1, 10000, fields); }

PagesOutline outline_of(const std::vector<IwaArchive>& archives) {
  const IworkDocument document = document_with(archives);
  auto outline = iwork_pages_outline(document);
  EXPECT_TRUE(outline.has_value());
  // A failed read marks the test failed and goes on with an empty outline, so callers need no
  // check of their own.
  return outline.value_or(PagesOutline{});
}

// Reduces sections to ordinal, start and end, so that a gap in the ordinals shows when an entry
// gives no section.
std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> spans(
    const PagesOutline& outline) {
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> found;
  for (const PagesSection& s : outline.sections) found.emplace_back(s.ordinal, s.start, s.end);
  return found;
}

TEST(PagesOutline, OnlyPagesDocumentsHaveOneAndSettingsDefaults) {
  // Neither object is of the root type, so there is no outline at all rather than one filled with
  // defaults.
  EXPECT_FALSE(iwork_pages_outline(document_with({object(1, 1, {}), object(2, 2, {})})));

  const PagesOutline plain = outline_of({document_archive({})});
  EXPECT_FALSE(plain.page_layout);
  // With no settings object these flags default to true, while flag 18 and page layout default to
  // false.
  for (const bool flag :
       {plain.settings_flag2, plain.settings_flag3, plain.settings_flag12, plain.settings_flag13,
        plain.settings_flag15, plain.settings_flag16, plain.settings_flag17}) {
    EXPECT_TRUE(flag);
  }
  EXPECT_FALSE(plain.settings_flag18);
  EXPECT_EQ(plain.page_scale, 1.0F);
  EXPECT_FALSE(plain.body_storage.has_value());

  struct Case {
    PbFields settings;
    bool layout;
  };
  // Page layout needs field 1 to be a varint of 0. A value of 1, a missing field and a field of
  // another wire type all leave it off.
  const Case cases[] = {
      {{varint(1, 1)}, false}, {{}, false}, {{varint(1, 0)}, true}, {{bytes(1, "")}, false}};
  for (const Case& c : cases) {
    const PagesOutline outline =
        outline_of({document_archive({reference(7, 5)}), object(5, 10010, c.settings)});
    EXPECT_EQ(outline.page_layout, c.layout);
  }
  // An explicit 0 clears just the flag of that field; flag 3, which is absent here, keeps its
  // default.
  const PagesOutline flags = outline_of(
      {document_archive({reference(7, 5)}), object(5, 10010, {varint(2, 0), varint(17, 0)})});
  EXPECT_FALSE(flags.settings_flag2);
  EXPECT_FALSE(flags.settings_flag17);
  EXPECT_TRUE(flags.settings_flag3);
}

TEST(PagesOutline, PageScaleAndOtherScalars) {
  const PagesOutline varint_scale = outline_of({document_archive(
      {varint(38, 1), PbField{30, PbFixed32{std::bit_cast<std::uint32_t>(612.0F)}},
       PbField{31, PbFixed64{std::bit_cast<std::uint64_t>(792.0)}}, bytes(44, "na-letter"),
       varint(16, 1), varint(16, 2), varint(17, 0)})});
  // A scale stored as a varint reads as 0, not as the default of 1, which applies when the field
  // is absent.
  EXPECT_EQ(varint_scale.page_scale, 0.0F);
  EXPECT_EQ(varint_scale.page_width, 612.0F);
  // The height is stored as a 64-bit double where the width is a 32-bit float, and both are
  // accepted.
  EXPECT_EQ(varint_scale.page_height, 792.0F);
  EXPECT_EQ(varint_scale.paper_name, "na-letter");
  // Field 16 is counted by occurrence, whatever its values. Field 17 is reported for being
  // present, although its value is 0.
  EXPECT_EQ(varint_scale.field16_count, 2U);
  EXPECT_TRUE(varint_scale.has_field17);
}

// Table entries and section objects are passed separately, so that an entry can name a section
// that does not exist. The name of a section is in its field 26.
std::vector<IwaArchive> sectioned(const std::string& text, const std::vector<PbFields>& entries,
                                  const std::vector<std::uint64_t>& sections) {
  std::vector<IwaArchive> archives{document_archive({reference(4, kStorage)}),
                                   storage_object(kStorage, {bytes(3, text), table(17, entries)})};
  for (const std::uint64_t s : sections) {
    archives.push_back(object(s, 10011, {bytes(26, "section " + std::to_string(s))}));
  }
  return archives;
}

TEST(PagesOutline, SectionsFromTheSectionTableOrTheSectionObjects) {
  const std::string text(40, 'x');
  // A section ends one unit before the next entry starts, so its end is inclusive: entries at 0
  // and 10 give 0 to 9. The last one instead ends at the text length, 40.
  EXPECT_EQ(spans(outline_of(
                sectioned(text, {entry(0, 50), entry(10, 51), entry(25, 52)}, {50, 51, 52}))),
            (std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>{
                {0, 0, 9}, {1, 10, 24}, {2, 25, 40}}));
  // The second names a missing object: it gives no section, the others keep
  // their places.
  EXPECT_EQ(
      spans(outline_of(sectioned(text, {entry(0, 50), entry(10, 99), entry(25, 52)}, {50, 52}))),
      (std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>{{0, 0, 9},
                                                                            {2, 25, 40}}));
  // Without a table: every section object, from 0. One letter, an accented
  // letter and an emoji count 4 units.
  const PagesOutline objects = outline_of(sectioned("a\xC3\xA9\xF0\x9F\x98\x80", {}, {60, 61, 62}));
  // With no entries to divide the text, the sections all start at 0 and just the last reaches its
  // end at 1 + 1 + 2 = 4 units; the others stay empty at 0.
  EXPECT_EQ(spans(objects), (std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>{
                                {0, 0, 0}, {1, 0, 0}, {2, 0, 4}}));
  EXPECT_EQ(objects.sections[1].name, "section 61");
  EXPECT_EQ(objects.sections[1].section_id, 61U);
}

TEST(PagesOutline, TheLaterStreamWins) {
  // Both streams hold a root with the same identifier, and the one in the later stream supplies
  // the paper name.
  const IworkDocument document =
      testing::document_of({{"Index/A.iwa", {document_archive({bytes(44, "first")})}},
                            {"Index/B.iwa", {document_archive({bytes(44, "second")})}}});
  EXPECT_EQ(iwork_pages_outline(document)->paper_name, "second");
}

TEST(PagesOutline, HeadersAndFootersTakeTheFirstThreeTemplatePositions) {
  // The section's field 24 leads to template 70, reported as slot 1. In the template, field 1
  // holds a reference to 80, bytes that are no reference, and then 81, 82 and 83. The unreadable
  // value still uses up position 1, so 81 gets position 2, and 82 and 83 fall beyond the third
  // place. Field 2 counts its own positions from 0, which puts 84 at 0.
  std::vector<IwaArchive> archives{
      document_archive({reference(4, kStorage)}),
      storage_object(kStorage, {bytes(3, "body"), table(17, {entry(0, 50)})}),
      object(50, 10011, {reference(24, 70)}),
      object(70, 10012,
             {reference(1, 80), bytes(1, "\xFF"), reference(1, 81), reference(1, 82),
              reference(1, 83), reference(2, 84)}),
      object(2043 * 100, 2043, {message(1, {varint(2, 7)}), varint(2, 3), bytes(4, "#")})};
  for (std::uint64_t s = 80; s <= 84; ++s) {
    PbFields fields{bytes(3, "text " + std::to_string(s))};
    // The entry at 3 names no object and must give no number field, so just the one at 2 is
    // expected.
    if (s == 81) fields.push_back(table(9, {entry(2, 2043 * 100), entry(3)}));
    archives.push_back(storage_object(s, fields));
  }
  const PagesOutline outline = outline_of(archives);
  std::vector<std::tuple<std::uint64_t, bool, std::uint8_t, std::uint8_t>> found;
  for (const PagesHeaderFooter& h : outline.headers_footers) {
    found.emplace_back(h.storage_id, h.from_field2, h.position, h.template_slot);
    EXPECT_EQ(h.text, "text " + std::to_string(h.storage_id));
    EXPECT_EQ(h.template_id, 70U);
  }
  EXPECT_EQ(found, (std::vector<std::tuple<std::uint64_t, bool, std::uint8_t, std::uint8_t>>{
                       {80, false, 0, 1}, {81, false, 2, 1}, {84, true, 0, 1}}));
  ASSERT_EQ(outline.headers_footers[1].number_fields.size(), 1U);
  // The "#" comes from field 4 of the attached object, 7 from inside its field 1 and 3 from its
  // field 2; 81 and 2 are the storage and the index of the entry.
  EXPECT_EQ(outline.headers_footers[1].number_fields[0],
            (PagesNumberField{"#", 81, 2, 2043 * 100, 7, 3}));
}

TEST(PagesOutline, FootnotesBookmarksAndObjectLists) {
  const PagesOutline outline = outline_of({
      document_archive({reference(4, kStorage), reference(48, 90), reference(47, 91)}),
      storage_object(kStorage, {bytes(3, "one two three"), table(16, {entry(8, 95), entry(3)}),
                                table(15, {entry(4, 97), entry(6), entry(0, 96)})}),
      object(95, 2008, {reference(2, 96), bytes(3, "*")}),
      storage_object(96, {bytes(3, "a note")}),
      object(90, 7, {bytes(1, "list"), varint(2, 1), varint(2, 1), varint(5, 1), varint(6, 0)}),
      object(91, 8, {reference(1, 92)}),
      object(92, 9, {reference(1, 93), reference(2, 4), reference(2, 5), varint(3, 8)}),
      object(100, 2051, {bytes(1, "b"), message(3, {reference(1, 1), reference(2, 2)})}),
      object(101, 2051, {bytes(1, "a"), varint(2, 4)}),
      object(102, 2240, {reference(2, 100), reference(3, 92)}),
  });
  ASSERT_EQ(outline.footnotes.size(), 2U);
  // Notes are ordered by position, not by table order, so the entry at 3 comes before the one at
  // 8. It names no object but is still listed, with empty text. The other takes its text from
  // storage 96 through object 95.
  EXPECT_EQ(outline.footnotes[0], (PagesFootnote{0, 0, false, 0, "", std::nullopt, kStorage, 3}));
  EXPECT_EQ(outline.footnotes[1], (PagesFootnote{1, 95, true, 96, "a note", "*", kStorage, 8}));
  // Bookmarks are sorted by position as well, but here the entry without an object, at 6, is
  // dropped.
  EXPECT_EQ(outline.bookmarks,
            (std::vector<PagesBookmark>{{kStorage, 0, 1, 96}, {kStorage, 4, 1, 97}}));
  // The two values in field 2 of object 90 are counted, not read, which gives the 2.
  EXPECT_EQ(outline.field48_objects,
            (std::vector<PagesField48Object>{{"list", 90, 2, 0, false, true, true}}));
  // Root field 47 leads to object 91, which lists 92. That object supplies the rest: 93 from its
  // field 1, 4 and 5 in order from field 2, and 8 from field 3.
  EXPECT_EQ(outline.field47_objects, (std::vector<PagesField47Object>{{93, {4, 5}, 92, 8}}));
  // These objects are found by type: nothing refers to 101, yet it is listed.
  ASSERT_EQ(outline.type2051_objects.size(), 2U);
  EXPECT_EQ(outline.type2051_objects[0].identifier, 101U);  // without a referrer first
  const PagesType2051Object& listed = outline.type2051_objects[1];
  // Object 102 refers to 100 in its field 2, which makes it the referrer.
  EXPECT_EQ(listed.referrer, 102U);
  EXPECT_EQ(listed.entry_refs, (std::vector<IwaReferenceEntry>{{1, 2, false}}));
  // The single entry gives one linked pair even though nothing was resolved for it; it stays at an
  // empty text and 0.
  EXPECT_EQ(listed.linked, (std::vector<std::pair<std::string, std::uint64_t>>{{"", 0}}));
}

TEST(PagesOutline, NewPagesDocumentsReportTheirPaperAndBody) {
  struct Case {
    bool letter;
    std::string paper;
    float width, height, margin;
  };
  for (const Case& c : {Case{false, "iso-a4", 595.28F, 841.89F, 56.692917F},
                        Case{true, "na-letter", 612.0F, 792.0F, 72.0F}}) {
    auto document = iwork_new_pages_document(c.letter);
    ASSERT_TRUE(document.has_value());
    // The text goes into object 1062, which the outline must then report as the body storage.
    ASSERT_TRUE(iwork_set_storage_text(*document, 1062, "Hello\nworld").has_value());
    const auto outline = iwork_pages_outline(*document);
    ASSERT_TRUE(outline.has_value());
    EXPECT_EQ(outline->paper_name, c.paper);
    // Floats are compared exactly, which works because the expected values are float literals too
    // and no tolerance is allowed for.
    EXPECT_EQ(outline->page_width, c.width);
    EXPECT_EQ(outline->page_height, c.height);
    EXPECT_EQ(outline->page_margins, (std::array{c.margin, c.margin, c.margin, c.margin}));
    EXPECT_EQ(outline->body_storage, 1062U);
    EXPECT_EQ(outline->field43_text, " ");
    EXPECT_FALSE(outline->page_layout);

    // Settings that mark page layout.
    PbFields root = *iwork_lookup_object(*document, 1);
    iwa_set_field(root, 7, iwork_reference_value(1063));
    ASSERT_TRUE(iwork_update_object_message(*document, 1, root).has_value());
    ASSERT_TRUE(iwork_update_object_message(*document, 1063, {varint(1, 0)}).has_value());
    EXPECT_TRUE(iwork_pages_outline(*document)->page_layout);
  }
}

}  // namespace
}  // namespace quorvanta::pages_codec
