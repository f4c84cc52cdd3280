/*
 * Checks cropping from parameters to pixels, then the resampler and the small helpers around it.
 * parse_crop_params turns a rectangle, an aspect and an optional output size into a CropPlan or an
 * error; run_crop cuts by the same parameters and scales if asked, and crop_estimate_working_set
 * predicts the memory for that. The Lanczos tests look at the weights first and then at whole
 * images. The last tests cover parameter getters, error builders and the XML text check. No state
 * is shared between the tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <numeric>

#include "core/imaging/lanczos.h"
#include "engines/imagetools/crop.h"
#include "engines/imagetools/params.h"

namespace quorvanta::engines::imagetools {
namespace {

using core::ParamMap;
using core::ParamValue;
using core::PixelLayout;

// Both keys are filled in here, so the cases that lack one of them build their map by hand.
// Callers add width, height or aspect_ratio afterwards.
ParamMap crop_params(core::ParamRect rect, std::string aspect = "free") {
  ParamMap params;
  params.emplace("rect", ParamValue::of_rect(rect));
  params.emplace("aspect", ParamValue::of_choice(std::move(aspect)));
  return params;
}

// Gives an empty string for a plan that passed. For a refusal it also checks the kind, operation
// and path, so each failing row in the table covers those without listing them.
std::string failure_of(const core::Result<CropPlan>& plan) {
  if (plan) return "";
  EXPECT_EQ(plan.error().kind, core::ErrorKind::InvalidOptions);
  EXPECT_EQ(plan.error().operation, "edit image");
  EXPECT_EQ(plan.error().path, "/p.png");
  return plan.error().detail;
}

TEST(CropParamsTest, RectanglesAspectsAndRounding) {
  struct Case {
    const char* name;
    ParamMap params;
    std::uint32_t width;
    std::uint32_t height;
    const char* failure;  // empty: passes
  };
  ParamMap custom_missing = crop_params({0, 0, 10, 10}, "custom");
  ParamMap custom_int = crop_params({0, 0, 10, 10}, "custom");
  // A ratio of 1 would suit the 10 x 10 rectangle, but it is stored as an integer and only a float
  // counts, so the refusal reads as if it were absent.
  custom_int.emplace("aspect_ratio", ParamValue::of_int(1));
  ParamMap custom_ok = crop_params({0, 0, 20, 10}, "custom");
  custom_ok.emplace("aspect_ratio", ParamValue::of_float(2.0));
  ParamMap no_rect;
  no_rect.emplace("aspect", ParamValue::of_choice("free"));
  ParamMap no_aspect;
  no_aspect.emplace("rect", ParamValue::of_rect({0, 0, 1, 1}));
  // Edges may overshoot by up to half a pixel: 100 + 1900.4 passes at width 2000 and 100 + 1900.6
  // does not. For 16:9 a height of 1080 calls for 1920, so 1921 is 1 px off and passes, while 1925
  // is 5 off. The sliver from 10 to 10.3 has area, but both edges round to 10. The strip at x 100
  // is clamped to the edge of the 100 px image first, which leaves no area at all.
  const Case cases[] = {
      {"0.4 px past the right edge", crop_params({100, 0, 1900.4, 10}), 2000, 100, ""},
      {"0.6 px past the right edge", crop_params({100, 0, 1900.6, 10}), 2000, 100,
       "rect: rectangle must be finite, positive and inside the oriented image"},
      {"left beyond -0.5", crop_params({-0.6, 0, 10, 10}), 100, 100,
       "rect: rectangle must be finite, positive and inside the oriented image"},
      {"infinite", crop_params({0, 0, INFINITY, 10}), 100, 100,
       "rect: rectangle must be finite, positive and inside the oriented image"},
      {"wide 1921 x 1080", crop_params({0, 0, 1921, 1080}, "wide"), 4000, 3000, ""},
      {"wide 1925 x 1080", crop_params({0, 0, 1925, 1080}, "wide"), 4000, 3000,
       "rect: does not match aspect ratio within 1 px"},
      {"tall", crop_params({0, 0, 900, 1600}, "tall"), 4000, 3000, ""},
      {"square off by 2", crop_params({0, 0, 12, 10}, "square"), 100, 100,
       "rect: does not match aspect ratio within 1 px"},
      {"original", crop_params({0, 0, 200, 100}, "original"), 400, 200, ""},
      {"free sliver", crop_params({10, 10, 0.3, 10}), 100, 100, "rect: rounded rectangle has no pixels"},
      {"no area at the edge", crop_params({100, 0, 0.4, 10}), 100, 100, "rect: rectangle has no area"},
      {"custom without ratio", custom_missing, 100, 100, "aspect_ratio: required for custom aspect"},
      {"custom with an integer ratio", custom_int, 100, 100, "aspect_ratio: required for custom aspect"},
      {"custom 2:1", custom_ok, 100, 100, ""},
      {"unknown preset", crop_params({0, 0, 1, 1}, "golden"), 100, 100, "aspect: unknown preset"},
      {"no aspect", no_aspect, 100, 100, "aspect: unknown preset"},
      {"no rect", no_rect, 100, 100, "rect: required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_of(parse_crop_params(c.width, c.height, PixelLayout::Rgb8, c.params, "/p.png")), c.failure);
  }
}

TEST(CropParamsTest, ClampsToTheEdgeAndScalesTheOtherSide) {
  const auto edge = parse_crop_params(2000, 100, PixelLayout::Rgb8, crop_params({100, 0, 1900.4, 10}), "/p.png");
  ASSERT_TRUE(edge.has_value());
  // The edge at 2000.4 is pulled back to 2000, so the cut never reaches past the last column.
  EXPECT_EQ(edge->left + edge->width, 2000U);

  struct Case {
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::uint32_t out_width;
    std::uint32_t out_height;
  };
  // One given side scales the other by the cut's 1600 x 900: 800 gives 450, and 450 gives 800.
  // Width 1 would give 0.56, which must still come out as one pixel. With both sides given they
  // are taken as they are, so 300 x 300 distorts the picture, and with neither the cut keeps its
  // size.
  for (const Case& c : {Case{800, {}, 800, 450}, Case{{}, 450, 800, 450}, Case{1, {}, 1, 1}, Case{{}, {}, 1600, 900},
                        Case{300, 300, 300, 300}}) {
    ParamMap params = crop_params({100, 50, 1600, 900}, "wide");
    if (c.width) params.emplace("width", ParamValue::of_int(*c.width));
    if (c.height) params.emplace("height", ParamValue::of_int(*c.height));
    const auto plan = parse_crop_params(2000, 1000, PixelLayout::Rgb8, params, "/p.png");
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ((CropPlan{100, 50, 1600, 900, c.out_width, c.out_height, PixelLayout::Rgb8}), *plan);
  }
}

// Keeps each stage in the order reported and drops the fraction, so repeated reports of one stage
// can be counted.
class StageLog final : public core::ProgressSink {
 public:
  void report(core::JobStage stage, float) override { stages.push_back(stage); }
  std::vector<core::JobStage> stages;
};

// The cut reports Transform once and the resample reports it again, so a second report without
// scaling would mean an unneeded resample.
TEST(CropRunTest, ReportsTheTransformStageOnceMoreOnlyWhenScaling) {
  const core::PlannedJob plan;
  for (const bool scaled : {false, true}) {
    SCOPED_TRACE(scaled);
    auto log = std::make_shared<StageLog>();
    core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), log);
    ParamMap params = crop_params({2, 1, 8, 6});
    if (scaled) params.emplace("width", ParamValue::of_int(4));
    core::PixelImage image = core::PixelImage::blank(PixelLayout::La8, 12, 9);
    // 12 x 9 pixels of two bytes are 216 bytes, below 256, so each byte value occurs once and
    // shows exactly where a copied sample came from.
    for (std::size_t i = 0; i < image.bytes().size(); ++i) image.bytes()[i] = static_cast<std::uint8_t>(i);
    const auto out = run_crop(image, params, context, "/p.png");
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(std::ranges::count(log->stages, core::JobStage::Transform), scaled ? 2 : 1);
    EXPECT_EQ(out->width, scaled ? 4U : 8U);
    EXPECT_EQ(out->height, scaled ? 3U : 6U);
    if (!scaled) {
      // Row 0 of the cut is source row 1 from column 2.
      EXPECT_EQ(out->bytes()[0], image.bytes()[(1 * 12 + 2) * 2]);
      // The cut has rows of 8 pixels and the source rows of 12, so the second row shows whether
      // each stride is used on its own side.
      EXPECT_EQ(out->bytes()[8 * 2], image.bytes()[(2 * 12 + 2) * 2]);
    }
  }
}

// Rgba16 takes 8 bytes a pixel: 160000 for the source plus 40000 for the cut makes 200000. Scaling
// to 50 x 25 adds 10000 for the output and 40000 and 3200 of working space, 253200 in all.
TEST(CropEstimateTest, CountsTheResampleOnlyWhenScaling) {
  ParamMap params = crop_params({0, 0, 100, 50});
  EXPECT_EQ(crop_estimate_working_set(200, 100, PixelLayout::Rgba16, params, "p").value(), 200 * 100 * 8 + 100 * 50 * 8);
  params.emplace("width", ParamValue::of_int(50));
  EXPECT_EQ(crop_estimate_working_set(200, 100, PixelLayout::Rgba16, params, "p").value(),
            200 * 100 * 8 + 100 * 50 * 8 + 50 * 25 * 8 + 16 * 100 * 25 + 32 * 100);
}

TEST(FitSizeToAspectTest, KeepsTheBoxSideThatBinds) {
  EXPECT_EQ(fit_size_to_aspect(1000, 1000, 16, 9), (AspectSize{1000, 563}));
  EXPECT_EQ(fit_size_to_aspect(1000, 100, 1, 1), (AspectSize{100, 100}));
  EXPECT_EQ(fit_size_to_aspect(1000, 1, 1, 1), (AspectSize{1, 1}));
}

TEST(LanczosWeightsTest, TapsCoverTheSupportAndSumToOne) {
  const auto down = core::resample_weights_lanczos3(100, 10, core::new_cancel_flag());
  ASSERT_TRUE(down.has_value());
  ASSERT_EQ(down->size(), 10U);
  // Output 0: centre 5, support 30 -> indices 0..35.
  EXPECT_EQ(down->front().front().index, 0U);
  // Pixel 34 has its centre at 34.5, which is 29.5 from 5 and inside the support; pixel 35 would
  // be 30.5 away. On the left the range is cut off at index 0, so the weights have to be
  // normalised to sum to one again.
  EXPECT_EQ(down->front().back().index, 34U);
  for (const auto& taps : *down) {
    const float sum = std::accumulate(taps.begin(), taps.end(), 0.0F,
                                      [](float s, const core::ResampleTap& t) { return s + t.weight; });
    EXPECT_NEAR(sum, 1.0F, 1e-5F);
  }
  // Same size: the centre tap alone has weight (the kernel is 0 at whole offsets).
  const auto same = core::resample_weights_lanczos3(8, 8, core::new_cancel_flag());
  ASSERT_TRUE(same.has_value());
  for (std::uint32_t j = 0; j < 8; ++j) {
    for (const auto& tap : (*same)[j]) EXPECT_NEAR(tap.weight, tap.index == j ? 1.0F : 0.0F, 1e-6F);
  }
  // A source of size 0 is not an error: the call succeeds with no taps.
  EXPECT_TRUE(core::resample_weights_lanczos3(0, 5, core::new_cancel_flag())->empty());
}

TEST(LanczosWeightsTest, CancellationStopsTheWork) {
  const core::CancelFlag cancel = core::new_cancel_flag();
  // The flag is raised before the call, so the outcome does not depend on timing.
  core::request_cancel(cancel);
  const auto taps = core::resample_weights_lanczos3(100, 10, cancel);
  ASSERT_FALSE(taps.has_value());
  EXPECT_EQ(taps.error().kind, core::ErrorKind::Cancelled);
  EXPECT_EQ(taps.error().operation, "convert image colors");
  EXPECT_EQ(taps.error().detail, "cancellation requested");
}

TEST(LanczosResampleTest, FlatImagesStayFlatInEveryLayout) {
  for (PixelLayout layout : {PixelLayout::L8, PixelLayout::Rgb8, PixelLayout::Rgba16, PixelLayout::Rgb32F}) {
    SCOPED_TRACE(core::layout_name(layout));
    // Going from 37 x 23 to 11 x 50 shrinks one axis and enlarges the other, so both kinds of
    // weights are used in one image.
    core::PixelImage image = core::PixelImage::blank(layout, 37, 23);
    // The sample vector's type differs by layout, so the fill visits the variant and casts 100 to
    // whichever type it holds.
    std::visit([](auto& samples) { std::fill(samples.begin(), samples.end(), static_cast<std::decay_t<decltype(samples[0])>>(100)); },
               image.samples);
    const auto out = core::resample_lanczos3(image, 11, 50, core::new_cancel_flag());
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->width, 11U);
    EXPECT_EQ(out->height, 50U);
    EXPECT_EQ(out->layout, layout);
    std::visit([](const auto& samples) {
      for (auto v : samples) EXPECT_NEAR(static_cast<double>(v), 100.0, 1e-3);
    }, out->samples);
  }
}

TEST(LanczosResampleTest, TransparentPixelsLendNoColour) {
  // Left half opaque red, right half fully transparent green: premultiplied
  // filtering keeps the visible edge red, never brownish.
  core::PixelImage image = core::PixelImage::blank(PixelLayout::Rgba8, 16, 4);
  auto& b = image.bytes();
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      std::uint8_t* p = b.data() + (y * 16 + x) * 4;
      if (x < 8) {
        p[0] = 255, p[3] = 255;
      } else {
        p[1] = 255;
      }
    }
  }
  const auto out = core::resample_lanczos3(image, 5, 2, core::new_cancel_flag());
  ASSERT_TRUE(out.has_value());
  // Only the first output row is read. Each column covers 3.2 source pixels, so column 2 spans 6.4
  // to 9.6 and straddles the edge at 8.
  for (std::uint32_t x = 0; x < 5; ++x) {
    const std::uint8_t* p = out->bytes().data() + x * 4;
    // Where alpha is 0 the colour has no visible meaning, so those pixels are left unchecked.
    if (p[3] > 0) {
      EXPECT_EQ(p[1], 0) << "column " << x;
      EXPECT_GT(p[0], 250) << "column " << x;
    }
  }
}

// A getter that finds no value, or one of a kind it does not read, returns its default: empty
// text, 0, false or white. Only the float getter accepts a second kind, reading the integer 3 as
// 3.0.
TEST(ParamGetterTest, ReadOnlyTheirOwnKinds) {
  ParamMap params;
  params.emplace("n", ParamValue::of_int(3));
  params.emplace("f", ParamValue::of_float(0.25));
  params.emplace("t", ParamValue::of_text("x"));
  params.emplace("b", ParamValue::of_bool(true));
  params.emplace("c", ParamValue::of_color({1, 2, 3}));
  EXPECT_EQ(imagetools_param_str(params, "n"), "");
  EXPECT_EQ(imagetools_param_str(params, "absent"), "");
  EXPECT_EQ(imagetools_param_str(params, "t"), "x");
  EXPECT_EQ(imagetools_param_f32(params, "n"), 3.0F);
  EXPECT_EQ(imagetools_param_f32(params, "f"), 0.25F);
  EXPECT_EQ(imagetools_param_f32(params, "t"), 0.0F);
  EXPECT_EQ(imagetools_param_f32(params, "b"), 0.0F);
  EXPECT_FALSE(imagetools_param_bool(params, "absent"));
  EXPECT_FALSE(imagetools_param_bool(params, "n"));
  EXPECT_TRUE(imagetools_param_bool(params, "b"));
  // Red goes into the highest byte, so {1, 2, 3} packs to 0x010203.
  EXPECT_EQ(imagetools_param_color(params, "c"), 0x010203U);
  EXPECT_EQ(imagetools_param_color(params, "n"), 0xFFFFFFU);
  EXPECT_EQ(imagetools_param_color(params, "t"), 0xFFFFFFU);
  EXPECT_EQ(imagetools_param_color(params, "absent"), 0xFFFFFFU);
  const core::Error error = imagetools_param_error("/d", "input", "missing image");
  EXPECT_EQ(error.detail, "input: missing image");
  EXPECT_EQ(error.path, "/d");
  EXPECT_EQ(error_replace_path(error, "/e").path, "/e");
  // The replacement itself contains the character being replaced, so the text just inserted must
  // not be scanned again.
  EXPECT_EQ(annotate_replace_char("a&b&", '&', "&amp;"), "a&amp;b&amp;");
}

// A syntax failure is turned into a tool error with the reader's own text. A failure raised by a
// handler already carries a tool error, and its detail comes through unchanged.
TEST(XmlTextTest, ReaderFailuresBecomeToolErrors) {
  core::xml::XmlFailure syntax;
  syntax.description = "mismatched tag";
  syntax.line = 3;
  syntax.column = 7;
  const core::Error error = imagetools_xml_error("/p.svg", syntax);
  EXPECT_EQ(error.kind, core::ErrorKind::EncodeFailed);
  EXPECT_EQ(error.operation, "process image tool");
  EXPECT_EQ(error.detail, core::xml::xml_failure_text(syntax));
  core::xml::XmlFailure handler;
  handler.kind = core::xml::XmlFailure::Kind::Handler;
  handler.handler_error = imagetools_param_error("/p.svg", "annotations", "bad");
  EXPECT_EQ(imagetools_xml_error("/q.svg", handler).detail, "annotations: bad");
}

// XML 1.0 allows tab, line feed and carriage return as the only characters below U+0020, and it
// excludes U+FFFE and U+FFFF, which are the last two cases here.
TEST(XmlTextTest, FollowsTheCharProduction) {
  EXPECT_TRUE(is_xml_text("tab\there\nand\r"));
  EXPECT_TRUE(is_xml_text("\xF0\x9F\x98\x80"));  // an emoji above U+FFFF
  // The null character is built by count, because a literal "\0" would turn into an empty string.
  for (std::string bad : {std::string(1, '\0'), std::string("\x08"), std::string("\x0B"), std::string("\x0C"),
                          std::string("\x1F"), std::string("\xEF\xBF\xBE"), std::string("\xEF\xBF\xBF")}) {
    // The bad character comes after valid text, so a check of the first character alone would not
    // catch it.
    EXPECT_FALSE(is_xml_text("ok" + bad)) << static_cast<int>(static_cast<unsigned char>(bad.back()));
  }
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
