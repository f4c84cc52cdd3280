// IworkDocument: a Pages, Numbers or Keynote package in memory with the
// archive records of its object streams, and the object store over them.
//
// Objects are found by identifier in search order: streams in the byte order
// of their names, each stream's records in stream order; the first match wins.
// An identifier index (stream and position) answers lookups; it is rebuilt
// when missing and kept up to date by insertion and rollback. Code that
// changes `streams` other than through this store calls
// iwork_invalidate_object_index, iwork_note_payload_change or
// iwork_note_stream_change: what is kept with the document trusts those
// notes. The store keeps TSP.PackageMetadata (type
// 11006) consistent with new objects, and the field-5 reference list of every
// record consistent with its payload when the document is saved. A document is
// used by one thread at a time.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pages-codec/iwa/iwa_archives.h"
#include "pages-codec/iwa/pb_fields.h"
#include "pages-codec/package/metadata_files.h"
#include "pages-codec/package/package.h"

namespace quorvanta::pages_codec {

// Message type of TSP.PackageMetadata.
inline constexpr std::uint32_t kIworkPackageMetadataType = 11006;

enum class DocumentKind : std::uint8_t { Pages = 0, Numbers = 1, Keynote = 2, Unknown = 3 };

// "Pages", "Numbers", "Keynote" or "unknown".
std::string_view iwork_kind_name(DocumentKind kind);

// The number that names the kind in the package metadata: 835, 537 or 2386
// (0 for an unknown kind).
std::uint64_t iwork_kind_number(DocumentKind kind);

using IworkStreams = std::map<std::string, std::vector<IwaArchive>>;

// Where the first object with an identifier sits.
struct IworkObjectLocation {
  std::string stream;
  std::size_t position = 0;
};

// A value no earlier call in this process gave.
std::uint64_t iwork_new_generation();
// Data a codec layer derives from a document and keeps with it between calls
// (indexes of large tables). It never stands in for the document: every user
// checks that the bytes it derived from are unchanged before trusting it, or
// that no change was noted (`changes`) where it read since. A copy of a
// document starts without any.
class IworkDerivedData {
 public:
  IworkDerivedData() = default;
  IworkDerivedData(const IworkDerivedData&) noexcept {}
  IworkDerivedData& operator=(const IworkDerivedData&) noexcept {
    slots_.clear();
    return *this;
  }
  IworkDerivedData(IworkDerivedData&&) noexcept = default;
  IworkDerivedData& operator=(IworkDerivedData&&) noexcept = default;
  ~IworkDerivedData() = default;

  // The one T kept here, made empty on first use.
  template <class T>
  T& get() {
    std::shared_ptr<void>& slot = slots_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
};

// When each stream last changed, for layers that keep results per stream:
// every change the store makes notes its stream with the generation it drew;
// a change it cannot place (iwork_note_payload_change,
// iwork_invalidate_object_index) counts as a change to every stream.
struct IworkStreamChanges {
  std::unordered_map<std::string, std::uint64_t> changed_at;
  // The same notes by generation, to find the streams changed after one.
  std::map<std::uint64_t, std::string> by_generation;
  std::uint64_t all_changed_at = 0;
  // Changes the store placed on one record (a payload written, a record put
  // in): the last for each identifier. For each stream, the last change noted
  // against it without naming a record, and the last such change to any
  // stream.
  std::unordered_map<std::uint64_t, std::uint64_t> record_changed_at;
  std::unordered_map<std::string, std::uint64_t> unplaced_at;
  std::uint64_t any_unplaced_at = 0;
};

struct IworkDocument {
  IworkPackage package;
  IworkStreams streams;
  DocumentKind kind = DocumentKind::Unknown;
  // Identifier index; empty with `index_valid` false until first needed.
  std::unordered_map<std::uint64_t, IworkObjectLocation> index;
  bool index_valid = false;
  // True while a run of iwork_update_package_metadata would change nothing:
  // set by that run, cleared by every change made through the store.
  bool metadata_current = false;
  // Drawn anew whenever an object's payload or the set of objects may have
  // changed: by every change made through the store, by
  // iwork_invalidate_object_index and by iwork_note_payload_change. What a
  // layer derives from the streams and keeps with the document stays valid
  // while the generation is the one it was derived at.
  std::uint64_t generation = iwork_new_generation();
  IworkStreamChanges changes;
  // The cell editor's derived data (table/edit_cells.cpp); empty until used.
  std::any edit_cache;
  // Kept beside the document's bytes, so readers of a const document may
  // fill it too.
  mutable IworkDerivedData derived;
};

// For code that rewrote a payload in place rather than through the store.
void iwork_note_payload_change(IworkDocument& document);

// Drops the identifier index; the next lookup rebuilds it.
void iwork_invalidate_object_index(IworkDocument& document);

// For code that added stream `name` to `streams`: its objects join the
// identifier index (a stream earlier in name order keeps an identifier both
// hold) and the change is noted against it; when it holds an identifier
// another stream holds, or the index was not built, against every stream.
void iwork_index_new_stream(IworkDocument& document, const std::string& name);

// For code that changed the records of one stream, or added it, outside the
// store: a new generation, noted against that stream alone.
void iwork_note_stream_change(IworkDocument& document, std::string_view stream);
// Whether `stream` may have changed after `generation`. While it has not,
// every object found in it then is found there still, with the same records.
bool iwork_stream_changed_since(const IworkDocument& document, const std::string& stream,
                                std::uint64_t generation);

// Whether a change that names no record may have touched `stream` (with no
// stream: any stream) after `generation`. While none has, a record of the
// stream changed only where iwork_record_changed_since says so, and a lookup
// that found nothing then finds nothing still unless that says so.
bool iwork_unplaced_change_since(const IworkDocument& document, const std::string* stream,
                                 std::uint64_t generation);
// Whether the store noted a change to the record of `identifier` after
// `generation`.
bool iwork_record_changed_since(const IworkDocument& document, std::uint64_t identifier,
                                std::uint64_t generation);

// A found object and the name of its stream.
struct IworkFoundObject {
  const IwaArchive* archive = nullptr;
  const std::string* stream = nullptr;
};

// ---- Reading ---------------------------------------------------------------

std::optional<IworkFoundObject> iwork_find_object(IworkDocument& document,
                                                  std::uint64_t identifier);
// The same search as a walk over every stream, without the index.
std::optional<IworkFoundObject> iwork_find_object_linear(const IworkDocument& document,
                                                         std::uint64_t identifier);
// The parsed payload of the object's first message.
IworkResult<PbFields> iwork_lookup_object(IworkDocument& document, std::uint64_t identifier);
// The objects whose first message has type `type`, in search order. What
// answers is kept with the document and brought up to date from the change
// notes, reading again only the streams changed since the last call; the
// pointers hold until the streams next change.
std::vector<IworkFoundObject> iwork_objects_of_type(const IworkDocument& document,
                                                    std::uint32_t type);
// The parsed payload of the first object of type 11006, or nothing.
std::optional<PbFields> iwork_package_metadata_fields(const IworkDocument& document);

struct IworkComponent {
  std::string preferred_locator;
  std::string locator;
  std::uint64_t identifier = 0;
  std::size_t external_reference_count = 0;
  bool operator==(const IworkComponent&) const = default;
};
std::vector<IworkComponent> iwork_list_components(const IworkDocument& document);
// The identifier of the first listed component whose stream is `stream`.
std::optional<std::uint64_t> iwork_stream_component(const IworkDocument& document,
                                                    const std::string& stream);
// "Index/{locator}.iwa", the preferred locator standing in for an empty one.
std::string iwork_component_stream_name(const IworkComponent& component);

struct IworkComponentIndex {
  std::map<std::string, std::uint64_t> stream_to_component;
  std::unordered_map<std::uint64_t, std::uint64_t> object_to_component;
  std::set<std::uint64_t> component_ids;
  std::set<std::uint64_t> root_components;
  std::map<std::uint64_t, std::set<std::uint64_t>> declared_references;
};
std::optional<IworkComponentIndex> iwork_component_index(const IworkDocument& document);

std::uint64_t iwork_next_object_id(const IworkDocument& document);

// ---- Editing ---------------------------------------------------------------

IworkResult<void> iwork_update_object_message(IworkDocument& document, std::uint64_t identifier,
                                              const PbFields& fields);
// The same with the message already encoded (by a caller that keeps it).
IworkResult<void> iwork_update_object_payload(IworkDocument& document, std::uint64_t identifier,
                                              std::string payload);
IworkResult<void> iwork_insert_object_after(IworkDocument& document, std::uint64_t template_id,
                                            std::uint64_t new_id, std::uint32_t message_type,
                                            const PbFields& payload,
                                            const std::vector<std::uint64_t>& data_references);

// The format a cell edit copies for one value slot (0 number, 1 currency,
// 2 duration, 3 date, 4 boolean, 5 text), once searched.
struct IworkFormatChoice {
  std::uint8_t slot = 0;
  bool found = false;
  std::uint32_t key = 0;
};

// The texts of a strings list and the key each one has, with the key the
// next new text gets.
struct IworkStringIndex {
  std::map<std::string, std::uint32_t> keys;
  std::uint64_t next_key = 0;
};

// Objects read once and changed in memory during one edit: `edited` holds each
// object's fields from first use, `dirty` those to be written back (every
// dirty identifier has an entry in `edited`). Cell edits also keep their
// format choices and the string indexes of the strings lists they wrote to.
struct IworkPendingEdits {
  std::map<std::uint64_t, PbFields> edited;
  std::set<std::uint64_t> dirty;
  std::vector<IworkFormatChoice> format_choices;
  std::map<std::uint64_t, IworkStringIndex> string_indexes;
  // Per edited list: the position in its fields of the first entry of each
  // key; dropped when an entry is removed and built again when next needed.
  std::map<std::uint64_t, std::unordered_map<std::uint32_t, std::size_t>> entry_positions;
};
IworkResult<void> iwork_commit_dirty_objects(IworkPendingEdits pending, IworkDocument& document);

// Where an edit started. The streams as it found them are a copy kept with
// the document and brought up to date stream by stream from the change
// notes, so that a run of edits copies only what changed between them (all
// of it after a change the notes cannot place); an edit inside another keeps
// a whole copy of its own.
struct IworkRollbackPoint {
  std::uint64_t generation = 0;
  IworkPackage package;
  std::optional<IworkStreams> streams;
};
IworkRollbackPoint iwork_rollback_point(IworkDocument& document);
// Puts `streams` and `package` back as they were at `point`.
void iwork_roll_back(IworkDocument& document, IworkRollbackPoint point);
// Ends the edit begun at `point`, keeping what it did.
void iwork_keep_edit(IworkDocument& document);

// Runs `edit` (IworkDocument& -> IworkResult<T>); on failure `streams` and
// `package` are put back as they were and the edit's error is returned. The
// identifier index is rebuilt on the next lookup after a rollback.
template <class Edit>
auto iwork_edit_with_rollback(IworkDocument& document, Edit&& edit)
    -> std::invoke_result_t<Edit&, IworkDocument&> {
  IworkRollbackPoint point = iwork_rollback_point(document);
  auto result = edit(document);
  if (result) {
    iwork_keep_edit(document);
  } else {
    iwork_roll_back(document, std::move(point));
  }
  return result;
}

// ---- Package metadata upkeep -----------------------------------------------

// A random 128-bit value as (upper, lower) halves, from a fresh UUID text.
std::pair<std::uint64_t, std::uint64_t> iwork_random_uuid_halves();
std::pair<std::uint64_t, std::uint64_t> iwork_random_uuid_halves(const IworkRandomSource& source);
// The field-11 identity entry {1: identifier, 2: {1: high, 2: low}}.
PbField iwa_uuid_entry(std::uint64_t identifier, std::uint64_t high, std::uint64_t low);
// The field-11 identity entry of a component for `identifier`, with fresh halves.
PbField iwa_encode_uuid(std::uint64_t identifier,
                        const IworkRandomSource& source = iwork_system_random);

struct IworkNewComponent {
  std::string preferred_locator;
  std::string locator;
  std::uint64_t identifier = 0;
  std::vector<std::uint64_t> objects;
};

IworkResult<void> iwork_record_last_object_id(IworkDocument& document, std::uint64_t last_id);
IworkResult<void> iwork_register_new_objects(
    IworkDocument& document, const std::vector<IworkNewComponent>& components,
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs,
    const IworkRandomSource& source = iwork_system_random);
// iwork_record_last_object_id(last_id) and then iwork_register_new_objects,
// with the metadata written once: the same bytes, the first error of the two.
IworkResult<void> iwork_record_new_objects(
    IworkDocument& document, std::uint64_t last_id,
    const std::vector<IworkNewComponent>& components,
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs,
    const IworkRandomSource& source = iwork_system_random);

// (component, referring object, referenced object)
using IworkExternalReference = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;
std::vector<IworkExternalReference> iwork_missing_external_references(
    const IworkDocument& document);
std::size_t iwork_update_package_metadata(IworkDocument& document);
// The same upkeep after an edit in which the payload of `referrer` gained at
// most the references `added`: when the metadata was current before the edit
// and none of them needs declaring, nothing else is walked; otherwise the
// whole upkeep runs. The result is the whole upkeep's either way.
std::size_t iwork_update_package_metadata_after_edit(IworkDocument& document,
                                                     std::uint64_t referrer,
                                                     const std::vector<std::uint64_t>& added,
                                                     bool was_current);

// ---- Object references and saving -----------------------------------------

// The references of a payload met by the plain walk (at most 16 levels).
std::vector<std::uint64_t> iwork_plain_references(const PbFields& fields);
// Whether (type, path) is in the exclusion table of the reference walk.
bool iwork_reference_excluded(std::uint32_t type, const std::vector<std::uint32_t>& path);
std::optional<std::vector<std::uint64_t>> iwork_recompute_object_references(
    const IwaArchive& archive, const std::set<std::uint64_t>& identifiers);

struct IworkReferenceFixup {
  std::string stream;
  std::size_t position = 0;
  std::vector<std::uint64_t> references;
};
std::vector<IworkReferenceFixup> iwork_object_reference_fixups(const IworkDocument& document);
std::size_t iwork_refresh_object_references(IworkDocument& document);
IworkPackage iwork_save_document(const IworkDocument& document);
bool iwork_stream_unchanged(const IworkDocument& document, std::string_view name,
                            std::string_view encoded);

}  // namespace quorvanta::pages_codec
