/*
 * These tests check a new Pages document from its builder through the package to the opened form.
 * The builder numbers its objects from 1000, keeps the document object at 1 and spreads them over
 * four components; the paper choice may change the document object only. Object tests read
 * payloads straight from the builder, while the last test adds the metadata stream, opens the
 * package and saves it twice. Random bytes enter with the package metadata, not with the builder,
 * so two builders agree without a fixed source.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages-codec/create/pages_document.h"
#include "pages-codec/create/style_builders.h"
#include "pages-codec/create/theme_builders.h"
#include "pages-codec/document/open_document.h"
#include "tests/pages-codec/create/create_test_support.h"

namespace quorvanta::pages_codec {
namespace {

using namespace create_test;

// The objects of a new Pages document in push order.
const PushRow kRows[] = {
    {1001, 1001, 2023, 2},  {1002, 1002, 2022, 2},  {1003, 1004, 2024, 2},
    {1005, 1005, 2025, 2},  {1006, 1006, 3016, 2},  {1007, 1007, 4000, 3},
    {1008, 1008, 6003, 2},  {1009, 1025, 6004, 2},  {1026, 1034, 2022, 2},
    {1035, 1060, 0, 2},     {1061, 1061, 2021, 2},  {1000, 1000, 401, 2},   {1, 1, 10000, 0},
    {1062, 1062, 2001, 0},  {1063, 1063, 10010, 0}, {1064, 1064, 10015, 0},
    {1065, 1065, 10001, 0},
};

TEST(NewPagesDocument, ObjectsComponentsAndCounter) {
  const IworkDocumentBuilder builder = iwork_create_pages_document(false);
  EXPECT_EQ(builder.kind, DocumentKind::Pages);
  // One past 1065, the theme. A table added later starts numbering here.
  EXPECT_EQ(builder.next_identifier, 1066U);
  ASSERT_EQ(builder.components.size(), 4U);
  const char* stems[] = {"Document", "DocumentMetadata", "DocumentStylesheet", "CalculationEngine"};
  const std::uint64_t roots[] = {1, 71, 1000, 1007};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(builder.components[i].stem, stems[i]);
    EXPECT_EQ(builder.components[i].root_identifier, roots[i]);
    EXPECT_FALSE(builder.components[i].file_name.has_value());
    EXPECT_EQ(builder.components[i].metadata, i == 1);
  }
  // The builder only reserves this component; its content is made when the metadata stream is
  // built.
  EXPECT_TRUE(builder.components[1].archives.empty());

  expect_push_order(builder, kRows);
  // The document object opens Index/Document.iwa: readers know a Pages
  // document by it.
  EXPECT_EQ(builder.components[0].archives.front().identifier, 1U);
  // Shared builders give exactly these objects.
  EXPECT_EQ(payload(builder, 1001), iwork_list_style_none_fields(1000));
  EXPECT_EQ(payload(builder, 1009), iwork_table_style_property(0, 1000));
  // 1034 is the last of the nine text styles from 1026 to 1034, so this also fixes where that run
  // ends.
  EXPECT_EQ(payload(builder, 1034), iwork_build_table_styles("text-0-paragraphstyle-Table Label 5",
                                                             "Table Label 5", 1000, 1001));
  EXPECT_EQ(payload(builder, 1063), PbFields{});
  // The object at 1064 holds nothing but a reference to the body storage 1062.
  EXPECT_EQ(payload(builder, 1064), PbFields{iwa_encode_reference(1, 1062)});
}

TEST(NewPagesDocument, PaperSizesDifferOnlyInTheDocumentObject) {
  struct Case {
    bool letter;
    std::uint32_t width, height, margin, second, third;
    const char* name;
  };
  // The A4 sizes are written as bits because they have no exact binary form: 0x4414D1EC is about
  // 595.28 and 0x445278F6 about 841.89. Letter is 612 by 792 points, which floats hold exactly.
  const Case cases[] = {
      {false, 0x4414D1EC, 0x445278F6, 0x4262C58C, 0x420DBB77, 0x422A1428, "iso-a4"},
      {true, bits(612.0F), bits(792.0F), bits(72.0F), bits(36.0F), 0x422CCCCD, "na-letter"},
  };
  for (const Case& c : cases) {
    const PbFields document = payload(iwork_create_pages_document(c.letter), 1);
    EXPECT_EQ(float_bits(document, 30), c.width);
    EXPECT_EQ(float_bits(document, 31), c.height);
    for (std::uint32_t n = 32; n <= 35; ++n) EXPECT_EQ(float_bits(document, n), c.margin);
    EXPECT_EQ(float_bits(document, 36), c.second);
    EXPECT_EQ(float_bits(document, 37), c.third);
    EXPECT_EQ(float_bits(document, 38), bits(1.0F));
    EXPECT_EQ(text_of(document, 43), " ");
    EXPECT_EQ(text_of(document, 44), c.name);
    EXPECT_EQ(reference_of(document, 2), 1000U);
    EXPECT_EQ(reference_of(document, 4), 1062U);
    EXPECT_EQ(reference_of(document, 6), 1065U);
    EXPECT_EQ(reference_of(document, 20), 1064U);
  }
  IworkDocumentBuilder a4 = iwork_create_pages_document(false);
  IworkDocumentBuilder letter = iwork_create_pages_document(true);
  // The document object is the first archive of component 0. With it removed from both builders,
  // everything left must be equal.
  a4.components[0].archives.erase(a4.components[0].archives.begin());
  letter.components[0].archives.erase(letter.components[0].archives.begin());
  for (std::size_t c = 0; c < 4; ++c) {
    EXPECT_EQ(a4.components[c].archives, letter.components[c].archives) << c;
  }
}

TEST(NewPagesDocument, StylesheetListsTheStylesAndTheirIdentifierMap) {
  const IworkDocumentBuilder builder = iwork_create_pages_document(false);
  const PbFields sheet = payload(builder, 1000);
  ASSERT_EQ(sheet.size(), 4U);
  EXPECT_EQ(varint_of(sheet, 4), 0U);
  EXPECT_EQ(varint_of(sheet, 6), 1U);
  const PbFields columns = nested(sheet, 5);
  EXPECT_EQ(reference_of(columns, 1), 1003U);
  EXPECT_EQ(reference_of(columns, 2), 1004U);

  // The list opens with three references and four fixed map entries. Each of the 27 styles from
  // 1035 to 1061 then adds one reference and one map entry, which gives 30 references and 31
  // entries.
  const PbFields list = nested(sheet, 8);
  const auto refs = all_of(list, 1);
  const auto map = all_of(list, 2);
  ASSERT_EQ(map.size(), 4U + 27U);
  ASSERT_EQ(refs.size(), 3U + 27U);
  EXPECT_EQ(reference_of(*refs[0]), 1002U);
  EXPECT_EQ(reference_of(*refs[1]), 1005U);
  EXPECT_EQ(reference_of(*refs[2]), 1006U);
  EXPECT_EQ(list[3].number, 2U);  // the fixed map entries follow the three references
  // The final pair is a reference followed by its map entry, both for 1061, the last style of the
  // block.
  const PbFields last = nested(list.back());
  EXPECT_EQ(text_of(last, 1), "character-style-null");
  EXPECT_EQ(reference_of(last, 2), 1061U);
  EXPECT_EQ(reference_of(list[list.size() - 2]), 1061U);
  int textbox_entries = 0;
  std::vector<std::uint64_t> textbox_targets;
  // The same name is mapped twice, to 1005 and to its equal copy 1047 in the block. A lookup by
  // name alone therefore can't tell the two apart, and the order of the targets is part of the
  // check.
  for (const PbField* entry : map) {
    const PbFields fields = nested(*entry);
    if (text_of(fields, 1) == "textbox-style-preset-0") textbox_targets.push_back(reference_of(fields, 2));
    textbox_entries += text_of(fields, 1) == "textbox-style-preset-0";
  }
  EXPECT_EQ(textbox_entries, 2);
  EXPECT_EQ(textbox_targets, (std::vector<std::uint64_t>{1005, 1047}));

  // Column styles, presets, the null character style and the theme.
  const PbFields variation = payload(builder, 1004);
  // The variation 1004 refers back to the base column style 1003, so the base must exist with it.
  EXPECT_EQ(reference_of(nested(variation, 1), 3), 1003U);
  EXPECT_EQ(varint_of(variation, 10), 1U);
  EXPECT_EQ(varint_of(payload(builder, 1003), 10), 9U);
  EXPECT_EQ(varint_of(nested(payload(builder, 1005), 1), 10), 2U);
  EXPECT_EQ(payload(builder, 1005), payload(builder, 1047));  // the block's textbox preset
  EXPECT_EQ(payload(builder, 1006), payload(builder, 1048));
  EXPECT_EQ(text_of(nested(payload(builder, 1061), 1), 2), "character-style-null");
  const PbFields theme = nested(payload(builder, 1065), 1);
  // Three leading fields are followed by one for each of the 27 styles in the block that starts at
  // 1035.
  ASSERT_EQ(theme.size(), 3U + 27U);
  EXPECT_EQ(reference_of(theme[0]), 1000U);
  EXPECT_EQ(theme[1].number, 100U);
  EXPECT_EQ(reference_of(nested(theme[1])[0]), 1035U);
  EXPECT_EQ(nested(theme[2]), (PbFields{iwa_encode_reference(1, 1001), iwa_encode_reference(6, 1061),
                                        iwa_encode_reference(7, 1002)}));
}

TEST(NewPagesDocument, BodyStorageIsEmptyAndUsesTheColumnVariation) {
  const PbFields storage = payload(iwork_create_pages_document(true), 1062);
  // An empty body leaves field 3 out altogether; it is not stored as an empty value.
  EXPECT_EQ(iwa_first_field(storage, 3), nullptr);
  EXPECT_EQ(varint_of(storage, 1), 0U);
  EXPECT_EQ(reference_of(storage, 2), 1000U);
  EXPECT_EQ(*iwa_first_field(storage, 5), iwork_single_entry_table(5, 1002));
  EXPECT_EQ(*iwa_first_field(storage, 7), iwork_single_entry_table(7, 1001));
  // The body names the column variation 1004, not the base style 1003. Each of these tables has a
  // single entry, which covers the whole storage.
  EXPECT_EQ(*iwa_first_field(storage, 12), iwork_single_entry_table(12, 1004));
  std::vector<std::uint32_t> numbers;
  for (const PbField& f : storage) numbers.push_back(f.number);
  // Pins both the order and the full set of fields, so a field added to the storage has to be
  // added here too.
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 2, 5, 6, 7, 10, 12, 14, 24}));
}

TEST(NewPagesDocument, RunsAgreeButForPackageUuidsAndOpenAndSaveBack) {
  // No byte source is given, so each run draws its own UUIDs.
  const IworkPackage first = iwork_build_metadata_stream(iwork_create_pages_document(false));
  const IworkPackage second = iwork_build_metadata_stream(iwork_create_pages_document(false));
  ASSERT_EQ(first.entries.size(), second.entries.size());
  for (std::size_t i = 0; i < first.entries.size(); ++i) {
    const std::string& path = first.entries[i].path;
    EXPECT_EQ(path, second.entries[i].path);
    const bool random = path == "Index/Metadata.iwa" || path.starts_with("Metadata/");
    // Works in both directions: entries outside the metadata must be equal, and those within it
    // must differ. A new entry under Metadata/ with constant content would therefore fail here
    // until the condition excludes it.
    EXPECT_EQ(first.entries[i].bytes == second.entries[i].bytes, !random) << path;
  }
  // With equal sources the metadata must match as well, so no randomness may come from anywhere
  // else.
  const IworkPackage fixed_a =
      iwork_build_metadata_stream(iwork_create_pages_document(false), counting_source(3));
  const IworkPackage fixed_b =
      iwork_build_metadata_stream(iwork_create_pages_document(false), counting_source(3));
  EXPECT_EQ(fixed_a.entries, fixed_b.entries);

  auto document = iwork_new_pages_document(false, counting_source(3));
  ASSERT_TRUE(document.has_value()) << iwork_error_message(document.error());
  EXPECT_EQ(document->kind, DocumentKind::Pages);
  const PbFields metadata = *iwork_package_metadata_fields(*document);
  // The metadata carries the builder's next identifier, 1066, and one field 3 for each of the four
  // components.
  EXPECT_EQ(varint_of(metadata, 1), 1066U);
  EXPECT_EQ(all_of(metadata, 3).size(), 4U);
  auto body = iwork_lookup_object(*document, 1062);
  ASSERT_TRUE(body.has_value());
  const IworkPackage saved = iwork_save_document(*document);
  auto reopened = iwork_document_from_package(saved);
  ASSERT_TRUE(reopened.has_value());
  // Compares the save of the reopened document with the save it was opened from, so opening and
  // saving must not alter a package that was saved once.
  EXPECT_EQ(iwork_save_document(*reopened).entries, saved.entries);
}

}  // namespace
}  // namespace quorvanta::pages_codec
