/*
 * Marks every id reachable from the trailer values, then sweeps the object map; erasing starts
 * only once marking is complete, so a failure while collecting references leaves the document
 * unchanged.
 */
#include "core/pdf/pdf_prune.h"

#include <vector>

#include "core/pdf/pdf_object_walkers.h"

namespace quorvanta::core {

Result<std::uint64_t> pdf_prune_unreachable(PdfDocument& document, const PdfBudget& budget,
                                            const std::filesystem::path& path) {
  PdfOrderedIdSet start;
  for (const PdfDictionaryEntry& entry : document.trailer.entries()) {
    QV_TRY(pdf_collect_references(entry.value, 0, budget, path, start));
  }
  PdfIdSet reached;
  std::vector<PdfObjectId> stack(start.begin(), start.end());
  while (!stack.empty()) {
    const PdfObjectId id = stack.back();
    stack.pop_back();
    // Ids are marked when popped, not when pushed, so one can wait twice: if 5 and 6 both refer to
    // 9, the second 9 ends here, as do cycles.
    if (!reached.insert(id).second) continue;
    const auto found = document.objects.find(id);
    // A dangling reference leads nowhere and is no failure.
    if (found == document.objects.end()) continue;
    PdfOrderedIdSet next;
    QV_TRY(pdf_collect_references(found->second, 0, budget, path, next));
    for (const PdfObjectId& target : next) {
      if (!reached.contains(target)) stack.push_back(target);
    }
  }
  std::uint64_t removed = 0;
  for (auto it = document.objects.begin(); it != document.objects.end();) {
    if (reached.contains(it->first)) {
      ++it;
    } else {
      it = document.objects.erase(it);
      ++removed;
    }
  }
  return removed;
}

}  // namespace quorvanta::core
