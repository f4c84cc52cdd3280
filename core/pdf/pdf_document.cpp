#include "core/pdf/pdf_document.h"

#include <limits>

#include <fmt/format.h>

namespace quorvanta::core {

PdfXrefEntry PdfXrefEntry::normal(std::uint64_t offset, std::uint16_t generation) {
  PdfXrefEntry entry;
  entry.kind = PdfXrefEntryKind::Normal;
  entry.offset = offset;
  entry.generation = generation;
  return entry;
}

PdfXrefEntry PdfXrefEntry::compressed(std::uint32_t container, std::uint32_t index) {
  PdfXrefEntry entry;
  entry.kind = PdfXrefEntryKind::Compressed;
  entry.container = container;
  entry.index = index;
  return entry;
}

PdfResult<const PdfObject*> pdf_get_object(const PdfDocument& document, PdfObjectId id) {
  const auto it = document.objects.find(id);
  if (it != document.objects.end()) return &it->second;
  return std::unexpected(PdfLibraryError{
      PdfLibraryFailure::Other, fmt::format("object {} {} not found", id.number, id.generation)});
}

PdfResult<const PdfDictionary*> pdf_get_dictionary(const PdfDocument& document, PdfObjectId id) {
  const PdfResult<const PdfObject*> object = pdf_get_object(document, id);
  if (!object) return std::unexpected(object.error());
  return (*object)->as_dictionary();
}

PdfResult<PdfObjectId> pdf_add_object(PdfDocument& document, PdfObject object) {
  if (document.max_id == std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(
        PdfLibraryError{PdfLibraryFailure::Other, "no PDF object number left"});
  }
  const PdfObjectId id{document.max_id + 1, 0};
  document.max_id = id.number;
  document.objects.insert_or_assign(id, std::move(object));
  return id;
}

}  // namespace quorvanta::core
