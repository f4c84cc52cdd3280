/*
 * Drives validate_tool_params through tables of single requests, grouped by value kinds, key
 * rules, redaction regions, watermark text, and palette and suffix. Each row goes through the
 * local validate(), which looks up the specs of the operation in the test catalog, and either
 * passes or must fail with one exact message. Separate tests then look at the returned map, to see
 * which defaults are filled in and that given values win. File references are tested against real
 * files in a temporary folder, because that check reads the file system.
 */
#include "core/params/validate_params.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/params/test_catalog.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The shared message for a value of the wrong kind, outside its range or otherwise malformed;
// rules with a message of their own are spelled out in their tables.
constexpr std::string_view kWrong = "wrong type, range or invalid value";

// Uses the small test catalog and not the real one, so these tables stay put when the real rows
// change. op is passed on as well, since some rules depend on the id and not on the specs.
Result<ParamMap> validate(std::string_view op, ParamMap params) {
  return validate_tool_params(op, test_catalog::specs_of(op), std::move(params));
}

// A plain rectangle: no stroke, no style and no time span.
RedactRegion box(ParamRect rect) {
  return RedactRegion{rect, std::nullopt, std::nullopt, std::nullopt};
}

// rect is given apart from the points because the validator checks that it encloses the stroke; it
// is not worked out from them.
RedactRegion stroke(ParamRect rect, std::vector<ParamPoint> points, double width) {
  return RedactRegion{rect, RedactStroke{std::move(points), width}, std::nullopt, std::nullopt};
}

ParamValue regions(std::vector<RedactRegion> list) {
  return ParamValue::of_regions(std::move(list));
}

// Repeats whole pieces, so a two-byte letter taken 48 or 64 times shows that a limit counts
// characters and not bytes.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// One request: the operation, the given map, and the expected outcome: an
// empty `detail` means the map passes.
struct Case {
  std::string name;
  std::string op;
  ParamMap params;
  std::string detail;
};

// Found by googletest through argument-dependent lookup; without it a failing row would be printed
// as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ValidateToolParams : public ::testing::TestWithParam<Case> {};

TEST_P(ValidateToolParams, AcceptsOrRefusesWithTheKeyedMessage) {
  const Case& c = GetParam();
  // The parameter object is shared and const, so the map is copied here and the copy is moved into
  // the validator.
  const Result<ParamMap> result = validate(c.op, c.params);
  if (c.detail.empty()) {
    ASSERT_TRUE(result.has_value()) << result.error().detail;
    // A passing row asserts acceptance only; the returned values are examined by the defaults
    // tests further down.
    return;
  }
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ErrorKind::InvalidOptions);
  EXPECT_EQ(result.error().operation, "validate parameters");
  // These refusals concern values and not files, so no path is named. The file reference tests
  // cover the errors that do carry one.
  EXPECT_TRUE(result.error().path.empty());
  EXPECT_EQ(result.error().detail, c.detail);
}

// The empty detail is what marks the row as passing.
Case pass(std::string name, std::string op, ParamMap params) {
  return {std::move(name), std::move(op), std::move(params), ""};
}
// detail must not be empty here, or the row would count as one that passes.
Case fail(std::string name, std::string op, ParamMap params, std::string detail) {
  return {std::move(name), std::move(op), std::move(params), std::move(detail)};
}
// Builds the usual refusal, so wrong("fit") gives "fit: wrong type, range or invalid value".
std::string wrong(std::string_view key) { return std::string(key) + ": " + std::string(kWrong); }

const std::string kKinds = "tool.test.kinds";

// Limits are inclusive: -5 and 1.5 pass, -6 and 1.5000001 do not. Kinds are never converted, so a
// Float of 90 fails for an Int and a Text of "fill" fails for a Choice. A rectangle is x, y,
// width, height, and 1e308 + 1e308 overflows to infinity, which is why finite parts alone are not
// enough. A start of -0.0 passes since it compares equal to zero. Pages count from 1 in free
// order, while an order must use each index from 0 to n - 1 once.
std::vector<Case> kind_cases() {
  using V = ParamValue;
  return {
      fail("IntAboveRange", "tool.image.fit", {{"quality", V::of_int(101)}}, wrong("quality")),
      fail("FloatForInt", "tool.image.fit", {{"quality", V::of_float(90)}}, wrong("quality")),
      pass("IntBounds", kKinds, {{"int", V::of_int(-5)}}),
      fail("IntBelowSignedMin", kKinds, {{"int", V::of_int(-6)}}, wrong("int")),
      pass("FloatBound", kKinds, {{"float", V::of_float(1.5)}}),
      fail("FloatAbove", kKinds, {{"float", V::of_float(1.5000001)}}, wrong("float")),
      fail("FloatNaN", kKinds, {{"float", V::of_float(kNaN)}}, wrong("float")),
      fail("FloatInfinity", "tool.image.fit", {{"focal_x", V::of_float(kInf)}}, wrong("focal_x")),
      fail("IntForFloat", kKinds, {{"float", V::of_int(1)}}, wrong("float")),
      fail("ChoiceIsCaseSensitive", "tool.image.fit", {{"fit", V::of_choice("Fill")}},
           wrong("fit")),
      fail("TextForChoice", "tool.image.fit", {{"fit", V::of_text("fill")}}, wrong("fit")),
      pass("Choice", "tool.image.fit", {{"fit", V::of_choice("inside")}}),
      pass("TextAtLimit", kKinds, {{"note", V::of_text(std::string(65536, 'a'))}}),
      fail("TextTooLong", kKinds, {{"note", V::of_text(std::string(65537, 'a'))}}, wrong("note")),
      fail("TextNotUtf8", kKinds, {{"note", V::of_text("a\xC3")}}, wrong("note")),
      pass("ColorKindOnly", kKinds, {{"color", V::of_color({1, 2, 3})}}),
      pass("TimeRangeNegativeZero", kKinds, {{"span", V::of_time_range({-0.0, 1})}}),
      fail("TimeRangeNegative", kKinds, {{"span", V::of_time_range({-1, 1})}}, wrong("span")),
      fail("TimeRangeEmpty", kKinds, {{"span", V::of_time_range({2, 2})}}, wrong("span")),
      fail("TimeRangeInfinite", kKinds, {{"span", V::of_time_range({0, kInf})}}, wrong("span")),
      pass("Rect", kKinds, {{"rect", V::of_rect({0, 0, 1, 1})}}),
      fail("RectZeroWidth", kKinds, {{"rect", V::of_rect({0, 0, 0, 1})}}, wrong("rect")),
      fail("RectNegativeX", kKinds, {{"rect", V::of_rect({-1, 0, 5, 5})}}, wrong("rect")),
      fail("RectFarCornerOverflows", kKinds, {{"rect", V::of_rect({1e308, 0, 1e308, 1})}},
           wrong("rect")),
      pass("PageList", kKinds, {{"pages", V::of_page_list({3, 1})}}),
      fail("PageListEmpty", kKinds, {{"pages", V::of_page_list({})}}, wrong("pages")),
      fail("PageListZero", kKinds, {{"pages", V::of_page_list({1, 0})}}, wrong("pages")),
      pass("OrderPermutation", kKinds, {{"order", V::of_order({2, 0, 1})}}),
      fail("OrderDuplicate", kKinds, {{"order", V::of_order({0, 2, 2})}}, wrong("order")),
      fail("OrderEmpty", kKinds, {{"order", V::of_order({})}}, wrong("order")),
      fail("OrderOutOfRange", kKinds, {{"order", V::of_order({0, 7})}}, wrong("order")),
      pass("TimeListSingle", kKinds, {{"times", V::of_time_list({0.0})}}),
      fail("TimeListRepeated", kKinds, {{"times", V::of_time_list({1.0, 1.0})}}, wrong("times")),
      fail("TimeListNegative", kKinds, {{"times", V::of_time_list({-1.0})}}, wrong("times")),
      fail("TimeListNaN", kKinds, {{"times", V::of_time_list({0.5, kNaN})}}, wrong("times")),
  };
}

// Keys are reported in byte order, so Zz comes before quality and zz, even though quality = 0 is
// also out of range. The exclusive pair is looked at before kinds: a Text for reduction_percent
// still gets the pair message. That rule goes by operation, and the PDF row accepts both. Cross
// checks run with defaults in place: quality = 60 alone meets the default quality_min of 70 and
// fails, while 60 with 60 passes because equal values are allowed.
std::vector<Case> key_cases() {
  using V = ParamValue;
  return {
      fail("UnknownKey", "tool.image.fit", {{"qualty", V::of_int(5)}}, "qualty: unknown parameter"),
      fail("FirstBadKeyBytewise", "tool.image.fit",
           {{"zz", V::of_int(1)}, {"quality", V::of_int(0)}, {"Zz", V::of_int(1)}},
           "Zz: unknown parameter"),
      fail("OperationWithoutParameters", "action.copy_path", {{"x", V::of_bool(true)}},
           "x: unknown parameter"),
      pass("OperationWithoutParametersEmpty", "action.copy_path", {}),
      fail("ExclusivePair", "tool.image.compress",
           {{"target_bytes", V::of_int(1000)}, {"reduction_percent", V::of_int(50)}},
           "target_bytes: Use either target_bytes or reduction_percent, not both"),
      fail("ExclusivePairBeforeKinds", "tool.video.compress",
           {{"reduction_percent", V::of_text("x")}, {"target_bytes", V::of_int(1)}},
           "target_bytes: Use either target_bytes or reduction_percent, not both"),
      pass("PdfCompressMayGiveBoth", "tool.pdf.compress",
           {{"target_bytes", V::of_int(1000)}, {"reduction_percent", V::of_int(50)}}),
      fail("QualityBelowDefaultFloor", "tool.image.fit", {{"quality", V::of_int(60)}},
           "quality_min: must not exceed quality"),
      pass("QualityWithLowerFloor", "tool.image.fit",
           {{"quality", V::of_int(60)}, {"quality_min", V::of_int(60)}}),
  };
}

std::vector<Case> region_cases() {
  // Stroke bounds reach half the width beyond each point. With width 10, a point at (5, 5) covers
  // 0 to 10 and just touches the edge of this square; a point at (4, 5) starts at -1 and falls
  // outside.
  const ParamRect square{0, 0, 100, 100};
  // The same regions are also sent to the cleaning and video tools, which differ: cleaning accepts
  // an empty list, and video refuses a stroke rectangle starting at -5 that both image tools
  // accept.
  const std::string redact = "tool.image.redact";
  // Covers missing points and a width that is zero or NaN. 5e-324 is the smallest positive double,
  // and half of it rounds to zero, so it is refused too, although the width itself is positive.
  const std::string stroke_msg = "regions: stroke needs points and a finite positive width";
  // Also the answer for a NaN coordinate, as no rectangle can contain it.
  const std::string bounds_msg = "regions: rect must contain the finite stroke bounds";
  return {
      pass("StrokeTouchesEdge", redact, {{"regions", regions({stroke(square, {{5, 5}}, 10)})}}),
      fail("StrokeCrossesEdge", redact, {{"regions", regions({stroke(square, {{4, 5}}, 10)})}},
           bounds_msg),
      fail("StrokePointNaN", redact,
           {{"regions", regions({stroke(square, {{50, 50}, {kNaN, 5}}, 2)})}}, bounds_msg),
      fail("StrokeWithoutPoints", redact, {{"regions", regions({stroke(square, {}, 10)})}},
           stroke_msg),
      fail("StrokeZeroWidth", redact, {{"regions", regions({stroke(square, {{5, 5}}, 0)})}},
           stroke_msg),
      fail("StrokeWidthNaN", redact, {{"regions", regions({stroke(square, {{5, 5}}, kNaN)})}},
           stroke_msg),
      fail("StrokeWidthWhoseHalfIsZero", redact,
           {{"regions", regions({stroke(square, {{5, 5}}, 5e-324)})}}, stroke_msg),
      // Strokes are checked for every region before any rectangle.
      fail("StrokePassBeforeRectPass", redact,
           {{"regions", regions({box({0, 0, 0, 0}), stroke(square, {}, 1)})}}, stroke_msg),
      pass("StrokeBoundsMayStartOffImage", redact,
           {{"regions", regions({stroke({-5, -5, 20, 20}, {{0, 0}}, 10)})}}),
      pass("StrokeBoundsOffImageWhenCleaning", "tool.image.clean_for_sharing",
           {{"regions", regions({stroke({-5, -5, 20, 20}, {{0, 0}}, 10)})}}),
      fail("StrokeBoundsOffVideo", "tool.video.redact",
           {{"regions", regions({stroke({-5, -5, 20, 20}, {{0, 0}}, 10)})}}, wrong("regions")),
      fail("BoxOffImage", redact, {{"regions", regions({box({-1, 0, 10, 10})})}}, wrong("regions")),
      fail("BoxZeroHeight", redact, {{"regions", regions({box({0, 0, 10, 0})})}}, wrong("regions")),
      fail("EmptyRegions", redact, {{"regions", regions({})}}, wrong("regions")),
      pass("EmptyRegionsWhenCleaning", "tool.image.clean_for_sharing", {{"regions", regions({})}}),
      pass("VideoBoxWithSpan", "tool.video.redact",
           {{"regions", regions({RedactRegion{square, std::nullopt, RedactStyle::Blur,
                                              ParamTimeRange{1, 2}}})}}),
      fail("VideoBoxBackwardsSpan", "tool.video.redact",
           {{"regions",
             regions({RedactRegion{square, std::nullopt, std::nullopt, ParamTimeRange{2, 1}}})}},
           wrong("regions")),
  };
}

// The text length counts characters, so 64 times é passes although it is 128 bytes. Sizes include
// both ends: 12 and 200 pass, 11.9 and 200.5 fail. The whole size text has to be a number, so 12pt
// is refused, and the word fit must be in lower case.
std::vector<Case> watermark_cases() {
  using V = ParamValue;
  const std::string op = "tool.pdf.add_watermark";
  const std::string length_msg = "text: Watermark text must contain 1–64 characters";
  // Given for characters of valid length that cannot be drawn. The no-break space and the soft
  // hyphen count among these, while the euro sign, the trademark sign, the dash and curly quotes
  // pass.
  const std::string glyph_msg =
      "text: This watermark text needs characters the built-in font cannot draw";
  const std::string size_msg = "size: Watermark size must be fit or 12–200 points";
  return {
      pass("Euro", op, {{"text", V::of_text("€")}}),
      pass("SixtyFourCharacters", op, {{"text", V::of_text(repeat("é", 64))}}),
      fail("SixtyFiveCharacters", op, {{"text", V::of_text(std::string(65, 'a'))}}, length_msg),
      fail("EmptyText", op, {{"text", V::of_text("")}}, length_msg),
      fail("NoBreakSpace", op, {{"text", V::of_text("a\u00A0b")}}, glyph_msg),
      fail("SoftHyphen", op, {{"text", V::of_text("a\u00ADb")}}, glyph_msg),
      fail("OutsideTheFont", op, {{"text", V::of_text("Ω")}}, glyph_msg),
      pass("Trademark", op, {{"text", V::of_text("Draft™ – “x”")}}),
      pass("SizeFit", op, {{"size", V::of_text("fit")}}),
      pass("SizeTwelve", op, {{"size", V::of_text("12")}}),
      pass("SizeTwoHundred", op, {{"size", V::of_text("200")}}),
      pass("SizeDecimal", op, {{"size", V::of_text("36.5")}}),
      fail("SizeTooSmall", op, {{"size", V::of_text("11.9")}}, size_msg),
      fail("SizeTooLarge", op, {{"size", V::of_text("200.5")}}, size_msg),
      fail("SizeNaN", op, {{"size", V::of_text("NaN")}}, size_msg),
      fail("SizeInfinity", op, {{"size", V::of_text("inf")}}, size_msg),
      fail("SizeWithUnit", op, {{"size", V::of_text("12pt")}}, size_msg),
      fail("SizeFitUpperCase", op, {{"size", V::of_text("Fit")}}, size_msg),
  };
}

// Palette entries are split at commas and may have white space around them, so a trailing comma
// leaves an empty last entry that is refused. A bad entry is quoted untrimmed with its tab
// escaped: the request holds a real tab, while the raw string expects a backslash and a t. Suffix
// length counts characters, so 48 times ü passes at 96 bytes.
std::vector<Case> palette_and_suffix_cases() {
  using V = ParamValue;
  const std::string palette = "tool.image.palette";
  const std::string fit = "tool.image.fit";
  const std::string suffix_msg =
      "suffix: use 1–48 characters, without slashes, controls, or leading/trailing spaces or "
      "dots";
  // Ten entries with their commas plus one more. All eleven are well formed, so the refusal comes
  // from the count, and the message names the first entry beyond ten.
  const std::string eleven = repeat("#000000,", 10) + "#FFFFFF";
  return {
      pass("PaletteTwo", palette, {{"colors", V::of_text("#FFAA00, #00ff00")}}),
      pass("PaletteEmptyMeansNone", palette, {}),
      pass("PaletteTen", palette, {{"colors", V::of_text(repeat("#a0B1c2,", 9) + "#000000")}}),
      fail("PaletteTrailingComma", palette, {{"colors", V::of_text("#FFAA00,")}},
           R"(colors: invalid entry ""; use 1 to 10 #RRGGBB codes)"),
      fail("PaletteEleven", palette, {{"colors", V::of_text(eleven)}},
           R"(colors: invalid entry "#FFFFFF"; use 1 to 10 #RRGGBB codes)"),
      fail("PaletteShownAsWritten", palette, {{"colors", V::of_text("#FFAA00,\t#12345G ")}},
           R"(colors: invalid entry "\t#12345G "; use 1 to 10 #RRGGBB codes)"),
      pass("SuffixDefault", fit, {}),
      pass("SuffixFortyEight", fit, {{"suffix", V::of_text(repeat("ü", 48))}}),
      fail("SuffixFortyNine", fit, {{"suffix", V::of_text(std::string(49, 'a'))}}, suffix_msg),
      fail("SuffixEmpty", fit, {{"suffix", V::of_text("")}}, suffix_msg),
      fail("SuffixLeadingSpace", fit, {{"suffix", V::of_text(" small")}}, suffix_msg),
      fail("SuffixTrailingDot", fit, {{"suffix", V::of_text("small.")}}, suffix_msg),
      fail("SuffixDot", fit, {{"suffix", V::of_text(".")}}, suffix_msg),
      fail("SuffixSlash", fit, {{"suffix", V::of_text("a/b")}}, suffix_msg),
      fail("SuffixBackslash", fit, {{"suffix", V::of_text("a\\b")}}, suffix_msg),
      fail("SuffixDelete", fit, {{"suffix", V::of_text("a\x7F")}}, suffix_msg),
      fail("SuffixC1Control", fit, {{"suffix", V::of_text("a\u0085b")}}, suffix_msg),
  };
}

// Five tables feed one test suite. Each needs its own prefix, and row names must be unique within
// a table and hold only letters, digits or underscores, because they become test names.
INSTANTIATE_TEST_SUITE_P(Kinds, ValidateToolParams, ::testing::ValuesIn(kind_cases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Keys, ValidateToolParams, ::testing::ValuesIn(key_cases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Regions, ValidateToolParams, ::testing::ValuesIn(region_cases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Watermark, ValidateToolParams, ::testing::ValuesIn(watermark_cases()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(PaletteAndSuffix, ValidateToolParams,
                         ::testing::ValuesIn(palette_and_suffix_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(ValidateToolParamsDefaults, FillsEveryDeclaredDefaultOfAnEmptyMap) {
  const Result<ParamMap> fit = validate("tool.image.fit", {});
  ASSERT_TRUE(fit.has_value()) << fit.error().detail;
  EXPECT_EQ(fit->at("quality").as_int(), 90);
  EXPECT_EQ(fit->at("quality_min").as_int(), 70);
  EXPECT_EQ(fit->at("focal_x").as_float(), 0.5);
  EXPECT_EQ(fit->at("enlarge").as_bool(), false);
  EXPECT_EQ(*fit->at("fit").as_choice(), "fill");
  EXPECT_EQ(fit->at("color").as_color(), kParamWhite);
  EXPECT_EQ(*fit->at("suffix").as_text(), "fitted");
  EXPECT_FALSE(fit->contains("target_bytes"));  // declared without a default
  // Fourteen parameters are declared and target_bytes is left out; the exact size also catches a
  // key that should not be there.
  EXPECT_EQ(fit->size(), 13u);

  // Bool, Color and Text always; Choice, Int and Float only with a default;
  // the list, range, rectangle, region and file kinds never.
  const Result<ParamMap> kinds = validate("tool.test.kinds", {});
  ASSERT_TRUE(kinds.has_value());
  ParamMap expected;
  expected.emplace("flag", ParamValue::of_bool(true));
  expected.emplace("color", ParamValue::of_color(kParamWhite));
  expected.emplace("note", ParamValue::of_text(""));
  // Whole maps are compared, so an extra entry fails the test just as a missing one does.
  EXPECT_EQ(*kinds, expected);
}

TEST(ValidateToolParamsDefaults, KeepsGivenValuesOverDefaults) {
  ParamMap given;
  // 95 stays above the default quality_min of 70, so the cross check between the two does not get
  // in the way.
  given.emplace("quality", ParamValue::of_int(95));
  given.emplace("suffix", ParamValue::of_text("small"));
  const Result<ParamMap> fit = validate("tool.image.fit", std::move(given));
  ASSERT_TRUE(fit.has_value());
  EXPECT_EQ(fit->at("quality").as_int(), 95);
  EXPECT_EQ(*fit->at("suffix").as_text(), "small");
}

// googletest builds a new fixture object for each test, so each test has a temporary folder of its
// own.
class FileReference : public ::testing::Test {
 protected:
  Result<ParamMap> check(const std::filesystem::path& path) {
    ParamMap params;
    // The other parameters of this operation may be absent, so the outcome depends on the file
    // alone.
    params.emplace("file", ParamValue::of_file_ref(path));
    return validate("tool.test.kinds", std::move(params));
  }
  testing::TempDir dir_;
};

TEST_F(FileReference, AcceptsARegularFileAlsoThroughALink) {
  const auto file = dir_.write("backdrop.png", "x");
  // The check has to follow the link: judged by itself, a symbolic link is not a regular file.
  std::filesystem::create_symlink(file, dir_ / "link.png");
  EXPECT_TRUE(check(file).has_value());
  EXPECT_TRUE(check(dir_ / "link.png").has_value());
}

TEST_F(FileReference, RefusesAFolderAndAMissingFileNamingThePath) {
  const Result<ParamMap> folder = check(dir_.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().kind, ErrorKind::InvalidOptions);
  // Unlike the refusals in the tables, this one has its own operation name and carries the path,
  // and its detail is not prefixed with the parameter key.
  EXPECT_EQ(folder.error().operation, "inspect parameter file");
  EXPECT_EQ(folder.error().path, dir_.path());
  EXPECT_EQ(folder.error().detail, "file reference must be a regular file");

  const Result<ParamMap> missing = check(dir_ / "gone.png");
  ASSERT_FALSE(missing.has_value());
  // A missing file is told apart from a wrong kind of file by NotFound. The detail is not compared
  // here; only the kind, operation and path are fixed.
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(missing.error().operation, "inspect parameter file");
  EXPECT_EQ(missing.error().path, dir_ / "gone.png");
}

}  // namespace
}  // namespace quorvanta::core
