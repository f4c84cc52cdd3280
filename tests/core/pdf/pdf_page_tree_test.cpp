/*
 * Tests the walk down the page tree, the lookup of inherited attributes up the Parent chain, and
 * the geometry list that reports boxes for each page. The walk follows Kids from the catalog's
 * root node, while the lookup starts at a page and follows Parent, so a test has to set up the
 * links its function uses. Both directions are tried with cycles and with chains just inside and
 * just beyond the depth bound. Several tests edit one tree between calls, so the order of their
 * steps matters.
 */
#include <gtest/gtest.h>

#include "core/pdf/pdf_page_tree.h"
#include "tests/core/pdf/pdf_test_support.h"

namespace quorvanta::core {
namespace {

using pdf_testing::add;
using pdf_testing::expect_pdf_error;
using pdf_testing::kPath;
using pdf_testing::ref;
using pdf_testing::TestBudget;
using pdf_testing::TreeDocument;

// A chain of `levels` intermediate nodes below the root, with one page at
// the bottom: the page sits `levels + 1` levels below the root.
PdfObjectId deep_chain(TreeDocument& tree, int levels) {
  // The node that receives the next child. With `levels` at 0 the loop does not run and the page
  // hangs directly under the root.
  PdfObjectId parent = tree.root;
  for (int level = 0; level < levels; ++level) {
    const PdfObjectId node = tree.add_node();
    // Links the node in both directions: Kids leads the walk down, Parent leads the attribute
    // lookup up.
    tree.set_kids(parent, {node});
    tree.dictionary(node).set("Parent", ref(parent));
    parent = node;
  }
  const PdfObjectId page = tree.add_page(parent);
  tree.set_kids(parent, {page});
  return page;
}

TEST(PdfPageTree, PagesComeOutInDocumentOrder) {
  TreeDocument tree;
  const PdfObjectId first = tree.add_node();
  const PdfObjectId second = tree.add_node();
  tree.set_kids(tree.root, {first, second});
  const PdfObjectId a = tree.add_page(first);
  const PdfObjectId b = tree.add_page(first);
  const PdfObjectId c = tree.add_page(second);
  const PdfObjectId nested = tree.add_node();
  const PdfObjectId d = tree.add_page(nested);
  tree.set_kids(first, {a, b});
  // Lists the nested node before c although c was created earlier, so the expected order a, b, d,
  // c can come only from a depth-first walk of Kids, not from object numbers.
  tree.set_kids(second, {nested, c});
  tree.set_kids(nested, {d});
  // Kids given through a reference to the array are followed.
  const PdfObjectId kids = add(tree.document, *tree.dictionary(first).find("Kids"));
  // The array was copied into its own object just before; replacing Kids earlier would have left
  // nothing to copy.
  tree.dictionary(first).set("Kids", ref(kids));
  TestBudget t;
  const auto pages = pdf_page_tree(tree.document, t.budget, kPath);
  ASSERT_TRUE(pages) << error_text(pages.error());
  EXPECT_EQ(*pages, (std::vector<PdfObjectId>{a, b, d, c}));
}

TEST(PdfPageTree, NodeKindsFollowOnlyADirectPageType) {
  // A node whose Type is a reference to the name Page, or that has no Type,
  // is an intermediate node: with Kids it is walked, without it fails.
  {
    TreeDocument tree;
    const PdfObjectId name = add(tree.document, pdf_name("Page"));
    const PdfObjectId untyped = add(tree.document, pdf_dictionary({}));
    const PdfObjectId page = tree.add_page(untyped);
    tree.set_kids(untyped, {page});
    const PdfObjectId indirect = add(tree.document, pdf_dictionary({{"Type", ref(name)}}));
    // The walk gets through the untyped node and its page, then fails at the second node, which
    // has no Kids yet.
    tree.set_kids(tree.root, {untyped, indirect});
    TestBudget t;
    expect_pdf_error(pdf_page_tree(tree.document, t.budget, kPath), ErrorKind::DecodeFailed,
                     "missing dictionary key \"Kids\"");
    // The page now hangs under two different parents. The walk remembers visited objects across
    // the whole tree, so this counts as a revisit even though neither Kids array holds a
    // duplicate.
    tree.set_kids(indirect, {page});
    // Now the same page is listed twice.
    expect_pdf_error(pdf_page_tree(tree.document, t.budget, kPath), ErrorKind::LimitsExceeded,
                     "PDF page tree cycle/depth limit exceeded");
    // A page of its own removes the revisit, and both nodes are now walked as intermediate nodes:
    // one page each, two in all.
    tree.set_kids(indirect, {tree.add_page(indirect)});
    const auto pages = pdf_page_tree(tree.document, t.budget, kPath);
    ASSERT_TRUE(pages) << error_text(pages.error());
    EXPECT_EQ(pages->size(), 2U);
  }
}

TEST(PdfPageTree, RevisitsDepthAndSizeAreBounded) {
  struct Case {
    const char* name;
    std::function<void(TreeDocument&)> build;
    std::uint64_t entry_limit;
    // Empty means the walk must succeed, and `detail` is then not looked at.
    std::optional<ErrorKind> kind;
    std::string_view detail;
  };
  // The rows sit on both sides of each bound. A chain of 98 nodes puts the page 99 levels below
  // the root and passes; one more node fails. With an entry limit of 5, ten kids fail the entry
  // check, while nine get past it and fail the page count, since 9 > 5. Raising the entry limit to
  // 50,000 does not lift the cap of 10,000 pages.
  const Case cases[] = {
      {"a page listed twice",
       [](TreeDocument& tree) {
         const PdfObjectId page = tree.add_page(tree.root);
         tree.set_kids(tree.root, {page, page});
       },
       10000, ErrorKind::LimitsExceeded, "PDF page tree cycle/depth limit exceeded"},
      {"a node that lists its own parent",
       [](TreeDocument& tree) {
         const PdfObjectId node = tree.add_node();
         tree.set_kids(tree.root, {node});
         // Closes a loop back to the root, which the walk has already entered, so the revisit is
         // caught long before the depth bound.
         tree.set_kids(node, {tree.root});
       },
       10000, ErrorKind::LimitsExceeded, "PDF page tree cycle/depth limit exceeded"},
      {"99 levels", [](TreeDocument& tree) { deep_chain(tree, 98); }, 10000, std::nullopt, ""},
      {"100 levels", [](TreeDocument& tree) { deep_chain(tree, 99); }, 10000,
       ErrorKind::LimitsExceeded, "PDF page tree cycle/depth limit exceeded"},
      {"10,000 pages", [](TreeDocument& tree) { tree.flat_pages(10000); }, 10000, std::nullopt, ""},
      {"10,001 pages", [](TreeDocument& tree) { tree.flat_pages(10001); }, 10000,
       ErrorKind::LimitsExceeded, "PDF page count limit exceeded"},
      {"10,001 pages under a larger entry limit", [](TreeDocument& tree) { tree.flat_pages(10001); },
       50000, ErrorKind::LimitsExceeded, "PDF page count limit exceeded"},
      {"no pages", [](TreeDocument& tree) { tree.set_kids(tree.root, {}); }, 10000,
       ErrorKind::UnsupportedInput, "PDF has no pages"},
      {"more kids than twice the entry limit", [](TreeDocument& tree) { tree.flat_pages(10); }, 5,
       ErrorKind::LimitsExceeded, "PDF page tree entry limit exceeded"},
      {"within twice the entry limit", [](TreeDocument& tree) { tree.flat_pages(9); }, 5,
       ErrorKind::LimitsExceeded, "PDF page count limit exceeded"},
      {"a kid that is not a reference",
       [](TreeDocument& tree) {
         tree.dictionary(tree.root).set("Kids", pdf_array({pdf_integer(3)}));
       },
       10000, ErrorKind::DecodeFailed,
       "object has wrong type; expected type Reference but found type Integer"},
      {"Kids that are not an array",
       [](TreeDocument& tree) { tree.dictionary(tree.root).set("Kids", pdf_name("None")); }, 10000,
       ErrorKind::DecodeFailed, "object has wrong type; expected type Array but found type Name"},
      {"a missing kid",
       [](TreeDocument& tree) { tree.set_kids(tree.root, {PdfObjectId{77, 0}}); }, 10000,
       ErrorKind::DecodeFailed, "object 77 0 not found"},
      {"a kid that is not a dictionary",
       [](TreeDocument& tree) {
         // The object exists but has the wrong type, which gives a different error from a kid
         // whose object is not found.
         tree.set_kids(tree.root, {add(tree.document, pdf_array({}))});
       },
       10000, ErrorKind::DecodeFailed,
       "object has wrong type; expected type Dictionary but found type Array"},
      {"Pages given directly",
       [](TreeDocument& tree) {
         tree.flat_pages(1);
         // Puts a copy of the valid root node straight into the catalog. Its content would make a
         // usable tree, so only the missing reference causes the failure.
         tree.dictionary(tree.catalog).set("Pages", tree.at(tree.root));
       },
       10000, ErrorKind::DecodeFailed,
       "object has wrong type; expected type Reference but found type Dictionary"},
      {"no Root", [](TreeDocument& tree) { tree.document.trailer.remove("Root"); }, 10000,
       ErrorKind::DecodeFailed, "missing dictionary key \"Root\""},
      {"a Root that is not a dictionary",
       [](TreeDocument& tree) { tree.document.trailer.set("Root", pdf_integer(1)); }, 10000,
       ErrorKind::DecodeFailed, "object has wrong type; expected type Dictionary but found type Integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TreeDocument tree;
    c.build(tree);
    TestBudget t;
    // Must be set before the walk; the other limits keep the values that TestBudget gives them.
    t.budget.entry_limit = c.entry_limit;
    const auto pages = pdf_page_tree(tree.document, t.budget, kPath);
    if (c.kind) {
      expect_pdf_error(pages, *c.kind, c.detail);
    } else {
      EXPECT_TRUE(pages) << error_text(pages.error());
    }
  }
}

TEST(PdfPageTree, TheWalkChecksCancellationAndTheDeadline) {
  TreeDocument tree;
  tree.flat_pages(3);
  TestBudget t;
  // No time is left at the start, so even a tree of three pages fails on the deadline.
  t.budget.time_left = std::chrono::seconds(0);
  expect_pdf_error(pdf_page_tree(tree.document, t.budget, kPath), ErrorKind::LimitsExceeded,
                   "PDF job deadline exceeded");
  // The deadline is still spent here, so the result also shows that cancellation is reported ahead
  // of it. Cancelling first would hide the deadline error.
  request_cancel(t.budget.cancel);
  expect_pdf_error(pdf_page_tree(tree.document, t.budget, kPath), ErrorKind::Cancelled,
                   "cancellation requested");
}

TEST(PdfInheritedAttribute, ValuesComeFromTheNearestAncestor) {
  TreeDocument tree;
  const PdfObjectId middle = tree.add_node();
  tree.set_kids(tree.root, {middle});
  // The lookup climbs by Parent and does not search Kids, so without this link it would never
  // reach the root's MediaBox.
  tree.dictionary(middle).set("Parent", ref(tree.root));
  const PdfObjectId page = tree.add_page(middle);
  tree.set_kids(middle, {page});
  const PdfObject box = pdf_array({pdf_integer(0), pdf_integer(0), pdf_integer(612), pdf_integer(792)});
  tree.dictionary(tree.root).set("MediaBox", box);
  tree.dictionary(tree.root).set("Rotate", pdf_integer(90));
  const PdfObjectId rotate = add(tree.document, pdf_integer(180));
  // The root holds a direct 90 and the middle node a reference to 180. The lookup must stop at the
  // nearer one and return the number, not the reference.
  tree.dictionary(middle).set("Rotate", ref(rotate));
  TestBudget t;

  const auto media = pdf_inherited_attribute(tree.document, page, "MediaBox", t.budget, kPath);
  ASSERT_TRUE(media) << error_text(media.error());
  EXPECT_EQ(*media, box);
  // The nearest value wins, and a reference to it is resolved.
  const auto turned = pdf_inherited_attribute(tree.document, page, "Rotate", t.budget, kPath);
  ASSERT_TRUE(turned);
  EXPECT_EQ(*turned, pdf_integer(180));
  const auto absent = pdf_inherited_attribute(tree.document, page, "CropBox", t.budget, kPath);
  ASSERT_TRUE(absent);
  // An attribute found nowhere is a success with an empty value, so callers have to check both the
  // result and the optional inside it.
  EXPECT_FALSE(absent->has_value());

  // A Parent that is not a reference ends the lookup.
  tree.dictionary(middle).set("Parent", tree.at(tree.root));
  const auto cut = pdf_inherited_attribute(tree.document, page, "MediaBox", t.budget, kPath);
  ASSERT_TRUE(cut);
  // The direct Parent is a full copy of the root, MediaBox included, yet the lookup neither reads
  // it nor reports an error.
  EXPECT_FALSE(cut->has_value());
}

TEST(PdfInheritedAttribute, ChainsAreBoundedAndCyclesFail) {
  // `levels` dictionaries in all: the page and its ancestors, the key on the last.
  const auto chain = [](TreeDocument& tree, int levels) {
    PdfObjectId child = tree.add_page(tree.root);
    const PdfObjectId page = child;
    // The page counts as the first dictionary, so the loop adds levels - 1 ancestors: 99 for 100
    // and 100 for 101.
    for (int level = 1; level < levels; ++level) {
      const PdfObjectId parent = add(tree.document, pdf_dictionary({}));
      // Replaces the child's Parent, so the page no longer leads to the tree's root but to the new
      // chain.
      tree.dictionary(child).set("Parent", ref(parent));
      child = parent;
    }
    tree.dictionary(child).set("Parent", pdf_integer(0));
    // Only the last dictionary holds the key, so the lookup has to go through the whole chain to
    // find it. With 100 dictionaries it just gets there; with 101 it hits the bound first.
    tree.dictionary(child).set("UserUnit", pdf_real(2.0));
    return page;
  };
  for (const int levels : {100, 101}) {
    SCOPED_TRACE(levels);
    TreeDocument tree;
    const PdfObjectId page = chain(tree, levels);
    TestBudget t;
    const auto value = pdf_inherited_attribute(tree.document, page, "UserUnit", t.budget, kPath);
    if (levels == 100) {
      ASSERT_TRUE(value) << error_text(value.error());
      EXPECT_EQ(*value, pdf_real(2.0));
    } else {
      expect_pdf_error(value, ErrorKind::LimitsExceeded,
                       "PDF inherited page attribute cycle/depth limit exceeded");
    }
  }
  TreeDocument tree;
  const PdfObjectId page = tree.add_page(tree.root);
  // The page and the root are now each other's Parent. ArtBox is on neither, so only the cycle
  // check or the depth bound can end the lookup.
  tree.dictionary(tree.root).set("Parent", ref(page));
  TestBudget t;
  expect_pdf_error(pdf_inherited_attribute(tree.document, page, "ArtBox", t.budget, kPath),
                   ErrorKind::LimitsExceeded, "PDF inherited page attribute cycle/depth limit exceeded");
  t.budget.depth_limit = 0;
  // The key is now on the page itself, where the lookup would find it at once. It still fails,
  // because a depth limit of 0 does not allow even the first dictionary.
  tree.dictionary(page).set("ArtBox", pdf_integer(1));
  expect_pdf_error(pdf_inherited_attribute(tree.document, page, "ArtBox", t.budget, kPath),
                   ErrorKind::LimitsExceeded, "PDF inherited page attribute cycle/depth limit exceeded");
}

TEST(PdfPageGeometry, EveryPageGetsItsOwnAndInheritedBoxes) {
  TreeDocument tree;
  tree.flat_pages(2);
  tree.dictionary(tree.root).set(
      "MediaBox", pdf_array({pdf_integer(0), pdf_integer(0), pdf_real(595.3), pdf_integer(842)}));
  const PdfObjectId first = tree.dictionary(tree.root).find("Kids")->get_if<PdfArray>()->at(0).as_reference().value();
  tree.dictionary(first).set("Rotate", pdf_integer(270));
  tree.dictionary(first).set("CropBox", pdf_array({pdf_real(10.1), pdf_integer(20), pdf_integer(300), pdf_integer(400)}));
  TestBudget t;
  const auto list = pdf_page_geometry_list(tree.document, t.budget, kPath);
  ASSERT_TRUE(list) << error_text(list.error());
  ASSERT_EQ(list->size(), 2U);
  // Reals pass through float, so 595.3 comes back as about 595.29999. Comparing with the plain
  // double would fail, as the vectors are compared exactly.
  const double narrow = static_cast<float>(595.3);
  EXPECT_EQ((*list)[0].media_box, (std::vector<double>{0, 0, narrow, 842}));
  EXPECT_EQ((*list)[0].crop_box, (std::vector<double>{static_cast<float>(10.1), 20, 300, 400}));
  EXPECT_EQ((*list)[0].rotate, (std::vector<double>{270}));
  EXPECT_FALSE((*list)[0].user_unit);
  // The second page has no MediaBox of its own and gets the root's. The first page's CropBox and
  // Rotate do not carry over to it, because siblings share only what their ancestors hold.
  EXPECT_EQ((*list)[1].media_box, (*list)[0].media_box);
  EXPECT_FALSE((*list)[1].crop_box);
  EXPECT_FALSE((*list)[1].rotate);

  // One bad element on the first page fails the whole list; the second page's valid boxes are not
  // returned on their own.
  tree.dictionary(first).set("TrimBox", pdf_array({pdf_integer(0), pdf_name("Zero")}));
  expect_pdf_error(pdf_page_geometry_list(tree.document, t.budget, kPath), ErrorKind::DecodeFailed,
                   "object has wrong type; expected type Integer or Real but found type Name");
  // A value that is not an array is read as a single number, which is why Rotate came back as
  // {270} and why this error asks for Integer or Real rather than Array. The digits inside the
  // string are not parsed.
  tree.dictionary(first).set("TrimBox", pdf_string("0 0 1 1"));
  expect_pdf_error(pdf_page_geometry_list(tree.document, t.budget, kPath), ErrorKind::DecodeFailed,
                   "object has wrong type; expected type Integer or Real but found type String");
}

}  // namespace
}  // namespace quorvanta::core
