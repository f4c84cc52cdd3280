/*
 * Exercises the small helpers that read and edit references to styles, from the object in a table
 * entry to the place of a child style in a stylesheet. The inputs are built by hand as field lists
 * and records, so no whole document is loaded and the tests share no state.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages-codec/iwa/iwa_archives.h"
#include "pages-codec/text/style_references.h"
#include "tests/pages-codec/text/text_test_support.h"

namespace quorvanta::pages_codec {
namespace {

using namespace text_test;

TEST(StyleReferences, OnlyAPlainReferenceIsAnObject) {
  struct Case {
    PbFields entry;
    std::pair<bool, std::uint64_t> expected;
  };
  // An extra field inside the reference, a varint in its place or no field 2 at all gives {false,
  // 0}. Identifier 0 in a plain reference gives {true, 0}, so the flag and not the number tells
  // whether there is an object.
  const Case cases[] = {
      {entry(0, 7), {true, 7}},
      {{varint(1, 0), message(2, {varint(1, 7), varint(2, 1)})}, {false, 0}},
      {{varint(1, 0), varint(2, 7)}, {false, 0}},
      {{varint(1, 0)}, {false, 0}},
      {{varint(1, 0), message(2, {varint(1, 0)})}, {true, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(iwork_field2_reference(c.entry), c.expected);
  const auto runs = iwork_table_object_runs({message(1, entry(0, 7)), message(1, cases[1].entry)});
  EXPECT_EQ(runs, (std::vector<AttributeRun>{{0, true, 7}, {0, false, 0}}));
}

TEST(StyleReferences, ParagraphLevelsPassOverRunsWithoutValue) {
  const std::vector<AttributeRun> levels{{0, true, 2}, {3, false, 0}};
  const std::vector<AttributeRun> lists{{0, false, 0}, {3, true, 9}};
  // The paragraph at 3 meets a level run without value and keeps level 2 from position 0; the
  // first has no list because its run carries none.
  const auto info = iwork_paragraph_list_info({{0, 3}, {3, 5}}, levels, lists, "ab\ncd");
  ASSERT_EQ(info.size(), 2U);
  EXPECT_EQ(info[0], (ParagraphListInfo{std::nullopt, "ab\n", 0, 3, 2}));
  EXPECT_EQ(info[1], (ParagraphListInfo{9, "cd", 3, 5, 2}));
}

TEST(StyleReferences, ObjectReferencesOfAMessageInfo) {
  IwaArchive archive;
  archive.messages.push_back(IwaMessage{{1}, {varint(3, 1), varint(5, 4), varint(6, 2)}, "", 7});
  // Field 5 is replaced where it stood, by packed varints: 1 is one byte and 300 = 44 + 2 * 128
  // takes two. An empty list removes the field.
  iwa_set_object_references(archive, {1, 300});
  const PbFields& extra = archive.messages[0].extra_fields;
  ASSERT_EQ(extra.size(), 3U);
  EXPECT_EQ(extra[1], bytes(5, testing::hex("01 AC 02")));
  EXPECT_EQ(extra[2].number, 6U);
  iwa_set_object_references(archive, {});
  EXPECT_EQ(archive.messages[0].extra_fields, (PbFields{varint(3, 1), varint(6, 2)}));
  IwaArchive bare;
  iwa_set_object_references(bare, {1});
  EXPECT_TRUE(bare.messages.empty());
}

TEST(StyleReferences, StreamsByPathAndUnlistedIdentifiers) {
  // The path uses the second name where there is one, else the first, so "Tile" alone does not
  // find its stream.
  const std::vector<IworkComponent> streams{{"Document", "", 1, 0}, {"Tile", "Tile-2", 5, 0}};
  EXPECT_EQ(iwork_find_stream_by_path(streams, "Index/Document.iwa"), &streams[0]);
  EXPECT_EQ(iwork_find_stream_by_path(streams, "Index/Tile-2.iwa"), &streams[1]);
  EXPECT_EQ(iwork_find_stream_by_path(streams, "Index/Tile.iwa"), nullptr);

  const std::vector<std::uint64_t> sequence{4, 7, 9, 12};
  // 4 is not in the second list and 7 is in the third, which leaves 9.
  EXPECT_EQ(iwork_first_unlisted_id(sequence, {7, 9, 12}, {7}), 9U);
  EXPECT_EQ(iwork_first_unlisted_id(sequence, {7}, {7}), std::nullopt);

  const std::vector<IworkStyleRecord> styles{
      {1, "Body", 10}, {1, std::nullopt, 11}, {2, "Emphasis", 12}, {1, "Title", 13}};
  EXPECT_EQ(iwork_named_paragraph_styles(styles),
            (std::vector<IworkStyleRecord>{styles[0], styles[3]}));
}

TEST(StyleReferences, ChildStyleGoesRightAfterItsSibling) {
  const PbFields family{reference(1, 100), reference(2, 101), reference(2, 102), varint(3, 1)};
  // Another parent lists child 101 too and comes first, so matching the child alone would edit the
  // wrong entry.
  const PbFields other{reference(1, 200), reference(2, 101)};
  const PbFields stylesheet{varint(1, 9), message(5, other), message(5, family)};

  PbFields edited = stylesheet;
  EXPECT_TRUE(iwork_insert_child_style(edited, 100, 101, 150));
  EXPECT_EQ(edited[1], stylesheet[1]);  // another parent's entry stays
  EXPECT_EQ(edited[2], message(5, {reference(1, 100), reference(2, 101), reference(2, 150),
                                   reference(2, 102), varint(3, 1)}));

  // A parent without that child, then a parent that has no entry; both must leave the stylesheet
  // as it was.
  for (const auto& [parent, child] : {std::pair{100, 103}, std::pair{300, 101}}) {
    PbFields unchanged = stylesheet;
    EXPECT_FALSE(iwork_insert_child_style(unchanged, parent, child, 150));
    EXPECT_EQ(unchanged, stylesheet);
  }
}

}  // namespace
}  // namespace quorvanta::pages_codec
