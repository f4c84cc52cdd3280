/*
 * Encodes new objects into archives for two uses. For a new document, a builder collects
 * components, and iwork_build_metadata_stream writes each as a stream and derives the package
 * metadata from the same list. For an opened document, an IworkInsertion carries the identifier
 * counter and notes what was added; iwork_insert_new_object has to close the sequence, because it
 * is the step that hands those notes to the metadata. Both uses share iwork_new_archive, so their
 * objects are encoded alike.
 */
#include "pages-codec/create/new_objects.h"

#include <algorithm>

#include <fmt/format.h>

#include "pages-codec/iwa/iwa_chunks.h"
#include "pages-codec/iwa/references.h"

namespace quorvanta::pages_codec {
namespace {

// The packed varints 2, 0, 0 and 26, 3, 1.
constexpr std::string_view kVersionTriple{"\x02\x00\x00", 3};
// Both triples state their length because the one above contains zero bytes and would otherwise be
// cut to a single byte.
constexpr std::string_view kFileFormatTriple{"\x1A\x03\x01", 3};

// A component without a file name is stored under its stem, as in Index/Document.iwa.
std::string component_path(const IworkBuilderComponent& component) {
  return "Index/" + component.file_name.value_or(component.stem) + ".iwa";
}

// Every identifier in references must be a key of holders, or the lookup throws.
// iwork_component_external_references ensures this by keeping only identifiers it finds there.
PbFields component_entry(const IworkBuilderComponent& component,
                         const std::vector<std::uint64_t>& references, std::uint64_t kind,
                         const IworkRandomSource& source,
                         const std::unordered_map<std::uint64_t, std::uint64_t>& holders) {
  PbFields entry{{1, PbVarint{component.root_identifier}}, {2, PbBytes{component.stem}}};
  if (component.file_name) entry.push_back({3, PbBytes{*component.file_name}});
  entry.push_back({4, PbBytes{std::string(kVersionTriple)}});
  entry.push_back({5, PbBytes{std::string(kVersionTriple)}});
  for (const std::uint64_t referenced : references) {
    const std::uint64_t root = holders.at(referenced);
    PbFields reference{{1, PbVarint{root}}};
    // Field 2 is left out when the target is the root itself. If root 20 also holds object 21, a
    // reference to 21 gives {1: 20, 2: 21} and one to 20 gives {1: 20}.
    if (referenced != root) reference.push_back({2, PbVarint{referenced}});
    entry.push_back({6, PbBytes{iwa_encode_fields(reference)}});
  }
  // One identity entry per object, each made with the random source, so the order of the archives
  // decides which object gets which value.
  for (const IwaArchive& archive : component.archives) {
    entry.push_back(iwa_encode_uuid(archive.identifier, source));
  }
  entry.push_back({10, PbVarint{0}});
  entry.push_back({12, PbVarint{kind}});
  if (component.metadata) entry.push_back({21, PbVarint{1}});
  return entry;
}

}  // namespace

// The order of the two components is fixed: callers address Document as index 0, and
// iwork_build_metadata_stream pushes into index 1. The document object itself is not made here;
// the kind's builder has to push it.
IworkDocumentBuilder iwork_new_document_builder(DocumentKind kind) {
  IworkDocumentBuilder builder;
  builder.kind = kind;
  builder.next_identifier = kIworkFirstNewId;
  iwork_builder_add_component(builder, "Document", kIworkDocumentId, std::nullopt, false);
  iwork_builder_add_component(builder, "DocumentMetadata", kIworkDocumentMetadataId, std::nullopt,
                              true);
  return builder;
}

// Answers an index because a pointer into the vector would not survive its growth. No object is
// made for root_identifier; the caller pushes one under that number.
std::size_t iwork_builder_add_component(IworkDocumentBuilder& builder, std::string_view stem,
                                        std::uint64_t root_identifier,
                                        std::optional<std::string_view> file_name,
                                        bool metadata) {
  IworkBuilderComponent component;
  component.stem = std::string(stem);
  if (file_name) component.file_name = std::string(*file_name);
  component.root_identifier = root_identifier;
  component.metadata = metadata;
  builder.components.push_back(std::move(component));
  return builder.components.size() - 1;
}

// Makes a component and its root object together: with stem "Slide" and the counter at 50, object
// 50 goes into a component whose file name is Slide-50.
std::uint64_t iwork_builder_add_object(IworkDocumentBuilder& builder, std::string_view stem,
                                       std::uint32_t type, PbFields fields) {
  const std::uint64_t identifier = builder.next_identifier++;
  const std::string name = fmt::format("{}-{}", stem, identifier);
  const std::size_t index = iwork_builder_add_component(builder, stem, identifier, name, false);
  iwa_push_archive(builder.components, index, identifier, type, std::move(fields));
  return identifier;
}

IwaArchive iwork_new_archive(std::uint64_t identifier, std::uint32_t type,
                             const PbFields& fields) {
  IwaArchive archive;
  archive.identifier = identifier;
  IwaMessage message;
  message.versions = {1, 0, 5};
  message.payload = iwa_encode_fields(fields);
  message.type = type;
  archive.messages.push_back(std::move(message));
  return archive;
}

void iwa_push_archive(std::vector<IworkBuilderComponent>& components, std::size_t index,
                      std::uint64_t identifier, std::uint32_t type, PbFields fields) {
  // An index without a component throws std::out_of_range.
  components.at(index).archives.push_back(iwork_new_archive(identifier, type, fields));
}

// Finds the objects this component refers to that live in another one. Numbers that merely look
// like references are dropped unless some archive of the builder has that identifier.
std::vector<std::uint64_t> iwork_component_external_references(
    const IworkBuilderComponent& component,
    const std::unordered_map<std::uint64_t, std::uint64_t>& holders) {
  std::vector<std::uint64_t> kept;
  for (const IwaArchive& archive : component.archives) {
    // Only the first message of an archive is examined. An archive without messages, or one whose
    // payload does not parse, contributes nothing and is not an error.
    if (archive.messages.empty()) continue;
    const auto fields = iwa_parse_fields(archive.messages.front().payload);
    if (!fields) continue;
    std::vector<std::uint64_t> candidates;
    iwa_collect_nested_references(*fields, candidates, 16);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (const std::uint64_t candidate : candidates) {
      const auto holder = holders.find(candidate);
      if (holder == holders.end() || holder->second == component.root_identifier) continue;
      // The two fixed objects are left out even when another component refers to them.
      if (candidate == kIworkDocumentId || candidate == kIworkDocumentMetadataId) continue;
      kept.push_back(candidate);
    }
  }
  // The sorting above removes repeats within one archive only. Two archives yielding 7, 9 and 7
  // leave 7, 9, 7 here, which becomes 7, 9.
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  return kept;
}

IworkPackage iwork_build_metadata_stream(IworkDocumentBuilder builder,
                                         const IworkRandomSource& source) {
  // Fills the component that iwork_new_document_builder put second. It has to happen before the
  // loops below, or the object would be missing from its stream and from the metadata.
  iwa_push_archive(builder.components, 1, kIworkDocumentMetadataId, kIworkDocumentMetadataType,
                   PbFields{{1, PbVarint{0}}});
  IworkPackage package;
  for (const IworkBuilderComponent& component : builder.components) {
    iwork_put_package_entry(package.entries, component_path(component),
                            iwa_write_compressed_archives(component.archives));
  }
  // Maps each object to the root of its component. The map is completed before any entry is
  // written because a component may refer to a later one, as a slide node in the document
  // component does to its slide.
  std::unordered_map<std::uint64_t, std::uint64_t> holders;
  std::uint64_t highest = kIworkDocumentMetadataId;
  for (const IworkBuilderComponent& component : builder.components) {
    for (const IwaArchive& archive : component.archives) {
      holders[archive.identifier] = component.root_identifier;
      highest = std::max(highest, archive.identifier);
    }
  }
  // The counter is already one past the last identifier taken: with objects up to 41 and the
  // counter at 42, the value recorded is 42.
  highest = std::max(highest, builder.next_identifier);

  const std::uint64_t kind = iwork_kind_number(builder.kind);
  PbFields metadata{{1, PbVarint{highest}}};
  // This UUID is drawn before those of the component entries, and the metadata files take theirs
  // last.
  metadata.push_back({2, PbBytes{iwa_encode_fields(
                             PbFields{{2, PbBytes{iwork_random_uuid(source)}}, {3, PbVarint{0}}})}});
  for (const IworkBuilderComponent& component : builder.components) {
    const auto references = iwork_component_external_references(component, holders);
    metadata.push_back(
        {3, PbBytes{iwa_encode_fields(component_entry(component, references, kind, source, holders))}});
  }
  metadata.push_back({5, PbBytes{std::string(kVersionTriple)}});
  metadata.push_back({7, PbBytes{std::string(kFileFormatTriple)}});
  metadata.push_back({8, PbVarint{kind}});
  // The package metadata is written apart from builder.components, so it has no component entry
  // for itself.
  const std::vector<IwaArchive> archives{
      iwork_new_archive(kIworkPackageMetadataId, kIworkPackageMetadataType, metadata)};
  iwork_put_package_entry(package.entries, "Index/Metadata.iwa",
                          iwa_write_compressed_archives(archives));
  iwork_write_metadata_files(package.entries, builder.kind != DocumentKind::Pages, source);
  return package;
}

// Reads the next free identifier once; from then on the insertion's own counter hands out numbers.
// The document is borrowed and has to outlive the insertion.
IworkInsertion iwork_insertion_begin(IworkDocument& document) {
  IworkInsertion insertion;
  insertion.document = &document;
  insertion.next_identifier = iwork_next_object_id(document);
  return insertion;
}

std::vector<IwaArchive> iwork_objects_to_archives(std::vector<IworkNewObject> objects) {
  std::vector<IwaArchive> archives;
  archives.reserve(objects.size());
  for (const IworkNewObject& object : objects) {
    archives.push_back(iwork_new_archive(object.identifier, object.type, object.fields));
  }
  return archives;
}

IworkResult<void> iwork_insert_stream_path(IworkDocument& document, const std::string& path,
                                           std::vector<IwaArchive> archives) {
  // Checked beforehand because emplace would leave an existing stream in place without reporting
  // it.
  if (document.streams.contains(path)) {
    return std::unexpected(iwork_invalid(fmt::format("{} is already in the package", path)));
  }
  const auto stream = document.streams.emplace(path, std::move(archives)).first;
  // Passes on the key held by the map, not the path argument, which can be a temporary, as it is
  // in iwork_insertion_add_component.
  iwork_index_new_stream(document, stream->first);
  return {};
}

IworkResult<std::uint64_t> iwork_insertion_add_component(IworkInsertion& insertion,
                                                         std::string_view stem, bool numbered,
                                                         std::vector<IworkNewObject> objects) {
  // The first object becomes the root and supplies the number in the name, so an empty list has
  // nothing to build on.
  if (objects.empty()) return std::unexpected(iwork_invalid("a component needs a root object"));
  const std::uint64_t root = objects.front().identifier;
  const std::string name = numbered ? fmt::format("{}-{}", stem, root) : std::string(stem);
  std::vector<std::uint64_t> identifiers;
  identifiers.reserve(objects.size());
  // Copied now because the objects are moved away by the next call.
  for (const IworkNewObject& object : objects) identifiers.push_back(object.identifier);
  auto inserted = iwork_insert_stream_path(*insertion.document, "Index/" + name + ".iwa",
                                           iwork_objects_to_archives(std::move(objects)));
  // A failed insertion is not noted, so new_components lists only components that are in the
  // document.
  if (!inserted) return std::unexpected(inserted.error());
  insertion.new_components.push_back(
      IworkNewComponent{std::string(stem), name, root, std::move(identifiers)});
  return root;
}

IworkResult<void> iwork_insertion_add_object(IworkInsertion& insertion, std::uint64_t anchor,
                                             std::uint64_t identifier, std::uint32_t type,
                                             const PbFields& fields) {
  IworkDocument& document = *insertion.document;
  if (auto placed = iwork_insert_object_after(document, anchor, identifier, type, fields, {});
      !placed) {
    return placed;
  }
  // The anchor's stream tells which component the new object belongs to. If the anchor or its
  // component is not found, no pair is noted and the call still succeeds.
  const auto found = iwork_find_object(document, anchor);
  if (!found) return {};
  if (const auto component = iwork_stream_component(document, *found->stream)) {
    insertion.pairs.emplace_back(*component, identifier);
  }
  return {};
}

IworkResult<std::size_t> iwork_insert_new_object(IworkInsertion insertion,
                                                 const IworkRandomSource& source) {
  IworkDocument& document = *insertion.document;
  // Turns the next free identifier into the last one used, 42 into 41. The test for 0 keeps the
  // subtraction from wrapping to the largest 64-bit value.
  const std::uint64_t last = insertion.next_identifier == 0 ? 0 : insertion.next_identifier - 1;
  if (auto registered = iwork_record_new_objects(document, last, insertion.new_components,
                                                 insertion.pairs, source);
      !registered) {
    return std::unexpected(registered.error());
  }
  // Runs after the new objects are recorded, and its result is the answer of the whole insertion.
  return iwork_update_package_metadata(document);
}

}  // namespace quorvanta::pages_codec
