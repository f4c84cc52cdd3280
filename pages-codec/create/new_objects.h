// New objects stored in a package, in two ways.
//
// A new document is assembled in an IworkDocumentBuilder: components (one
// object stream each) receive archives in push order, and
// iwork_build_metadata_stream turns the builder into the package: one stream
// per component under Index/, Index/Metadata.iwa with the package metadata
// (components, external references, object identities, kind numbers) and the
// metadata files under Metadata/.
//
// An opened document receives new objects through an IworkInsertion: whole
// new components and single objects beside an anchor land in the document at
// once; the commit (iwork_insert_new_object) then raises the highest
// identifier and records the new components and objects in the package
// metadata. One thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pages-codec/document/object_store.h"
#include "pages-codec/iwa/iwa_archives.h"
#include "pages-codec/iwa/pb_fields.h"
#include "pages-codec/package/metadata_files.h"
#include "pages-codec/package/package.h"

namespace quorvanta::pages_codec {

// Identifiers fixed in every new document.
inline constexpr std::uint64_t kIworkDocumentId = 1;
inline constexpr std::uint64_t kIworkPackageMetadataId = 2;
inline constexpr std::uint64_t kIworkDocumentMetadataId = 71;
// The first identifier a new document's counter hands out.
inline constexpr std::uint64_t kIworkFirstNewId = 1000;
// Message type of the document metadata object.
inline constexpr std::uint32_t kIworkDocumentMetadataType = 11011;

// One object stream of a document under construction.
struct IworkBuilderComponent {
  std::string stem;
  std::vector<IwaArchive> archives;
  std::optional<std::string> file_name;  // replaces the stem in the stream's path
  std::uint64_t root_identifier = 0;
  bool metadata = false;  // the document-metadata component
};

// A new document: component 0 is "Document" (root 1), component 1
// "DocumentMetadata" (root 71, metadata flag set).
struct IworkDocumentBuilder {
  std::vector<IworkBuilderComponent> components;
  std::uint64_t next_identifier = kIworkFirstNewId;
  DocumentKind kind = DocumentKind::Pages;
};

// A builder of `kind` holding "Document" and "DocumentMetadata", its counter
// at the first new identifier.
IworkDocumentBuilder iwork_new_document_builder(DocumentKind kind);

// Takes the builder's next identifier.
inline std::uint64_t iwork_builder_take(IworkDocumentBuilder& builder) {
  return builder.next_identifier++;
}

// Appends an empty component and answers its index.
std::size_t iwork_builder_add_component(IworkDocumentBuilder& builder, std::string_view stem,
                                        std::uint64_t root_identifier,
                                        std::optional<std::string_view> file_name,
                                        bool metadata);

// Takes the next identifier n, adds the component stem-n with root n and
// pushes object n of `type` into it; answers n.
std::uint64_t iwork_builder_add_object(IworkDocumentBuilder& builder, std::string_view stem,
                                       std::uint32_t type, PbFields fields);

// The archive of a new object: one message with version [1, 0, 5].
IwaArchive iwork_new_archive(std::uint64_t identifier, std::uint32_t type, const PbFields& fields);

// Appends a new archive to the component at `index` (which must exist).
void iwa_push_archive(std::vector<IworkBuilderComponent>& components, std::size_t index,
                      std::uint64_t identifier, std::uint32_t type, PbFields fields);
inline void iwork_builder_push(IworkDocumentBuilder& builder, std::size_t index,
                               std::uint64_t identifier, std::uint32_t type, PbFields fields) {
  iwa_push_archive(builder.components, index, identifier, type, std::move(fields));
}

// The package of the builder. UUIDs (package metadata, object identities,
// metadata files) come from `source`.
IworkPackage iwork_build_metadata_stream(IworkDocumentBuilder builder,
                                         const IworkRandomSource& source = iwork_system_random);

// The external references of one component (ascending): identifiers
// referenced from its archives that live in another component and are
// neither 1 nor 71. `holders` maps every identifier to its component's root.
std::vector<std::uint64_t> iwork_component_external_references(
    const IworkBuilderComponent& component,
    const std::unordered_map<std::uint64_t, std::uint64_t>& holders);

// ---- Insertion into an opened document -------------------------------------

// One object of a new component; the first of a list is the root.
struct IworkNewObject {
  std::uint64_t identifier = 0;
  std::uint32_t type = 0;
  PbFields fields;
};

struct IworkInsertion {
  std::vector<IworkNewComponent> new_components;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;  // (component root, object)
  IworkDocument* document = nullptr;                           // borrowed
  std::uint64_t next_identifier = 0;
};

// An insertion into `document` whose counter starts at the document's next
// free identifier.
IworkInsertion iwork_insertion_begin(IworkDocument& document);

// The archives of `objects`, in order.
std::vector<IwaArchive> iwork_objects_to_archives(std::vector<IworkNewObject> objects);

// Adds a stream at `path`; fails with "{path} is already in the package"
// when the document has one, and then adds nothing.
IworkResult<void> iwork_insert_stream_path(IworkDocument& document, const std::string& path,
                                           std::vector<IwaArchive> archives);

// Adds a component (named stem-root when numbered) holding `objects`;
// answers the root identifier.
IworkResult<std::uint64_t> iwork_insertion_add_component(IworkInsertion& insertion,
                                                         std::string_view stem, bool numbered,
                                                         std::vector<IworkNewObject> objects);

// Places a new object right after `anchor` in the anchor's stream and
// remembers it for the anchor's component entry.
IworkResult<void> iwork_insertion_add_object(IworkInsertion& insertion, std::uint64_t anchor,
                                             std::uint64_t identifier, std::uint32_t type,
                                             const PbFields& fields);

// The commit: raises the highest identifier to next - 1, records the new
// components and objects in the package metadata, then adds the missing
// external references; answers how many references were added.
IworkResult<std::size_t> iwork_insert_new_object(
    IworkInsertion insertion, const IworkRandomSource& source = iwork_system_random);

}  // namespace quorvanta::pages_codec
