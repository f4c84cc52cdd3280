// Walkers over one object's own structure (array elements, dictionary values,
// stream dictionary values), used when documents are split, merged,
// reordered or lose their metadata: find, collect, rewrite and drop
// references, and move objects and id sets to new numbers.
//
// Callers start at depth 0 on one object at a time. Every call checks
// cancellation and the deadline, then fails with "PDF dictionary nesting
// limit exceeded" when its depth exceeds pdf_nesting_ceiling, so a walk never
// nests deeper than 101 calls. References are not followed.
//
// Thread-safety: single calls on objects the caller owns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/error/result.h"
#include "core/pdf/pdf_budget.h"
#include "core/pdf/pdf_document.h"

namespace quorvanta::core {

// Sets `found` when a reference to a member of `targets` is met, or, with
// `metadata_keys`, a dictionary holding Metadata or PieceInfo. The walk goes
// on after a find.
Result<void> pdf_find_marked_reference(const PdfObject& object, std::uint64_t depth,
                                       const PdfBudget& budget, const std::filesystem::path& path,
                                       const PdfIdSet& targets, bool& found, bool metadata_keys);

// Adds every reference met to `ids`.
Result<void> pdf_collect_references(const PdfObject& object, std::uint64_t depth,
                                    const PdfBudget& budget, const std::filesystem::path& path,
                                    PdfOrderedIdSet& ids);

// Replaces every reference by its new id. The map must cover every reference
// in the object (build it with pdf_collect_references over the same objects);
// a reference it lacks is left as it is.
Result<void> pdf_rewrite_references(PdfObject& object, std::uint64_t depth,
                                    const PdfBudget& budget, const std::filesystem::path& path,
                                    const PdfRenumbering& renumbering);

// Removes references to `removed` ids: from arrays (the other elements keep
// their order) and as dictionary values (the other keys keep their order); an
// object that is itself such a reference becomes Null. With `strip_metadata`
// every dictionary also loses Metadata and PieceInfo.
Result<void> pdf_drop_removed_references(PdfObject& object, std::uint64_t depth,
                                         const PdfBudget& budget,
                                         const std::filesystem::path& path,
                                         const PdfIdSet& removed, bool strip_metadata);

// Appends (new id, object) for every entry of `objects`, in old-id order. The
// map must cover every id; an id it lacks keeps its number.
void pdf_renumber_objects(PdfObjectMap&& objects, const PdfRenumbering& renumbering,
                          std::vector<std::pair<PdfObjectId, PdfObject>>& output);

// Inserts the new id of every member of `ids` into `output`, with the same
// requirement on the map.
void pdf_renumber_id_set(PdfIdSet&& ids, const PdfRenumbering& renumbering, PdfIdSet& output);

}  // namespace quorvanta::core
