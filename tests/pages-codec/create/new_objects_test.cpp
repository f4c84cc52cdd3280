/*
 * Follows a small hand-made document through its life: the builder's components become package
 * streams, the metadata build derives identities and external references from the objects, and an
 * insertion later adds objects to the opened document. The helpers read the package metadata back
 * so that the tests can check what was derived. Nearly all expected numbers come from
 * small_builder, so its identifiers, component order and nesting levels cannot change alone. An
 * insertion runs in a fixed order: begin, draw identifiers, add components or objects, then
 * commit, which records the counter and the new references.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pages-codec/create/new_fields.h"
#include "pages-codec/create/new_objects.h"
#include "pages-codec/document/open_document.h"
#include "pages-codec/iwa/iwa_chunks.h"
#include "tests/pages-codec/create/create_test_support.h"

namespace quorvanta::pages_codec {
namespace {

using namespace create_test;

// A reference to `identifier` wrapped so that the reference field sits at
// nesting level `level` (1 = a top-level field), each wrapper with a sibling.
PbField nested_reference(std::uint64_t identifier, int level) {
  // The reference starts at level 1 and each pass pushes it one level down, so level 16 takes
  // fifteen wrappers and level 1 takes none. The sibling varint keeps a wrapper from being a
  // message with a single field, the shape of a reference body.
  PbField field = iwa_encode_reference(1, identifier);
  for (int i = 1; i < level; ++i) {
    field = iwa_message_from_fields(3, PbFields{iwa_varint_field(2, 7), std::move(field)});
  }
  return field;
}

// Document (1 and 1312), DocumentMetadata, Stylesheet (root 1000 with 1001)
// and a numbered Parts/Tile-1002.
IworkDocumentBuilder small_builder(DocumentKind kind = DocumentKind::Pages) {
  IworkDocumentBuilder builder;
  builder.kind = kind;
  // The order of these calls fixes the component positions that the pushes below and the tests
  // use: 0 for Document, 1 for DocumentMetadata and 2 for the stylesheet.
  iwork_builder_add_component(builder, "Document", 1, std::nullopt, false);
  iwork_builder_add_component(builder, "DocumentMetadata", 71, std::nullopt, true);
  const std::size_t sheet = iwork_builder_add_component(builder, "Stylesheet", 1000, std::nullopt, false);
  // The tile added below takes its identifier from the counter, so this must be 1002 by then. The
  // pushes in between name their identifiers themselves and receive just the components, so they
  // cannot move the counter.
  builder.next_identifier = 1002;
  iwa_push_archive(builder.components, sheet, 1000, 401, {iwa_encode_reference(1, 1001)});
  iwa_push_archive(builder.components, sheet, 1001, 2022,
                   {iwa_encode_reference(5, 1000), iwa_encode_reference(6, 71)});
  // Opens a component of its own, the fourth, with the new object as root. Its first reference
  // sits at level 16, the deepest that the metadata build is expected to find.
  const std::uint64_t tile = iwork_builder_add_object(
      builder, "Parts/Tile", 6002, {nested_reference(1001, 16), nested_reference(1, 2)});
  EXPECT_EQ(tile, 1002U);
  // One level deeper than the tile's reference: at level 17 it must not be reported, which marks
  // the other side of the depth limit.
  iwa_push_archive(builder.components, 0, 1312, 10010, {nested_reference(1002, 17)});
  iwa_push_archive(builder.components, 0, 1, 10000,
                   {iwa_encode_reference(2, 1000), iwa_encode_reference(3, 1312)});
  // Moves the counter past 1312, which was pushed by hand without drawing from it.
  builder.next_identifier = 1313;
  return builder;
}

// The result points into the package, so the package must outlive it; a path that is not there
// gives null.
const IworkPackageEntry* entry_named(const IworkPackage& package, std::string_view path) {
  for (const auto& entry : package.entries) {
    if (entry.path == path) return &entry;
  }
  return nullptr;
}

// The ASSERT macros work only in functions returning void, so failures are recorded with EXPECT
// and an empty list is returned. The callers' own field checks then fail as well.
PbFields package_metadata(const IworkPackage& package) {
  const auto* entry = entry_named(package, "Index/Metadata.iwa");
  EXPECT_NE(entry, nullptr);
  if (entry == nullptr) return {};
  auto archives = iwa_read_archives(entry->bytes);
  EXPECT_TRUE(archives.has_value());
  if (!archives || archives->size() != 1) return {};
  EXPECT_EQ((*archives)[0].identifier, 2U);
  EXPECT_EQ((*archives)[0].messages[0].type, kIworkPackageMetadataType);
  EXPECT_EQ((*archives)[0].messages[0].versions, (std::vector<std::uint32_t>{1, 0, 5}));
  return iwa_parse_fields((*archives)[0].messages[0].payload).value_or(PbFields{});
}

// Keeps the stored order, which is the builder's component order, so entries[0] is Document and
// entries[3] the tile.
std::vector<PbFields> component_entries(const PbFields& metadata) {
  std::vector<PbFields> entries;
  for (const PbField* field : all_of(metadata, 3)) entries.push_back(nested(*field));
  return entries;
}

TEST(AddedObjects, BuildsStreamsAndPackageMetadata) {
  IworkPackage package = iwork_build_metadata_stream(small_builder(), counting_source(0x11));
  std::vector<std::string> paths;
  for (const auto& entry : package.entries) paths.push_back(entry.path);
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "Index/Document.iwa", "Index/DocumentMetadata.iwa", "Index/Stylesheet.iwa",
                       "Index/Parts/Tile-1002.iwa", "Index/Metadata.iwa",
                       "Metadata/Properties.plist", "Metadata/DocumentIdentifier"}));
  // The builder holds no archive for this component, so object 71 must have been supplied by the
  // metadata build.
  const auto metadata_stream = iwa_read_archives(entry_named(package, "Index/DocumentMetadata.iwa")->bytes);
  ASSERT_TRUE(metadata_stream.has_value());
  ASSERT_EQ(metadata_stream->size(), 1U);
  EXPECT_EQ((*metadata_stream)[0].identifier, 71U);
  EXPECT_EQ((*metadata_stream)[0].messages[0].type, kIworkDocumentMetadataType);
  EXPECT_EQ(hex((*metadata_stream)[0].messages[0].payload), "08 00");

  const PbFields metadata = package_metadata(package);
  EXPECT_EQ(varint_of(metadata, 1), 1313U);  // archives up to 1312, counter at 1313
  EXPECT_EQ(varint_of(metadata, 8), 835U);
  EXPECT_EQ(hex(text_of(metadata, 5)), "02 00 00");
  EXPECT_EQ(hex(text_of(metadata, 7)), "1A 03 01");
  EXPECT_EQ(text_of(nested(metadata, 2), 2).size(), 36U);

  const auto entries = component_entries(metadata);
  ASSERT_EQ(entries.size(), 4U);
  // Document refers to the stylesheet root (1000) and to 1312 of its own
  // component; the 17-level reference to 1002 is out of reach.
  EXPECT_EQ(varint_of(entries[0], 1), 1U);
  // The reference to 1000 gives a single number because 1000 is itself the root of its component.
  // A non-root target would add its own identifier as field 2, as the tile's entry shows below.
  ASSERT_EQ(all_of(entries[0], 6).size(), 1U);
  EXPECT_EQ(nested(*all_of(entries[0], 6)[0]), (PbFields{iwa_varint_field(1, 1000)}));
  // One identity for each object of the component: 1312 and 1.
  EXPECT_EQ(all_of(entries[0], 11).size(), 2U);
  // This component was added without a file name and has no number in its path, so field 3 is left
  // out; the tile does carry one.
  EXPECT_EQ(iwa_first_field(entries[0], 3), nullptr);
  EXPECT_EQ(iwa_first_field(entries[0], 21), nullptr);
  // DocumentMetadata: flag 21, one identity for 71.
  EXPECT_EQ(varint_of(entries[1], 21), 1U);
  EXPECT_EQ(all_of(entries[1], 11).size(), 1U);
  // Stylesheet refers only to its own objects and 71: no external reference.
  EXPECT_TRUE(all_of(entries[2], 6).empty());
  // The tile: file name, and the non-root 1001 found 16 levels deep carries
  // both the root and the object; the reference to 1 is left out.
  EXPECT_EQ(text_of(entries[3], 3), "Parts/Tile-1002");
  ASSERT_EQ(all_of(entries[3], 6).size(), 1U);
  EXPECT_EQ(nested(*all_of(entries[3], 6)[0]),
            (PbFields{iwa_varint_field(1, 1000), iwa_varint_field(2, 1001)}));
  // The tile has one external reference and one object, so fields 6 and 11 appear once each. The
  // order is not ascending, since 11 stands before 10.
  const std::vector<std::uint32_t> order = [&] {
    std::vector<std::uint32_t> numbers;
    for (const PbField& f : entries[3]) numbers.push_back(f.number);
    return numbers;
  }();
  EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 11, 10, 12}));
  EXPECT_EQ(varint_of(entries[3], 12), 835U);
}

TEST(AddedObjects, EmptyBuilderAndEmptyComponents) {
  IworkDocumentBuilder builder;
  // Set below 71 on purpose of the case: the build adds object 71, so the recorded counter has to
  // rise to that number.
  builder.next_identifier = 5;
  builder.kind = DocumentKind::Keynote;
  iwork_builder_add_component(builder, "Document", 1, std::nullopt, false);
  iwork_builder_add_component(builder, "DocumentMetadata", 71, std::nullopt, true);
  iwork_builder_add_component(builder, "Empty", 900, std::string_view("Empty-900"), false);
  const IworkPackage package = iwork_build_metadata_stream(std::move(builder), counting_source(1));
  // A component without objects still gets its package entry, with zero bytes, under the file name
  // given explicitly.
  ASSERT_NE(entry_named(package, "Index/Empty-900.iwa"), nullptr);
  EXPECT_TRUE(entry_named(package, "Index/Empty-900.iwa")->bytes.empty());
  const PbFields metadata = package_metadata(package);
  EXPECT_EQ(varint_of(metadata, 1), 71U);  // never below 71
  // Field 8 follows the document kind: 2386 for this Keynote builder, 835 for the Pages one above.
  EXPECT_EQ(varint_of(metadata, 8), 2386U);
  const auto entries = component_entries(metadata);
  ASSERT_EQ(entries.size(), 3U);
  EXPECT_TRUE(all_of(entries[2], 11).empty());
  EXPECT_EQ(text_of(entries[2], 3), "Empty-900");
  EXPECT_EQ(iwork_kind_number(DocumentKind::Numbers), 537U);
}

TEST(AddedObjects, UuidHalvesDiffer) {
  // No random source is passed, so the values cannot be predicted and the check is limited to two
  // calls giving different results.
  EXPECT_NE(iwork_random_uuid_halves(), iwork_random_uuid_halves());
}

// Going through a built package gives the document both its streams and the package metadata that
// a commit has to update.
IworkDocument opened_small_document() {
  auto document = iwork_document_from_package(
      iwork_build_metadata_stream(small_builder(), counting_source(0x20)));
  EXPECT_TRUE(document.has_value());
  EXPECT_EQ(document->kind, DocumentKind::Pages);
  return std::move(*document);
}

TEST(AddedObjects, InsertionAddsComponentsAndObjectsAndCommits) {
  IworkDocument document = opened_small_document();
  IworkInsertion insertion = iwork_insertion_begin(document);
  // The package recorded 1313, and that number counts as taken, so the first one handed out is
  // 1314. The draws below therefore give a = 1314, b = 1315 and later c = 1316.
  EXPECT_EQ(insertion.next_identifier, 1314U);
  const std::uint64_t a = iwork_insertion_next_id(insertion);
  const std::uint64_t b = iwork_insertion_next_id(insertion);
  // The first object becomes the component's root. It refers to b inside the same component, while
  // b refers to 1001 in the stylesheet, which makes the one external reference counted at the
  // commit.
  std::vector<IworkNewObject> objects{{a, 6002, {iwa_encode_reference(1, b)}},
                                      {b, 6005, {iwa_encode_reference(1, 1001)}}};
  auto root = iwork_insertion_add_component(insertion, "Parts/DataList", true, objects);
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(*root, a);
  EXPECT_TRUE(document.streams.contains("Index/Parts/DataList-1314.iwa"));

  // The same root leads to the same numbered path, so the call must fail and leave the list of new
  // components as it was.
  auto again = iwork_insertion_add_component(insertion, "Parts/DataList", true, objects);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(iwork_error_message(again.error()),
            "Index/Parts/DataList-1314.iwa is already in the package");
  EXPECT_EQ(insertion.new_components.size(), 1U);

  auto none = iwork_insertion_add_component(insertion, "X", false, {});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(iwork_error_message(none.error()), "a component needs a root object");

  const std::uint64_t c = iwork_insertion_next_id(insertion);
  ASSERT_TRUE(iwork_insertion_add_object(insertion, 1001, c, 2022, {iwa_varint_field(1, 3)}));
  // The object is placed beside 1001, but the pair records 1000, the root of the component that
  // holds it.
  EXPECT_EQ(insertion.pairs, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1000, c}}));
  // No component holds 4242. The identifier c + 1 is computed and not drawn, so the counter is
  // untouched and the metadata can still end at c.
  EXPECT_FALSE(iwork_insertion_add_object(insertion, 4242, c + 1, 2022, {}));
  EXPECT_EQ(insertion.pairs.size(), 1U);

  auto committed = iwork_insert_new_object(std::move(insertion), counting_source(0x40));
  ASSERT_TRUE(committed.has_value()) << iwork_error_message(committed.error());
  EXPECT_EQ(*committed, 1U);  // the data list refers to 1001 of the stylesheet

  const PbFields metadata = *iwork_package_metadata_fields(document);
  // The metadata stores the last identifier used: the counter stands at 1317 after three draws, so
  // 1316 is written.
  EXPECT_EQ(varint_of(metadata, 1), c);
  const auto entries = component_entries(metadata);
  // The new component is appended after the four existing entries, whose positions stay the same.
  ASSERT_EQ(entries.size(), 5U);
  EXPECT_EQ(varint_of(entries[4], 1), a);
  EXPECT_EQ(text_of(entries[4], 2), "Parts/DataList");
  EXPECT_EQ(text_of(entries[4], 3), "Parts/DataList-1314");
  EXPECT_EQ(all_of(entries[4], 11).size(), 2U);
  EXPECT_EQ(varint_of(entries[4], 12), 835U);
  EXPECT_EQ(all_of(entries[2], 11).size(), 3U);  // stylesheet got an identity for c

  const IworkPackage first = iwork_save_document(document);
  auto reopened = iwork_document_from_package(first);
  ASSERT_TRUE(reopened.has_value());
  EXPECT_TRUE(reopened->streams.contains("Index/Parts/DataList-1314.iwa"));
  EXPECT_EQ(iwork_save_document(*reopened).entries, first.entries);
}

TEST(AddedObjects, CommitAfterEmptyInsertionAndWithoutMetadata) {
  IworkDocument document = opened_small_document();
  IworkInsertion insertion = iwork_insertion_begin(document);
  // Raising the counter by hand shows that a commit without any new object still records it, as
  // 5000 - 1 = 4999.
  insertion.next_identifier = 5000;
  ASSERT_TRUE(iwork_insert_new_object(std::move(insertion)).has_value());
  EXPECT_EQ(varint_of(*iwork_package_metadata_fields(document), 1), 4999U);

  IworkDocument bare;
  bare.kind = DocumentKind::Pages;
  // Beginning an insertion succeeds even on a document with no streams; the absent package
  // metadata is reported at the commit.
  IworkInsertion lost = iwork_insertion_begin(bare);
  auto failed = iwork_insert_new_object(std::move(lost));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(iwork_error_message(failed.error()),
            "no TSP.PackageMetadata: cannot allocate an object identifier safely");
}

}  // namespace
}  // namespace quorvanta::pages_codec
