/*
 * Checks the page size and the visible text box that are computed from a page's entries. The size
 * tests are driven by tables: each row gets a fresh one-page tree, its entries are set, and the
 * result is compared with the expected size or error. The last test instead edits one document
 * between readings, so its steps depend on their order.
 */
#include "core/pdf/pdf_page_geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/core/pdf/pdf_test_support.h"

namespace quorvanta::core {
namespace {

using pdf_testing::expect_pdf_error;
using pdf_testing::kPath;
using pdf_testing::TestBudget;
using pdf_testing::TreeDocument;

// Stores whole values as PDF integers and others as reals, so 612 and 612.1 in one box give mixed
// element types. Whole values must fit in a 64-bit integer; infinity equals its own floor and
// would reach the cast, so it must not be passed.
PdfObject numbers(std::vector<double> values) {
  std::vector<PdfObject> items;
  for (double v : values) items.push_back(v == std::floor(v) ? pdf_integer(static_cast<std::int64_t>(v)) : pdf_real(v));
  return pdf_array(std::move(items));
}

struct SizeCase {
  const char* name;
  std::vector<std::pair<std::string, PdfObject>> page;  // keys on the page
  std::vector<std::pair<std::string, PdfObject>> root;  // keys on the page tree root
  // The expected size after cropping, scaling by the user unit and turning, so a quarter turn of a
  // 612 x 792 page expects 792 x 612.
  double width;
  double height;
};

TEST(PdfPageSize, BoxesUnitAndRotation) {
  // In the row with the crop box partly outside, the common area is 0 100 500 792, which gives 500
  // x 692. A user unit of 2 doubles both sides to 1224 x 1584.
  const SizeCase cases[] = {
      {"letter", {{"MediaBox", numbers({0, 0, 612, 792})}}, {}, 612, 792},
      {"inherited", {}, {{"MediaBox", numbers({0, 0, 612, 792})}}, 612, 792},
      {"rotate 90", {{"MediaBox", numbers({0, 0, 612, 792})}, {"Rotate", pdf_integer(90)}}, {}, 792, 612},
      {"rotate -90 inherited", {{"MediaBox", numbers({0, 0, 612, 792})}}, {{"Rotate", pdf_integer(-90)}}, 792, 612},
      {"rotate 180", {{"MediaBox", numbers({0, 0, 612, 792})}, {"Rotate", pdf_integer(180)}}, {}, 612, 792},
      {"user unit 2", {{"MediaBox", numbers({0, 0, 612, 792})}, {"UserUnit", pdf_integer(2)}}, {}, 1224, 1584},
      {"crop partly outside",
       {{"MediaBox", numbers({0, 0, 612, 792})}, {"CropBox", numbers({-100, 100, 500, 900})}}, {}, 500, 692},
      {"reversed corners", {{"MediaBox", numbers({612, 792, 0, 0})}}, {}, 612, 792},
      {"one pair reversed", {{"MediaBox", numbers({0, 792, 612, 0})}}, {}, 612, 792},
      {"real numbers through float", {{"MediaBox", numbers({0, 0, 612.1, 792})}}, {},
       static_cast<double>(612.1f), 792},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TreeDocument tree;
    const PdfObjectId page = tree.add_page(tree.root);
    tree.set_kids(tree.root, {page});
    for (const auto& [key, value] : c.page) tree.dictionary(page).set(key, value);
    // Entries set here reach the page only through inheritance.
    for (const auto& [key, value] : c.root) tree.dictionary(tree.root).set(key, value);
    TestBudget budget;
    auto size = pdf_page_size(tree.document, page, budget.budget, kPath);
    // Stops the whole test on failure, because the size is dereferenced below.
    ASSERT_TRUE(size) << error_text(size.error());
    // The tolerance is a few units in the last place of a double. The gap between 612.1 and 612.1f
    // is about 0.00002, far larger, so the row with the real number proves the rounding to float.
    EXPECT_DOUBLE_EQ(size->width, c.width);
    EXPECT_DOUBLE_EQ(size->height, c.height);
  }
}

struct FailCase {
  const char* name;
  std::vector<std::pair<std::string, PdfObject>> page;
  ErrorKind kind;
  std::string detail;
};

TEST(PdfPageSize, RefusesBadBoxesUnitsAndRotations) {
  // Missing or malformed entries give DecodeFailed, while a well-formed rotation or user unit with
  // an unacceptable value gives UnsupportedInput. A caller that branches on the kind relies on
  // this split; page_visible_box reports a rotation of 45 as DecodeFailed instead.
  const FailCase cases[] = {
      {"no MediaBox", {}, ErrorKind::DecodeFailed, "PDF page has no MediaBox"},
      {"five numbers", {{"MediaBox", numbers({0, 0, 612, 792, 1})}}, ErrorKind::DecodeFailed, "invalid PDF page box"},
      {"a name among the numbers",
       {{"MediaBox", pdf_array({pdf_integer(0), pdf_name("A"), pdf_integer(612), pdf_integer(792)})}},
       ErrorKind::DecodeFailed, "object has wrong type; expected type Integer or Real but found type Name"},
      {"box not an array", {{"MediaBox", pdf_integer(3)}}, ErrorKind::DecodeFailed,
       "object has wrong type; expected type Array but found type Integer"},
      {"rotate 45", {{"MediaBox", numbers({0, 0, 612, 792})}, {"Rotate", pdf_integer(45)}}, ErrorKind::UnsupportedInput,
       "invalid PDF page rotation"},
      {"rotate real", {{"MediaBox", numbers({0, 0, 612, 792})}, {"Rotate", pdf_real(90.0)}}, ErrorKind::DecodeFailed,
       "object has wrong type; expected type Integer but found type Real"},
      {"user unit 0", {{"MediaBox", numbers({0, 0, 612, 792})}, {"UserUnit", pdf_integer(0)}},
       ErrorKind::UnsupportedInput, "invalid PDF UserUnit"},
      {"user unit -1", {{"MediaBox", numbers({0, 0, 612, 792})}, {"UserUnit", pdf_real(-1.0)}},
       ErrorKind::UnsupportedInput, "invalid PDF UserUnit"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    TreeDocument tree;
    const PdfObjectId page = tree.add_page(tree.root);
    tree.set_kids(tree.root, {page});
    for (const auto& [key, value] : c.page) tree.dictionary(page).set(key, value);
    TestBudget budget;
    expect_pdf_error(pdf_page_size(tree.document, page, budget.budget, kPath), c.kind, c.detail);
  }
}

TEST(PdfVisibleTextBox, IntersectsReadsReversedCornersAndRefusesEmptyBoxes) {
  TreeDocument tree;
  const PdfObjectId page = tree.add_page(tree.root);
  tree.set_kids(tree.root, {page});
  TestBudget budget;
  tree.dictionary(page).set("MediaBox", numbers({0, 0, 612, 792}));
  tree.dictionary(page).set("CropBox", numbers({10, 20, 700, 500}));
  auto box = pdf_visible_text_box(tree.document, page, budget.budget, kPath);
  ASSERT_TRUE(box);
  // The right edge is min(612, 700) = 612; the other three edges come from the crop box.
  EXPECT_EQ(*box, (PdfBoxRect{10, 20, 612, 500}));
  // The old crop box has to go first, or it would still cut the reversed media box to 10 20 612
  // 500.
  tree.dictionary(page).remove("CropBox");
  tree.dictionary(page).set("MediaBox", numbers({612, 792, 0, 0}));
  box = pdf_visible_text_box(tree.document, page, budget.budget, kPath);
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (PdfBoxRect{0, 0, 612, 792}));
  // Both x values are 612, so the box has no width and is refused rather than returned empty.
  tree.dictionary(page).set("MediaBox", numbers({612, 0, 612, 792}));
  expect_pdf_error(pdf_visible_text_box(tree.document, page, budget.budget, kPath), ErrorKind::DecodeFailed,
                   "invalid PDF page box");
}

}  // namespace
}  // namespace quorvanta::core
