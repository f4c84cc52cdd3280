// PdfDocument: a whole PDF file as our model holds it: the objects by id, the
// trailer, the cross-reference entries as the file declared them and the
// highest object number in use.
//
// The walkers (pdf_references.h, pdf_page_tree.h, pdf_object_walkers.h) read
// and change it. The id sets and maps used across the PDF code are declared
// here.
//
// Thread-safety: a plain value owned by one job; loading a file twice gives
// two independent documents.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_set>

#include "core/pdf/pdf_object.h"

namespace quorvanta::core {

enum class PdfXrefEntryKind : std::uint8_t { Free, Normal, Compressed };

// One cross-reference entry: Free; Normal (byte offset and generation);
// Compressed (the containing object stream's number and the index in it).
struct PdfXrefEntry {
  PdfXrefEntryKind kind = PdfXrefEntryKind::Free;
  std::uint64_t offset = 0;
  std::uint16_t generation = 0;
  std::uint32_t container = 0;
  std::uint32_t index = 0;

  static PdfXrefEntry normal(std::uint64_t offset, std::uint16_t generation);
  static PdfXrefEntry compressed(std::uint32_t container, std::uint32_t index);
  bool operator==(const PdfXrefEntry&) const = default;
};

// How the file recorded its cross references: a classic table or a
// cross-reference stream.
enum class PdfXrefKind : std::uint8_t { Table, Stream };

using PdfIdSet = std::unordered_set<PdfObjectId, PdfObjectIdHash>;
using PdfOrderedIdSet = std::set<PdfObjectId>;
using PdfRenumbering = std::map<PdfObjectId, PdfObjectId>;
using PdfObjectMap = std::map<PdfObjectId, PdfObject>;

struct PdfDocument {
  PdfObjectMap objects;
  PdfDictionary trailer;
  std::map<std::uint32_t, PdfXrefEntry> xref;  // by object number
  PdfXrefKind xref_kind = PdfXrefKind::Table;
  std::uint32_t max_id = 0;  // the highest object number in use
  std::string version;       // of the file's header ("1.7"); empty when unknown
  // The parser had to repair the file to read it (a broken cross-reference
  // table, a wrong stream Length): its byte positions cannot be trusted.
  bool repaired = false;
};

// The object stored under `id`; "object <number> <generation> not found"
// when there is none. References inside it are not followed.
PdfResult<const PdfObject*> pdf_get_object(const PdfDocument& document, PdfObjectId id);

// The object under `id`, which must be a dictionary.
PdfResult<const PdfDictionary*> pdf_get_dictionary(const PdfDocument& document, PdfObjectId id);

// Stores `object` under max_id + 1 (generation 0) and raises max_id; answers
// the new id. Fails when no object number is left.
PdfResult<PdfObjectId> pdf_add_object(PdfDocument& document, PdfObject object);

}  // namespace quorvanta::core
