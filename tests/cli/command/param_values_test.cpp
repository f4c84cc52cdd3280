// --param texts typed by the operation's declarations, and the colour syntax.
#include <gtest/gtest.h>

#include "cli/command/param_values.h"
#include "core/catalog/operation_catalog.h"

namespace quorvanta::cli {
namespace {

// The id must be one that the catalog holds. The result refers to the record that find_operation()
// points at and is not a copy.
const core::OperationRecord& op(std::string_view id) {
  const core::OperationRecord* record = core::find_operation(id);
  EXPECT_NE(record, nullptr) << id;
  return *record;
}

// One row: an operation id, the texts as they would follow each --param, and a part of the message
// expected on refusal. A part is enough, so rows can leave out details such as the exact column of
// a JSON error.
struct ParamCase {
  std::string operation;
  std::vector<std::string> texts;
  std::string failure;  // empty: accepted
};

class ParamTable : public ::testing::TestWithParam<ParamCase> {};

TEST_P(ParamTable, ReadsOrRefuses) {
  const ParamCase& c = GetParam();
  auto parsed = parse_param_value(op(c.operation), c.texts);
  if (c.failure.empty()) {
    // The streamed part runs only when the check fails, so error() is not called on a result that
    // holds values.
    EXPECT_TRUE(parsed.has_value()) << parsed.error().message;
    return;
  }
  ASSERT_FALSE(parsed.has_value());
  // Each refusal must be of the Usage kind, whether the text was malformed, the key unknown or the
  // value out of range.
  EXPECT_EQ(parsed.error().kind, CliFailureKind::Usage);
  EXPECT_NE(parsed.error().message.find(c.failure), std::string::npos) << parsed.error().message;
}

// Several rows sit just past a limit. 9223372036854775808 is 2^63, one more than a signed 64-bit
// integer holds, and 4294967296 is 2^32, one more than the 32-bit page numbers hold. "1e999"
// overflows a double and is reported as not finite. With "quality=90" followed by "quality=x" the
// type error wins over the duplicate, so a value is read before its key is checked for repetition.
// "width=-0" passes as an integer and is refused only when the parameters are validated.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParamTable,
    ::testing::Values(
        ParamCase{"tool.image.fit", {}, ""},
        ParamCase{"tool.image.fit", {"quality=90", "width=1000", "enlarge=true", "color=#ff8800"}, ""},
        ParamCase{"tool.image.fit", {"quality"}, "--param requires KEY=VALUE"},
        ParamCase{"tool.image.fit", {"quality=90", "quality=90"}, "duplicate parameter 'quality'"},
        ParamCase{"tool.image.fit", {"quality=90", "quality=x"}, "parameter 'quality': expected an integer"},
        ParamCase{"tool.image.fit", {"quality= 90"}, "parameter 'quality': expected an integer"},
        ParamCase{"tool.image.fit", {"width=+"}, "parameter 'width': expected an integer"},
        ParamCase{"tool.image.fit", {"width=9223372036854775808"}, "parameter 'width': expected an integer"},
        ParamCase{"tool.image.fit", {"width=-0"}, "validate parameters"},
        ParamCase{"tool.image.fit", {"enlarge=True"}, "parameter 'enlarge': expected true or false"},
        ParamCase{"tool.image.fit", {"widht=1000"}, "tool.image.fit: unknown parameter 'widht'"},
        ParamCase{"tool.image.fit", {"Width=1000"}, "tool.image.fit: unknown parameter 'Width'"},
        ParamCase{"tool.image.fit", {"color=#fff"}, "parameter 'color': expected #RRGGBB or R,G,B (0..=255)"},
        ParamCase{"tool.image.fit", {"focal_x=0.25"}, ""},
        ParamCase{"tool.image.fit", {"focal_x=1e-1"}, ""},
        ParamCase{"tool.image.fit", {"focal_x=abc"}, "parameter 'focal_x': expected a number"},
        ParamCase{"tool.image.fit", {"focal_x=nan"}, "parameter 'focal_x': expected a finite number"},
        ParamCase{"tool.image.fit", {"focal_x=NaN"}, "parameter 'focal_x': expected a finite number"},
        ParamCase{"tool.image.fit", {"focal_x=inf"}, "parameter 'focal_x': expected a finite number"},
        ParamCase{"tool.image.fit", {"focal_y=-infinity"}, "parameter 'focal_y': expected a finite number"},
        ParamCase{"tool.image.fit", {"focal_y=1e999"}, "parameter 'focal_y': expected a finite number"},
        ParamCase{"tool.image.fit", {"fit=sideways"}, "validate parameters"},
        ParamCase{"tool.video.remove_audio", {"x=1"}, "tool.video.remove_audio: unknown parameter 'x'"},
        ParamCase{"tool.image.add_background", {"mode=image", "image="}, "parameter 'image': expected a path"},
        ParamCase{"tool.video.trim", {R"(range={"start":1.5,"end":3})"}, ""},
        ParamCase{"tool.video.trim", {"range=[1.5, 3]"}, ""},
        ParamCase{"tool.video.trim", {R"(range={"start":1.5})"}, "missing field `end`"},
        ParamCase{"tool.video.trim", {R"(range={"start":1,"end":3,"x":1})"}, "unknown field `x`"},
        ParamCase{"tool.video.trim", {R"(range={"start":1,"start":2,"end":3})"}, "duplicate field `start`"},
        ParamCase{"tool.video.trim", {R"(range={"start":1,"end":3} x)"}, "line 1 column"},
        ParamCase{"tool.video.trim", {"range=[1.5]"}, "invalid length 1"},
        ParamCase{"tool.pdf.organize_pages", {"pages=[1.5]"}, "parameter 'pages': invalid type"},
        ParamCase{"tool.pdf.organize_pages", {"pages=[-1]"}, "parameter 'pages'"},
        ParamCase{"tool.pdf.organize_pages", {"pages=[4294967296]"}, "parameter 'pages'"},
        ParamCase{"tool.image.redact", {R"(regions=[{"time":{"start":0,"end":1}}])"}, "missing field `rect`"},
        ParamCase{"tool.image.redact",
                  {R"(regions=[{"rect":{"x":0,"y":0,"width":1,"height":1},"style":"smudge"}])"},
                  "unknown variant `smudge`"}));

TEST(ParamValues, KeepsTheTypedValues) {
  // The text is split at the first "=" only, so "suffix=a=b" gives the key suffix and the value
  // a=b.
  auto fit = parse_param_value(op("tool.image.fit"), std::vector<std::string>{"suffix=a=b", "color=255,136,0"});
  ASSERT_TRUE(fit) << fit.error().message;
  EXPECT_EQ(*fit->at("suffix").as_text(), "a=b");
  EXPECT_EQ(fit->at("color").as_color(), (core::ParamColor{255, 136, 0}));
  // Only what the user typed is in the result; a count above two would mean that defaults had been
  // mixed in.
  EXPECT_EQ(fit->size(), 2u) << "no defaults are filled in";

  auto pages = parse_param_value(op("tool.pdf.organize_pages"), std::vector<std::string>{"pages=[1, 3, 2]"});
  ASSERT_TRUE(pages) << pages.error().message;
  // The pages stay in the order typed, 1, 3, 2. Sorting them would undo the reordering that was
  // asked for.
  EXPECT_EQ(*pages->at("pages").as_page_list(), (std::vector<std::uint32_t>{1, 3, 2}));

  // The key is not trimmed, so " range" is not the declared parameter "range", although the table
  // accepts the same list without the outer spaces.
  auto trim = parse_param_value(op("tool.video.trim"), std::vector<std::string>{" range=[1.5, 3] "});
  EXPECT_FALSE(trim) << "the key keeps its spaces";

  // read_param_text() types a single value against one declaration, so it takes no "key=" part,
  // and its error is plain text without a failure kind. An empty list is a valid value here, not a
  // missing one.
  auto regions = read_param_text(*op("tool.image.clean_for_sharing").param("regions"), "[]");
  ASSERT_TRUE(regions) << regions.error();
  EXPECT_TRUE(regions->as_regions()->empty());

  auto stroke = read_param_text(
      *op("tool.image.redact").param("regions"),
      R"([{"rect":{"x":0,"y":0,"width":50,"height":50},"stroke":{"points":[[10,10],[20,20]],"width":4},"style":"blur"}])");
  ASSERT_TRUE(stroke) << stroke.error();
  // The region is a reference into stroke, so stroke must outlive the checks below.
  const core::RedactRegion& region = stroke->as_regions()->front();
  ASSERT_TRUE(region.stroke);
  EXPECT_EQ(region.stroke->points.size(), 2u);
  EXPECT_EQ(region.style, core::RedactStyle::Blur);
}

TEST(ParamValues, ColoursInBothSyntaxes) {
  const core::ParamColor orange{255, 136, 0};
  // All four spell the same colour: ff is 255, 88 is 136 and 00 is 0. The "#" is optional, hex
  // digits may be in either case, and a decimal part may have a leading zero.
  for (std::string_view text : {"#ff8800", "FF8800", "255,136,0", "0255,136,0"}) {
    auto color = parse_color_value(text);
    ASSERT_TRUE(color) << text;
    EXPECT_EQ(*color, orange) << text;
  }
  // Each text breaks one form: three hex digits, spaces after commas, a part above 255, too few or
  // too many parts, nothing at all, a digit that is not hex, a "#" before decimal parts, and empty
  // parts. All of them get the same message, which names both accepted forms.
  for (std::string_view text : {"#fff", "255, 136, 0", "256,0,0", "1,2", "1,2,3,4", "", "#12345g", "#1,2,3", ",,"}) {
    auto color = parse_color_value(text);
    ASSERT_FALSE(color) << text;
    EXPECT_EQ(color.error(), "expected #RRGGBB or R,G,B (0..=255)");
  }
}

}  // namespace
}  // namespace quorvanta::cli
