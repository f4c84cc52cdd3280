/*
 * Runs reference resolution, the catalog walk, the dangling-reference check and object numbering
 * against documents assembled in memory, so no PDF bytes are parsed here. The tests change a small
 * document through its object table, catalog or trailer, call one function, and compare the value
 * or the exact error kind and wording. Limits and cancellation reach the code through a budget
 * that a test may adjust before the call. Several tests keep changing one document, so the order
 * of their steps decides what later expectations see.
 */
#include <gtest/gtest.h>

#include "core/pdf/pdf_references.h"
#include "tests/core/pdf/pdf_test_support.h"

namespace quorvanta::core {
namespace {

using pdf_testing::add;
using pdf_testing::expect_pdf_error;
using pdf_testing::kPath;
using pdf_testing::ref;
using pdf_testing::TestBudget;
using pdf_testing::TreeDocument;

// A reference chain: the answer refers through `lookups` references to the
// integer 42.
PdfObject chain_to_value(PdfDocument& document, int lookups) {
  // Each pass stores the current object and replaces it with a reference to it. With 2 lookups, 42
  // becomes object 1, a reference to 1 becomes object 2, and the answer refers to 2. With 0
  // lookups nothing is stored and the integer itself comes back.
  PdfObject current = pdf_integer(42);
  for (int i = 0; i < lookups; ++i) current = ref(add(document, std::move(current)));
  return current;
}

TEST(PdfResolveReference, ChainsResolveUpToTheNestingCeiling) {
  struct Case {
    int lookups;
    std::uint64_t depth_limit;
    bool resolves;
  };
  // Two ceilings apply and the lower one decides: a fixed 100 and the budget's depth limit. The
  // final object takes a level too, so a chain resolves when lookups + 1 fits: 99 + 1 passes under
  // 128, 100 + 1 does not, and 2 + 1 just fits a limit of 3. A limit of 0 therefore refuses even a
  // direct object.
  const Case cases[] = {{0, 128, true}, {1, 128, true}, {99, 128, true}, {100, 128, false},
                        {2, 3, true},   {3, 3, false},  {0, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lookups << " lookups, depth " << c.depth_limit);
    PdfDocument document;
    const PdfObject start = chain_to_value(document, c.lookups);
    TestBudget t;
    t.budget.depth_limit = c.depth_limit;
    const auto reached = pdf_resolve_reference(document, start, t.budget, kPath);
    if (c.resolves) {
      ASSERT_TRUE(reached) << error_text(reached.error());
      // The first star unwraps the Result, the second follows the pointer it holds.
      EXPECT_EQ(**reached, pdf_integer(42));
    } else {
      expect_pdf_error(reached, ErrorKind::LimitsExceeded, "PDF reference nesting limit exceeded");
    }
  }
}

TEST(PdfResolveReference, AMissingObjectIsADanglingReference) {
  PdfDocument document;
  // Object 9 is never stored, so the first lookup succeeds and the second one finds nothing.
  const PdfObject start = ref(add(document, pdf_reference(9)));
  TestBudget t;
  expect_pdf_error(pdf_resolve_reference(document, start, t.budget, kPath), ErrorKind::DecodeFailed,
                   "dangling PDF object reference");
  // A direct object is handed back as it is, cycles end at the ceiling.
  const PdfObject direct = pdf_name("Direct");
  EXPECT_EQ(*pdf_resolve_reference(document, direct, t.budget, kPath).value(), direct);
  // Object 1 now refers to itself. The cycle gets the same error as a chain that is too long.
  document.objects[PdfObjectId{1, 0}] = pdf_reference(1);
  expect_pdf_error(pdf_resolve_reference(document, pdf_reference(1), t.budget, kPath),
                   ErrorKind::LimitsExceeded, "PDF reference nesting limit exceeded");
}

TEST(PdfWalkCatalog, CyclesEndAndMissingObjectsAreCollected) {
  TreeDocument tree;
  tree.flat_pages(1);
  // flat_pages does not return the page ids, so the page is read back from the root's Kids.
  const PdfObjectId page = tree.dictionary(tree.root).find("Kids")->get_if<PdfArray>()->at(0).as_reference().value();
  // An annotation that points back at its page.
  const PdfObjectId annotation = add(tree.document, pdf_dictionary({{"P", ref(page)}}));
  tree.dictionary(page).set("Annots", pdf_array({ref(annotation)}));
  TestBudget t;
  // Page and annotation refer to each other, as do the page and the tree root through Parent and
  // Kids. The walk has to end despite both cycles and report nothing missing.
  const auto none = pdf_walk_catalog(tree.document, PdfCatalogWalk::Root, t.budget, kPath);
  ASSERT_TRUE(none) << error_text(none.error());
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(pdf_check_dangling_references(tree.document, {}, t.budget, kPath));

  // Missing objects reached through arrays, dictionaries and stream dictionaries.
  PdfStream stream;
  stream.dictionary.set("Metadata", pdf_reference(50));
  tree.dictionary(page).set("Contents", ref(add(tree.document, PdfObject(std::in_place_type<PdfStream>, stream))));
  // The reference sits in a dictionary inside an array and has generation 2, which the collected
  // id must keep.
  tree.dictionary(annotation).set("Popup", pdf_array({pdf_dictionary({{"Parent", pdf_reference(51, 2)}})}));
  // Info hangs off the trailer and not the catalog, so the Root walk leaves 60 out while
  // AllEntries reports it.
  tree.document.trailer.set("Info", pdf_reference(60));
  const auto from_root = pdf_walk_catalog(tree.document, PdfCatalogWalk::Root, t.budget, kPath);
  ASSERT_TRUE(from_root);
  EXPECT_EQ(*from_root, (PdfIdSet{{50, 0}, {51, 2}}));
  const auto everything = pdf_walk_catalog(tree.document, PdfCatalogWalk::AllEntries, t.budget, kPath);
  ASSERT_TRUE(everything);
  EXPECT_EQ(*everything, (PdfIdSet{{50, 0}, {51, 2}, {60, 0}}));
}

TEST(PdfWalkCatalog, NestingIsBoundedWithinEachObject) {
  // `levels` arrays nested in the catalog: the innermost sits at depth `levels`.
  const auto nest = [](int levels) {
    PdfObject inner = pdf_array({});
    // Counting starts at 1 because the empty array is already one level: nest(1) is a single
    // array, nest(100) is 100 of them.
    for (int i = 1; i < levels; ++i) inner = pdf_array({std::move(inner)});
    return inner;
  };
  for (const int levels : {100, 101}) {
    SCOPED_TRACE(levels);
    TreeDocument tree;
    tree.flat_pages(1);
    tree.dictionary(tree.catalog).set("Deep", nest(levels));
    // Depth starts again behind a reference.
    const PdfObjectId behind = add(tree.document, nest(100));
    // The referenced object is 100 levels deep itself and is reached through one more array. If
    // depth carried over the reference, the case with 100 levels would fail as well.
    tree.dictionary(tree.catalog).set("Behind", pdf_array({ref(behind)}));
    TestBudget t;
    const auto walked = pdf_walk_catalog(tree.document, PdfCatalogWalk::Root, t.budget, kPath);
    if (levels == 100) {
      EXPECT_TRUE(walked) << error_text(walked.error());
    } else {
      expect_pdf_error(walked, ErrorKind::LimitsExceeded, "PDF dictionary nesting limit exceeded");
    }
  }
  TreeDocument tree;
  tree.flat_pages(1);
  TestBudget t;
  // The flag stays set for the rest of the test, which shows which check comes first: a missing
  // Root is reported even though cancellation is already requested.
  request_cancel(t.budget.cancel);
  expect_pdf_error(pdf_walk_catalog(tree.document, PdfCatalogWalk::Root, t.budget, kPath),
                   ErrorKind::Cancelled, "cancellation requested");
  tree.document.trailer.remove("Root");
  expect_pdf_error(pdf_walk_catalog(tree.document, PdfCatalogWalk::Root, t.budget, kPath),
                   ErrorKind::DecodeFailed, "missing dictionary key \"Root\"");
  // AllEntries does not need Root. With an entry in the trailer to visit, it gets as far as the
  // cancellation check.
  tree.document.trailer.set("Info", pdf_dictionary({}));
  expect_pdf_error(pdf_walk_catalog(tree.document, PdfCatalogWalk::AllEntries, t.budget, kPath),
                   ErrorKind::Cancelled, "cancellation requested");
}

TEST(PdfCheckDanglingReferences, OnlyNewDanglingReferencesFail) {
  TreeDocument tree;
  tree.flat_pages(1);
  tree.dictionary(tree.catalog).set("Outlines", pdf_reference(90));
  tree.dictionary(tree.catalog).set("Names", pdf_array({pdf_reference(80, 1), pdf_reference(95)}));
  TestBudget t;
  struct Case {
    PdfIdSet allowed;
    std::string_view failure;  // empty: passes
  };
  // The lowest id that is not allowed is reported, whatever the order in the catalog: 80 1 comes
  // before 90 0 although Outlines was set first. Allowing an id means number and generation
  // together, so {80, 0} does not excuse 80 1.
  const Case cases[] = {
      {{}, "new dangling PDF reference 80 1 in output catalog"},
      {{{80, 1}}, "new dangling PDF reference 90 0 in output catalog"},
      {{{80, 1}, {90, 0}}, "new dangling PDF reference 95 0 in output catalog"},
      {{{80, 1}, {90, 0}, {95, 0}}, ""},
      {{{80, 0}, {90, 0}, {95, 0}}, "new dangling PDF reference 80 1 in output catalog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    const Result<void> checked = pdf_check_dangling_references(tree.document, c.allowed, t.budget, kPath);
    if (c.failure.empty()) {
      EXPECT_TRUE(checked);
    } else {
      expect_pdf_error(checked, ErrorKind::ValidationFailed, c.failure);
    }
  }
}

TEST(PdfNextObjectId, TheHighestNumberIsRaisedAndKeptBelowTheReserve) {
  struct Case {
    std::uint32_t max_id;
    PdfIdSet ids;
    std::uint32_t raised;
    bool passes;
  };
  // The result is the larger of max_id and the highest number in the set: 10 with {7, 12} gives
  // 12, 20 with {7} stays 20. The last number that passes, 4294867295, lies 100000 below the
  // largest 32-bit value.
  const Case cases[] = {
      {4294867295U, {}, 4294867295U, true},
      {4294867296U, {}, 4294867296U, false},
      {10, {{7, 0}, {12, 3}}, 12, true},
      {10, {{4294867296U, 0}}, 4294867296U, false},  // stays raised after the failure
      {20, {{7, 0}}, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_id);
    PdfDocument document;
    document.max_id = c.max_id;
    const Result<void> result = pdf_next_object_id(document, c.ids, kPath);
    // Checked before the outcome, because max_id is raised in the failing cases too.
    EXPECT_EQ(document.max_id, c.raised);
    if (c.passes) {
      EXPECT_TRUE(result);
    } else {
      expect_pdf_error(result, ErrorKind::LimitsExceeded, "PDF object number limit exceeded");
    }
  }
}

}  // namespace
}  // namespace quorvanta::core
