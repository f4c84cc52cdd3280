#include "core/pdf/pdf_page_streams.h"

#include <gtest/gtest.h>

#include <string>

#include "core/error/refusal.h"
#include "tests/core/pdf/pdf_test_support.h"
#include "tests/core/pdf/pdf_text_builder.h"

namespace quorvanta::core {
namespace {

using pdf_testing::add;
using pdf_testing::deflate_text;
using pdf_testing::expect_pdf_error;
using pdf_testing::kPath;
using pdf_testing::ref;
using pdf_testing::TestBudget;
using pdf_testing::TreeDocument;

PdfObject stream(std::vector<PdfDictionaryEntry> entries, const std::string& data) {
  PdfStream s;
  for (auto& entry : entries) s.dictionary.set(entry.key, std::move(entry.value));
  s.content = std::vector<std::uint8_t>(data.begin(), data.end());
  return PdfObject(std::in_place_type<PdfStream>, std::move(s));
}

PdfObject flate(const std::string& data) {
  return stream({{"Filter", pdf_name("FlateDecode")}}, deflate_text(data));
}

PdfObject form(const std::string& data, std::vector<PdfDictionaryEntry> more = {}) {
  more.push_back({"Type", pdf_name("XObject")});
  more.push_back({"Subtype", pdf_name("Form")});
  more.push_back({"BBox", pdf_array({pdf_integer(0), pdf_integer(0), pdf_integer(100), pdf_integer(100)})});
  return stream(std::move(more), data);
}

// One page drawing `content`, with `xobjects` as its named XObjects.
struct OnePage {
  TreeDocument tree;
  PdfObjectId page;

  explicit OnePage(PdfObject content, std::vector<PdfDictionaryEntry> xobjects = {},
                   std::vector<PdfDictionaryEntry> page_entries = {}) {
    page = tree.add_page(tree.root);
    tree.set_kids(tree.root, {page});
    tree.dictionary(tree.root).set("Count", pdf_integer(1));
    const PdfObjectId contents = add(tree.document, std::move(content));
    PdfDictionary& dictionary = tree.dictionary(page);
    dictionary.set("Contents", ref(contents));
    dictionary.set("Resources", pdf_dictionary({{"XObject", pdf_dictionary(std::move(xobjects))}}));
    for (auto& entry : page_entries) dictionary.set(entry.key, std::move(entry.value));
  }

  PdfObject add_object(PdfObject object) { return ref(add(tree.document, std::move(object))); }

  Result<void> check(const PdfBudget& budget) const {
    return pdf_check_page_streams(tree.document, {page}, budget, kPath);
  }
};

const std::string kPicture =
    "Page 1 of this PDF is damaged: drawing instructions are stored in it as a picture. Try saving a new copy of "
    "the PDF from the program that made it.";

// The shape of a JBIG2 bomb: a page whose drawing instructions are stored as
// a picture that declares itself 100,000 pixels square, which a renderer
// would decode whole and then read as instructions. It is refused wherever
// the renderer would meet it, without being decoded.
TEST(PdfPageStreams, DrawingStoredAsAPictureIsRefused) {
  // A JBIG2 page information segment for a 100000 x 100000 page.
  const std::string jbig2("\0\0\0\0\x30\0\x01\0\0\0\x13\0\x01\x86\xa0\0\x01\x86\xa0", 19);
  struct Case {
    const char* where;
    std::function<Result<void>(const TestBudget&)> run;
  } cases[] = {
      {"content", [&](const TestBudget& t) {
         return OnePage(stream({{"Filter", pdf_name("JBIG2Decode")}}, jbig2)).check(t.budget);
       }},
      {"content in a filter chain", [&](const TestBudget& t) {
         return OnePage(stream({{"Filter", pdf_array({pdf_name("FlateDecode"), pdf_name("DCTDecode")})}}, jbig2))
             .check(t.budget);
       }},
      {"form", [&](const TestBudget& t) {
         OnePage page(stream({}, "/X Do"));
         const PdfObject bomb = page.add_object(form(jbig2, {{"Filter", pdf_name("JBIG2Decode")}}));
         page.tree.dictionary(page.page).set(
             "Resources", pdf_dictionary({{"XObject", pdf_dictionary({{"X", bomb}})}}));
         return page.check(t.budget);
       }},
      {"field appearance", [&](const TestBudget& t) {
         OnePage page(stream({}, ""));
         const PdfObject face = page.add_object(form(jbig2, {{"Filter", pdf_name("JPXDecode")}}));
         const PdfObject field = page.add_object(
             pdf_dictionary({{"Subtype", pdf_name("Widget")}, {"AP", pdf_dictionary({{"N", face}})}}));
         page.tree.dictionary(page.page).set("Annots", pdf_array({field}));
         return page.check(t.budget);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const TestBudget t;
    expect_pdf_error(c.run(t), ErrorKind::DecodeFailed, kPicture, kPath, kRefusalOperation);
  }
}

// What a page makes the renderer decode and show stays within the job's
// budget, counted before the renderer sees it: a small file whose content
// inflates beyond a quarter of the allocation limit, or whose one form of a
// thousand characters the page draws two thousand times.
TEST(PdfPageStreams, DecodedDataAndShownTextWithinTheBudget) {
  {
    TestBudget t;
    t.budget.allocation_limit = 4 << 20;
    expect_pdf_error(OnePage(flate(std::string(1 << 20, ' ') + " ")).check(t.budget), ErrorKind::LimitsExceeded,
                     "Page 1 of this PDF holds more drawing data than one conversion may read (1 MiB). Try "
                     "converting a copy of the PDF without that page.", kPath, kRefusalOperation);
    EXPECT_TRUE(OnePage(flate(std::string(1 << 19, ' '))).check(t.budget));
  }
  const std::string words = "BT /F1 1 Tf (" + std::string(1000, 'a') + ") Tj ET";
  const auto drawn = [&](int times) {
    std::string content;
    for (int i = 0; i < times; ++i) content += "/W Do\n";
    OnePage page(flate(content));
    const PdfObject w = page.add_object(form(words));
    page.tree.dictionary(page.page).set("Resources", pdf_dictionary({{"XObject", pdf_dictionary({{"W", w}})}}));
    const TestBudget t;
    return page.check(t.budget);
  };
  EXPECT_TRUE(drawn(1000));
  expect_pdf_error(drawn(2000), ErrorKind::LimitsExceeded,
                   "Page 1 of this PDF holds more text than one conversion may read (about 1 million characters). Try "
                   "converting a copy of the PDF without that page.", kPath, kRefusalOperation);
  // Hex strings, escapes and nested parentheses count as their bytes; names
  // are read with their escapes.
  const TestBudget t;
  OnePage escaped(flate("BT <" + std::string(2 * 600000, 'a') + "> Tj (x\\) (y) z) Tj ET /W#31 Do /W#31 Do"));
  const PdfObject w = escaped.add_object(form("(" + std::string(300000, 'b') + ") Tj"));
  escaped.tree.dictionary(escaped.page).set("Resources",
                                            pdf_dictionary({{"XObject", pdf_dictionary({{"W1", w}})}}));
  expect_pdf_error(escaped.check(t.budget), ErrorKind::LimitsExceeded,
                   "Page 1 of this PDF holds more text than one conversion may read (about 1 million characters). Try "
                   "converting a copy of the PDF without that page.", kPath, kRefusalOperation);
}

// Inline image data and a form that draws itself are read once, and the
// ordinary resources of a page (fonts with their files, patterns, glyphs)
// pass; a cancelled job stops the check.
TEST(PdfPageStreams, OrdinaryPagesPass) {
  const TestBudget t;
  OnePage page(flate("q BI /W 8 /H 1 /CS /G /BPC 8 ID (((((((( EI Q /Self Do"));
  PdfDocument& document = page.tree.document;
  const PdfObjectId self = add(document, PdfObject());
  document.objects[self] = form("/Self Do (loop) Tj",
                                {{"Resources", pdf_dictionary({{"XObject", pdf_dictionary({{"Self", ref(self)}})}})}});
  const PdfObject font_file = page.add_object(flate(std::string(5000, 'f')));
  const PdfObject descriptor = page.add_object(pdf_dictionary({{"FontFile2", font_file}}));
  const PdfObject glyph = page.add_object(stream({}, "1000 0 d0"));
  const PdfObject tile = page.add_object(stream({{"PatternType", pdf_integer(1)}}, "0 0 5 5 re f"));
  page.tree.dictionary(page.page).set(
      "Resources",
      pdf_dictionary({{"XObject", pdf_dictionary({{"Self", ref(self)}})},
                      {"Font", pdf_dictionary({{"F1", pdf_dictionary({{"FontDescriptor", descriptor},
                                                                        {"ToUnicode", page.add_object(stream({}, ""))}})},
                                               {"T3", pdf_dictionary({{"Subtype", pdf_name("Type3")},
                                                                      {"CharProcs", pdf_dictionary({{"a", glyph}})}})}})},
                      {"Pattern", pdf_dictionary({{"P", tile}})}}));
  EXPECT_TRUE(page.check(t.budget)) << error_text(page.check(t.budget).error());

  request_cancel(t.budget.cancel);
  const Result<void> cancelled = page.check(t.budget);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, ErrorKind::Cancelled);
}

}  // namespace
}  // namespace quorvanta::core
