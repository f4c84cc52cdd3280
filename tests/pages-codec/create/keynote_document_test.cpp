/*
 * Builds a blank presentation from a fixed random source and reads its objects back by identifier,
 * so that a change in push order, numbering or field content shows up as a failure. Equal seeds
 * give equal documents, which lets exact values be expected, while a second seed separates the
 * fields that follow the random source from the rest. The last test carries the builder on through
 * the metadata build, opening, saving and reopening. An object added in the middle of the push
 * order shifts the later identifiers, and with them the rows, roots and file names expected here.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages-codec/create/keynote_document.h"
#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/placeholder_builders.h"
#include "pages-codec/document/open_document.h"
#include "pages-codec/package/property_list.h"
#include "tests/pages-codec/create/create_test_support.h"

namespace quorvanta::pages_codec {
namespace {

using namespace create_test;

// A new presentation's objects in push order.
const PushRow kRows[] = {
    {1001, 1001, 9, 2},    {1002, 1002, 2023, 2}, {1003, 1003, 2022, 2}, {1004, 1004, 6003, 2},
    {1005, 1021, 6004, 2}, {1022, 1030, 2022, 2}, {1031, 1031, 4000, 3}, {1032, 1057, kAnyPreset, 2},
    {1000, 1000, 401, 2},  {1060, 1065, kStorageThenPlaceholder, 4},    {1059, 1059, 5, 4},    {1066, 1066, 4, 0},
    {1067, 1067, 5, 5},    {1068, 1068, 4, 0},    {1058, 1058, 10, 0},   {1069, 1069, 2, 0},
    {1, 1, 1, 0},
};

// The rows name no object for component 1, so expect_push_order requires DocumentMetadata to hold
// no archive at this stage, although its root is already announced as 71.
TEST(NewKeynoteDocument, ObjectsComponentsAndCounter) {
  const IworkDocumentBuilder builder =
      iwork_create_keynote_document(1920.0F, 1080.0F, counting_source(1));
  EXPECT_EQ(builder.kind, DocumentKind::Keynote);
  EXPECT_EQ(builder.next_identifier, 1070U);
  ASSERT_EQ(builder.components.size(), 6U);
  const char* stems[] = {"Document",          "DocumentMetadata", "DocumentStylesheet",
                         "CalculationEngine", "TemplateSlide",    "Slide"};
  const std::uint64_t roots[] = {1, 71, 1000, 1031, 1059, 1067};
  // A component with a numbered file is named from its stem and root, as TemplateSlide and 1059
  // give TemplateSlide-1059. The others have no file name, which is read as "" below.
  const char* names[] = {"", "", "", "", "TemplateSlide-1059", "Slide-1067"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(builder.components[i].stem, stems[i]);
    EXPECT_EQ(builder.components[i].root_identifier, roots[i]);
    EXPECT_EQ(builder.components[i].metadata, i == 1);
    EXPECT_EQ(builder.components[i].file_name.value_or(""), names[i]);
  }
  // A set drops duplicates, so its size matching the number of pushed objects shows that no
  // identifier is used twice, even across components.
  std::set<std::uint64_t> identifiers;
  for (const auto& component : builder.components) {
    for (const auto& archive : component.archives) identifiers.insert(archive.identifier);
  }
  EXPECT_EQ(expect_push_order(builder, kRows), 71U);
  EXPECT_EQ(identifiers.size(), 71U);  // 1 and 1000 to 1069
}

TEST(NewKeynoteDocument, PlaceholdersTemplateSlideAndStylesheet) {
  const IworkDocumentBuilder builder =
      iwork_create_keynote_document(1920.0F, 1080.0F, counting_source(1));
  struct Case {
    std::uint64_t storage;
    // Each case covers two neighbouring objects: the text storage and, at storage + 1, the
    // placeholder that refers to it. The storage 1060 thus belongs to the placeholder 1061.
    std::uint64_t kind;
    float x, y, width, height;
  };
  // The title band's top is the single-precision product 0.06 x 1080, one
  // unit in the last place below the float nearest 64.8.
  const float title_y = 0.06F * 1080.0F;
  // The placeholder fields are compared exactly further down, so the case has to use the same
  // float product as the document; the tolerance here merely confirms that the product is about
  // 64.8.
  EXPECT_NEAR(title_y, 64.8, 1e-5);
  const Case cases[] = {{1060, 2, 120.0F, title_y, 1680.0F, 216.0F},
                        {1062, 3, 120.0F, 324.0F, 1680.0F, 648.0F},
                        {1064, 4, 0.0F, 0.0F, 1920.0F, 1080.0F}};
  for (const Case& c : cases) {
    EXPECT_EQ(payload(builder, c.storage), iwork_text_storage_fields(3, 1000, 1003, 1002));
    EXPECT_EQ(payload(builder, c.storage + 1),
              iwork_placeholder_fields(1059, 1044, c.storage, c.x, c.y, c.width, c.height, c.kind))
        << c.kind;
  }
  const PbFields slide = payload(builder, 1059);
  std::vector<std::uint32_t> order;
  // Collecting the numbers in stored order checks the sequence as well as the presence of the
  // fields: 30 comes between 6 and 10, so sorting them by number would fail.
  for (const PbField& field : slide) order.push_back(field.number);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 4, 5, 6, 30, 10, 19, 41}));
  EXPECT_EQ(reference_of(slide, 1), 1001U);
  EXPECT_EQ(reference_of(slide, 5), 1061U);
  EXPECT_EQ(reference_of(slide, 6), 1063U);
  EXPECT_EQ(reference_of(slide, 30), 1065U);
  EXPECT_EQ(text_of(slide, 10), "Title");

  // 29 objects: the slide style, list style, "Body" and the presets.
  const PbFields stylesheet = payload(builder, 1000);
  // The list must match in order too: three styles followed by the 26 presets 1032 to 1057 make
  // the 29 objects. The list style 1031 + 1 onwards is contiguous, so a loop can produce the
  // expected numbers.
  std::vector<std::uint64_t> listed;
  for (const PbField* field : all_of(stylesheet, 1)) listed.push_back(reference_of(*field));
  std::vector<std::uint64_t> expected{1001, 1002, 1003};
  for (std::uint64_t id = 1032; id <= 1057; ++id) expected.push_back(id);
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(text_of(nested(*all_of(stylesheet, 2)[15]), 1), "textbox-style-preset-0");

  const PbFields theme_fields = payload(builder, 1058);
  const PbFields defaults = nested(nested(theme_fields, 1), 110);
  EXPECT_EQ(reference_of(defaults, 1), 1002U);
  EXPECT_EQ(reference_of(defaults, 7), 1003U);
  EXPECT_EQ(reference_of(theme_fields, 2), 1066U);
  // The identifier text follows the random source, so just its length is checked here: 32
  // hexadecimal digits and four hyphens make 36.
  EXPECT_EQ(text_of(theme_fields, 3).size(), 36U);
  EXPECT_EQ(reference_of(theme_fields, 5), 1066U);
  EXPECT_EQ(reference_of(theme_fields, 6), 1066U);

  const PbFields show = payload(builder, 1069);
  EXPECT_EQ(reference_of(show, 2), 1058U);
  EXPECT_EQ(reference_of(nested(show, 3), 2), 1068U);
  // Comparing bit patterns avoids any rounding tolerance, and an absent field reads as 0xFFFFFFFF,
  // which is not the pattern of 1920 or 1080.
  EXPECT_EQ(float_bits(nested(show, 4), 1), bits(1920.0F));
  EXPECT_EQ(float_bits(nested(show, 4), 2), bits(1080.0F));
  EXPECT_EQ(reference_of(show, 5), 1000U);
  const PbFields document = payload(builder, 1);
  EXPECT_EQ(reference_of(document, 2), 1069U);
  // Two slide nodes lead to two different slides: 1066 to the template slide 1059 and 1068 to the
  // slide 1067.
  EXPECT_EQ(reference_of(payload(builder, 1066), 2), 1059U);
  EXPECT_EQ(reference_of(payload(builder, 1068), 2), 1067U);
}

TEST(NewKeynoteDocument, RunsDifferOnlyInTheSeededFields) {
  // Seed: the first UUID of bytes 1 with its version nibble.
  const std::uint64_t k = 0x0101010101014101ULL * 0x9E3779B97F4A7C15ULL;
  // The product wraps modulo 2^64, as unsigned arithmetic defines. The two halves below are k
  // xored with constants that differ in their last two bits, so they differ from each other for
  // any seed.
  const PbFields node = iwork_slide_node_fields(1067, 0x0101010101014101ULL);
  const PbFields pair = nested(node, 29);
  EXPECT_EQ(varint_of(pair, 1), k ^ 0x900000001ULL);
  EXPECT_EQ(varint_of(pair, 2), k ^ 0x900000002ULL);
  EXPECT_EQ(varint_of(node, 26), 4294967295U);

  const IworkDocumentBuilder a = iwork_create_keynote_document(1920.0F, 1080.0F, counting_source(1));
  const IworkDocumentBuilder b = iwork_create_keynote_document(1920.0F, 1080.0F, counting_source(1));
  const IworkDocumentBuilder c = iwork_create_keynote_document(1920.0F, 1080.0F, counting_source(7));
  // Ties the directly built node to the document: its seed has to come from the source's first
  // call, since the second call would already fill the bytes with 2.
  EXPECT_EQ(payload(a, 1068), node);
  for (std::size_t i = 0; i < a.components.size(); ++i) {
    EXPECT_EQ(a.components[i].archives, b.components[i].archives);
    // The sizes must agree before the inner loop uses one index for both documents.
    ASSERT_EQ(a.components[i].archives.size(), c.components[i].archives.size());
    for (std::size_t j = 0; j < a.components[i].archives.size(); ++j) {
      const std::uint64_t id = a.components[i].archives[j].identifier;
      EXPECT_EQ(id, c.components[i].archives[j].identifier);
      // These three objects carry seeded fields, so they are left out here and compared below with
      // those fields removed.
      if (id == 1066 || id == 1068 || id == 1058) continue;
      EXPECT_EQ(a.components[i].archives[j], c.components[i].archives[j]) << id;
    }
  }
  for (const std::uint64_t id : {1066, 1068}) {
    PbFields left = payload(a, id);
    PbFields right = payload(c, id);
    // The difference has to be checked before field 29 is erased, because afterwards both sides
    // must be equal.
    EXPECT_NE(left, right);
    std::erase_if(left, [](const PbField& f) { return f.number == 29; });
    std::erase_if(right, [](const PbField& f) { return f.number == 29; });
    EXPECT_EQ(left, right) << id;
  }
  PbFields left = payload(a, 1058);
  PbFields right = payload(c, 1058);
  EXPECT_NE(text_of(left, 3), text_of(right, 3));
  std::erase_if(left, [](const PbField& f) { return f.number == 3; });
  std::erase_if(right, [](const PbField& f) { return f.number == 3; });
  EXPECT_EQ(left, right);
}

TEST(NewKeynoteDocument, OpensAsMultiPageKeynoteAndSavesBack) {
  const IworkPackage package = iwork_build_metadata_stream(
      iwork_create_keynote_document(1920.0F, 1080.0F, counting_source(1)), counting_source(5));
  std::set<std::string> paths;
  // Stays false when the property list or its isMultiPage key is missing, so an absent key fails
  // the check as a false value does.
  bool multi_page = false;
  for (const auto& entry : package.entries) {
    paths.insert(entry.path);
    if (entry.path != "Metadata/Properties.plist") continue;
    auto plist = iwork_parse_plist(entry.bytes);
    ASSERT_TRUE(plist.has_value());
    for (const auto& item : *plist->get<PlistValue::Dictionary>()) {
      if (item.first == "isMultiPage") multi_page = item.second == PlistValue::boolean(true);
    }
  }
  EXPECT_TRUE(multi_page);
  for (const char* path : {"Index/Document.iwa", "Index/DocumentStylesheet.iwa",
                           "Index/CalculationEngine.iwa", "Index/TemplateSlide-1059.iwa",
                           "Index/Slide-1067.iwa"}) {
    EXPECT_TRUE(paths.contains(path)) << path;
  }
  auto document = iwork_document_from_package(package);
  ASSERT_TRUE(document.has_value()) << iwork_error_message(document.error());
  EXPECT_EQ(document->kind, DocumentKind::Keynote);
  const IworkPackage saved = iwork_save_document(*document);
  auto reopened = iwork_document_from_package(saved);
  ASSERT_TRUE(reopened.has_value());
  // The second save is compared with the first save, not with the freshly built package: what must
  // hold is that reopening and saving again changes nothing.
  EXPECT_EQ(iwork_save_document(*reopened).entries, saved.entries);
  auto opened = iwork_new_keynote_document(counting_source(2));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->kind, DocumentKind::Keynote);
}

}  // namespace
}  // namespace quorvanta::pages_codec
