// New documents and the entry points of a Pages document.
//
// iwork_document_new runs the builder of the requested kind, writes its
// objects into a package, opens that package exactly as one read from disk,
// brings the package metadata, the calculation engine's table owners and (for
// a presentation) the slides' placeholders up to date, and saves it once: a
// new document has the same form as an opened one and its package already
// holds encoded streams.
//
// iwork_body_storage and iwork_check_nonzero_index answer handles that borrow
// the document: they must not outlive it and carry no state of their own.
// One thread at a time per document.
#pragma once

#include <cstdint>
#include <string>

#include "pages-codec/create/new_objects.h"
#include "pages-codec/document/object_store.h"
#include "pages-codec/iwa/iwork_error.h"
#include "pages-codec/package/metadata_files.h"

namespace quorvanta::pages_codec {

// The paper of a new Pages document; ignored for the other kinds.
inline constexpr std::uint8_t kIworkPaperA4 = 0;
inline constexpr std::uint8_t kIworkPaperUsLetter = 1;

// The body text storage of a Pages document.
struct IworkBodyStorage {
  IworkDocument* document = nullptr;  // borrowed
  std::uint64_t storage = 0;
};

// A page of a Pages document: "page {n}", the text the table and drawable
// placement take as their target.
struct IworkPageHandle {
  std::string text;
  IworkDocument* document = nullptr;  // borrowed
};

// A new document of `kind` (Pages on `paper`, kIworkPaperA4 or
// kIworkPaperUsLetter; any other paper value is A4). The unknown kind is
// refused. UUIDs and the seeds of the builders come from `source`.
IworkResult<IworkDocument> iwork_document_new(
    DocumentKind kind, std::uint8_t paper, const IworkRandomSource& source = iwork_system_random);

// The builder's objects made into an opened, saved document of `kind`. Each
// step's failure is returned as it is.
IworkResult<IworkDocument> iwork_assemble_document(
    DocumentKind kind, IworkDocumentBuilder builder,
    const IworkRandomSource& source = iwork_system_random);

// The body storage, once its text has proved readable. A page-layout
// document and a document without a body storage are refused. Reads only.
IworkResult<IworkBodyStorage> iwork_body_storage(IworkDocument& document);

// "page {page}" of a Pages document; page 0 and documents of other kinds are
// refused. The number is not compared with the document's page count.
IworkResult<IworkPageHandle> iwork_check_nonzero_index(IworkDocument& document, std::uint64_t page);

}  // namespace quorvanta::pages_codec
