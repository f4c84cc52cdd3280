/*
 * Builds and rewrites PDF object graphs in memory: chosen pages of several sources gathered into
 * one document, one page lifted out with what it reaches, or a document's unfiltered streams
 * packed smaller. Both builders use copy_page, which detaches a page from its old tree so that it
 * can hang under a new one. The merge takes one source at a time: it renumbers, copies the pages,
 * charges the memory and then moves the objects over. Old catalogs and page trees travel along
 * until the prune at the end.
 */
#include "core/pdf/pdf_assemble.h"

#include <array>
#include <limits>
#include <string_view>

#include <zlib.h>

#include "core/pdf/pdf_errors.h"
#include "core/pdf/pdf_load.h"
#include "core/pdf/pdf_object_walkers.h"
#include "core/pdf/pdf_page_tree.h"
#include "core/pdf/pdf_prune.h"
#include "core/pdf/pdf_references.h"

namespace quorvanta::core {

namespace {

// Sits 100,001 below the largest 32-bit number. The limit is tested before a source's page copies
// and the catalog get their numbers; with at most 10,000 pages those still fit above it.
constexpr std::uint32_t kLastAssignableNumber = 4294867294U;
constexpr std::array<std::string_view, 8> kInheritedKeys = {
    "Resources", "MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox", "Rotate", "UserUnit"};

// What one object weighs while documents are assembled: a stream the content
// it holds of its own (a slice of a mapped source weighs nothing), any other
// object 256 bytes.
std::uint64_t object_weight(const PdfObject& object) {
  if (const PdfStream* stream = object.get_if<PdfStream>()) return stream->content.owned_size();
  return 256;
}

// The remainder in C++ takes the sign of `value`: -90 % 360 is -90, which becomes 270 here.
// `modulus` must be positive.
std::int64_t positive_modulo(std::int64_t value, std::int64_t modulus) {
  const std::int64_t r = value % modulus;
  return r < 0 ? r + modulus : r;
}

// The copy of one page, its inherited attributes its own, under `pages_id`.
Result<PdfDictionary> copy_page(const PdfDocument& source, PdfObjectId page, PdfObjectId pages_id,
                                std::int64_t rotation, const PdfBudget& budget,
                                const std::filesystem::path& path) {
  // A copy, so the source's page stays as it is and a page picked twice gives two separate
  // dictionaries.
  PdfDictionary copy = *QV_TRY(pdf_library_result(pdf_get_dictionary(source, page), path));
  for (std::string_view key : kInheritedKeys) {
    // The lookup reads `source`, so the merge has to copy its pages before it moves the source's
    // objects out.
    std::optional<PdfObject> value =
        QV_TRY(pdf_inherited_attribute(source, page, key, budget, path));
    if (value) copy.set(key, std::move(*value));
  }
  copy.remove("Parent");
  copy.set("Parent", PdfObject(std::in_place_type<PdfObjectId>, pages_id));
  // With no rotation to add, the page's Rotate value is carried over unchanged and is not brought
  // into 0 to 359.
  if (rotation != 0) {
    std::int64_t current = 0;
    if (const PdfObject* rotate = copy.find("Rotate")) {
      if (const std::int64_t* value = rotate->get_if<std::int64_t>()) current = *value;
    }
    // Both parts are reduced before they are added, so the sum cannot overflow. A page at -90
    // turned by 180 gives 270 + 180 = 450, and the outer call makes that 90.
    const std::int64_t turned =
        positive_modulo(positive_modulo(current, 360) + rotation % 360, 360);
    copy.set("Rotate", pdf_integer(turned));
  }
  return copy;
}

// The zlib stream of `bytes` at level 9.
PdfResult<std::vector<std::uint8_t>> deflate_best(std::span<const std::uint8_t> bytes) {
  // compressBound is the worst case, so compress2 does not run out of room. It writes the real
  // length back into `size`, to which the buffer is then cut.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return std::unexpected(
        PdfLibraryError{PdfLibraryFailure::Other, "PDF stream compression failed"});
  }
  out.resize(size);
  return out;
}

}  // namespace

Result<PdfDocument> pdf_page_document(const PdfDocument& source, PdfObjectId page, const PdfBudget& budget,
                                      const std::filesystem::path& path) {
  PdfDocument result;
  result.version = source.version;
  // Taken over before anything is added, so that new objects are numbered above the source's and
  // the copied ones can keep their numbers.
  result.max_id = source.max_id;
  // The page needs the tree's number as its Parent, and the tree needs the page's number in Kids.
  // An empty placeholder breaks the circle; the finished dictionary replaces it below.
  const PdfObjectId pages_id{QV_TRY(pdf_library_result(pdf_add_object(result, PdfObject()), path))};
  PdfDictionary copy = QV_TRY(copy_page(source, page, pages_id, 0, budget, path));
  // The search starts from the copy and not from the source's page: the old Parent is gone, so the
  // old tree and the sibling pages are not pulled in through it.
  PdfOrderedIdSet pending;
  QV_TRY(pdf_collect_references(PdfObject(std::in_place_type<PdfDictionary>, copy), 0, budget, path, pending));
  PdfIdSet seen;
  std::vector<PdfObjectId> stack(pending.begin(), pending.end());
  while (!stack.empty()) {
    const PdfObjectId id = stack.back();
    stack.pop_back();
    // Several objects can put the same id on the stack before its turn comes; the first visit
    // counts, which also ends cycles.
    if (!seen.insert(id).second) continue;
    const auto found = source.objects.find(id);
    // The copy's new Parent ends here, since that number belongs to `result`. References that
    // point nowhere in the source are passed over too and stay as they are.
    if (found == source.objects.end()) continue;
    PdfOrderedIdSet references;
    QV_TRY(pdf_collect_references(found->second, 0, budget, path, references));
    for (const PdfObjectId& next : references) {
      if (!seen.contains(next)) stack.push_back(next);
    }
    result.objects.emplace(id, found->second);
  }
  const PdfObjectId page_id =
      QV_TRY(pdf_library_result(pdf_add_object(result, PdfObject(std::in_place_type<PdfDictionary>, std::move(copy))), path));
  PdfDictionary tree;
  tree.set("Type", pdf_name("Pages"));
  tree.set("Kids", pdf_array({PdfObject(std::in_place_type<PdfObjectId>, page_id)}));
  tree.set("Count", pdf_integer(1));
  result.objects.insert_or_assign(pages_id, PdfObject(std::in_place_type<PdfDictionary>, std::move(tree)));
  PdfDictionary catalog;
  catalog.set("Type", pdf_name("Catalog"));
  catalog.set("Pages", PdfObject(std::in_place_type<PdfObjectId>, pages_id));
  const PdfObjectId catalog_id =
      QV_TRY(pdf_library_result(pdf_add_object(result, PdfObject(std::in_place_type<PdfDictionary>, std::move(catalog))), path));
  result.trailer.set("Root", PdfObject(std::in_place_type<PdfObjectId>, catalog_id));
  return result;
}

Result<PdfIdSet> pdf_compress_document(PdfDocument& document, const PdfBudget& budget,
                                       const std::filesystem::path& path) {
  PdfIdSet dangling = QV_TRY(pdf_walk_catalog(document, PdfCatalogWalk::AllEntries, budget, path));
  // Needs the dangling references first: if an object added later took one of their numbers, a
  // reference to nothing would suddenly point at it.
  QV_TRY(pdf_next_object_id(document, dangling, path));
  for (auto& [id, object] : document.objects) {
    QV_TRY(pdf_check_deadline(budget, path));
    PdfStream* stream = object.get_if<PdfStream>();
    if (stream == nullptr || stream->dictionary.contains("Filter")) continue;
    std::vector<std::uint8_t> packed =
        QV_TRY(pdf_library_result(deflate_best(stream->content), path));
    // For 1,000 bytes of content, a packed size of 981 leaves the stream alone and 980 replaces
    // it. Empty and very short streams therefore stay unpacked.
    if (packed.size() + 19 >= stream->content.size()) continue;
    stream->content = std::move(packed);
    stream->dictionary.set("Filter", pdf_name("FlateDecode"));
    // Length must follow the replaced content, because it gives the size of the encoded bytes.
    stream->dictionary.set("Length",
                           pdf_integer(static_cast<std::int64_t>(stream->content.size())));
  }
  QV_TRY(pdf_prune_unreachable(document, budget, path));
  return dangling;
}

Result<PdfAssembly> assemble_pdf_pages(std::vector<PdfSourceEntry>&& entries, std::int64_t rotation,
                                       const PdfBudget& budget, const std::filesystem::path& path) {
  PdfAssembly result;
  PdfDocument& output = result.document;
  output.version = "1.7";
  // The tree root takes its number before any source is placed, so every page copy can name it as
  // Parent. Its dictionary follows after the loop, when all kids are known.
  const PdfObjectId pages_id{output.max_id + 1, 0};
  output.max_id = pages_id.number;
  PdfArray kids;
  std::uint64_t weight = 0;
  for (PdfSourceEntry& entry : entries) {
    QV_TRY(pdf_check_deadline(budget, path));
    PdfDocument& source = entry.document;
    // Collected under the source's own numbers, hence before the renumbering; they are translated
    // further down.
    PdfIdSet dangling = QV_TRY(pdf_walk_catalog(source, PdfCatalogWalk::AllEntries, budget, path));

    // Holds the ids of objects and also every id that is merely referenced. A dangling reference
    // thus gets a number of its own and cannot end up naming another source's object.
    PdfOrderedIdSet ids;
    for (const auto& [id, object] : source.objects) {
      ids.insert(id);
      QV_TRY(pdf_collect_references(object, 0, budget, path, ids));
    }
    for (const PdfDictionaryEntry& item : source.trailer.entries()) {
      QV_TRY(pdf_collect_references(item.value, 0, budget, path, ids));
    }
    // Computed in 64 bits, so a sum past the 32-bit range is caught and does not wrap. With max_id
    // 1 and 5 ids, start is 2 and end is 7: the source gets 2 to 6.
    const std::uint64_t start = std::uint64_t{output.max_id} + 1;
    const std::uint64_t end = start + ids.size();
    if (end > kLastAssignableNumber) {
      return std::unexpected(
          pdf_error(ErrorKind::LimitsExceeded, path, "PDF object number limit exceeded"));
    }
    PdfRenumbering renumbering;
    std::uint32_t next = static_cast<std::uint32_t>(start);
    for (const PdfObjectId& id : ids)
      renumbering.emplace_hint(renumbering.end(), id, PdfObjectId{next++, id.generation});

    for (auto& [id, object] : source.objects)
      QV_TRY(pdf_rewrite_references(object, 0, budget, path, renumbering));
    // The trailer is rewritten as well, because the source's catalog and page tree are still
    // reached through it below.
    for (PdfDictionaryEntry& item : source.trailer.entries()) {
      QV_TRY(pdf_rewrite_references(item.value, 0, budget, path, renumbering));
    }
    std::vector<std::pair<PdfObjectId, PdfObject>> moved;
    moved.reserve(source.objects.size());
    pdf_renumber_objects(std::move(source.objects), renumbering, moved);
    source.objects.clear();
    for (auto& [id, object] : moved)
      source.objects.emplace_hint(source.objects.end(), id, std::move(object));
    source.max_id = static_cast<std::uint32_t>(std::uint64_t{output.max_id} + ids.size());
    pdf_renumber_id_set(std::move(dangling), renumbering, result.expected_dangling);

    // Read after the renumbering, so the ids in `tree` and the references in the page copies
    // already carry the output's numbers.
    const std::vector<PdfObjectId> tree = QV_TRY(pdf_page_tree(source, budget, path));
    std::vector<PdfDictionary> kept;
    kept.reserve(entry.pages.size());
    for (const std::uint64_t index : entry.pages) {
      QV_TRY(pdf_check_deadline(budget, path));
      if (index >= tree.size()) {
        return std::unexpected(
            pdf_error(ErrorKind::InvalidOptions, path, "page selection is outside the PDF"));
      }
      kept.push_back(QV_TRY(copy_page(source, tree[index], pages_id, rotation, budget, path)));
      // Counts the pages of earlier sources too, so the merge stops at the first page too many.
      QV_TRY(pdf_check_page_count(budget, kept.size() + kids.size(), path));
    }

    // `weight` keeps growing from source to source: each charge covers everything taken so far,
    // including objects that the prune will drop.
    for (const auto& [id, object] : source.objects)
      weight = pdf_saturating_add(weight, object_weight(object));
    // Above 2^61 - 1 the product would overflow, so the largest value is charged instead. 1,000
    // plain objects weigh 256,000 and are charged as 2,048,000.
    const std::uint64_t charge = weight > (std::uint64_t{1} << 61) - 1
                                     ? std::numeric_limits<std::uint64_t>::max()
                                     : 8 * weight;
    QV_TRY(pdf_charge_allocation(budget, charge, path));

    output.max_id = std::max(output.max_id, source.max_id);
    // merge moves the entries whose ids are new to the output and leaves the others in `source`;
    // the loop then lets those replace the output's objects.
    output.objects.merge(source.objects);
    for (auto& [id, object] : source.objects)
      output.objects.insert_or_assign(id, std::move(object));
    source.objects.clear();
    for (PdfDictionary& page : kept) {
      const PdfObjectId id = QV_TRY(pdf_library_result(
          pdf_add_object(output, PdfObject(std::in_place_type<PdfDictionary>, std::move(page))),
          path));
      kids.push_back(PdfObject(std::in_place_type<PdfObjectId>, id));
    }
  }
  PdfDictionary root;
  root.set("Type", pdf_name("Pages"));
  // Count has to be read before the next step moves `kids` away.
  root.set("Count", pdf_integer(static_cast<std::int64_t>(kids.size())));
  root.set("Kids", PdfObject(std::in_place_type<PdfArray>, std::move(kids)));
  output.objects.insert_or_assign(pages_id,
                                  PdfObject(std::in_place_type<PdfDictionary>, std::move(root)));
  PdfDictionary catalog;
  catalog.set("Type", pdf_name("Catalog"));
  catalog.set("Pages", PdfObject(std::in_place_type<PdfObjectId>, pages_id));
  const PdfObjectId catalog_id = QV_TRY(pdf_library_result(
      pdf_add_object(output, PdfObject(std::in_place_type<PdfDictionary>, std::move(catalog))),
      path));
  output.trailer = PdfDictionary();
  output.trailer.set("Root", PdfObject(std::in_place_type<PdfObjectId>, catalog_id));
  QV_TRY(pdf_prune_unreachable(output, budget, path));
  // Runs after the prune, so it looks at references of objects that stay. Those that were already
  // dangling in a source are expected and must not fail the merge.
  QV_TRY(pdf_check_dangling_references(output, result.expected_dangling, budget, path));
  QV_TRY(validate_pdf_objects(output, budget, path));
  return result;
}

}  // namespace quorvanta::core
