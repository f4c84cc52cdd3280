/*
 * Follows object references by looking them up in the document's object table, with the nesting
 * ceiling or a visited set keeping the work finite. The catalog walk gathers the ids that name no
 * object, and the dangling check passes over those its caller allows. The document is only read,
 * except when its highest object number is raised to cover a given id set.
 */
#include "core/pdf/pdf_references.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/pdf/pdf_errors.h"

namespace quorvanta::core {

namespace {

// Lies 100,000 below the largest 32-bit value, so one can be added to an accepted number without
// wrapping.
constexpr std::uint32_t kMaxObjectNumber = 4294867295U;

}  // namespace

Result<const PdfObject*> pdf_resolve_reference(const PdfDocument& document,
                                               const PdfObject& object, const PdfBudget& budget,
                                               const std::filesystem::path& path) {
  // Each pass tests one object, and the object at the chain's end needs a pass too: with a ceiling
  // of 3, a chain of two references resolves in the third pass and a chain of three fails. A
  // reference cycle ends the same way, without a visited set.
  const std::uint64_t steps = pdf_nesting_ceiling(budget);
  const PdfObject* current = &object;
  for (std::uint64_t step = 0; step < steps; ++step) {
    const PdfObjectId* id = current->get_if<PdfObjectId>();
    if (id == nullptr) return current;
    const auto found = document.objects.find(*id);
    if (found == document.objects.end()) {
      return std::unexpected(
          pdf_error(ErrorKind::DecodeFailed, path, "dangling PDF object reference"));
    }
    current = &found->second;
  }
  return std::unexpected(
      pdf_error(ErrorKind::LimitsExceeded, path, "PDF reference nesting limit exceeded"));
}

Result<PdfIdSet> pdf_walk_catalog(const PdfDocument& document, PdfCatalogWalk mode,
                                  const PdfBudget& budget, const std::filesystem::path& path) {
  std::vector<std::pair<const PdfObject*, std::uint64_t>> stack;
  if (mode == PdfCatalogWalk::Root) {
    stack.emplace_back(QV_TRY(pdf_library_result(document.trailer.get("Root"), path)), 0);
  } else {
    for (const PdfDictionaryEntry& entry : document.trailer.entries()) {
      stack.emplace_back(&entry.value, 0);
    }
  }
  const std::uint64_t ceiling = pdf_nesting_ceiling(budget);
  PdfIdSet visited;
  PdfIdSet dangling;
  while (!stack.empty()) {
    // Copied out before the pop, because the entry is gone afterwards and the pushes below may
    // reallocate the stack.
    const auto [object, depth] = stack.back();
    stack.pop_back();
    QV_TRY(pdf_check_deadline(budget, path));
    if (depth > ceiling) {
      return std::unexpected(
          pdf_error(ErrorKind::LimitsExceeded, path, "PDF dictionary nesting limit exceeded"));
    }
    const PdfDictionary* dictionary = object->get_if<PdfDictionary>();
    // A stream nests through its dictionary only; its content is not searched.
    if (const PdfStream* stream = object->get_if<PdfStream>()) dictionary = &stream->dictionary;
    if (const PdfArray* array = object->get_if<PdfArray>()) {
      for (const PdfObject& item : *array) stack.emplace_back(&item, depth + 1);
    } else if (dictionary != nullptr) {
      for (const PdfDictionaryEntry& entry : dictionary->entries()) {
        stack.emplace_back(&entry.value, depth + 1);
      }
    } else if (const PdfObjectId* id = object->get_if<PdfObjectId>()) {
      // Marked before the lookup, so a missing object is also looked up just once and a cycle
      // stops at its second visit.
      if (!visited.insert(*id).second) continue;
      const auto found = document.objects.find(*id);
      if (found == document.objects.end()) {
        dangling.insert(*id);
      } else {
        stack.emplace_back(&found->second, 0);
      }
    }
  }
  return dangling;
}

Result<void> pdf_check_dangling_references(const PdfDocument& document, const PdfIdSet& allowed,
                                           const PdfBudget& budget,
                                           const std::filesystem::path& path) {
  const PdfIdSet dangling = QV_TRY(pdf_walk_catalog(document, PdfCatalogWalk::Root, budget, path));
  // The lowest offender is named, so the message does not depend on hashing.
  std::optional<PdfObjectId> first;
  for (const PdfObjectId& id : dangling) {
    if (allowed.contains(id)) continue;
    if (!first || id < *first) first = id;
  }
  if (!first) return {};
  return std::unexpected(pdf_error(
      ErrorKind::ValidationFailed, path,
      fmt::format("new dangling PDF reference {} {} in output catalog", first->number,
                  first->generation)));
}

Result<void> pdf_next_object_id(PdfDocument& document, const PdfIdSet& ids,
                                const std::filesystem::path& path) {
  std::uint32_t highest = 0;
  for (const PdfObjectId& id : ids) highest = std::max(highest, id.number);
  // An empty id set adds nothing, yet the limit below still tests the number the document already
  // had.
  document.max_id = std::max(document.max_id, highest);
  if (document.max_id > kMaxObjectNumber) {
    return std::unexpected(
        pdf_error(ErrorKind::LimitsExceeded, path, "PDF object number limit exceeded"));
  }
  return {};
}

}  // namespace quorvanta::core
