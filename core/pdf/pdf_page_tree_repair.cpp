/*
 * Replaces a damaged page tree with a flat one. A tolerant walk collects the pages and notes
 * whether it had to pass over anything; each page then gets a copy of what it inherits, and a new
 * Pages node listing them all directly takes the old root's place in the catalog. The order
 * matters: inherited values are found through the old Parent links, so they are all read before
 * any page is rewritten. When the walk passes over nothing or finds no page, the document stays as
 * it was.
 */
#include "core/pdf/pdf_page_tree_repair.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "core/pdf/pdf_errors.h"
#include "core/pdf/pdf_page_tree.h"
#include "core/pdf/pdf_references.h"

namespace quorvanta::core {

namespace {

constexpr std::uint64_t kMaxTreeEntries = 20000;
// The attributes the PDF format lets a page inherit. Anything else held by an old intermediate
// node is out of the page's reach after mending, because the new root carries only Type, Kids and
// Count.
constexpr std::array<std::string_view, 4> kInherited = {"Resources", "MediaBox", "CropBox", "Rotate"};

bool is_page_node(const PdfDictionary& node) {
  const PdfObject* type = node.find("Type");
  const PdfName* name = type != nullptr ? type->get_if<PdfName>() : nullptr;
  return name != nullptr && name->bytes == "Page";
}

// The pages in document order, each with whether it was met before; `mended`
// tells whether anything had to be passed over.
struct TreeWalk {
  // Kids of A, B, A give (A, false), (B, false), (A, true).
  std::vector<std::pair<PdfObjectId, bool>> pages;
  bool mended = false;
};

Result<TreeWalk> walk(const PdfDocument& document, PdfObjectId root, const PdfBudget& budget,
                      const std::filesystem::path& path) {
  const std::uint64_t entry_ceiling = std::min(pdf_saturating_mul(budget.entry_limit, 2), kMaxTreeEntries);
  const std::uint64_t nesting = pdf_nesting_ceiling(budget);
  std::vector<std::pair<PdfObjectId, std::uint64_t>> stack{{root, 0}};
  // Intermediate nodes and pages are remembered apart because a repeat means different things: a
  // repeated intermediate node is dropped with all below it, which ends cycles, while a repeated
  // page stays in the list as a page of its own.
  PdfIdSet visited;
  PdfIdSet pages_seen;
  TreeWalk result;
  std::uint64_t entries = 0;
  while (!stack.empty()) {
    const auto [id, depth] = stack.back();
    stack.pop_back();
    QV_TRY(pdf_check_deadline(budget, path));
    // Depth is not mended: a tree nested this far fails here as it does in pdf_page_tree.
    if (depth >= nesting) {
      return std::unexpected(pdf_error(ErrorKind::LimitsExceeded, path, "PDF page tree cycle/depth limit exceeded"));
    }
    const auto dictionary = pdf_get_dictionary(document, id);
    if (!dictionary) {
      result.mended = true;
      continue;
    }
    const PdfDictionary& node = **dictionary;
    if (is_page_node(node)) {
      const bool again = !pages_seen.insert(id).second;
      result.mended = result.mended || again;
      result.pages.emplace_back(id, again);
      // Repeats count too, since each becomes a separate page.
      QV_TRY(pdf_check_page_count(budget, result.pages.size(), path));
      continue;
    }
    if (!visited.insert(id).second) {
      result.mended = true;
      continue;
    }
    const PdfObject* kids_value = node.find("Kids");
    const PdfObject* kids_object =
        kids_value != nullptr ? QV_TRY(pdf_resolve_reference(document, *kids_value, budget, path)) : nullptr;
    const PdfArray* kids = kids_object != nullptr ? kids_object->get_if<PdfArray>() : nullptr;
    if (kids == nullptr) {
      result.mended = true;
      continue;
    }
    // The sum of all Kids lengths met so far, with repeated and unusable kids included: arrays of
    // 4, 10 and 10 give 24. The stack can never hold more than this sum.
    entries = pdf_saturating_add(entries, kids->size());
    if (entries > entry_ceiling) {
      return std::unexpected(pdf_error(ErrorKind::LimitsExceeded, path, "PDF page tree entry limit exceeded"));
    }
    // Pushed from the last to the first, so that the pages come off the stack in document order.
    for (auto kid = kids->rbegin(); kid != kids->rend(); ++kid) {
      const PdfObjectId* kid_id = kid->get_if<PdfObjectId>();
      if (kid_id == nullptr) {
        result.mended = true;
        continue;
      }
      stack.emplace_back(*kid_id, depth + 1);
    }
  }
  return result;
}

// The value of `key` on the page or its nearest ancestor, as written there
// (a reference stays one); none when no node on the way has it.
Result<std::optional<PdfObject>> inherited_as_written(const PdfDocument& document, PdfObjectId page,
                                                      std::string_view key, const PdfBudget& budget,
                                                      const std::filesystem::path& path) {
  // Unlike pdf_inherited_attribute, a cycle, an unreadable node or too long a climb counts as not
  // found, so one broken Parent link does not stop the mending.
  PdfIdSet seen;
  PdfObjectId current = page;
  for (std::uint64_t steps = pdf_nesting_ceiling(budget); steps > 0; --steps) {
    if (!seen.insert(current).second) break;
    const auto node = pdf_get_dictionary(document, current);
    if (!node) break;
    // Copying the reference and not the object behind it lets pages that inherited one Resources
    // dictionary go on sharing it.
    if (const PdfObject* value = (*node)->find(key)) return std::optional<PdfObject>(*value);
    const PdfObject* parent = (*node)->find("Parent");
    const PdfObjectId* parent_id = parent != nullptr ? parent->get_if<PdfObjectId>() : nullptr;
    if (parent_id == nullptr) break;
    current = *parent_id;
  }
  QV_TRY(pdf_check_deadline(budget, path));
  return std::optional<PdfObject>();
}

}  // namespace

// Entry and page count limits are left out, as the walk here enforces limits of its own on both. A
// tree that is merely too deep carries the same detail as a cycle and gets true, though the walk
// then fails on it again.
bool pdf_page_tree_failure_is_mendable(const Error& error) {
  if (error.kind == ErrorKind::DecodeFailed) return true;
  return error.kind == ErrorKind::LimitsExceeded && error.detail == "PDF page tree cycle/depth limit exceeded";
}

Result<bool> pdf_mend_page_tree(PdfDocument& document, const PdfBudget& budget,
                                const std::filesystem::path& path) {
  const PdfObject* root_value = QV_TRY(pdf_library_result(document.trailer.get("Root"), path));
  const PdfObjectId* catalog_id = root_value->get_if<PdfObjectId>();
  // False means that nothing was changed. The catalog must be an object of its own, since its
  // Pages entry is rewritten in place at the end.
  if (catalog_id == nullptr) return false;
  const auto catalog_found = document.objects.find(*catalog_id);
  if (catalog_found == document.objects.end() || catalog_found->second.get_if<PdfDictionary>() == nullptr) {
    return false;
  }
  const PdfObject* pages_value = catalog_found->second.get_if<PdfDictionary>()->find("Pages");
  const PdfObjectId* pages_id = pages_value != nullptr ? pages_value->get_if<PdfObjectId>() : nullptr;
  if (pages_id == nullptr) return false;
  const TreeWalk found = QV_TRY(walk(document, *pages_id, budget, path));
  if (!found.mended || found.pages.empty()) return false;

  // What each page inherits, read while the old parents are still in place.
  std::vector<PdfDictionary> pages;
  pages.reserve(found.pages.size());
  for (const auto& [id, again] : found.pages) {
    QV_TRY(pdf_check_deadline(budget, path));
    // A copy, so the stored pages keep their old Parent links until every page has been read.
    PdfDictionary page = *QV_TRY(pdf_library_result(pdf_get_dictionary(document, id), path));
    for (const std::string_view key : kInherited) {
      // The page's own value wins over an inherited one.
      if (page.contains(key)) continue;
      const std::optional<PdfObject> value = QV_TRY(inherited_as_written(document, id, key, budget, path));
      if (value) page.set(key, *value);
    }
    pages.push_back(std::move(page));
  }
  // An empty object reserves the id that each page's Parent needs; its contents follow once the
  // kids are known.
  const PdfObjectId root = QV_TRY(pdf_library_result(pdf_add_object(document, PdfObject()), path));
  std::vector<PdfObject> kids;
  kids.reserve(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    pages[i].set("Parent", pdf_reference(root.number, root.generation));
    PdfObjectId id = found.pages[i].first;
    // A repeat becomes a new object, because pdf_page_tree rejects an id met twice: A, B, A turns
    // into A, B and a copy of A under a new id. The first occurrence keeps its id, so references
    // to it from elsewhere still reach it.
    if (found.pages[i].second) {
      id = QV_TRY(pdf_library_result(
          pdf_add_object(document, PdfObject(std::in_place_type<PdfDictionary>, std::move(pages[i]))), path));
    } else {
      document.objects.insert_or_assign(id, PdfObject(std::in_place_type<PdfDictionary>, std::move(pages[i])));
    }
    kids.push_back(pdf_reference(id.number, id.generation));
  }
  // Taken before kids is moved into the dictionary below.
  const auto count = static_cast<std::int64_t>(kids.size());
  document.objects.insert_or_assign(root, pdf_dictionary({{"Type", pdf_name("Pages")},
                                                          {"Kids", pdf_array(std::move(kids))},
                                                          {"Count", pdf_integer(count)}}));
  // Looked up again, so that nothing depends on catalog_found staying valid through the insertions
  // above. Until the next line the catalog still names the old root.
  PdfDictionary& catalog = *document.objects.find(*catalog_id)->second.get_if<PdfDictionary>();
  catalog.set("Pages", pdf_reference(root.number, root.generation));
  return true;
}

}  // namespace quorvanta::core
