/*
 * Walks one parsed PDF object recursively to find, collect, replace or drop the references inside
 * it, and moves whole objects and id sets to new numbers. The four walkers share one shape: enter
 * checks deadline and depth, a reference is handled as a leaf, and for_each_child recurses with
 * depth + 1. For a renumbering, pdf_collect_references gathers the ids, the caller builds the map
 * from them, and pdf_rewrite_references and the two renumber functions apply that same map, so
 * references and the objects they name stay in step. Nothing is kept between calls.
 */
#include "core/pdf/pdf_object_walkers.h"

#include <algorithm>

namespace quorvanta::core {

namespace {

// The shared first steps of every walker call.
Result<void> enter(std::uint64_t depth, const PdfBudget& budget,
                   const std::filesystem::path& path) {
  QV_TRY(pdf_check_deadline(budget, path));
  // A depth equal to the ceiling still passes, so a ceiling of 100 allows depths 0 to 100.
  if (depth > pdf_nesting_ceiling(budget)) {
    return std::unexpected(
        pdf_error(ErrorKind::LimitsExceeded, path, "PDF dictionary nesting limit exceeded"));
  }
  return {};
}

// The dictionary of a dictionary or of a stream, else null.
template <class Object>
auto* dictionary_of(Object& object) {
  auto* dictionary = object.template get_if<PdfDictionary>();
  // A stream is represented by its dictionary, so the walkers see the dictionary's values but not
  // the stream's data.
  if (auto* stream = object.template get_if<PdfStream>()) dictionary = &stream->dictionary;
  return dictionary;
}

// Visits the children in order; the first failure ends the visit.
template <class Object, class Visit>
Result<void> for_each_child(Object& object, Visit&& visit) {
  if (auto* array = object.template get_if<PdfArray>()) {
    for (auto& item : *array) QV_TRY(visit(item));
  } else if (auto* dictionary = dictionary_of(object)) {
    for (auto& entry : dictionary->entries()) QV_TRY(visit(entry.value));
  }
  // Numbers, names and other values without children also end here, as successful leaves.
  return {};
}

PdfObjectId renumbered(PdfObjectId id, const PdfRenumbering& renumbering) {
  const auto found = renumbering.find(id);
  return found != renumbering.end() ? found->second : id;
}

}  // namespace

Result<void> pdf_find_marked_reference(const PdfObject& object, std::uint64_t depth,
                                       const PdfBudget& budget, const std::filesystem::path& path,
                                       const PdfIdSet& targets, bool& found, bool metadata_keys) {
  QV_TRY(enter(depth, budget, path));
  if (const PdfObjectId* id = object.get_if<PdfObjectId>()) {
    // `found` is set but not cleared, so one flag can gather the answer over several objects; the
    // caller must start it at false.
    if (targets.contains(*id)) found = true;
    return {};
  }
  if (const PdfDictionary* dictionary = dictionary_of(object);
      metadata_keys && dictionary != nullptr &&
      (dictionary->contains("Metadata") || dictionary->contains("PieceInfo"))) {
    found = true;
  }
  return for_each_child(object, [&](const PdfObject& child) {
    return pdf_find_marked_reference(child, depth + 1, budget, path, targets, found,
                                     metadata_keys);
  });
}

Result<void> pdf_collect_references(const PdfObject& object, std::uint64_t depth,
                                    const PdfBudget& budget, const std::filesystem::path& path,
                                    PdfOrderedIdSet& ids) {
  QV_TRY(enter(depth, budget, path));
  if (const PdfObjectId* id = object.get_if<PdfObjectId>()) {
    ids.insert(*id);
    return {};
  }
  return for_each_child(object, [&](const PdfObject& child) {
    return pdf_collect_references(child, depth + 1, budget, path, ids);
  });
}

// A reference is replaced once per walk, so a map that swaps 3 and 5 works; a second walk over the
// same object would swap them back. After a failure, the references met before it keep their new
// ids.
Result<void> pdf_rewrite_references(PdfObject& object, std::uint64_t depth,
                                    const PdfBudget& budget, const std::filesystem::path& path,
                                    const PdfRenumbering& renumbering) {
  QV_TRY(enter(depth, budget, path));
  if (PdfObjectId* id = object.get_if<PdfObjectId>()) {
    *id = renumbered(*id, renumbering);
    return {};
  }
  return for_each_child(object, [&](PdfObject& child) {
    return pdf_rewrite_references(child, depth + 1, budget, path, renumbering);
  });
}

Result<void> pdf_drop_removed_references(PdfObject& object, std::uint64_t depth,
                                         const PdfBudget& budget,
                                         const std::filesystem::path& path,
                                         const PdfIdSet& removed, bool strip_metadata) {
  QV_TRY(enter(depth, budget, path));
  const auto is_removed = [&](const PdfObject& value) {
    const PdfObjectId* id = value.get_if<PdfObjectId>();
    return id != nullptr && removed.contains(*id);
  };
  if (is_removed(object)) {
    // Reached for the object the caller passed in: removed references inside a container are
    // erased below before the walk descends.
    object = PdfObject();
    return {};
  }
  if (PdfArray* array = object.get_if<PdfArray>()) {
    // With 4 removed, an array of references 4, 7, 4 shrinks to 7. The erasing has to precede the
    // descent, or the child would turn into Null and stay in its container.
    std::erase_if(*array, is_removed);
  } else if (PdfDictionary* dictionary = dictionary_of(object)) {
    if (strip_metadata) {
      dictionary->remove("Metadata");
      dictionary->remove("PieceInfo");
    }
    std::erase_if(dictionary->entries(),
                  [&](const PdfDictionaryEntry& entry) { return is_removed(entry.value); });
  }
  return for_each_child(object, [&](PdfObject& child) {
    return pdf_drop_removed_references(child, depth + 1, budget, path, removed, strip_metadata);
  });
}

void pdf_renumber_objects(PdfObjectMap&& objects, const PdfRenumbering& renumbering,
                          std::vector<std::pair<PdfObjectId, PdfObject>>& output) {
  output.reserve(output.size() + objects.size());
  // With 1 mapped to 9 and 2 to 4, the output receives 9 and then 4, so it is not sorted by new
  // id.
  for (auto& [id, object] : objects) output.emplace_back(renumbered(id, renumbering), std::move(object));
  objects.clear();
}

void pdf_renumber_id_set(PdfIdSet&& ids, const PdfRenumbering& renumbering, PdfIdSet& output) {
  // Ids that map to the same new number, or to one already in `output`, merge into one member.
  for (const PdfObjectId id : ids) output.insert(renumbered(id, renumbering));
  ids.clear();
}

}  // namespace quorvanta::core
