// Colour adjustment: identity, layouts, determinism of the grain and the
// measured effect of each slider.
#include <gtest/gtest.h>

#include <cmath>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/gaussian_blur.h"
#include "engines/imagetools/adjust.h"

namespace quorvanta::engines::imagetools {
namespace {

using core::ParamMap;
using core::ParamValue;
using core::PixelLayout;

// Fills every sample, alpha included, with the same relative level whatever the sample type, so
// one 8-bit value can describe a test image in any layout.
core::PixelImage filled(PixelLayout layout, std::uint32_t w, std::uint32_t h, std::uint8_t value) {
  core::PixelImage image = core::PixelImage::blank(layout, w, h);
  std::visit(
      [&](auto& samples) {
        using T = typename std::decay_t<decltype(samples)>::value_type;
        for (auto& s : samples) {
          if constexpr (std::is_same_v<T, float>) {
            s = value / 255.0F;
          } else if constexpr (sizeof(T) == 2) {
            // 257 is 65535 / 255, so 255 maps to full scale and 100 becomes 25700.
            s = static_cast<T>(value * 257);
          } else {
            s = value;
          }
        }
      },
      image.samples);
  return image;
}

ParamMap sliders(std::initializer_list<std::pair<const char*, double>> values) {
  ParamMap map;
  for (const auto& [key, value] : values) map.emplace(key, ParamValue::of_float(value));
  return map;
}

// Runs the adjustment in process with a fresh job context, so no state carries over from one call
// to the next.
core::Result<core::PixelImage> adjust(const core::PixelImage& image, const ParamMap& params) {
  core::PlannedJob plan;
  plan.operation = core::find_operation("tool.image.adjust_colors");
  core::JobContext job = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  return adjust_image_colors(image, params, job);
}

// Linear light to an 8-bit sRGB code, clamped before rounding; for example 0.5 becomes 188.
// Together with its inverse below, it lets expected values be worked out in linear light.
std::uint8_t encoded(float linear) {
  const float s = linear <= 0.0031308F ? 12.92F * linear : 1.055F * std::pow(linear, 1 / 2.4F) - 0.055F;
  return static_cast<std::uint8_t>(std::lround(std::clamp(s, 0.0F, 1.0F) * 255));
}

float linear(std::uint8_t v) {
  const float c = v / 255.0F;
  return c <= 0.04045F ? c / 12.92F : std::pow((c + 0.055F) / 1.055F, 2.4F);
}

TEST(AdjustColorsTest, IdentityKeepsTheSourceAndOtherwiseLayoutsWiden) {
  const core::PixelImage grey16 = filled(PixelLayout::L16, 3, 2, 100);
  // Reset has to win over the exposure of 40 beside it, returning the source in its own L16 layout
  // instead of widening it to RGB.
  ParamMap reset = sliders({{"exposure", 40}});
  reset.emplace("reset", ParamValue::of_bool(true));
  EXPECT_EQ(*adjust(grey16, reset), grey16);
  EXPECT_EQ(*adjust(grey16, sliders({{"exposure", 0}, {"grain", 0}})), grey16);
  EXPECT_TRUE(adjust_params_are_identity(nullptr));
  // A NaN slider must not pass for a neutral one. The cast gives the temporary map an address,
  // which stays valid until the end of this full expression and so covers the call.
  EXPECT_FALSE(adjust_params_are_identity(&static_cast<const ParamMap&>(sliders({{"noise", std::nan("")}}))));
  struct Case {
    PixelLayout source;
    PixelLayout output;
  };
  // Grey gains colour channels, alpha is kept, and float sources come out as 16-bit. The colour
  // slider is non-zero because an identity adjustment would return the source layout.
  const Case cases[] = {{PixelLayout::L8, PixelLayout::Rgb8},       {PixelLayout::La8, PixelLayout::Rgba8},
                        {PixelLayout::Rgb8, PixelLayout::Rgb8},     {PixelLayout::L16, PixelLayout::Rgb16},
                        {PixelLayout::Rgba16, PixelLayout::Rgba16}, {PixelLayout::Rgb32F, PixelLayout::Rgb16},
                        {PixelLayout::Rgba32F, PixelLayout::Rgba16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(core::layout_name(c.source));
    const auto out = adjust(filled(c.source, 4, 4, 90), sliders({{"color", 10}}));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->layout, c.output);
    // The estimate has to predict the layout the real run produces, so both are checked against
    // the same table entry.
    const ToolEstimate estimate = adjust_estimate_working_set({4, 4, c.source}, sliders({{"color", 10}}));
    EXPECT_EQ(estimate.spec.layout, c.output);
  }
}

TEST(AdjustColorsTest, SlidersMeasuredOnFlatImages) {
  struct Case {
    const char* name;
    std::uint8_t value;
    ParamMap params;
    std::uint8_t expected;
  };
  // Exposure at 100 multiplies linear light by 4 and at -100 divides it by 4, so 128 (about 0.216
  // linear) becomes 239 or 66. Haze at -100 moves linear light halfway to white, which turns black
  // into 0.5, or 188.
  const Case cases[] = {
      {"exposure +100", 128, sliders({{"exposure", 100}}), encoded(std::min(1.0F, linear(128) * 4))},
      {"exposure -100", 128, sliders({{"exposure", -100}}), encoded(linear(128) / 4)},
      {"haze +100 on black", 0, sliders({{"haze", 100}}), 0},
      {"haze -100 on black", 0, sliders({{"haze", -100}}), encoded(0.5F)},
      {"haze -100 on grey", 128, sliders({{"haze", -100}}), encoded(linear(128) + (1 - linear(128)) * 0.5F)},
      {"noise on one pixel", 77, sliders({{"noise", 100}}), 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The string_view makes this a comparison of text; comparing the const char* values would
    // compare addresses. A single pixel has no neighbours, so noise reduction must return it
    // unchanged.
    const std::uint32_t side = std::string_view(c.name) == "noise on one pixel" ? 1 : 5;
    const auto out = adjust(filled(PixelLayout::Rgb8, side, side, c.value), c.params);
    ASSERT_TRUE(out.has_value());
    for (std::uint8_t v : out->bytes()) ASSERT_EQ(v, c.expected);
  }
}

TEST(AdjustColorsTest, SofteningUsesSigmaThreeAndAlphaIsCarried) {
  // 19 taps are the centre plus 9 on each side.
  EXPECT_EQ(core::gaussian_kernel(3.0).size(), 19U);  // radius ceil(3σ) = 9
  // With the dot at x = 20 in a row of 41, both edges lie beyond the 9-pixel reach and cannot
  // affect the result. The alpha ramp peaks at 40 * 6 = 240, which still fits a byte.
  core::PixelImage dot = filled(PixelLayout::Rgba8, 41, 1, 0);
  for (std::uint32_t x = 0; x < 41; ++x) dot.bytes()[x * 4 + 3] = static_cast<std::uint8_t>(x * 6);
  dot.bytes()[20 * 4] = 255;
  const auto out = adjust(dot, sliders({{"sharpness", -100}}));
  ASSERT_TRUE(out.has_value());
  // Red must spread exactly 9 pixels: something at distance 9, nothing at 10, and a dimmed centre.
  EXPECT_GT(out->bytes()[(20 + 9) * 4], 0);
  EXPECT_EQ(out->bytes()[(20 + 10) * 4], 0);
  EXPECT_LT(out->bytes()[20 * 4], 255);
  for (std::uint32_t x = 0; x < 41; ++x) EXPECT_EQ(out->bytes()[x * 4 + 3], x * 6);
}

TEST(AdjustColorsTest, GrainIsReproducibleAndDependsOnTheSource) {
  const ParamMap params = sliders({{"grain", 30}});
  const auto a = adjust(filled(PixelLayout::Rgb8, 16, 16, 128), params);
  const auto b = adjust(filled(PixelLayout::Rgb8, 16, 16, 128), params);
  // 32 by 8 has the same 256 pixels and the same sample values as 16 by 16, so a difference in the
  // output must come from the image dimensions.
  const auto wider = adjust(filled(PixelLayout::Rgb8, 32, 8, 128), params);
  ASSERT_TRUE(a && b && wider);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(a->bytes(), wider->bytes());
  EXPECT_NE(a->bytes(), filled(PixelLayout::Rgb8, 16, 16, 128).bytes());
  // Monochrome: the three channels of a pixel move together.
  for (std::size_t i = 0; i < a->bytes().size(); i += 3) {
    ASSERT_EQ(a->bytes()[i], a->bytes()[i + 1]);
    ASSERT_EQ(a->bytes()[i], a->bytes()[i + 2]);
  }
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
