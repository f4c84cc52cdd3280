/*
 * Builds one-page documents in memory and reads their boxes, rotation and user unit through two
 * readers that differ in tolerance. A test sets entries on the page, or on the root for inherited
 * values, then asks the strict reader, the lenient one or both. The strict reader refuses some
 * boxes and rotations that the lenient one hands on, so expectations often come in pairs. Both
 * readers work on the document as it stands at the call, so a test can change an entry and read
 * again.
 */
#include "core/pdf/pdf_page_boxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/core/pdf/pdf_test_support.h"

namespace quorvanta::core {
namespace {

using pdf_testing::expect_pdf_error;
using pdf_testing::kPath;
using pdf_testing::TestBudget;
using pdf_testing::TreeDocument;

// Writes whole values as reals too, while letter() uses integers, so a test that combines them
// covers both number kinds.
PdfObject box(double x0, double y0, double x1, double y1) {
  return pdf_array({pdf_real(x0), pdf_real(y0), pdf_real(x1), pdf_real(y1)});
}

PdfObject letter() {
  return pdf_array({pdf_integer(0), pdf_integer(0), pdf_integer(612), pdf_integer(792)});
}

// A one-page document; the test sets the page's and the root's entries.
struct OnePage {
  TreeDocument tree;
  PdfObjectId page;
  TestBudget budget;

  OnePage() {
    page = tree.add_page(tree.root);
    tree.set_kids(tree.root, {page});
  }
  // Replaces an earlier value of the same key, which lets one document serve several readings in a
  // row.
  void set(std::string_view key, PdfObject value) { tree.dictionary(page).set(key, std::move(value)); }
  Result<PdfVisibleBox> strict() { return page_visible_box(tree.document, page, budget.budget, kPath); }
  Result<PdfLayoutGeometry> lenient() {
    return page_layout_geometry(tree.document, page, budget.budget, kPath);
  }
};

TEST(PdfPageBoxes, CropBoxCutsTheMediaBox) {
  OnePage doc;
  doc.set("MediaBox", letter());
  doc.set("CropBox", box(50, 50, 562, 742));
  EXPECT_EQ(doc.strict().value(), (PdfVisibleBox{{50, 50, 562, 742}, 0}));
  const PdfLayoutGeometry layout = doc.lenient().value();
  EXPECT_EQ(layout, (PdfLayoutGeometry{{50, 50, 562, 742}, 1.0, 0}));
}

TEST(PdfPageBoxes, DisjointCropBoxFailsOnlyTheStrictReader) {
  OnePage doc;
  doc.set("MediaBox", letter());
  doc.set("CropBox", box(700, 800, 900, 1000));
  // The crop box starts at x = 700, beyond the media box's right edge at 612, so the two share no
  // area.
  expect_pdf_error(doc.strict(), ErrorKind::DecodeFailed, "PDF page boxes do not intersect");
  // The lenient reader still combines the edges: max(0, 700) = 700 on the left but min(612, 900) =
  // 612 on the right. Its box can be inverted, so a caller must not assume x0 < x1.
  EXPECT_EQ(doc.lenient().value().box, (PdfPageBox{700, 800, 612, 792}));
}

TEST(PdfPageBoxes, Rotation) {
  struct Case {
    PdfObject rotate;
    std::string strict_error;  // empty: accepted
    // Compared only when strict_error is empty; rows that expect an error leave it at 0.
    int strict = 0;
    std::string lenient_error;
    int lenient = 0;
  };
  const std::string integer_type =
      "object has wrong type; expected type Integer but found type Real";
  // Accepted angles are brought into the range 0 to 359: -90 + 360 = 270 and 450 - 360 = 90. The
  // lenient reader does the same for angles that are not multiples of 90, so -45 becomes 315. The
  // real 90.0 fails in both because the type decides, not the value.
  const Case cases[] = {
      {pdf_integer(-90), "", 270, "", 270},
      {pdf_integer(450), "", 90, "", 90},
      {pdf_integer(-720), "", 0, "", 0},
      {pdf_integer(180), "", 180, "", 180},
      {pdf_integer(45), "invalid PDF page rotation", 0, "", 45},
      {pdf_integer(-45), "invalid PDF page rotation", 0, "", 315},
      {pdf_real(90.0), integer_type, 0, integer_type, 0},
  };
  for (const Case& c : cases) {
    OnePage doc;
    doc.set("MediaBox", letter());
    doc.set("Rotate", c.rotate);
    if (c.strict_error.empty()) {
      EXPECT_EQ(doc.strict().value().rotation, c.strict);
    } else {
      expect_pdf_error(doc.strict(), ErrorKind::DecodeFailed, c.strict_error);
    }
    if (c.lenient_error.empty()) {
      EXPECT_EQ(doc.lenient().value().rotation, c.lenient);
    } else {
      expect_pdf_error(doc.lenient(), ErrorKind::DecodeFailed, c.lenient_error);
    }
  }
}

TEST(PdfPageBoxes, InheritedEntriesAndReferencedElements) {
  OnePage doc;
  // The width is an object of its own, so a reader has to resolve references inside the array as
  // well.
  const PdfObjectId width = pdf_testing::add(doc.tree.document, pdf_integer(612));
  doc.tree.dictionary(doc.tree.root)
      .set("MediaBox", pdf_array({pdf_integer(0), pdf_integer(0), pdf_testing::ref(width),
                                  pdf_real(792.5)}));
  doc.tree.dictionary(doc.tree.root).set("Rotate", pdf_integer(90));
  EXPECT_EQ(doc.strict().value(), (PdfVisibleBox{{0, 0, 612, 792.5}, 90}));
  EXPECT_EQ(doc.lenient().value(), (PdfLayoutGeometry{{0, 0, 612, 792.5}, 1.0, 90}));
}

TEST(PdfPageBoxes, MalformedBoxes) {
  struct Case {
    PdfObject media;
    std::string strict_error;
    std::string lenient_error;  // empty: accepted
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Bad geometry, such as zero width or an infinite edge, fails only the strict reader. A wrong
  // element count or type fails both.
  const Case cases[] = {
      {box(0, 0, 0, 792), "invalid PDF page box", ""},
      {box(0, 0, inf, 792), "invalid PDF page box", ""},
      {pdf_array({pdf_integer(0), pdf_integer(0), pdf_integer(612)}), "invalid PDF page box",
       "invalid PDF page box"},
      {pdf_integer(5), "object has wrong type; expected type Array but found type Integer",
       "object has wrong type; expected type Array but found type Integer"},
      {pdf_array({pdf_integer(0), pdf_name("x"), pdf_integer(1), pdf_integer(1)}),
       "object has wrong type; expected type Integer or Real but found type Name",
       "object has wrong type; expected type Integer or Real but found type Name"},
  };
  for (const Case& c : cases) {
    OnePage doc;
    doc.set("MediaBox", c.media);
    expect_pdf_error(doc.strict(), ErrorKind::DecodeFailed, c.strict_error);
    if (c.lenient_error.empty()) {
      EXPECT_TRUE(doc.lenient().has_value());
    } else {
      expect_pdf_error(doc.lenient(), ErrorKind::DecodeFailed, c.lenient_error);
    }
  }
}

TEST(PdfPageBoxes, CornersInAnyOrderGiveTheSameBox) {
  for (const PdfObject& media : {box(612, 792, 0, 0), box(0, 792, 612, 0), box(612, 0, 0, 792)}) {
    OnePage doc;
    doc.set("MediaBox", media);
    doc.set("CropBox", box(560, 760, 50, 60));
    // Each axis is sorted before the boxes are combined: the crop box 560 760 50 60 becomes 50 60
    // 560 760, which lies inside the media box in all three corner orders.
    EXPECT_EQ(doc.strict().value(), (PdfVisibleBox{{50, 60, 560, 760}, 0}));
    EXPECT_EQ(doc.lenient().value().box, (PdfPageBox{50, 60, 560, 760}));
  }
}

TEST(PdfPageBoxes, MissingMediaBoxAndUserUnit) {
  OnePage missing;
  expect_pdf_error(missing.strict(), ErrorKind::DecodeFailed, "PDF page has no MediaBox");
  expect_pdf_error(missing.lenient(), ErrorKind::DecodeFailed, "missing PDF page box");

  OnePage unit;
  unit.set("MediaBox", letter());
  EXPECT_EQ(unit.lenient().value().user_unit, 1.0);
  unit.set("UserUnit", pdf_real(2.5));
  EXPECT_EQ(unit.lenient().value().user_unit, 2.5);
  unit.set("UserUnit", pdf_name("Big"));
  expect_pdf_error(unit.lenient(), ErrorKind::DecodeFailed,
                   "object has wrong type; expected type Integer or Real but found type Name");
}

TEST(PdfPageBoxes, NanCropValueKeepsTheMediaValueInTheLenientReader) {
  OnePage doc;
  doc.set("MediaBox", letter());
  doc.set("CropBox", box(std::nan(""), 10, 600, 780));
  // Only the NaN edge falls back to the media box's 0; the other three come from the crop box.
  // Comparisons with NaN are false, so swapping the operands of a minimum or maximum can change
  // this result.
  EXPECT_EQ(doc.lenient().value().box, (PdfPageBox{0, 10, 600, 780}));
  expect_pdf_error(doc.strict(), ErrorKind::DecodeFailed, "invalid PDF page box");
}

}  // namespace
}  // namespace quorvanta::core
