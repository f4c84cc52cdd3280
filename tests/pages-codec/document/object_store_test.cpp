/*
 * Exercises the object store of an opened document: lookup, insertion, update, identifiers,
 * component metadata, reference lists, saving and rollback. Documents are built in memory from
 * streams of records. The store keeps an index, type lists, metadata and reference judgements
 * between calls, so code that changes streams directly has to tell it through a note or an
 * invalidation before the next question. Many tests therefore repeat a question on a copy of the
 * document, which starts without kept data, and require the same answer.
 */
#include <gtest/gtest.h>

#include <functional>

#include "pages-codec/package/package_zip.h"
#include "tests/pages-codec/document/document_fixtures.h"

namespace quorvanta::pages_codec {
namespace {

using namespace testing;

using Streams = std::vector<std::pair<std::string, std::vector<IwaArchive>>>;

// The store recognises the metadata by this type and not by its stream: the tests place it in
// Index/Document.iwa, Index/A.iwa and Index/Metadata.iwa alike.
IwaArchive metadata(std::uint64_t identifier, PbFields fields) {
  return object(identifier, kIworkPackageMetadataType, fields);
}

// An entry of the metadata's field 3. The extra fields are added behind identifier and locator in
// the order given, so a test can set up declarations or unknown fields at a chosen place.
PbField component(std::uint64_t identifier, const std::string& locator,
                  PbFields more = {}) {
  PbFields fields{varint(1, identifier), bytes(2, locator)};
  fields.insert(fields.end(), more.begin(), more.end());
  return message(3, fields);
}

std::vector<std::uint64_t> ids_of(const std::vector<IwaArchive>& archives) {
  std::vector<std::uint64_t> ids;
  for (const IwaArchive& archive : archives) ids.push_back(archive.identifier);
  return ids;
}

// value() throws when the document has no readable metadata, which ends the test instead of
// comparing empty fields.
PbFields metadata_of(const IworkDocument& document) {
  return iwork_package_metadata_fields(document).value();
}

TEST(ObjectStore, NextIdentifier) {
  // With no objects and no metadata the first identifier is 1, so 0 is not handed out.
  EXPECT_EQ(iwork_next_object_id(document_of({})), 1u);
  // The answer is one above the larger of the highest object and the metadata's field 1: 9 and 20
  // give 21.
  EXPECT_EQ(iwork_next_object_id(document_of(
                {{"Index/Document.iwa",
                  {object(3, 1, {}), object(9, 1, {}), metadata(2, {varint(1, 20)})}}})),
            21u);
  // With 5 in the metadata the object 9 is the larger, which gives 10; the metadata's number alone
  // would lead to an identifier already in use.
  EXPECT_EQ(iwork_next_object_id(document_of(
                {{"Index/Document.iwa",
                  {object(3, 1, {}), object(9, 1, {}), metadata(2, {varint(1, 5)})}}})),
            10u);
}

// The objects of a type and the next identifier are kept between calls and
// brought up to date from the change notes; after every kind of change each
// answer must be that of a walk over every record.
TEST(ObjectStore, ObjectsOfTypeFollowTheChangeNotes) {
  // Types 7 and 8 are spread over positions and streams, and B is listed before A, so an answer in
  // package order instead of name order would differ from the walk.
  IworkDocument document = document_of(
      {{"Index/B.iwa", {object(4, 7, {}), object(9, 8, {}), object(6, 7, {})}},
       {"Index/A.iwa", {object(3, 8, {}), metadata(2, {varint(1, 5)})}},
       {"Index/C.iwa", {object(12, 9, {})}}});
  // The yardstick: goes through the streams by name and counts a record by the type of its first
  // message, passing over records without messages.
  const auto walked = [&](std::uint32_t type) {
    std::vector<std::pair<std::string, std::uint64_t>> found;
    for (const auto& [name, archives] : document.streams) {
      for (const IwaArchive& archive : archives) {
        if (!archive.messages.empty() && archive.messages.front().type == type) {
          found.emplace_back(name, archive.identifier);
        }
      }
    }
    return found;
  };
  const auto answers_as_walked = [&](const char* step) {
    // Type 10 has no object at first, so an empty answer is kept as well and must grow in the next
    // step. Asking for each type after each step makes sure there is kept data for the following
    // change to outdate.
    for (const std::uint32_t type : {7U, 8U, 9U, 10U, kIworkPackageMetadataType}) {
      std::vector<std::pair<std::string, std::uint64_t>> kept;
      for (const IworkFoundObject& found : iwork_objects_of_type(document, type)) {
        kept.emplace_back(*found.stream, found.archive->identifier);
      }
      EXPECT_EQ(kept, walked(type)) << step << ", type " << type;
    }
    IworkDocument fresh = document;  // a copy starts without kept data
    EXPECT_EQ(iwork_next_object_id(document), iwork_next_object_id(fresh)) << step;
  };
  answers_as_walked("opened");
  // Object 20 is the first of type 10 and goes right behind 4, so it is at position 1 of stream B
  // from now on.
  ASSERT_TRUE(iwork_insert_object_after(document, 4, 20, 10, {}, {}));
  answers_as_walked("a record of a new type");
  ASSERT_TRUE(iwork_update_object_message(document, 9, {varint(1, 1)}));
  answers_as_walked("a payload");
  ASSERT_TRUE(iwork_record_last_object_id(document, 25));
  answers_as_walked("the metadata's last identifier");
  // The stream is put into the map directly, so the store has to be told. By name it falls between
  // A.iwa and B.iwa, so its objects belong in the middle of the kept lists, not at their end.
  document.streams["Index/AA.iwa"] = {object(30, 9, {}), object(31, 7, {})};
  iwork_index_new_stream(document, "Index/AA.iwa");
  answers_as_walked("a stream put in");
  // First the stream stays but has no records, then below another one is gone altogether, where
  // the note names a stream the map no longer has.
  document.streams["Index/C.iwa"].clear();
  iwork_note_stream_change(document, "Index/C.iwa");
  answers_as_walked("a stream emptied");
  document.streams.erase("Index/AA.iwa");
  iwork_note_stream_change(document, "Index/AA.iwa");
  answers_as_walked("a stream taken out");
  // Position 1 is object 20. Changing its type from 10 to 7 leaves no object of type 10, and this
  // note names no stream, so the store cannot limit what it reads again.
  document.streams["Index/B.iwa"][1].messages.front().type = 7;
  iwork_note_payload_change(document);
  answers_as_walked("a change no stream's note tells");
  const auto failed = iwork_edit_with_rollback(document, [](IworkDocument& d) -> IworkResult<int> {
    // The insertion succeeds before the edit fails, so the kept lists may already contain object
    // 50 of type 8 when the rollback comes.
    if (auto done = iwork_insert_object_after(d, 3, 50, 8, {}, {}); !done) {
      return std::unexpected(done.error());
    }
    return std::unexpected(iwork_invalid("stop"));
  });
  ASSERT_FALSE(failed);
  answers_as_walked("an edit rolled back");
  // The metadata's 25 decides, since the highest object left is 20. An answer of 51 would mean
  // that the rolled-back object 50 was still counted.
  EXPECT_EQ(iwork_next_object_id(document), 26u);
}

// Recording the last identifier and registering new objects at once writes
// the bytes the two steps write one after the other, and fails as the first
// of them fails.
TEST(ObjectStore, RecordingNewObjectsAtOnceWritesWhatTwoStepsWrite) {
  struct Case {
    const char* name;
    PbFields fields;
    std::uint64_t last;
    std::vector<IworkNewComponent> components;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  };
  // The cases cover a last identifier that is raised, one already higher (90 against 30), one
  // missing and so added, and a call with nothing to add. The payloads must agree in each,
  // including where new fields are placed.
  const std::vector<Case> cases = {
      {"raised, a component and identities",
       {varint(1, 9), component(5, "Document"), bytes(4, "t")},
       30,
       {{"Tables/Tile", "Tables/Tile-1", 20, {21}}},
       {{5, 30}, {20, 22}}},
      {"higher already, two components", {varint(1, 90), component(5, "Document")}, 30,
       {{"A", "A", 20, {20}}, {"B", "B-2", 21, {21, 22}}}, {}},
      {"without field 1, identities only", {component(5, "Document")}, 12, {}, {{5, 11}}},
      {"nothing to add", {varint(1, 3)}, 0, {}, {}},
  };
  // Each call makes a new source that starts at byte 0, so both ways draw the same random bytes.
  // One source shared by both would give them different identities and the payloads could not
  // match.
  const auto counting = [] {
    return IworkRandomSource([next = std::uint8_t{0}](std::span<std::uint8_t, 16> out) mutable {
      for (std::uint8_t& b : out) b = next++;
      return true;
    });
  };
  for (const Case& c : cases) {
    IworkDocument stepwise = document_of({{"Index/Metadata.iwa", {metadata(2, c.fields)}}});
    // Copied before any step, so both ways start from the same bytes.
    IworkDocument at_once = stepwise;
    ASSERT_TRUE(iwork_record_last_object_id(stepwise, c.last)) << c.name;
    ASSERT_TRUE(iwork_register_new_objects(stepwise, c.components, c.pairs, counting())) << c.name;
    ASSERT_TRUE(iwork_record_new_objects(at_once, c.last, c.components, c.pairs, counting()))
        << c.name;
    EXPECT_EQ(at_once.streams.at("Index/Metadata.iwa")[0].messages[0].payload,
              stepwise.streams.at("Index/Metadata.iwa")[0].messages[0].payload)
        << c.name;
    EXPECT_EQ(iwork_list_components(at_once), iwork_list_components(stepwise)) << c.name;
  }
  IworkDocument none = document_of({{"Index/A.iwa", {object(1, 1, {})}}});
  // This is the text of the recording step, longer than the one registration gives, so it shows
  // which of the two steps failed.
  EXPECT_EQ(error_text(iwork_record_new_objects(none, 3, {}, {}).error()),
            "no TSP.PackageMetadata: cannot allocate an object identifier safely");
  IworkDocument broken = document_of({{"Index/A.iwa", {metadata(1, {})}}});
  // 08 is the key of a varint field without its value, which cannot be split into fields.
  broken.streams["Index/A.iwa"][0].messages[0].payload = hex("08");
  EXPECT_EQ(error_text(iwork_record_new_objects(broken, 3, {}, {}).error()),
            "package metadata: truncated varint");
}

TEST(ObjectStore, DuplicateIdentifierIsFoundInTheFirstStream) {
  IworkDocument document = document_of({{"Index/B.iwa", {object(7, 1, {varint(1, 2)})}},
                                        {"Index/A.iwa", {object(7, 1, {varint(1, 1)})}}});
  // Stream A wins although B comes first in the package: the first stream is the first by name.
  // The differing payloads show which record was found.
  EXPECT_EQ(iwork_lookup_object(document, 7).value(), (PbFields{varint(1, 1)}));
  EXPECT_EQ(*iwork_find_object(document, 7)->stream, "Index/A.iwa");
  const auto missing = iwork_lookup_object(document, 8);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<IworkError::MissingObject>());
}

TEST(ObjectStore, LookupAndUpdateFailures) {
  // A record without any message; it can be found by its identifier but has nothing to read or
  // write.
  IwaArchive bare;
  bare.identifier = 4;
  IworkDocument document =
      document_of({{"Index/A.iwa", {bare, object(5, 1, {}), metadata(6, {})}}});
  // 0A 05 announces a field of five bytes, but a single byte follows.
  document.streams["Index/A.iwa"][1].messages[0].payload = hex("0A 05 00");
  // The payload was changed past the store, so the index is dropped before the next lookup.
  iwork_invalidate_object_index(document);
  EXPECT_EQ(error_text(iwork_lookup_object(document, 4).error()), "object 4 carries no message");
  EXPECT_EQ(error_text(iwork_lookup_object(document, 5).error()),
            "Index/A.iwa: object 5: truncated field");
  EXPECT_EQ(error_text(iwork_update_object_message(document, 4, {}).error()),
            "object 4 carries no message");
  // An update replaces the payload as a whole and does not need to read the old one, so it can
  // also put an unreadable object right.
  ASSERT_TRUE(iwork_update_object_message(document, 5, {varint(2, 9)}));
  EXPECT_EQ(iwork_lookup_object(document, 5).value(), (PbFields{varint(2, 9)}));
}

TEST(ObjectStore, InsertsBehindTheTemplate) {
  IworkDocument document = document_of(
      {{"Index/A.iwa", {object(1, 1, {}), object(2, 5, {}, {packed_ids(5, {1})}), object(3, 1, {})}},
       {"Index/B.iwa", {object(4, 1, {})}}});
  // Both new objects name 2 as their template and each goes directly behind it. The later one
  // therefore stands nearer: 2, 11, 10.
  ASSERT_TRUE(iwork_insert_object_after(document, 2, 10, 77, {varint(1, 1)}, {}));
  ASSERT_TRUE(iwork_insert_object_after(document, 2, 11, 78, {}, {5, 6}));
  EXPECT_EQ(ids_of(document.streams["Index/A.iwa"]),
            (std::vector<std::uint64_t>{1, 2, 11, 10, 3}));
  // The new record has the versions 1, 0, 5 as the template has, but not its reference list in
  // field 5, which would describe another object's payload.
  const IwaArchive& first = document.streams["Index/A.iwa"][3];
  EXPECT_EQ(first.messages.size(), 1u);
  EXPECT_EQ(first.messages[0].type, 77u);
  EXPECT_EQ(first.messages[0].versions, (std::vector<std::uint32_t>{1, 0, 5}));
  EXPECT_TRUE(first.messages[0].extra_fields.empty());
  // The last argument becomes a packed list in field 6; when it is empty, as for object 10, no
  // field is written.
  EXPECT_EQ(document.streams["Index/A.iwa"][2].messages[0].extra_fields,
            (PbFields{packed_ids(6, {5, 6})}));
  // The index follows the moved records.
  for (const std::uint64_t id : {1, 2, 3, 4, 10, 11}) {
    // Compares addresses, not contents. Inserting into a vector moves the records behind the place
    // and may move them all, so an address kept from before would no longer be valid.
    EXPECT_EQ(iwork_find_object(document, id)->archive,
              iwork_find_object_linear(document, id)->archive) << id;
  }

  const IworkStreams before = document.streams;
  // Identifiers are unique over the whole document: 4 is in stream B while the insertion aims at
  // A. The check comes before any change, so the streams stay as they were.
  const auto used = iwork_insert_object_after(document, 1, 4, 1, {}, {});
  ASSERT_FALSE(used);
  EXPECT_EQ(error_text(used.error()), "object 4 is already in the document");
  EXPECT_EQ(document.streams, before);
  const auto no_template = iwork_insert_object_after(document, 99, 12, 1, {}, {});
  ASSERT_FALSE(no_template);
  EXPECT_TRUE(no_template.error().is<IworkError::MissingObject>());
}

TEST(ObjectStore, RecordsTheLastIdentifier) {
  struct Case {
    const char* name;
    PbFields fields;
    std::uint64_t last;
    PbFields expected;
  };
  // The number is only ever raised: 40 stays with 12, 4 becomes 12. A missing field is added at
  // the end, except for 0, which adds nothing, and a field 1 of the wrong wire type is replaced by
  // a varint.
  const std::vector<Case> cases = {
      {"higher already", {varint(1, 40), bytes(3, "x")}, 12, {varint(1, 40), bytes(3, "x")}},
      {"lower", {varint(1, 4)}, 12, {varint(1, 12)}},
      {"without field 1", {bytes(3, "x")}, 12, {bytes(3, "x"), varint(1, 12)}},
      {"0 without field 1", {bytes(3, "x")}, 0, {bytes(3, "x")}},
      {"field 1 of bytes", {bytes(1, "x")}, 7, {varint(1, 7)}},
  };
  for (const Case& c : cases) {
    IworkDocument document = document_of({{"Index/Metadata.iwa", {metadata(2, c.fields)}}});
    ASSERT_TRUE(iwork_record_last_object_id(document, c.last)) << c.name;
    EXPECT_EQ(metadata_of(document), c.expected) << c.name;
  }
}

TEST(ObjectStore, MissingMetadataTexts) {
  IworkDocument none = document_of({{"Index/A.iwa", {object(1, 1, {})}}});
  EXPECT_EQ(error_text(iwork_record_last_object_id(none, 3).error()),
            "no TSP.PackageMetadata: cannot allocate an object identifier safely");
  // Registration needs the metadata even when both lists are empty, and reports its absence in its
  // own shorter text.
  EXPECT_EQ(error_text(iwork_register_new_objects(none, {}, {}).error()),
            "no TSP.PackageMetadata");
  IworkDocument broken = document_of({{"Index/A.iwa", {metadata(1, {})}}});
  broken.streams["Index/A.iwa"][0].messages[0].payload = hex("08");
  EXPECT_EQ(error_text(iwork_record_last_object_id(broken, 3).error()),
            "package metadata: truncated varint");
  EXPECT_FALSE(iwork_package_metadata_fields(broken));
  // Asking for the next identifier does not fail on unreadable metadata; it goes by the objects
  // alone, so object 1 gives 2.
  EXPECT_EQ(iwork_next_object_id(broken), 2u);
}

TEST(ObjectStore, RegistersNewComponentsAndIdentities) {
  IworkDocument document = document_of(
      {{"Index/Metadata.iwa",
        {metadata(2, {varint(1, 9), component(5, "Document"), bytes(4, "tail")})}}});
  document.kind = DocumentKind::Numbers;
  std::uint8_t next = 0;
  // Supplies the bytes 0, 1, 2 and so on, which makes the identities predictable.
  const IworkRandomSource counting = [&](std::span<std::uint8_t, 16> out) {
    for (std::uint8_t& b : out) b = next++;
    return true;
  };
  // Registers a component with root 20 and object 21, then identities for objects of existing
  // components. 30 joins component 5; no component 77 exists, so that pair is passed over without
  // an error.
  ASSERT_TRUE(iwork_register_new_objects(document, {{"Tables/Tile", "Tables/Tile-1", 20, {21}}},
                                         {{5, 30}, {77, 31}}, counting));
  const PbFields fields = metadata_of(document);
  // The new entry goes behind the last field 3 and before field 4, so the entries stay together.
  ASSERT_EQ(numbers_of(fields), (std::vector<std::uint32_t>{1, 3, 3, 4}));
  const PbFields added = iwa_parse_fields(*pb_bytes(fields[2].value)).value();
  // The order in a new entry is fixed and not numeric: 11 stands before 10. Comparing the numbers
  // in sequence holds the writer to it.
  EXPECT_EQ(numbers_of(added), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 11, 10, 12}));
  EXPECT_EQ(added[3], bytes(4, hex("02 00 00")));
  EXPECT_EQ(added[7], varint(12, 537));
  // Bytes 0..15 with the version and variant bits: 00010203-0405-4607-8809-0A0B0C0D0E0F.
  const PbFields identity = iwa_parse_fields(*pb_bytes(added[5].value)).value();
  // The first eight bytes form the first number, high byte first. Byte 6 changes from 06 to 46 for
  // the version and byte 8 from 08 to 88 for the variant; the others stay as drawn.
  EXPECT_EQ(identity, (PbFields{varint(1, 21), message(2, {varint(1, 0x0001020304054607),
                                                            varint(2, 0x88090A0B0C0D0E0F)})}));
  // Component 5 gains a single field 11, for object 30; nothing of the pair for 77 ends up here.
  const PbFields root = iwa_parse_fields(*pb_bytes(fields[1].value)).value();
  EXPECT_EQ(numbers_of(root), (std::vector<std::uint32_t>{1, 2, 11}));
  EXPECT_EQ(iwa_parse_fields(*pb_bytes(root[2].value)).value()[0], varint(1, 30));
}

TEST(ObjectStore, ExternalReferencesSkipRootComponents) {
  // Object 60 tries five kinds of reference: 1 is a root component's object, 5 lies in another
  // component, 60 is itself, 50 is a component's number but no object, and 999 is nowhere. Only 5
  // has to be declared.
  IworkDocument document = document_of(
      {{"Index/Document.iwa", {object(1, 10000, {}), object(5, 2001, {})}},
       {"Index/Metadata.iwa",
        {metadata(2, {varint(1, 70), component(1, "Document"), component(50, "Other"),
                      component(40, "Metadata")})}},
       {"Index/Other.iwa",
        {object(60, 2, {reference(3, 1), reference(4, 5), reference(6, 60), reference(7, 50),
                        reference(8, 999)})}}});
  // The three numbers are the component, the referring object and the object referred to.
  EXPECT_EQ(iwork_missing_external_references(document),
            (std::vector<IworkExternalReference>{{50, 60, 5}}));
  // The answer counts the declarations written. A second run finds nothing missing and returns 0,
  // so the upkeep can be run again without piling up entries.
  EXPECT_EQ(iwork_update_package_metadata(document), 1u);
  EXPECT_EQ(iwork_missing_external_references(document).size(), 0u);
  EXPECT_EQ(iwork_update_package_metadata(document), 0u);
  const auto components = iwork_list_components(document);
  ASSERT_EQ(components.size(), 3u);
  EXPECT_EQ(components[1].external_reference_count, 1u);
  const PbFields other = iwa_parse_fields(*pb_bytes(metadata_of(document)[2].value)).value();
  // A declaration is a field 6 with the target's component in 1 and the object in 2, here added at
  // the end of the entry.
  EXPECT_EQ(other.back(), message(6, {varint(1, 1), varint(2, 5)}));
  const auto index = iwork_component_index(document).value();
  EXPECT_EQ(index.declared_references.at(50), (std::set<std::uint64_t>{5}));
  EXPECT_EQ(index.root_components, (std::set<std::uint64_t>{1}));
}

// The upkeep keeps what it read of payloads and of the metadata with the
// document; payloads rewritten in place must still be seen.
TEST(ObjectStore, ExternalReferencesFollowPayloadsChangedInPlace) {
  IworkDocument document = document_of(
      {{"Index/Document.iwa", {object(1, 10000, {}), object(5, 2001, {})}},
       {"Index/Metadata.iwa",
        {metadata(2, {varint(1, 70), component(1, "Document"), component(50, "Other")})}},
       {"Index/Other.iwa", {object(60, 2, {reference(3, 60)})}}});
  // Hands out the payload itself for writing, past the store, so whoever writes through it has to
  // give a note afterwards. An identifier that is not there throws, since there is no payload to
  // refer to.
  auto payload_of = [&](std::uint64_t identifier) -> IwaPayload& {
    for (auto& [name, archives] : document.streams) {
      for (IwaArchive& archive : archives) {
        if (archive.identifier == identifier) return archive.messages.front().payload;
      }
    }
    throw std::runtime_error("no object");
  };
  // This first question makes the store keep what it read; without it the later changes would have
  // nothing to outdate.
  EXPECT_TRUE(iwork_missing_external_references(document).empty());
  // Object 60 now also refers to 5 in another component, which is not declared yet. The reference
  // to itself never needs declaring.
  payload_of(60) = iwa_encode_fields({reference(3, 60), reference(4, 5)});
  iwork_note_payload_change(document);
  EXPECT_EQ(iwork_missing_external_references(document),
            (std::vector<IworkExternalReference>{{50, 60, 5}}));
  // Writes the missing declaration by hand. The note below names the metadata's stream, where the
  // first one named none; both have to lead to a new reading.
  payload_of(2) = iwa_encode_fields(
      {varint(1, 70), component(1, "Document"),
       component(50, "Other", {message(6, {varint(1, 1), varint(2, 5)})})});
  iwork_note_stream_change(document, "Index/Metadata.iwa");
  EXPECT_TRUE(iwork_missing_external_references(document).empty());
  EXPECT_EQ(iwork_list_components(document)[1].external_reference_count, 1u);
  // Removes the entry for component 50. The payload of 60 still refers to 5, but a stream outside
  // the components declares nothing.
  payload_of(2) = iwa_encode_fields({varint(1, 70), component(1, "Document")});
  iwork_note_payload_change(document);
  EXPECT_EQ(iwork_list_components(document).size(), 1u);
  EXPECT_TRUE(iwork_missing_external_references(document).empty());  // Other is no component now
}

// The upkeep keeps what it read between calls and reads again only what the
// store changed: after each change it must answer as a copy that reads
// everything afresh.
TEST(ObjectStore, KeptUpkeepAnswersAsAFreshRead) {
  IworkDocument document = document_of(
      {{"Index/Document.iwa", {object(1, 10000, {}), object(5, 2001, {})}},
       {"Index/Metadata.iwa",
        {metadata(2, {varint(1, 70), component(1, "Document"), component(50, "Other")})}},
       {"Index/Other.iwa", {object(60, 2, {reference(3, 60)})}}});
  // Asks the kept document and a copy the same questions. The call also refreshes the kept data,
  // so the next change meets a store that has something to bring up to date.
  const auto answers_as_fresh = [&] {
    IworkDocument fresh = document;  // a copy starts without kept data
    EXPECT_EQ(iwork_missing_external_references(document),
              iwork_missing_external_references(fresh));
    EXPECT_EQ(iwork_list_components(document), iwork_list_components(fresh));
  };
  answers_as_fresh();
  ASSERT_TRUE(iwork_update_object_message(document, 60, {reference(3, 60), reference(4, 5)}));
  answers_as_fresh();
  EXPECT_EQ(iwork_missing_external_references(document),
            (std::vector<IworkExternalReference>{{50, 60, 5}}));
  // Of the new object's two references only the one to 5 counts, as 1 is the root component's
  // object. Together with 60 that makes two missing references.
  ASSERT_TRUE(
      iwork_insert_object_after(document, 60, 61, 2, {reference(3, 5), reference(4, 1)}, {}));
  answers_as_fresh();
  EXPECT_EQ(iwork_missing_external_references(document).size(), 2u);
  // One declaration is written for two missing references: both objects belong to component 50 and
  // refer to the same object 5.
  EXPECT_EQ(iwork_update_package_metadata(document), 1u);
  answers_as_fresh();
  EXPECT_TRUE(iwork_missing_external_references(document).empty());
  ASSERT_TRUE(iwork_record_last_object_id(document, 90));
  // Component 80 has no stream and object 62 no record; registration needs neither, and the
  // component is listed all the same.
  ASSERT_TRUE(iwork_register_new_objects(document, {{"Third", "Third", 80, {80}}}, {{50, 62}}));
  answers_as_fresh();
  EXPECT_EQ(iwork_list_components(document).size(), 3u);
  // The other direction: an object of the document's own component refers to 60, so component 1 is
  // the one that lacks a declaration.
  ASSERT_TRUE(iwork_update_object_message(document, 5, {reference(7, 60)}));
  answers_as_fresh();
  EXPECT_EQ(iwork_missing_external_references(document),
            (std::vector<IworkExternalReference>{{1, 5, 60}}));
  // Objects put in between others, one referring elsewhere and one not.
  ASSERT_TRUE(iwork_insert_object_after(document, 1, 59, 2, {reference(3, 61)}, {}));
  ASSERT_TRUE(iwork_insert_object_after(document, 59, 58, 2, {}, {}));
  answers_as_fresh();
  EXPECT_EQ(iwork_missing_external_references(document),
            (std::vector<IworkExternalReference>{{1, 59, 61}, {1, 5, 60}}));
}

// A run of metadata edits keeps the message split into fields between them
// and writes back only the fields it changes; after each edit the metadata's
// bytes must be those the same edit writes on a copy that splits the message
// afresh. The metadata starts with a field not in its shortest form; entry 40
// has such a field too, so its edits go field by field; entry 50 has a field
// above 6 and gains declared references in two edits.
TEST(ObjectStore, KeptMetadataEditsWriteWhatAFreshSplitWrites) {
  // The long form is added as raw bytes, because encoding the field from its value would write it
  // as 48 00.
  std::string entry40 = iwa_encode_fields({varint(1, 40), bytes(2, "Side")});
  entry40 += hex("48 80 00");  // 9: 0, in two bytes
  std::string payload = hex("20 80 00");  // 4: 0, in two bytes
  // Appends behind the raw bytes already there, which leaves the long form at the start untouched.
  // The entries come out as Document, Other and Side, at places 2, 3 and 4 of the fields.
  iwa_append_fields(payload, {varint(1, 70), component(1, "Document"),
                              component(50, "Other", {varint(9, 1)}), bytes(3, entry40),
                              bytes(5, "tail")});
  IworkDocument document = document_of(
      {{"Index/Document.iwa", {object(1, 10000, {}), object(5, 2001, {}), object(7, 2001, {})}},
       {"Index/Metadata.iwa", {metadata(2, {})}},
       {"Index/Other.iwa", {object(60, 2, {})}},
       {"Index/Side.iwa", {object(45, 2, {})}}});
  // Put in directly, since the fixture builds payloads from fields and would shorten the long
  // forms. The note is needed because the store did not make this change.
  document.streams["Index/Metadata.iwa"][0].messages[0].payload = payload;
  iwork_note_payload_change(document);
  using Step = std::function<void(IworkDocument&, const IworkRandomSource&)>;
  // Gives an object new references and at once declares what is missing, so one step makes two
  // changes that can both reach the metadata. The assertion leaves only the step, not the whole
  // test.
  const auto refer = [](std::uint64_t from, PbFields to) {
    return Step([from, to](IworkDocument& d, const IworkRandomSource&) {
      ASSERT_TRUE(iwork_update_object_message(d, from, to));
      iwork_update_package_metadata(d);
    });
  };
  // The steps build on each other, each starting from the metadata the earlier ones left, so their
  // order is part of the test.
  const std::vector<std::pair<const char*, Step>> steps = {
      {"last id", [](IworkDocument& d, const IworkRandomSource&) {
         ASSERT_TRUE(iwork_record_last_object_id(d, 90));
       }},
      {"references from two streams", refer(60, {reference(3, 5)})},
      {"more after them", refer(60, {reference(3, 5), reference(4, 7)})},
      {"into the entry without any", refer(45, {reference(3, 5), reference(4, 60)})},
      {"new component, objects joining three",
       [](IworkDocument& d, const IworkRandomSource& source) {
         // Component 80 is registered and gets object 84 in the same call, so the new entry must
         // already be found when the pairs are worked through.
         ASSERT_TRUE(iwork_register_new_objects(d, {{"Tables/Tile", "Tables/Tile-8", 80, {81}}},
                                                {{1, 82}, {50, 83}, {80, 84}, {40, 85}},
                                                source));
       }},
      {"last id unchanged", [](IworkDocument& d, const IworkRandomSource&) {
         // 12 is below the 90 recorded before, so the metadata has to stay as it is.
         ASSERT_TRUE(iwork_record_last_object_id(d, 12));
       }},
      {"two new components", [](IworkDocument& d, const IworkRandomSource& source) {
         // Two entries are added in one call, and one pair again names a component that is new in
         // it.
         ASSERT_TRUE(iwork_register_new_objects(
             d, {{"A", "A", 86, {86}}, {"B", "B-1", 87, {87, 88}}}, {{86, 89}, {1, 90}}, source));
       }},
      {"one more after the identities",
       refer(60, {reference(3, 5), reference(4, 7), reference(5, 87), reference(6, 45)})},
      {"last id raised", [](IworkDocument& d, const IworkRandomSource&) {
         ASSERT_TRUE(iwork_record_last_object_id(d, 95));
       }},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& [name, step] = steps[i];
    // Taken anew before each step, so the copy has to split the current message while the document
    // works from its kept fields.
    IworkDocument fresh = document;  // a copy starts without kept data
    // Both runs of a step get a source with the same first byte, and each step another one, so
    // identities agree within a step and differ between steps.
    const auto seeded = [seed = static_cast<std::uint8_t>(i)] {
      return IworkRandomSource([next = seed](std::span<std::uint8_t, 16> out) mutable {
        for (std::uint8_t& b : out) b = next++;
        return true;
      });
    };
    step(document, seeded());
    step(fresh, seeded());
    EXPECT_EQ(document.streams.at("Index/Metadata.iwa")[0].messages[0].payload,
              fresh.streams.at("Index/Metadata.iwa")[0].messages[0].payload)
        << name;
    // A second copy, made after the step: the first one has run the edit itself and so may hold
    // kept data of its own.
    IworkDocument reread = document;
    EXPECT_EQ(iwork_list_components(document), iwork_list_components(reread)) << name;
    EXPECT_EQ(iwork_missing_external_references(document),
              iwork_missing_external_references(reread))
        << name;
  }
  // Every edit landed: the entries gained what the steps gave them.
  const PbFields fields = metadata_of(document);
  EXPECT_EQ(fields[0], varint(4, 0));  // written anew in its shortest form
  EXPECT_EQ(iwa_first_varint(fields, 1), std::optional<std::uint64_t>(95));
  const auto components = iwork_list_components(document);
  // Document, Other and Side from the start, then 80, 86 and 87.
  ASSERT_EQ(components.size(), 6u);
  const auto count_of = [&](std::uint64_t id) {
    for (const IworkComponent& c : components) {
      if (c.identifier == id) return c.external_reference_count;
    }
    // Stands for a component that was not found; it cannot be taken for one of the expected
    // counts.
    return std::size_t{999};
  };
  EXPECT_EQ(count_of(50), 3u);  // 5, 7 and 45 (87 is in no stream)
  EXPECT_EQ(count_of(40), 2u);  // 5 and 60
  // Declared references in the order they came, before field 9; identities
  // appended.
  const PbFields other = iwa_parse_fields(*pb_bytes(fields[3].value)).value();
  // Three declarations stand between the locator and the unknown field 9, which keeps its value,
  // and the identity of object 83 comes last.
  ASSERT_EQ(numbers_of(other), (std::vector<std::uint32_t>{1, 2, 6, 6, 6, 9, 11}));
  EXPECT_EQ(other[2], message(6, {varint(1, 1), varint(2, 5)}));
  EXPECT_EQ(other[3], message(6, {varint(1, 1), varint(2, 7)}));
  EXPECT_EQ(other[4], message(6, {varint(1, 40), varint(2, 45)}));
}

// The upkeep keeps what it judged of each referenced object between calls;
// every way a judged object can come to need declaring is met here, and each
// answer is compared with that of a copy that keeps nothing.
TEST(ObjectStore, KeptReferenceJudgementsAnswerAsAFreshRead) {
  // 60 refers to 5 (declared), 70 and 80 (in streams outside every
  // component) and 77 (no such object yet).
  IworkDocument document = document_of(
      {{"Index/Document.iwa", {object(1, 10000, {}), object(5, 2001, {})}},
       {"Index/Loose.iwa", {object(70, 2, {})}},
       {"Index/Metadata.iwa",
        {metadata(2, {varint(1, 90), component(1, "Document"),
                      component(50, "Other",
                                {message(6, {varint(1, 1), varint(2, 5)}), varint(10, 0)})})}},
       {"Index/Other.iwa",
        {object(60, 2, {reference(3, 5), reference(4, 70), reference(5, 77), reference(6, 80)})}},
       {"Index/Spare.iwa", {object(81, 2, {}), object(80, 2, {})}},
       {"Index/Far.iwa", {object(85, 2, {reference(3, 5)})}}});
  // Compares three ways: kept against fresh shows outdated judgements, and the literal list shows
  // an error that both readings would share.
  const auto answers = [&](const std::vector<IworkExternalReference>& expected) {
    IworkDocument fresh = document;
    const auto missing = iwork_missing_external_references(document);
    EXPECT_EQ(missing, iwork_missing_external_references(fresh));
    EXPECT_EQ(missing, expected);
    EXPECT_EQ(iwork_list_components(document), iwork_list_components(fresh));
  };
  // Makes the store judge all four references of object 60 while just one of them is declared and
  // the others need no declaration, so each later step has a judgement to overturn.
  answers({});
  // A new component takes in the loose stream.
  ASSERT_TRUE(iwork_register_new_objects(document, {{"Loose", "Loose", 70, {70}}}, {}));
  answers({{50, 60, 70}});
  EXPECT_EQ(iwork_update_package_metadata(document), 1u);
  answers({});
  // The object that was nowhere appears in a component.
  ASSERT_TRUE(iwork_insert_object_after(document, 5, 77, 2, {}, {}));
  answers({{50, 60, 77}});
  EXPECT_EQ(iwork_update_package_metadata(document), 1u);
  answers({});
  // 60 comes to refer to an object it did not.
  ASSERT_TRUE(iwork_insert_object_after(document, 5, 78, 2, {}, {}));
  answers({});
  ASSERT_TRUE(iwork_update_object_message(
      document, 60,
      {reference(3, 5), reference(4, 70), reference(5, 77), reference(6, 80), reference(7, 78)}));
  answers({{50, 60, 78}});
  EXPECT_EQ(iwork_update_package_metadata(document), 1u);
  answers({});
  // Object 80 moves into a component's stream, outside the store.
  auto& spare = document.streams.at("Index/Spare.iwa");
  // The record is copied to the front of one stream and then removed from the other. Both streams
  // need their note, or the store would go on placing 80 in the stream it left.
  auto& main = document.streams.at("Index/Document.iwa");
  main.insert(main.begin(), spare.back());
  spare.pop_back();
  iwork_note_stream_change(document, "Index/Spare.iwa");
  iwork_note_stream_change(document, "Index/Document.iwa");
  answers({{50, 60, 80}});
  // The metadata rewritten outside the store without the declaration of 5.
  IwaArchive& stored = document.streams.at("Index/Metadata.iwa").front();
  // The declaration for component 70 names no object and still covers the reference to object 70,
  // whose number is the component's own. Those of 5 and 80 are missing, as the next answer shows.
  stored.messages.front().payload = iwa_encode_fields(
      {varint(1, 90), component(1, "Document"),
       component(50, "Other",
                 {message(6, {varint(1, 70)}), message(6, {varint(1, 1), varint(2, 77)}),
                  message(6, {varint(1, 1), varint(2, 78)})}),
       component(70, "Loose")});
  iwork_note_stream_change(document, "Index/Metadata.iwa");
  answers({{50, 60, 5}, {50, 60, 80}});
  // Two different objects are missing, so two declarations are written.
  EXPECT_EQ(iwork_update_package_metadata(document), 2u);
  answers({});
  // 60's data list comes to hold 79, outside the store and with its payload
  // as it was: 79 is no reference to declare then.
  ASSERT_TRUE(iwork_insert_object_after(document, 5, 79, 2, {}, {}));
  // The update replaces the whole payload, so the earlier references are repeated and just the one
  // to 79 is new.
  ASSERT_TRUE(iwork_update_object_message(
      document, 60,
      {reference(3, 5), reference(4, 70), reference(5, 77), reference(6, 80), reference(7, 78),
       reference(8, 79)}));
  answers({{50, 60, 79}});
  IwaArchive& referrer = document.streams.at("Index/Other.iwa").front();
  // Only the header's list changes. A store that compared payloads alone would see no difference
  // and go on asking for 79.
  referrer.messages.front().extra_fields.push_back(packed_ids(6, {79}));
  iwork_note_stream_change(document, "Index/Other.iwa");
  answers({});
  // A stream outside every component, unchanged, comes into a new one.
  ASSERT_TRUE(iwork_register_new_objects(document, {{"Far", "Far", 85, {85}}}, {}));
  answers({{85, 85, 5}});
}

TEST(ObjectStore, SavingRewritesReferenceLists) {
  // A declaration inside the metadata looks like a reference to 4, but must not be taken for one.
  const PbFields meta_payload{message(3, {varint(1, 1), message(6, {varint(1, 4)})})};
  IworkDocument document = document_of(
      {{"Index/A.iwa",
        {object(1, 1, {reference(2, 3), reference(4, 500)}, {packed_ids(5, {3, 404, 9})}),
         object(3, 1, {}),
         object(9, 1, {}),
         object(8, kIworkPackageMetadataType, meta_payload, {packed_ids(5, {4}), varint(7, 1)}),
         [] {
           // A record with two messages is left alone by the fix-up, so its list keeps 404
           // although no such object exists.
           IwaArchive two = object(6, 1, {reference(1, 3)}, {packed_ids(5, {404})});
           two.messages.push_back(two.messages[0]);
           return two;
         }(),
         object(10, 1, {message(2, {bytes(1, hex("08 80 00"))})})}}});
  const auto fixups = iwork_object_reference_fixups(document);
  // Object 1 and the metadata need a new list, the other records do not.
  ASSERT_EQ(fixups.size(), 2u);
  // From 3, 404, 9 the list becomes 3, 9, 500: 9 stays because the object exists, 404 goes because
  // nothing refers to it and no object has it, and 500 is added because the payload refers to it.
  EXPECT_EQ(fixups[0].references, (std::vector<std::uint64_t>{3, 9, 500}));
  // The metadata is fourth in the stream. Its list held just 4, so nothing is left.
  EXPECT_EQ(fixups[1].position, 3u);
  EXPECT_TRUE(fixups[1].references.empty());

  // Saving applies the fix-ups to what it writes, so the result is examined by opening the saved
  // package.
  const IworkPackage saved = iwork_save_document(document);
  const auto reopened = iwork_document_from_package(saved);
  ASSERT_TRUE(reopened);
  const auto& archives = reopened->streams.at("Index/A.iwa");
  EXPECT_EQ(archives[0].messages[0].extra_fields, (PbFields{packed_ids(5, {3, 9, 500})}));
  // An empty list is dropped as a field, while the unrelated field 7 beside it survives.
  EXPECT_EQ(archives[3].messages[0].extra_fields, (PbFields{varint(7, 1)}));
  EXPECT_EQ(archives[4].messages[0].extra_fields, (PbFields{packed_ids(5, {404})}));
  // The nested bytes 08 80 00 read as identifier 0 written in two bytes; no reference list comes
  // of them.
  EXPECT_TRUE(archives[5].messages[0].extra_fields.empty());
  // Saving left the document alone, and the store can take the same fix-ups.
  EXPECT_EQ(document.streams.at("Index/A.iwa")[0].messages[0].extra_fields,
            (PbFields{packed_ids(5, {3, 404, 9})}));
  // The same two fix-ups made in the document itself give the streams that saving wrote, and
  // saving those again changes nothing more.
  EXPECT_EQ(iwork_refresh_object_references(document), 2u);
  EXPECT_EQ(document.streams, reopened->streams);
  EXPECT_EQ(iwork_save_document(*reopened).entries, saved.entries);
}

TEST(ObjectStore, ExclusionTableEntries) {
  // The path has to match as a whole: 3, 6 is excluded for this type, but neither its beginning 3
  // nor the longer 3, 6, 1 below.
  EXPECT_TRUE(iwork_reference_excluded(11006, {3, 6}));
  EXPECT_TRUE(iwork_reference_excluded(5, {42}));
  EXPECT_TRUE(iwork_reference_excluded(12050, {1, 5}));
  EXPECT_TRUE(iwork_reference_excluded(6001, {47, 2, 3, 2, 1, 1, 40, 4}));
  EXPECT_TRUE(iwork_reference_excluded(5021, {10000, 4}));
  EXPECT_TRUE(iwork_reference_excluded(6373, {4, 2, 3, 2, 7}));
  EXPECT_FALSE(iwork_reference_excluded(11006, {3}));
  EXPECT_FALSE(iwork_reference_excluded(11006, {3, 6, 1}));
  EXPECT_FALSE(iwork_reference_excluded(11008, {3}));
  EXPECT_FALSE(iwork_reference_excluded(1, {1}));
}

TEST(ObjectStore, SavesUnchangedPackagesByteForByte) {
  // The one reference is already listed and identifier 3 occurs three times, twice in one stream,
  // so neither the fix-ups nor the duplicates may lead to a rewritten entry.
  Streams streams = {
      {"Index/Document.iwa", {object(1, 10000, {reference(2, 3)}, {packed_ids(5, {3})})}},
      {"Index/Z.iwa", {object(3, 2, {}), object(3, 4, {varint(1, 1)})}},
      {"Index/A.iwa", {object(3, 5, {}), metadata(2, {varint(1, 3)})}}};
  IworkDocument document =
      document_of(streams, {{"Metadata/Properties.plist", "plist"}, {"Data/x.png", "png"}});
  const IworkPackage saved = iwork_save_document(document);
  // Compares with the bytes the package was opened from, including the two entries that are no
  // object streams.
  EXPECT_EQ(saved.entries, document.package.entries);
  const auto zipped = iwork_package_zip_bytes(saved.entries);
  ASSERT_TRUE(zipped);
  const auto read_back = iwork_read_package_zip(*zipped);
  ASSERT_TRUE(read_back);
  auto reopened = iwork_document_from_package(*read_back);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(iwork_save_document(*reopened).entries, read_back->entries);
  // Covers 0, 4 and 5, which are absent, as well as the objects that exist; the index and the walk
  // must agree on both, and on which of the three records numbered 3 is found.
  for (std::uint64_t id = 0; id < 6; ++id) {
    const auto indexed = iwork_find_object(document, id);
    const auto linear = iwork_find_object_linear(document, id);
    ASSERT_EQ(indexed.has_value(), linear.has_value()) << id;
    if (indexed) {
      EXPECT_EQ(indexed->archive, linear->archive) << id;
    }
  }
  EXPECT_EQ(*iwork_find_object(document, 3)->stream, "Index/A.iwa");
}

TEST(ObjectStore, NewStreamIsAppended) {
  IworkDocument document =
      document_of({{"Index/B.iwa", {object(1, 1, {})}}}, {{"Metadata/x", "x"}});
  document.streams["Index/A.iwa"] = {object(2, 1, {})};
  // The stream was added past the store, so the index has to be dropped.
  iwork_invalidate_object_index(document);
  const IworkPackage saved = iwork_save_document(document);
  // Existing entries keep their places, and the new stream goes to the end although its name sorts
  // before Index/B.iwa.
  ASSERT_EQ(saved.entries.size(), 3u);
  EXPECT_EQ(saved.entries[0], document.package.entries[0]);
  EXPECT_EQ(saved.entries[2].path, "Index/A.iwa");
  EXPECT_EQ(iwa_read_archives(saved.entries[2].bytes).value(), document.streams["Index/A.iwa"]);
}

TEST(ObjectStore, FailedEditRollsBack) {
  IworkDocument document = document_of({{"Index/A.iwa", {object(1, 1, {}), object(2, 1, {})}}});
  const IworkStreams streams = document.streams;
  const auto entries = document.package.entries;
  const std::function<IworkResult<int>(IworkDocument&)> edit = [](IworkDocument& d)
      -> IworkResult<int> {
    // Three insertions succeed before the failure, so the records have been moved and the index
    // has been brought up to date several times.
    for (std::uint64_t id = 10; id < 13; ++id) {
      if (auto done = iwork_insert_object_after(d, 1, id, 3, {}, {}); !done) {
        return std::unexpected(done.error());
      }
    }
    // The edit also adds a package entry and sets a flag of the package, so putting back the
    // streams alone would not be enough.
    iwork_put_package_entry(d.package.entries, "Data/new", "x");
    d.package.from_directory = true;
    return std::unexpected(iwork_invalid("stop"));
  };
  const auto failed = iwork_edit_with_rollback(document, edit);
  ASSERT_FALSE(failed);
  EXPECT_EQ(error_text(failed.error()), "stop");
  EXPECT_EQ(document.streams, streams);
  EXPECT_EQ(document.package.entries, entries);
  EXPECT_FALSE(document.package.from_directory);
  // The index must be rolled back too: 10 is gone, and 2 is found at its restored place with its
  // old content.
  EXPECT_FALSE(iwork_find_object(document, 10));
  EXPECT_EQ(*iwork_find_object(document, 2)->archive, streams.at("Index/A.iwa")[1]);

  const auto good = [](IworkDocument& d)
      -> IworkResult<int> {
    if (auto done = iwork_insert_object_after(d, 1, 10, 3, {}, {}); !done) {
      return std::unexpected(done.error());
    }
    return 7;
  };
  // A successful edit hands its value through and its changes stay.
  EXPECT_EQ(iwork_edit_with_rollback(document, good).value(), 7);
  EXPECT_TRUE(iwork_find_object(document, 10));
}

// The rollback copy is kept between edits and brought up to date from the
// change notes: whatever ran before, a failed edit must leave the streams as
// it found them.
TEST(ObjectStore, FailedEditAfterEarlierEditsRollsBack) {
  IworkDocument document = document_of({{"Index/A.iwa", {object(1, 1, {}), object(2, 1, {})}},
                                        {"Index/B.iwa", {object(5, 1, {varint(1, 1)})}}});
  using Edit = std::function<IworkResult<int>(IworkDocument&)>;
  // Makes an edit that sets field 1 of one object to a value; the different values used below tell
  // which edit's state survived.
  const auto change = [](std::uint64_t id, std::uint64_t value) -> Edit {
    return [=](IworkDocument& d) -> IworkResult<int> {
      if (auto done = iwork_update_object_message(d, id, {varint(1, value)}); !done) {
        return std::unexpected(done.error());
      }
      return 1;
    };
  };
  // Runs an edit to its end and then fails, so there are always finished changes to undo. If the
  // first edit fails itself, its own error is passed on.
  const auto then_fail = [](Edit first) -> Edit {
    return [=](IworkDocument& d) -> IworkResult<int> {
      if (auto done = first(d); !done) return done;
      return std::unexpected(iwork_invalid("stop"));
    };
  };
  // Adds a stream rather than changing one, so a rollback has to remove it again.
  const Edit add_stream = [](IworkDocument& d) -> IworkResult<int> {
    d.streams.emplace("Index/C.iwa", std::vector<IwaArchive>{object(9, 1, {})});
    iwork_index_new_stream(d, "Index/C.iwa");
    return 1;
  };
  // Changes a payload past the store and gives the note that names no stream, so the rollback
  // cannot tell from it which stream to restore.
  const Edit in_place = [](IworkDocument& d) -> IworkResult<int> {
    d.streams.at("Index/A.iwa")[0].messages.front().payload = iwa_encode_fields({varint(2, 2)});
    iwork_note_payload_change(d);
    return 1;
  };
  // Takes its own full copy of the streams right before the edit, independent of the one the
  // rollback keeps.
  const auto fails_leaving_streams = [&](const Edit& edit) {
    const IworkStreams before = document.streams;
    EXPECT_FALSE(iwork_edit_with_rollback(document, edit));
    EXPECT_EQ(document.streams, before);
  };

  // This edit is kept, so the next failure has to return object 5 to 2. A rollback copy left at
  // the opening state would bring back 1.
  ASSERT_TRUE(iwork_edit_with_rollback(document, change(5, 2)));
  fails_leaving_streams(then_fail(change(5, 3)));
  ASSERT_TRUE(iwork_edit_with_rollback(document, change(1, 4)));
  fails_leaving_streams(then_fail([&](IworkDocument& d) -> IworkResult<int> {
    // Changes stream A and adds stream C in one failing edit, so both restoring and removing are
    // needed.
    if (auto done = change(2, 5)(d); !done) return done;
    return add_stream(d);
  }));
  EXPECT_FALSE(iwork_find_object(document, 9));
  fails_leaving_streams(then_fail(in_place));
  // Keeps stream C this time; the edits below need its object 9.
  ASSERT_TRUE(iwork_edit_with_rollback(document, add_stream));
  // Inside another edit: the inner one kept, then the outer one failing; the
  // inner one failing inside an outer one that is kept.
  fails_leaving_streams(then_fail([&](IworkDocument& d) -> IworkResult<int> {
    // The inner edit on 9 succeeds, but its change is final only if the outer one succeeds too.
    // The outer failure has to undo both 5 and 9.
    if (auto done = change(5, 6)(d); !done) return done;
    return iwork_edit_with_rollback(d, change(9, 7));
  }));
  const IworkStreams before = document.streams;
  ASSERT_TRUE(iwork_edit_with_rollback(document, [&](IworkDocument& d) -> IworkResult<int> {
    // The inner failure takes back its change to 1 alone; the outer edit goes on and its change to
    // 2 is kept.
    EXPECT_FALSE(iwork_edit_with_rollback(d, then_fail(change(1, 8))));
    return change(2, 9)(d);
  }));
  // Object 1 must have the value it had before the outer edit, 4 from the earlier change, not the
  // 8 of the failed inner one.
  const auto first = iwa_parse_fields(before.at("Index/A.iwa")[0].messages.front().payload);
  EXPECT_EQ(iwork_lookup_object(document, 1).value(), first.value());
  EXPECT_EQ(iwork_lookup_object(document, 2).value(), (PbFields{varint(1, 9)}));
  // One more failure after the nested edits shows that the kept copy is still in step with the
  // document.
  fails_leaving_streams(then_fail(change(9, 10)));
}

TEST(ObjectStore, CommitsDirtyObjectsInOrder) {
  IworkDocument document = document_of({{"Index/A.iwa", {object(1, 1, {}), object(3, 1, {})}}});
  IworkPendingEdits pending;
  // Object 2 is not in the document, and it stands between two that are, so the commit fails
  // halfway.
  pending.edited = {{1, {varint(1, 1)}}, {2, {varint(1, 2)}}, {3, {varint(1, 3)}}};
  pending.dirty = {1, 2, 3};
  const auto committed = iwork_commit_dirty_objects(pending, document);
  ASSERT_FALSE(committed);
  EXPECT_TRUE(committed.error().is<IworkError::MissingObject>());
  // The commit stops at the first failure and takes nothing back: 1 is written, 3 is not reached
  // and stays empty.
  EXPECT_EQ(iwork_lookup_object(document, 1).value(), (PbFields{varint(1, 1)}));
  EXPECT_EQ(iwork_lookup_object(document, 3).value(), PbFields{});
}

}  // namespace
}  // namespace quorvanta::pages_codec
