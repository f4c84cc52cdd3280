/*
 * Checks the step that reads a page's content streams, follows their cm, q and Q operators and
 * returns the inverse of the matrix in force at the end, written as a cm line. ContentPage holds a
 * one-page document and its budget; a test sets Contents and then asks for the inverse. The rest
 * covers content that must be refused, stream lookup and decoding, and the size budget for the
 * joined content.
 */
#include "core/pdf/pdf_content_matrix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/pdf/pdf_test_support.h"

namespace quorvanta::core {
namespace {

using pdf_testing::expect_pdf_error;
using pdf_testing::kPath;
using pdf_testing::ref;
using pdf_testing::TestBudget;
using pdf_testing::TreeDocument;

// The comparison is on text, so signs of zero matter. The second and third numbers are negated
// when a matrix is inverted, which turns 0 into -0.0000000000.
const std::string kIdentity =
    "1.0000000000 -0.0000000000 -0.0000000000 1.0000000000 0.0000000000 0.0000000000 cm\n";

// With the default empty dictionary the stream names no filter, so its bytes are read as they
// stand.
PdfObject stream(std::string_view bytes, PdfDictionary dictionary = {}) {
  return PdfObject(std::in_place_type<PdfStream>,
                   PdfStream{std::move(dictionary), {bytes.begin(), bytes.end()}});
}

// A one-page document whose page's Contents the test sets.
struct ContentPage {
  TreeDocument tree;
  PdfObjectId page;
  TestBudget budget;

  // The page has to be both added under the root and listed among the root's kids, so that the
  // tree is consistent from either end.
  ContentPage() {
    page = tree.add_page(tree.root);
    tree.set_kids(tree.root, {page});
  }
  // The qualified call is needed: inside this struct the plain name add finds this member, not the
  // helper.
  PdfObjectId add(PdfObject object) { return pdf_testing::add(tree.document, std::move(object)); }
  // Each piece becomes one content stream in the page's Contents array.
  void contents(const std::vector<std::string>& pieces) {
    std::vector<PdfObject> items;
    for (const std::string& piece : pieces) items.push_back(ref(add(stream(piece))));
    // A later call replaces the entry, so one ContentPage can be used for several contents in
    // turn. No pieces gives an empty array.
    tree.dictionary(page).set("Contents", pdf_array(std::move(items)));
  }
  // Works from the document as it is at the time of the call, so a test must set Contents first.
  Result<std::string> inverse() {
    return content_inverse_matrix(tree.document, page, budget.budget, kPath);
  }
};

TEST(PdfContentMatrix, InverseOfTheFinalMatrix) {
  struct Case {
    std::vector<std::string> pieces;
    std::string inverse;
  };
  // A later cm applies inside the earlier one: scaling by 2 and 4 with offset 10 20, then moving
  // by 5 5, gives offset 5 x 2 + 10 = 20 and 5 x 4 + 20 = 40, whose inverse is -20 / 2 = -10 and
  // -40 / 4 = -10. A q left open does not undo its matrix. In the inline image the two data bytes
  // spell cm and must not run as an operator.
  const Case cases[] = {
      {{}, kIdentity},
      {{"1 0 0 1 100 200 cm"},
       "1.0000000000 -0.0000000000 -0.0000000000 1.0000000000 -100.0000000000 -200.0000000000 cm\n"},
      {{"q 2 0 0 2 0 0 cm Q"}, kIdentity},
      {{"q 2 0 0 2 0 0 cm", "Q"}, kIdentity},  // a q closed in the next stream
      {{"2 0 0 4 10 20 cm 1 0 0 1 5 5 cm BT (x) Tj ET"},
       "0.5000000000 -0.0000000000 -0.0000000000 0.2500000000 -10.0000000000 -10.0000000000 cm\n"},
      {{"q 0 1 -1 0 0 0 cm"},
       "0.0000000000 -1.0000000000 1.0000000000 0.0000000000 -0.0000000000 0.0000000000 cm\n"},
      {{"BI /W 2 /H 1 /CS /G /BPC 8 ID\ncm EI 3 0 0 3 0 0 cm"},
       "0.3333333333 -0.0000000000 -0.0000000000 0.3333333333 0.0000000000 0.0000000000 cm\n"},
      {{std::string(100, 'q')}, kIdentity},
  };
  for (const Case& c : cases) {
    ContentPage page;
    page.contents(c.pieces);
    const Result<std::string> inverse = page.inverse();
    ASSERT_TRUE(inverse.has_value()) << error_text(inverse.error());
    EXPECT_EQ(*inverse, c.inverse);
  }
}

TEST(PdfContentMatrix, SpacedQsAndSingleStreamReference) {
  ContentPage page;
  std::string nested;
  // The space makes each q an operator of its own. 100 open levels are accepted, and the extra q
  // further down makes 101.
  for (int i = 0; i < 100; ++i) nested += "q ";
  // Contents is a direct reference to one stream here, not an array, and both forms must work.
  page.tree.dictionary(page.page).set("Contents", ref(page.add(stream(nested + "1 0 0 1 1 1 cm"))));
  EXPECT_EQ(page.inverse().value(),
            "1.0000000000 -0.0000000000 -0.0000000000 1.0000000000 -1.0000000000 -1.0000000000 cm\n");
  page.tree.dictionary(page.page).set("Contents", ref(page.add(stream(nested + "q"))));
  expect_pdf_error(page.inverse(), ErrorKind::DecodeFailed,
                   "PDF graphics state nesting limit exceeded");
}

TEST(PdfContentMatrix, RefusedContent) {
  struct Case {
    std::vector<std::string> pieces;
    std::string detail;
  };
  // A matrix is singular when a x d - b x c is 0, as in 1 x 4 - 2 x 2. The cm operator needs
  // exactly six numbers, so five and seven are both refused, and a Q needs an open q.
  const Case cases[] = {
      {{"0 0 0 0 0 0 cm"}, "singular PDF content matrix"},
      {{"1 2 2 4 0 0 cm"}, "singular PDF content matrix"},
      {{"Q"}, "unbalanced PDF graphics state"},
      {{"q Q Q"}, "unbalanced PDF graphics state"},
      {{"1 0 0 1 5 cm"}, "invalid PDF content matrix"},
      {{"1 0 0 1 5 5 5 cm"}, "invalid PDF content matrix"},
      {{"1 0 0 1 /X 5 cm"}, "object has wrong type; expected type Integer or Real but found type Name"},
  };
  for (const Case& c : cases) {
    ContentPage page;
    page.contents(c.pieces);
    expect_pdf_error(page.inverse(), ErrorKind::DecodeFailed, c.detail);
  }
  ContentPage unparsable;
  unparsable.contents({"q (unclosed"});
  const Result<std::string> result = unparsable.inverse();
  ASSERT_FALSE(result.has_value());
  // Only the error kind is compared, so the wording for a parse failure is left open.
  EXPECT_EQ(result.error().kind, ErrorKind::DecodeFailed);
}

TEST(PdfContentMatrix, ContentObjectsMustBeDecodableStreams) {
  ContentPage page;
  page.tree.dictionary(page.page).set("Contents", pdf_array({ref(page.add(pdf_integer(3)))}));
  expect_pdf_error(page.inverse(), ErrorKind::DecodeFailed,
                   "object has wrong type; expected type Stream but found type Integer");
  // No object 99 exists in this document. The dangling reference must be an error rather than
  // count as empty content.
  page.tree.dictionary(page.page).set("Contents", pdf_array({pdf_reference(99)}));
  expect_pdf_error(page.inverse(), ErrorKind::DecodeFailed, "object 99 0 not found");

  PdfDictionary hex;
  hex.set("Filter", pdf_name("ASCIIHexDecode"));
  page.tree.dictionary(page.page)
      .set("Contents", ref(page.add(stream("312030203020312035203620636d>", hex))));
  // The offsets can come out only if the filter is applied before the operators are read.
  EXPECT_EQ(page.inverse().value(),
            "1.0000000000 -0.0000000000 -0.0000000000 1.0000000000 -5.0000000000 -6.0000000000 cm\n");
}

TEST(PdfContentMatrix, PlacementBudget) {
  ContentPage page;
  // The content budget is the allocation limit divided by 32: 2048 / 32 = 64.
  page.budget.budget.allocation_limit = 32 * 64;  // 64 bytes of content
  EXPECT_EQ(pdf_text_placement_budget(page.budget.budget), 64u);
  page.contents({std::string(63, ' ')});  // 63 bytes and a line feed fit
  EXPECT_EQ(page.inverse().value(), kIdentity);
  // The line feed added after a stream counts, so 64 bytes become 65 and go over.
  page.contents({std::string(64, ' ')});
  expect_pdf_error(page.inverse(), ErrorKind::LimitsExceeded,
                   "PDF content exceeds text placement budget");
  // Each piece fits alone, but the budget covers the joined content: 41 + 41 = 82 bytes.
  page.contents({std::string(40, ' '), std::string(40, ' ')});
  expect_pdf_error(page.inverse(), ErrorKind::LimitsExceeded,
                   "PDF content exceeds text placement budget");
  page.contents({std::string(100, ' ')});
  expect_pdf_error(page.inverse(), ErrorKind::LimitsExceeded,
                   "PDF content exceeds text placement budget");
}

}  // namespace
}  // namespace quorvanta::core
