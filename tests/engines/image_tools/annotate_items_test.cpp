// Annotation items: every refusal of the JSON grammar with its key path, the
// parsed values of the forms that pass, and the working-set estimate.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "engines/imagetools/annotate_items.h"

namespace quorvanta::engines::imagetools {
namespace {

// The JSON travels as plain text and is not parsed here, so malformed input reaches the parser
// under test unchanged.
core::ParamMap params_of(std::string json) {
  core::ParamMap map;
  map.emplace("annotations", core::ParamValue::of_text(std::move(json)));
  return map;
}

// One size serves as width and height. With the default of 1000, the points in these tests may run
// from -1000 to 2000, one image size beyond each edge.
core::Result<std::vector<Annotation>> parse(const std::string& json, std::uint32_t size = 1000) {
  return parse_annotations(params_of(json), size, size, "photo.png");
}

// Repeats one item with commas between, so the count limit can be tried from either side. A count
// of 0 gives "[]".
std::string items(std::size_t count, const std::string& item) {
  std::string json = "[";
  for (std::size_t i = 0; i < count; ++i) json += (i == 0 ? "" : ",") + item;
  return json + "]";
}

const std::string kArrow = R"({"type":"arrow","from":[10,10],"to":[200,120],"color":"#ff0000","width":6})";

// The argument is spliced in as raw JSON, here and in the next two helpers, so a case can pass a
// value of the wrong type, such as an array for the rectangle or a quoted "5" for the number.
std::string rect_item(const std::string& rect) {
  return R"([{"type":"rectangle","rect":)" + rect + R"(,"color":"#000000","width":2}])";
}

std::string point_item(const std::string& x) {
  return R"([{"type":"line","from":[)" + x + R"(,0],"to":[1,1],"color":"#000000","width":2}])";
}

std::string number_item(const std::string& number) {
  return R"([{"type":"number","number":)" + number + R"(,"at":[5,5],"color":"#000000","size":20}])";
}

std::string text_item(const std::string& text) {
  return R"({"type":"text","text":")" + text + R"(","at":[0,0],"color":"#000000","size":20})";
}

struct Refusal {
  std::string json;
  std::string detail;  // "{key path}: {message}"
};

TEST(AnnotationItemsTest, EveryRefusalNamesItsKeyPath) {
  const std::string thousand(1000, 'x');
  // 21 texts of 1,000 characters make 21,000. The first twenty use up the total of 20,000 exactly,
  // so the refusal must name index 20.
  std::string twenty_one = "[";
  for (int i = 0; i < 21; ++i) twenty_one += (i == 0 ? "" : ",") + text_item(thousand);
  twenty_one += "]";
  // Rectangles pass through several checks, and the cases tell them apart at size 1000. x = 3500
  // is outside -1000..3000 and fails as a number; x = 2500 is inside that range but beyond 2000,
  // twice the image size; x = 1900 is a valid start, but with width 200 the right edge is 2100, so
  // the width is blamed. A magnifier's source has to stay inside the image itself: 900 + 200 =
  // 1100 is refused there.
  const std::vector<Refusal> cases = {
      {"", "annotations[0]: required JSON array"},
      {"[" + std::string(kAnnotationJsonLimit, ' ') + "]", "annotations[0]: JSON exceeds size limit"},
      {"{\"type\":", "invalid JSON: "},
      {R"({"type":"arrow"})", "annotations[0]: expected JSON array"},
      {"[]", "annotations[0]: expected 1–200 annotations"},
      {items(201, kArrow), "annotations[200]: expected 1–200 annotations"},
      {items(1, "[1]"), "annotations[0]: expected object"},
      {items(2, R"({"from":[1,1]})"), "annotations[0].type: required"},
      {items(1, R"({"type":5})"), "annotations[0].type: expected type name"},
      {items(1, R"({"type":"circle"})"), "annotations[0].type: unknown annotation type"},
      // A misspelt key fails before any field is read, even a missing one.
      {items(1, R"({"type":"arrow","colour":"#ff0000"})"), "annotations[0].colour: unknown field"},
      {"[" + kArrow + R"(,{"type":"line","from":[1,1],"to":[2,2],"color":"#ff0000"}])",
       "annotations[1].width: required"},
      {items(1, R"({"type":"line","from":[1],"to":[2,2],"color":"#ff0000","width":2})"),
       "annotations[0].from: expected [x, y]"},
      {items(1, R"({"type":"line","from":[1,"2"],"to":[2,2],"color":"#ff0000","width":2})"),
       "annotations[0].from: expected [x, y]"},
      {point_item("-1000.5"), "annotations[0].from[0]: expected a finite number in -1000..=2000"},
      {point_item("2000.5"), "annotations[0].from[0]: expected a finite number in -1000..=2000"},
      {items(1, R"({"type":"line","from":[0,2001],"to":[1,1],"color":"#000000","width":2})"),
       "annotations[0].from[1]: expected a finite number in -1000..=2000"},
      {items(1, R"({"type":"line","from":[0,0],"to":[1,1],"color":"#000000","width":0.5})"),
       "annotations[0].width: expected a finite number in 1..=200"},
      {items(1, R"({"type":"line","from":[0,0],"to":[1,1],"color":"red","width":2})"),
       "annotations[0].color: expected #RRGGBB or #RRGGBBAA"},
      {items(1, R"({"type":"line","from":[0,0],"to":[1,1],"color":"#ff00gg","width":2})"),
       "annotations[0].color: expected #RRGGBB or #RRGGBBAA"},
      {items(1, R"({"type":"line","from":[0,0],"to":[1,1],"color":"#ff000","width":2})"),
       "annotations[0].color: expected #RRGGBB or #RRGGBBAA"},
      {rect_item("[1,2,3,4]"), "annotations[0].rect: expected rectangle object"},
      {rect_item(R"({"x":1,"y":2,"w":3,"height":4})"), "annotations[0].rect.w: unknown field"},
      {rect_item(R"({"y":2,"width":3,"height":4})"), "annotations[0].rect.x: required"},
      {rect_item(R"({"x":1900,"y":0,"width":200,"height":4})"),
       "annotations[0].rect.width: right edge exceeds coordinate bounds"},
      {rect_item(R"({"x":2500,"y":0,"width":200,"height":4})"),
       "annotations[0].rect.x: coordinate exceeds twice the image size"},
      {rect_item(R"({"x":3500,"y":0,"width":200,"height":4})"),
       "annotations[0].rect.x: expected a finite number in -1000..=3000"},
      {rect_item(R"({"x":0,"y":0,"width":0,"height":4})"), "annotations[0].rect.width: must be positive"},
      {rect_item(R"({"x":0,"y":1990,"width":5,"height":20})"),
       "annotations[0].rect.height: bottom edge exceeds coordinate bounds"},
      {rect_item(R"({"x":1e300,"y":0,"width":5,"height":20})"),
       "annotations[0].rect.x: expected a finite number in -1000..=3000"},
      {items(1, R"({"type":"rectangle","rect":{"x":0,"y":0,"width":5,"height":5},"radius":2001,"color":"#000000","width":2})"),
       "annotations[0].radius: expected a finite number in 0..=2000"},
      {items(1, R"({"type":"magnifier","source":{"x":900,"y":0,"width":200,"height":50},"at":[5,5],"radius":20,"magnification":2,"color":"#000000","width":2})"),
       "annotations[0].source.width: right edge exceeds coordinate bounds"},
      {items(1, R"({"type":"magnifier","source":{"x":-1,"y":0,"width":20,"height":50},"at":[5,5],"radius":20,"magnification":2,"color":"#000000","width":2})"),
       "annotations[0].source.x: expected a finite number in 0..=1000"},
      {items(1, R"({"type":"magnifier","source":{"x":0,"y":0,"width":20,"height":50},"at":[5,5],"radius":20,"magnification":9,"color":"#000000","width":2})"),
       "annotations[0].magnification: expected a finite number in 1..=8"},
      {number_item("7.5"), "annotations[0].number: expected integer 1–9,999"},
      {number_item("0"), "annotations[0].number: expected integer 1–9,999"},
      {number_item("5.0"), "annotations[0].number: expected integer 1–9,999"},
      {number_item("-3"), "annotations[0].number: expected integer 1–9,999"},
      {number_item("10000"), "annotations[0].number: expected integer 1–9,999"},
      {number_item("\"5\""), "annotations[0].number: expected integer 1–9,999"},
      {items(1, R"({"type":"number","number":5,"at":[5,5],"color":"#000000","size":11})"),
       "annotations[0].size: expected a finite number in 12..=512"},
      {items(1, R"({"type":"text","text":5,"at":[0,0],"color":"#000000","size":20})"),
       "annotations[0].text: expected string"},
      {items(1, text_item("")), "annotations[0].text: expected 1–1,000 characters per item and at most 20,000 in total"},
      {items(1, text_item(std::string(1001, 'x'))),
       "annotations[0].text: expected 1–1,000 characters per item and at most 20,000 in total"},
      {twenty_one, "annotations[20].text: expected 1–1,000 characters per item and at most 20,000 in total"},
      {items(1, text_item("bell \\u0007")), "annotations[0].text: character is not valid XML text"},
      {items(1, text_item("\\uFFFE")), "annotations[0].text: character is not valid XML text"},
      {items(1, R"({"type":"text","text":"a","at":[0,0],"color":"#000000","size":5})"),
       "annotations[0].size: expected a finite number in 6..=512"},
  };
  for (const Refusal& c : cases) {
    const auto parsed = parse(c.json);
    // Asserted rather than expected, because the lines below read the error, which a successful
    // parse does not have.
    ASSERT_FALSE(parsed.has_value()) << c.detail;
    EXPECT_EQ(parsed.error().kind, core::ErrorKind::InvalidOptions) << c.detail;
    // The operation and path are the same for every refusal; only the detail tells the user which
    // key is at fault.
    EXPECT_EQ(parsed.error().operation, "edit image");
    EXPECT_EQ(parsed.error().path, "photo.png");
    // What follows this prefix is not pinned down, so only the start is compared. The table entry
    // has no key path, and the check supplies it.
    if (c.detail.starts_with("invalid JSON: ")) {
      EXPECT_TRUE(parsed.error().detail.starts_with("annotations[0]: invalid JSON: ")) << parsed.error().detail;
    } else {
      // Some inputs are as long as the JSON size limit, so a failure prints only their first 200
      // characters.
      EXPECT_EQ(parsed.error().detail, c.detail) << c.json.substr(0, 200);
    }
  }
}

TEST(AnnotationItemsTest, ValuesOfTheFormsThatPass) {
  // Many values sit exactly on a limit and must pass: coordinates of -1000 and 2000, a width of
  // 200, number 9999, marker size 12, and a magnifier with magnification 1 whose source is the
  // whole image. Together with the refusals above they show that the bounds are inclusive.
  const auto parsed = parse("[" + kArrow +
                            R"(,{"type":"rectangle","rect":{"x":-1000,"y":0,"width":10,"height":10},"color":"#00ff00","width":1,"fill":"#0000ff80"})"
                            R"(,{"type":"highlight","rect":{"x":0,"y":0,"width":10,"height":10},"color":"#FFFF00"})"
                            R"(,{"type":"highlight","rect":{"x":0,"y":0,"width":10,"height":10},"color":"#ffff0080"})"
                            R"(,{"type":"line","from":[-1000,2000],"to":[2000,-1000],"color":"#000000","width":200})"
                            R"(,{"type":"text","text":"a\r\nb\rc","at":[1,2],"color":"#000000","size":20})"
                            R"(,{"type":"number","number":9999,"at":[1,2],"color":"#000000","size":12})"
                            R"(,{"type":"magnifier","source":{"x":0,"y":0,"width":1000,"height":1000},"at":[5,5],"radius":8,"magnification":1,"color":"#000000","width":1}])");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().detail;
  ASSERT_EQ(parsed->size(), 8U);
  // The final true marks the arrow; a plain line parses to the same type with the flag off, as
  // item 4 shows. A colour without alpha digits gets 255.
  EXPECT_EQ(std::get<LineAnnotation>((*parsed)[0]),
            (LineAnnotation{{10, 10}, {200, 120}, {255, 0, 0, 255}, 6, true}));
  const auto& shape = std::get<ShapeAnnotation>((*parsed)[1]);
  EXPECT_EQ(shape.color, (AnnotationColor{0, 255, 0, 255}));
  // The alpha digits 80 are hexadecimal, so 128.
  EXPECT_EQ(shape.fill, (AnnotationColor{0, 0, 255, 128}));
  // The item gives no radius, which means square corners and not a refusal.
  EXPECT_EQ(shape.radius, 0);
  // A highlight without alpha digits is not opaque like other items: it gets 102, which is 0.4 of
  // 255. The next item gives its own alpha, 80, and keeps it as 128.
  EXPECT_EQ(std::get<HighlightAnnotation>((*parsed)[2]).color, (AnnotationColor{255, 255, 0, 102}));
  EXPECT_EQ(std::get<HighlightAnnotation>((*parsed)[3]).color, (AnnotationColor{255, 255, 0, 128}));
  EXPECT_FALSE(std::get<LineAnnotation>((*parsed)[4]).arrow);
  // A carriage return with line feed counts as one break and a lone carriage return as another, so
  // code that splits the text needs to look for line feeds only.
  EXPECT_EQ(std::get<TextAnnotation>((*parsed)[5]).text, "a\nb\nc");
  EXPECT_EQ(std::get<NumberAnnotation>((*parsed)[6]).number, 9999U);
  EXPECT_EQ(std::get<MagnifierAnnotation>((*parsed)[7]).source, (AnnotationRect{0, 0, 1000, 1000}));

  // Twenty texts of 1,000 characters are the most there may be.
  std::string twenty = "[";
  // Exactly 20,000 characters, the passing partner of the case with 21 texts.
  for (int i = 0; i < 20; ++i) twenty += (i == 0 ? "" : ",") + text_item(std::string(1000, 'x'));
  EXPECT_TRUE(parse(twenty + "]").has_value());
  // 200 items pass where 201 were refused, so the limit itself is allowed.
  EXPECT_TRUE(parse(items(200, kArrow)).has_value());
}

TEST(AnnotationItemsTest, DeepNestingAtTheSizeLimitIsRefusedWithoutACrash) {
  // Half the limit in opening brackets and half in closing ones gives text of exactly the
  // permitted size. The size check lets it through, and the parser has to cope with the depth
  // itself.
  const std::size_t depth = kAnnotationJsonLimit / 2;
  const std::string json = std::string(depth, '[') + std::string(depth, ']');
  // The division rounds down, so this also makes sure that the limit is even and no byte short of
  // it was tested.
  ASSERT_EQ(json.size(), kAnnotationJsonLimit);
  const auto parsed = parse(json);
  ASSERT_FALSE(parsed.has_value());
  // The brackets balance, so the text is well formed, and the refusal has to come from its depth.
  // A recursive parser without a depth limit could run out of stack here instead.
  EXPECT_TRUE(parsed.error().detail.starts_with("annotations[0]: invalid JSON: ")) << parsed.error().detail;
}

TEST(AnnotationItemsTest, WorkingSetCountsPixmapsTextAndTheLargestMagnifier) {
  // Two magnifiers of different size are given, and the expected sum holds only the first. An
  // estimate that added both would come out too high.
  const auto estimate = annotate_estimate_working_set(
      100, 50, core::PixelLayout::Rgb8,
      params_of("[" + text_item("abc") +
                R"(,{"type":"magnifier","source":{"x":0,"y":0,"width":10.5,"height":49.5},"at":[5,5],"radius":8.2,"magnification":2,"color":"#000000","width":1})"
                R"(,{"type":"magnifier","source":{"x":0,"y":0,"width":2,"height":2},"at":[5,5],"radius":8,"magnification":2,"color":"#000000","width":1}])"),
      "photo.png");
  ASSERT_TRUE(estimate.has_value()) << estimate.error().detail;
  // cw = 12, ch = 50 (the photo's height), D = 17.
  const std::uint64_t magnifier = 12 * 50 * 4 + 17 * 17 * 4 + 12 * 17 * 16 + 50 * 32;
  // The text adds 16,384 bytes for each of the three characters of "abc", 49,152 in all. The 100 x
  // 50 photo adds 80,000 at 16 bytes a pixel and 15,000 for its own RGB bytes. With the fixed
  // amount and the magnifier the total is 50,484,220.
  EXPECT_EQ(estimate->bytes, magnifier + 3 * 16384 + 50331648 + 100 * 50 * 16 + 100 * 50 * 3);
  EXPECT_EQ(estimate->width, 100U);
  // The estimate parses the same parameter, so a list the parser refuses gives an error and not a
  // size of zero.
  EXPECT_FALSE(annotate_estimate_working_set(100, 50, core::PixelLayout::Rgb8, params_of("[]"), "p").has_value());
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
