/*
 * Reads a page tree in two directions that do not depend on each other: down the Kids arrays to
 * list the pages, and up the Parent links to find what a page inherits. pdf_page_geometry_list
 * joins them, taking the page list once and then climbing once for each page and key. Nothing is
 * kept between calls, and the first error ends a call without a partial list.
 */
#include "core/pdf/pdf_page_tree.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/pdf/pdf_content_parse.h"
#include "core/pdf/pdf_errors.h"
#include "core/pdf/pdf_references.h"

namespace quorvanta::core {

namespace {

// Holds whatever the budget allows: an entry_limit of 3,000 gives a ceiling of 6,000, one of
// 50,000 gives 20,000 and not 100,000.
constexpr std::uint64_t kMaxTreeEntries = 20000;

// pdf_page_tree_failure_is_mendable compares an error's detail with this same sentence, so the two
// wordings must change together.
Error page_tree_limit(const std::filesystem::path& path) {
  return pdf_error(ErrorKind::LimitsExceeded, path, "PDF page tree cycle/depth limit exceeded");
}

Error inherited_limit(const std::filesystem::path& path) {
  return pdf_error(ErrorKind::LimitsExceeded, path,
                   "PDF inherited page attribute cycle/depth limit exceeded");
}

// The Type is not resolved: a node whose Type is a reference to the name Page counts as an
// intermediate node and goes on to the Kids lookup.
bool is_page_node(const PdfDictionary& node) {
  const PdfObject* type = node.find("Type");
  const PdfName* name = type != nullptr ? type->get_if<PdfName>() : nullptr;
  return name != nullptr && name->bytes == "Page";
}

Result<double> page_number(const PdfObject& value, const std::filesystem::path& path) {
  if (const std::optional<double> number = pdf_lenient_number(value)) {
    // The trip through float drops digits beyond single precision, so 0.1 comes back as about
    // 0.100000001.
    return static_cast<double>(static_cast<float>(*number));
  }
  return std::unexpected(pdf_library_error(pdf_type_mismatch("Integer or Real", value.type()), path));
}

// A lone number becomes a list of one, so a Rotate of 90 gives {90}. An empty array gives an empty
// list, which is still a present value and differs from an absent key.
Result<std::vector<double>> page_numbers(const PdfObject& value, const std::filesystem::path& path) {
  std::vector<double> numbers;
  if (const PdfArray* array = value.get_if<PdfArray>()) {
    numbers.reserve(array->size());
    for (const PdfObject& item : *array) numbers.push_back(QV_TRY(page_number(item, path)));
  } else {
    numbers.push_back(QV_TRY(page_number(value, path)));
  }
  return numbers;
}

}  // namespace

Result<std::vector<PdfObjectId>> pdf_page_tree(const PdfDocument& document,
                                               const PdfBudget& budget,
                                               const std::filesystem::path& path) {
  const PdfObject* root_value = QV_TRY(pdf_library_result(document.trailer.get("Root"), path));
  const PdfObject* root = QV_TRY(pdf_resolve_reference(document, *root_value, budget, path));
  const PdfDictionary* catalog = QV_TRY(pdf_library_result(root->as_dictionary(), path));
  const PdfObject* pages = QV_TRY(pdf_library_result(catalog->get("Pages"), path));
  // The walk knows nodes by id, so Pages has to be a reference; a dictionary written in place
  // fails here.
  const PdfObjectId pages_id = QV_TRY(pdf_library_result(pages->as_reference(), path));

  const std::uint64_t entry_ceiling =
      std::min(pdf_saturating_mul(budget.entry_limit, 2), kMaxTreeEntries);
  const std::uint64_t nesting = pdf_nesting_ceiling(budget);
  std::vector<std::pair<PdfObjectId, std::uint64_t>> stack{{pages_id, 0}};
  PdfIdSet visited;
  std::vector<PdfObjectId> page_list;
  while (!stack.empty()) {
    const auto [id, depth] = stack.back();
    stack.pop_back();
    QV_TRY(pdf_check_deadline(budget, path));
    // The root has depth 0, so a ceiling of 3 admits depths 0, 1 and 2. Pages enter the visited
    // set too, so a page listed twice fails just as a cycle does.
    if (depth >= nesting || !visited.insert(id).second) {
      return std::unexpected(page_tree_limit(path));
    }
    const PdfDictionary* node = QV_TRY(pdf_library_result(pdf_get_dictionary(document, id), path));
    if (is_page_node(*node)) {
      page_list.push_back(id);
      QV_TRY(pdf_check_page_count(budget, page_list.size(), path));
      continue;
    }
    const PdfObject* kids_value = QV_TRY(pdf_library_result(node->get("Kids"), path));
    const PdfObject* kids_object = QV_TRY(pdf_resolve_reference(document, *kids_value, budget, path));
    const PdfArray* kids = QV_TRY(pdf_library_result(kids_object->as_array(), path));
    // Nodes taken, nodes waiting and the kids about to be pushed: 5 visited, 3 on the stack and 10
    // kids make 18. Checking before the push keeps one huge Kids array from growing the stack past
    // the ceiling.
    const std::uint64_t entries =
        pdf_saturating_add(pdf_saturating_add(kids->size(), visited.size()), stack.size());
    if (entries > entry_ceiling) {
      return std::unexpected(
          pdf_error(ErrorKind::LimitsExceeded, path, "PDF page tree entry limit exceeded"));
    }
    // Last kid first, so that the first kid is taken next.
    for (auto kid = kids->rbegin(); kid != kids->rend(); ++kid) {
      stack.emplace_back(QV_TRY(pdf_library_result(kid->as_reference(), path)), depth + 1);
    }
  }
  // A tree without pages never reaches the check inside the loop, so this call is the one that
  // sees a count of zero.
  QV_TRY(pdf_check_page_count(budget, page_list.size(), path));
  return page_list;
}

Result<std::optional<PdfObject>> pdf_inherited_attribute(const PdfDocument& document,
                                                         PdfObjectId page, std::string_view key,
                                                         const PdfBudget& budget,
                                                         const std::filesystem::path& path) {
  std::uint64_t steps = pdf_nesting_ceiling(budget);
  // Without this test the decrement below would wrap a zero to the largest 64-bit value and lift
  // the limit.
  if (steps == 0) return std::unexpected(inherited_limit(path));
  PdfIdSet seen;
  PdfObjectId current = page;
  for (;;) {
    if (!seen.insert(current).second) return std::unexpected(inherited_limit(path));
    const PdfDictionary* node =
        QV_TRY(pdf_library_result(pdf_get_dictionary(document, current), path));
    if (const PdfObject* value = node->find(key)) {
      // The nearest node that has the key ends the climb, whatever its value resolves to.
      const PdfObject* resolved = QV_TRY(pdf_resolve_reference(document, *value, budget, path));
      return std::optional<PdfObject>(*resolved);
    }
    const PdfObject* parent = node->find("Parent");
    const PdfObjectId* parent_id = parent != nullptr ? parent->get_if<PdfObjectId>() : nullptr;
    if (parent_id == nullptr) return std::optional<PdfObject>();
    // With a ceiling of 3 the page, its parent and its grandparent are read, and the step to a
    // fourth node fails.
    if (--steps == 0) return std::unexpected(inherited_limit(path));
    current = *parent_id;
  }
}

Result<std::vector<PdfPageGeometry>> pdf_page_geometry_list(const PdfDocument& document,
                                                            const PdfBudget& budget,
                                                            const std::filesystem::path& path) {
  using Field = std::optional<std::vector<double>> PdfPageGeometry::*;
  // Each key is paired with the field it fills, so a new attribute needs a field and a row here.
  // All seven are looked up through the ancestors alike: a TrimBox on a parent node counts for its
  // pages.
  static constexpr std::array<std::pair<std::string_view, Field>, 7> kKeys = {{
      {"MediaBox", &PdfPageGeometry::media_box},
      {"CropBox", &PdfPageGeometry::crop_box},
      {"BleedBox", &PdfPageGeometry::bleed_box},
      {"TrimBox", &PdfPageGeometry::trim_box},
      {"ArtBox", &PdfPageGeometry::art_box},
      {"Rotate", &PdfPageGeometry::rotate},
      {"UserUnit", &PdfPageGeometry::user_unit},
  }};
  const std::vector<PdfObjectId> pages = QV_TRY(pdf_page_tree(document, budget, path));
  std::vector<PdfPageGeometry> list;
  list.reserve(pages.size());
  for (const PdfObjectId page : pages) {
    PdfPageGeometry geometry;
    for (const auto& [key, field] : kKeys) {
      const std::optional<PdfObject> value =
          QV_TRY(pdf_inherited_attribute(document, page, key, budget, path));
      if (value) geometry.*field = QV_TRY(page_numbers(*value, path));
    }
    list.push_back(std::move(geometry));
  }
  return list;
}

}  // namespace quorvanta::core
