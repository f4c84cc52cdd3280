// The JSON form of a recognised page, as an OCR helper writes it.
#include <gtest/gtest.h>

#include <string>

#include "ocr/ocr_page_json.h"

namespace quorvanta::ocr {
namespace {

// A page with one block, one line and one token; `line_extra` is spliced
// into the line object, `page_extra` into the page object.
std::string document(std::string_view line_extra = R"(,"confidence":{"raw":0.7,"scale":"vision_candidate_0_1"})",
                     std::string_view page_extra = "", std::string_view outcome = R"("complete")",
                     std::string_view backend = R"({"name":"vision","revision":7})",
                     std::string_view page_index = "3") {
  // The corners run from top left through top right and bottom right to bottom left; the block,
  // the line and the token all share this quad.
  const std::string quad = R"([{"x":1,"y":2},{"x":11,"y":2},{"x":11,"y":12},{"x":1,"y":12}])";
  // The arguments are pasted in as raw JSON, so an outcome needs its own quotes and a page index
  // can be given as 1.0 or -1. The extras must begin with a comma, since each follows a complete
  // member.
  return std::string(R"({"page_index":)") + std::string(page_index) + R"(,"raster_width":100,"raster_height":50,"dpi":300,)" +
         R"("backend":)" + std::string(backend) + R"(,"requested_languages":["eng"],)" +
         R"("blocks":[{"kind":"text","quad":)" + quad + R"(,"lines":[{"text":"Hi","quad":)" + quad +
         R"(,"direction":"left_to_right")" + std::string(line_extra) + R"(,"tokens":[{"text":"Hi","quad":)" + quad +
         R"(,"box_precision":"word"}]}]}],"warnings":["w"],"outcome":)" + std::string(outcome) +
         std::string(page_extra) + "}";
}

// Mirrors the default arguments of document() value by value; a change to one needs the same
// change in the other.
OcrPage expected_page() {
  OcrPage page;
  page.page_index = 3;
  page.raster_width = 100;
  page.raster_height = 50;
  page.dpi = 300;
  page.backend = VisionBackend{7};
  page.requested_languages = {"eng"};
  // The arguments are left, top, width and height: 1 + 10 and 2 + 10 give the far corner (11, 12)
  // of the JSON quad.
  const Quad quad = quad_from_box(1, 2, 10, 10);
  Line line{"Hi", quad, LineDirection::left_to_right, Confidence{0.7, "vision_candidate_0_1"},
            {Token{"Hi", quad, BoxPrecision::word}}};
  page.blocks = {Block{BlockKind::text, quad, {line}}};
  page.warnings = {"w"};
  page.outcome = OcrOutcome::complete;
  return page;
}

TEST(OcrPageJsonTest, ReadsThePlainDocument) {
  auto page = parse_ocr_page_json(document());
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(*page, expected_page());
}

TEST(OcrPageJsonTest, AcceptedVariantsReadAsThePlainDocument) {
  // Every object is written here as an array of its values in field order, without names, down to
  // the points, which become [x, y].
  const std::string array_form =
      R"([3,100,50,300,["vision",7],["eng"],[["text",[[1,2],[11,2],[11,12],[1,12]],[["Hi",[[1,2],[11,2],[11,12],[1,12]],)"
      R"("left_to_right",[0.7,"vision_candidate_0_1"],[["Hi",[[1,2],[11,2],[11,12],[1,12]],"word"]]]]]],["w"],"complete"])";
  // The second case also writes the outcome as an object with one member whose value is null. The
  // last case shows that white space may follow the document; anything else after it is an error,
  // as the failure cases below show.
  const std::string cases[] = {
      // Unknown members anywhere, members in another order.
      document(R"(,"confidence":{"scale":"vision_candidate_0_1","raw":0.7,"extra":[1,{"a":null}]})",
               R"(,"zzz":{"lines":[]})"),
      document(R"(,"confidence":{"raw":0.7,"scale":"vision_candidate_0_1"})", "",
               R"({"complete":null})", R"({"revision":7,"other":"x","name":"vision"})"),
      array_form,
      document() + " \t\r\n",
  };
  for (const std::string& text : cases) {
    auto page = parse_ocr_page_json(text);
    ASSERT_TRUE(page) << text << "\n" << page.error();
    EXPECT_EQ(*page, expected_page()) << text;
  }
}

TEST(OcrPageJsonTest, OptionalConfidenceAndNoneBackend) {
  // Confidence may be left out or be null, with the same result. A missing dpi or warnings member
  // is an error instead.
  for (std::string_view extra : {"", R"(,"confidence":null)"}) {
    auto page = parse_ocr_page_json(document(extra));
    ASSERT_TRUE(page) << page.error();
    EXPECT_FALSE(page->blocks[0].lines[0].confidence);
  }
  // The none backend has no values of its own, so the version and revision beside its name are
  // ignored.
  auto none = parse_ocr_page_json(document("", "", R"("complete")", R"({"name":"none","version":"x","revision":1})"));
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(std::holds_alternative<NoBackend>(none->backend));
  auto tesseract = parse_ocr_page_json(document("", "", R"("complete")", R"(["tesseract","tesseract 5.3.0"])"));
  ASSERT_TRUE(tesseract) << tesseract.error();
  EXPECT_EQ(std::get<TesseractBackend>(tesseract->backend).version, "tesseract 5.3.0");
  // Coordinates are written as the integer 1 and read as floating point. The reverse is refused: a
  // page index of 1.0 is not a u32.
  auto integer_x = parse_ocr_page_json(document());
  ASSERT_TRUE(integer_x);
  EXPECT_EQ(integer_x->blocks[0].quad[0].x, 1.0);
}

TEST(OcrPageJsonTest, BrokenRulesFailWithTheirDescription) {
  std::string no_dpi = document();
  // The count 10 is the length of the searched text, and must change with it. If document() no
  // longer contained that text, find would give npos and replace would throw.
  no_dpi.replace(no_dpi.find(R"("dpi":300,)"), 10, "");
  std::string no_warnings = document();
  no_warnings.replace(no_warnings.find(R"("warnings":["w"],)"), 17, "");
  std::string three_points = document();
  // find stops at the first match, so only the quad of the block loses its fourth point; the quads
  // of the line and the token keep all four.
  three_points.replace(three_points.find(R"(,{"x":1,"y":12}])"), 16, "]");
  std::string five_points = document();
  five_points.replace(five_points.find(R"(,{"x":1,"y":12}])"), 16, R"(,{"x":1,"y":12},{"x":1,"y":12}])");
  // 128 nested arrays are one more than the reader accepts.
  std::string nested(128, '[');
  nested += std::string(128, ']');
  struct Case {
    std::string text;
    // Part of the message to look for. An empty string is found in any message, so those cases
    // only require that the parse fails.
    std::string_view wanted;
  };
  // 4294967296 is 2^32, one more than a u32 can hold. The repeated dpi has the same value as the
  // first and is still refused, so duplicates are judged by name alone.
  const Case cases[] = {
      {no_dpi, "missing field `dpi`"},
      {no_warnings, "missing field `warnings`"},
      {document("", "", R"("complete")", R"({"name":"vision","revision":7})", "1.0"), "expected u32"},
      {document("", "", R"("complete")", R"({"name":"vision","revision":7})", "-1"), "expected u32"},
      {document("", "", R"("complete")", R"({"name":"vision","revision":7})", "4294967296"), "expected u32"},
      {three_points, "invalid length 3"},
      {five_points, "invalid length 5"},
      {document("", "", R"("Complete")"), "unknown variant `Complete`, expected one of `complete`, `partial`"},
      {document("", "", R"("complete")", R"({"name":"vision"})"), "missing field `revision`"},
      {document("", "", R"("complete")", R"({"revision":7})"), "missing field `name`"},
      {document("", "", R"("complete")", R"({"name":"vision","revision":7,"revision":8})"),
       "duplicate field `revision`"},
      {document("", R"(,"dpi":300)"), "duplicate field `dpi`"},
      {document() + " {}", ""},
      {document() + "x", ""},
      {R"([3,100,50,300,["vision",7],["eng"],[],["w"]])", "invalid length 8, expected struct OcrPage"},
      {document(R"(,"confidence":[0.7])"), "expected struct Confidence"},
      {nested, "nesting"},
  };
  for (const Case& c : cases) {
    auto page = parse_ocr_page_json(c.text);
    ASSERT_FALSE(page) << c.text;
    EXPECT_NE(page.error().find(c.wanted), std::string::npos) << c.text << "\n" << page.error();
  }
}

TEST(OcrPageJsonTest, NestingOf127LevelsIsTheDepthLimit) {
  // 127 levels pass the reader (then fail as a page); 128 do not.
  std::string deep(127, '[');
  deep += std::string(127, ']');
  auto page = parse_ocr_page_json(deep);
  ASSERT_FALSE(page);
  // The parse fails either way; the absence of the word "nesting" is what shows that the depth
  // limit was not the reason.
  EXPECT_EQ(page.error().find("nesting"), std::string::npos) << page.error();
}

}  // namespace
}  // namespace quorvanta::ocr
