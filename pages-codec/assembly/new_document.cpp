/*
 * Runs a kind's builder, opens the resulting package and then applies a fixed sequence of updates
 * to the opened document before encoding it once. Each fallible step hands its error on unchanged
 * and ends the sequence, so a caller gets either a finished document or none. The two functions at
 * the end work on an existing document: they check it and pair a borrowed pointer with a small
 * value, or refuse with a sentence written for the reader.
 */
#include "pages-codec/assembly/new_document.h"

#include <utility>

#include <fmt/format.h>

#include "pages-codec/create/keynote_document.h"
#include "pages-codec/create/numbers_document.h"
#include "pages-codec/create/pages_document.h"
#include "pages-codec/document/open_document.h"
#include "pages-codec/keynote/slide_model.h"
#include "pages-codec/table/create_tables.h"
#include "pages-codec/text/pages_outline.h"
#include "pages-codec/text/text_storage.h"

namespace quorvanta::pages_codec {

IworkResult<IworkDocument> iwork_document_new(DocumentKind kind, std::uint8_t paper,
                                              const IworkRandomSource& source) {
  switch (kind) {
    case DocumentKind::Pages:
      return iwork_assemble_document(
          kind, iwork_create_pages_document(paper == kIworkPaperUsLetter), source);
    case DocumentKind::Numbers:
      return iwork_assemble_document(
          kind, iwork_create_numbers_document("Sheet 1", "Table 1", 22, 7, source), source);
    case DocumentKind::Keynote:
      return iwork_assemble_document(kind, iwork_create_keynote_document(1920.0F, 1080.0F, source),
                                     source);
    // Leaves the switch for the refusal below, as does a value outside the enumeration, since
    // there is no default case.
    case DocumentKind::Unknown:
      break;
  }
  return std::unexpected(iwork_invalid("a document has to be a Pages, Numbers or Keynote one"));
}

IworkResult<IworkDocument> iwork_assemble_document(DocumentKind kind, IworkDocumentBuilder builder,
                                                   const IworkRandomSource& source) {
  auto document =
      iwork_document_from_package(iwork_build_metadata_stream(std::move(builder), source));
  if (!document) return document;
  // The argument decides the kind, replacing whatever opening the package set.
  document->kind = kind;
  iwork_update_package_metadata(*document);
  if (auto owners = iwork_register_table_owners(*document, source); !owners) {
    return std::unexpected(std::move(owners.error()));
  }
  // Numbers and Pages documents skip this step.
  if (kind == DocumentKind::Keynote) {
    if (auto completed = iwork_complete_slide_placeholders(*document); !completed) {
      return std::unexpected(std::move(completed.error()));
    }
  }
  // References are refreshed after the steps that may change objects, and the save comes last so
  // that the stored package includes all of those changes.
  iwork_refresh_object_references(*document);
  document->package = iwork_save_document(*document);
  return document;
}

IworkResult<IworkBodyStorage> iwork_body_storage(IworkDocument& document) {
  // This test has to come first: a page-layout document can have a body storage too and would
  // otherwise pass the next one.
  if (const auto outline = iwork_pages_outline(document); outline && outline->page_layout) {
    return std::unexpected(IworkError::Refused{
        "this is a page-layout document: it has a body storage and the app never draws it, so "
        "text put there is text nobody sees. Its words live in text boxes \u2014 `add_text_box` "
        "makes one \u2014 and the storage itself is reachable by identifier if that is really "
        "what was meant"});
  }
  if (const auto outline = iwork_pages_outline(document); outline && outline->body_storage) {
    // The text is read only to prove that it can be; it is dropped, and only a failure to read it
    // is passed on.
    if (auto text = iwork_text_storage_text(document, *outline->body_storage); !text) {
      return std::unexpected(std::move(text.error()));
    }
    return IworkBodyStorage{&document, *outline->body_storage};
  }
  return std::unexpected(IworkError::Refused{
      fmt::format("a {} document has no body text \u2014 a Pages document does, and a deck's "
                  "words are on its slides",
                  iwork_kind_name(document.kind))});
}

IworkResult<IworkPageHandle> iwork_check_nonzero_index(IworkDocument& document,
                                                       std::uint64_t page) {
  // Page 0 of a Pages document and any page of another kind get the same refusal; page 3 of a
  // Pages document becomes "page 3".
  if (page == 0 || document.kind != DocumentKind::Pages) {
    return std::unexpected(IworkError::Refused{
        fmt::format("no page {} \u2014 pages are a Pages document's, counted from 1", page)});
  }
  return IworkPageHandle{fmt::format("page {}", page), &document};
}

}  // namespace quorvanta::pages_codec
