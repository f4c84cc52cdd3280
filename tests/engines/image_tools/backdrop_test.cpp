// Add background: layout and parameter reading, the three-box blur, the
// composition's layers, the working-set formula, the run with a picture
// background, the editor's preview and the fit tool's blurred padding.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <thread>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/box_blur.h"
#include "core/imaging/lanczos.h"
#include "engines/imagetools/backdrop.h"
#include "engines/imagetools/fit.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"

namespace quorvanta::engines::imagetools {
namespace {

using core::ParamMap;
using core::ParamValue;
using core::PixelLayout;
using testing::TempDir;

// Layout, blur margin, composition and preview planning report empty, overflowing or mismatched
// sizes with this same detail text, so the tests compare against one constant.
constexpr std::string_view kCanvasRefusal = "canvas dimensions overflow or are empty";

// Colour is straight, not multiplied by alpha: {1, 0, 0, 0.5F} over white comes out as red 1 and
// green 0.5 in the layer test below.
RgbaFloatImage flat(std::uint32_t w, std::uint32_t h, std::array<float, 4> px) {
  RgbaFloatImage image{w, h, {}, true};
  // Widening w before the multiplication keeps the pixel count from wrapping in 32 bits.
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) image.pixels.insert(image.pixels.end(), px.begin(), px.end());
  return image;
}

// There is no range check, so callers must keep x and y inside the image. The pixel comes back as
// a copy that EXPECT_EQ can compare whole.
std::array<float, 4> at(const RgbaFloatImage& image, std::uint32_t x, std::uint32_t y) {
  const float* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Leaves the other fields at their defaults, which the composition tests rely on for a white
// background with square corners and no shadow. Tests then change just the field they are about.
BackdropParams plain(std::uint32_t spacing = 0) {
  BackdropParams p;
  p.mode = "plain";
  p.spacing = spacing;
  return p;
}

// Spacing is added on both sides first, then one side grows until the ratio fits, and half the
// slack goes before the photo. With 100 x 50, spacing 10 and ratio 1.0: 120 x 70 grows to 120 x
// 120, and the slack of 50 puts the photo at y = 10 + 25 = 35.
TEST(BackdropLayoutTest, CanvasSizesAndRefusals) {
  // An empty expected value means the layout must be refused; an empty aspect means no ratio was
  // asked for.
  struct Case {
    const char* name;
    std::uint32_t w, h, spacing;
    std::optional<double> aspect;
    std::optional<BackdropLayout> expected;
  };
  // NaN compares false with everything, so a check such as "ratio <= 0" does not catch it; it
  // needs a row of its own.
  const double nan = std::nan("");
  // The refusal rows sit where 32-bit arithmetic would go wrong unnoticed: twice 2147483648 wraps
  // to 0 and would leave a plausible 10 x 10 canvas, and 4000000000 x 1000 is a width no 32-bit
  // field can hold. In the odd-slack row the single spare pixel halves to 0, so the photo stays at
  // y = 0.
  const Case cases[] = {
      {"no spacing, no aspect", 100, 50, 0, std::nullopt, BackdropLayout{0, 0, 100, 50}},
      {"spacing then taller", 100, 50, 10, 1.0, BackdropLayout{10, 35, 120, 120}},
      {"wider", 100, 100, 0, 2.0, BackdropLayout{50, 0, 200, 100}},
      {"exact ratio keeps the canvas", 120, 60, 0, 2.0, BackdropLayout{0, 0, 120, 60}},
      {"odd slack goes down", 101, 100, 0, 1.0, BackdropLayout{0, 0, 101, 101}},
      {"gradient example", 400, 300, 40, 1.0, BackdropLayout{40, 90, 480, 480}},
      {"empty photo", 0, 10, 0, std::nullopt, std::nullopt},
      {"spacing past 2^31", 10, 10, 2147483648U, std::nullopt, std::nullopt},
      {"u32 overflow", 4294967295U, 10, 1, std::nullopt, std::nullopt},
      {"ratio 0", 10, 10, 0, 0.0, std::nullopt},
      {"ratio NaN", 10, 10, 0, nan, std::nullopt},
      {"candidate past u32", 10, 4000000000U, 0, 1000.0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackdropParams p = plain(c.spacing);
    p.aspect_ratio = c.aspect;
    const auto layout = backdrop_layout_canvas(p, c.w, c.h);
    if (c.expected) {
      // ASSERT rather than EXPECT, because the next line dereferences the result.
      ASSERT_TRUE(layout.has_value()) << layout.error().detail;
      EXPECT_EQ(*layout, *c.expected);
    } else {
      ASSERT_FALSE(layout.has_value());
      EXPECT_EQ(layout.error().kind, core::ErrorKind::LimitsExceeded);
      EXPECT_EQ(layout.error().operation, "compose backdrop");
      EXPECT_EQ(layout.error().detail, kCanvasRefusal);
      // The layout works on bare numbers and has no file to name, so the path stays empty here.
      EXPECT_TRUE(layout.error().path.empty());
    }
  }
}

// Parsing does not fail: a value of an unsuitable kind gives the field its default. Which kinds
// suit differs by field: a whole number is taken for corners but not for aspect_ratio, and spacing
// takes whole and fractional numbers.
TEST(BackdropParamsTest, ValuesOfTheWrongKindFallBack) {
  ParamMap map;
  map.emplace("aspect_ratio", ParamValue::of_int(2));
  // A negative spacing becomes 0. Converted straight to an unsigned number it could turn into a
  // huge canvas.
  map.emplace("spacing", ParamValue::of_float(-5));
  map.emplace("color", ParamValue::of_text("#FF0000"));
  map.emplace("gradient_end", ParamValue::of_color({0, 0, 255}));
  map.emplace("corners", ParamValue::of_int(12));
  // The spelling is kept as given. The gradient test below shows the consequence: modes are
  // matched by exact case, and "Gradient" paints a plain background.
  map.emplace("mode", ParamValue::of_choice("Gradient"));
  BackdropParams p = parse_backdrop_params(map);
  EXPECT_FALSE(p.aspect_ratio.has_value());
  EXPECT_EQ(p.spacing, 0U);
  EXPECT_EQ(p.color, core::kWhite);
  EXPECT_EQ(p.gradient_end, (core::Rgb{0, 0, 255}));
  EXPECT_EQ(p.corners, 12.0F);
  EXPECT_EQ(p.shadow, 0.0F);
  EXPECT_EQ(p.mode, "Gradient");
  ParamMap fractional;
  fractional.emplace("spacing", ParamValue::of_float(1.6));
  fractional.emplace("aspect_ratio", ParamValue::of_float(1.5));
  p = parse_backdrop_params(fractional);
  // Fractions are cut off, not rounded: 1.6 gives 1.
  EXPECT_EQ(p.spacing, 1U);
  EXPECT_EQ(p.aspect_ratio, 1.5);
  // With no parameters the mode is empty rather than "plain".
  EXPECT_TRUE(parse_backdrop_params({}).mode.empty());
}

// The margin is the sum of the three radii plus one, added on every side of the mask. For shadow
// 50 on 1000 x 800: sigma 15, radii 14 + 14 + 15 = 43, margin 44, so the mask is 1000 + 88 by 800
// + 88.
TEST(BackdropBlurTest, RadiiAndMargins) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    float strength;
    std::array<std::uint32_t, 3> radii;
    BlurMargin margin;
  };
  const Case cases[] = {
      {"shadow 50 on 1000 x 800", 1000, 800, 50, {14, 14, 15}, {1088, 888, 44}},
      {"shadow 100 on 4000 wide", 4000, 3000, 100, {119, 119, 120}, {4718, 3718, 359}},
      {"shadow 1 on 100", 100, 100, 1, {0, 0, 0}, {102, 102, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sigma follows the longer side, and strength 100 means 3 % of it. The expression must round
    // in float as the code under test does, or a radius near a step could come out one off.
    const float sigma = static_cast<float>(std::max(c.w, c.h)) * (c.strength / 100.0F * 0.03F);
    EXPECT_EQ(core::three_box_radii(sigma), c.radii);
    const auto margin = backdrop_blur_margin(c.w, c.h, c.strength);
    ASSERT_TRUE(margin.has_value());
    EXPECT_EQ(*margin, c.margin);
  }
  // A picture background at blur 10 on 1200 x 1200: sigma 2.4, three boxes of radius 2.
  EXPECT_EQ(core::three_box_radii(1200.0F * (10.0F / 100.0F * 0.02F)), (std::array<std::uint32_t, 3>{2, 2, 2}));
  // This width is 295 below the 32-bit maximum, so adding a margin on both sides overflows it and
  // must be refused instead of wrapping to a small mask.
  const auto overflow = backdrop_blur_margin(4294967000U, 10, 100);
  ASSERT_FALSE(overflow.has_value());
  EXPECT_EQ(overflow.error().detail, kCanvasRefusal);
}

TEST(BackdropBlurTest, ImpulseKeepsItsMassAndSpreadAndEdgesFade) {
  // An impulse in the middle of a square: the three boxes keep its mass and
  // give about the Gaussian's variance along each axis.
  const std::uint32_t n = 81;
  std::vector<float> square(std::size_t{n} * n, 0.0F);
  // Index 40 is the exact middle of 81. At sigma 6 the boxes reach 5 + 5 + 6 = 16 samples, and at
  // sigma 5 no further, so nothing gets near the border and no mass can fade away.
  square[40 * n + 40] = 1.0F;
  ASSERT_TRUE(core::three_box_blur_fading(square, n, n, 1, 5.0F, nullptr));
  double mass = 0;
  double variance = 0;
  for (std::uint32_t y = 0; y < n; ++y) {
    for (std::uint32_t x = 0; x < n; ++x) {
      const double v = square[std::size_t{y} * n + x];
      mass += v;
      variance += v * (static_cast<double>(x) - 40.0) * (static_cast<double>(x) - 40.0);
    }
  }
  EXPECT_NEAR(mass, 1.0, 1e-5);
  // The target is sigma squared, 25. The tolerance is wide because box widths are whole odd
  // numbers and can only come close to the Gaussian's spread.
  EXPECT_NEAR(variance, 25.0, 2.5);
  // A flat field fades towards the borders: samples outside count as 0.
  std::vector<float> field(64 * 64, 1.0F);
  ASSERT_TRUE(core::three_box_blur_fading(field, 64, 64, 1, 3.0F, nullptr));
  EXPECT_NEAR(field[32 * 64 + 32], 1.0F, 1e-5F);
  // In the middle of an edge about half of each window lies outside and counts as 0. At the corner
  // both axes lose their half, which leaves about a quarter, hence the next check.
  EXPECT_LT(field[32 * 64], 0.6F);
  EXPECT_LT(field[0], field[32 * 64]);
  // The four-value members treat every channel alike.
  std::vector<float> rgba(20 * 4, 0.0F);
  // Floats 40 to 43 are the four channels of pixel 10, so the impulse is the same in each channel
  // and has to stay so after the blur.
  for (std::size_t i = 40; i < 44; ++i) rgba[i] = 1.0F;
  ASSERT_TRUE(core::three_box_blur_fading(rgba, 20, 1, 4, 2.0F, nullptr));
  for (std::size_t x = 0; x < 20; ++x) {
    EXPECT_EQ(rgba[x * 4], rgba[x * 4 + 3]) << x;
  }
}

// Splitting the work over threads must not change a single bit, so the result cannot depend on the
// thread count of the machine.
TEST(BackdropBlurTest, BandedBlurGivesTheSameValuesAndStopsOnItsHook) {
  struct Case {
    std::uint32_t width, height, channels, threads;
    float sigma;
  };
  // The sizes include awkward splits: 3 x 2 with 8 threads has more threads than rows, and 300 x 7
  // with sigma 40 has boxes far taller than the image.
  const std::vector<Case> cases{
      {97, 61, 4, 4, 6.0F}, {300, 7, 1, 3, 40.0F}, {5, 200, 4, 4, 2.5F}, {64, 64, 1, 1, 3.0F}, {3, 2, 4, 8, 9.0F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << "x" << c.channels << " in " << c.threads);
    std::vector<float> one(std::size_t{c.width} * c.height * c.channels);
    // A multiplicative scramble gives uneven values from 0 to 1 that are the same on every run, so
    // a failure can be repeated.
    for (std::size_t i = 0; i < one.size(); ++i) one[i] = static_cast<float>((i * 2654435761U) % 1000) / 999.0F;
    // The blur works in place, so the second run needs its own copy of the input.
    std::vector<float> banded = one;
    ASSERT_TRUE(core::three_box_blur_fading(one, c.width, c.height, c.channels, c.sigma, nullptr));
    ASSERT_TRUE(core::three_box_blur_fading_in_bands(banded, c.width, c.height, c.channels, c.sigma, nullptr,
                                                     c.threads));
    // memcmp is stricter than comparing floats: it also tells 0.0 from -0.0.
    EXPECT_TRUE(std::memcmp(one.data(), banded.data(), one.size() * sizeof(float)) == 0);
  }
  // A hook that fails part-way stops the blur with its own error.
  std::vector<float> values(512 * 512, 1.0F);
  int calls = 0;
  const std::function<core::Result<void>()> hook = [&calls]() -> core::Result<void> {
    // The first five calls pass and the sixth fails, so the error arrives after the blur has
    // already asked several times.
    if (++calls < 6) return {};
    return std::unexpected(core::error_new(core::ErrorKind::Cancelled, "blur image", {}, "stop"));
  };
  const auto stopped = core::three_box_blur_fading_in_bands(values, 512, 512, 1, 20.0F, hook, 4);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, core::ErrorKind::Cancelled);
}

// Both wrappers stop on the same flag but name different operations in the error, so a caller can
// tell a cancelled preview from a cancelled fit.
TEST(BackdropBlurTest, MembersFailWithTheirOwnCancellation) {
  const core::CancelFlag cancel = core::new_cancel_flag();
  core::request_cancel(cancel);
  std::vector<float> values(16 * 16, 1.0F);
  const auto preview = box_blur_mask_preview(values, 16, 16, cancel, 4.0F);
  ASSERT_FALSE(preview.has_value());
  EXPECT_EQ(preview.error().kind, core::ErrorKind::Cancelled);
  EXPECT_EQ(preview.error().operation, "preview backdrop");
  EXPECT_EQ(preview.error().detail, "cancellation requested");
  // Four channels of 8 x 8 are 256 floats, exactly the 16 x 16 values of the mask, so one vector
  // serves both calls.
  const auto fit = box_blur_rgba_fit(std::span<float>(values.data(), 4 * 8 * 8), 8, 8, cancel, 4.0F);
  ASSERT_FALSE(fit.has_value());
  EXPECT_EQ(fit.error().operation, "convert image colors");
  // With the flag set beforehand neither call may touch the data. A blur that had run would show
  // here, because it fades the borders of a flat field.
  EXPECT_EQ(values, std::vector<float>(16 * 16, 1.0F));
  // A hook failing part way through stops the blur and passes its error on.
  std::vector<float> tall(4 * 1000, 1.0F);
  int calls = 0;
  const auto stopped = core::three_box_blur_fading(tall, 4, 1000, 1, 3.0F, [&]() -> core::Result<void> {
    // The hook fails on its fifth call only. If the blur went on asking after an error, the later
    // calls would succeed and the count below would pass 5.
    if (++calls == 5) return std::unexpected(core::error_new(core::ErrorKind::Cancelled, "t", {}, "stop"));
    return {};
  });
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().detail, "stop");
  EXPECT_EQ(calls, 5);
}

// Coverage runs from 0 outside the rounded rectangle to 1 inside. With radius 10 the corner circle
// is centred at (10, 10): pixel (0, 0) is more than 12 away and gets 0, while the far corner of
// pixel (3, 3) is 7 x 1.414 = 9.9 away and the pixel is fully covered.
TEST(BackdropCoverageTest, CornersAreRoundAndTheRestIsCovered) {
  EXPECT_EQ(rounded_corner_coverage(0, 0, 100, 100, 0), 1.0F);
  EXPECT_EQ(rounded_corner_coverage(0, 0, 100, 100, 10), 0.0F);
  EXPECT_EQ(rounded_corner_coverage(3, 3, 100, 100, 10), 1.0F);
  EXPECT_EQ(rounded_corner_coverage(50, 0, 100, 100, 10), 1.0F);
  EXPECT_EQ(rounded_corner_coverage(99, 99, 100, 100, 10), 0.0F);
  // The whole rectangle's covered area is its own less the four cut corners.
  double area = 0;
  for (std::uint32_t y = 0; y < 100; ++y) {
    for (std::uint32_t x = 0; x < 100; ++x) area += rounded_corner_coverage(x, y, 100, 100, 10);
  }
  // Each corner loses a 10 x 10 square less a quarter circle. Together that is 400 - 314.2 = 85.8,
  // so the sum is near 9914.
  EXPECT_NEAR(area, 10000.0 - (4.0 - M_PI) * 100.0, 3.0);
  // Symmetric in both axes.
  for (std::uint32_t i = 0; i < 10; ++i) {
    // The partner pixel is mirrored in both directions at once: row 2 pairs with 99 - 2 = 97.
    EXPECT_EQ(rounded_corner_coverage(i, 2, 100, 100, 10), rounded_corner_coverage(99 - i, 97, 100, 100, 10));
  }
}

TEST(BackdropComposeTest, GradientEnds) {
  const core::Rgb red{255, 0, 0};
  const core::Rgb blue{0, 0, 255};
  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::string mode;
    float angle;
    std::vector<float> reds;  // red channel of row 0
  };
  // The colours run linearly from the first pixel to the last, so three pixels give 1, 0.5 and 0
  // exactly at the ends. A single pixel has no distance to divide by and takes the start colour.
  const Case cases[] = {
      {"3 x 1 at 0 degrees", 3, 1, "gradient", 0, {1.0F, 0.5F, 0.0F}},
      {"1 x 1 has no span", 1, 1, "gradient", 0, {1.0F}},
      {"capital G paints plain", 3, 1, "Gradient", 0, {1.0F, 1.0F, 1.0F}},
      {"180 degrees runs back", 3, 1, "gradient", 180, {0.0F, 0.5F, 1.0F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackdropParams p = plain();
    p.mode = c.mode;
    p.color = red;
    p.gradient_end = blue;
    p.gradient_angle = c.angle;
    // A fully transparent photo leaves the background alone.
    const auto canvas = compose_backdrop_preview(flat(c.w, c.h, {0, 0, 0, 0}), std::nullopt, p, nullptr);
    ASSERT_TRUE(canvas.has_value());
    for (std::uint32_t x = 0; x < c.w; ++x) {
      EXPECT_NEAR(at(*canvas, x, 0)[0], c.reds[x], 1e-5F) << x;
      // Red and blue are the two ends of one blend, so their shares add up to 1 at every pixel.
      EXPECT_NEAR(at(*canvas, x, 0)[0] + at(*canvas, x, 0)[2], 1.0F, 1e-5F);
      EXPECT_EQ(at(*canvas, x, 0)[3], 1.0F);
    }
  }
  // At 90 degrees the colours run from top to bottom.
  BackdropParams down = plain();
  down.mode = "gradient";
  down.color = red;
  down.gradient_end = blue;
  down.gradient_angle = 90;
  const auto column = compose_backdrop_preview(flat(1, 3, {0, 0, 0, 0}), std::nullopt, down, nullptr);
  ASSERT_TRUE(column.has_value());
  EXPECT_NEAR(at(*column, 0, 0)[0], 1.0F, 1e-5F);
  EXPECT_NEAR(at(*column, 0, 2)[2], 1.0F, 1e-5F);
}

TEST(BackdropComposeTest, PhotoLayersShadowAndTransparency) {
  // A half-transparent red photo over an opaque white background: opaque, half each.
  BackdropParams p = plain(2);
  // Spacing 2 makes the canvas 8 x 8 with the photo at (2, 2). Pixel (3, 3) therefore lies in the
  // photo and (0, 0) in the border.
  const auto mixed = compose_backdrop_preview(flat(4, 4, {1, 0, 0, 0.5F}), std::nullopt, p, nullptr);
  ASSERT_TRUE(mixed.has_value());
  const auto px = at(*mixed, 3, 3);
  EXPECT_NEAR(px[0], 1.0F, 1e-6F);
  EXPECT_NEAR(px[1], 0.5F, 1e-6F);
  EXPECT_EQ(px[3], 1.0F);
  EXPECT_EQ(at(*mixed, 0, 0), (std::array<float, 4>{1, 1, 1, 1}));

  // An all-transparent photo with a shadow: only the background.
  p.shadow = 100;
  const auto empty = compose_backdrop_preview(flat(20, 20, {0, 0, 0, 0}), std::nullopt, p, nullptr);
  ASSERT_TRUE(empty.has_value());
  // The shadow is cast by the photo's alpha, so a photo without any casts none. The comparison is
  // exact: not even a faint trace may remain.
  EXPECT_EQ(empty->pixels, flat(24, 24, {1, 1, 1, 1}).pixels);

  // An opaque photo 100 x 100 with spacing 10 and shadow 100: sigma 3, margin
  // 8, offset 1.5 down. Below the photo is darker than above; columns left of
  // the padded mask get nothing.
  BackdropParams s = plain(10);
  s.shadow = 100;
  const auto shadowed = compose_backdrop_preview(flat(100, 100, {0, 1, 0, 1}), std::nullopt, s, nullptr);
  ASSERT_TRUE(shadowed.has_value());
  // The photo covers rows 10 to 109, so rows 8 and 111 are both two pixels outside it. Only the
  // downward offset of the shadow can make them differ.
  const float above = at(*shadowed, 60, 8)[0];
  const float below = at(*shadowed, 60, 111)[0];
  EXPECT_LT(below, above);
  EXPECT_LT(above, 1.0F);
  EXPECT_GE(below, 0.7F - 1e-6F);  // at most 30 % black
  // The padded mask starts at 10 - 8 = 2, so column 1 is the last one the shadow cannot touch and
  // must stay exactly white.
  EXPECT_EQ(at(*shadowed, 1, 60), (std::array<float, 4>{1, 1, 1, 1}));
  // An opaque photo hides the shadow beneath it completely.
  EXPECT_EQ(at(*shadowed, 60, 60), (std::array<float, 4>{0, 1, 0, 1}));
  // Rounded corners let the shadow-darkened background show at the corner.
  s.corners = 30;
  const auto rounded = compose_backdrop_preview(flat(100, 100, {0, 1, 0, 1}), std::nullopt, s, nullptr);
  ASSERT_TRUE(rounded.has_value());
  EXPECT_GT(at(*rounded, 10, 10)[0], 0.5F);
  // The middle of the top edge is still photo. Its green is exactly 1, where a background darkened
  // by the shadow would be lower.
  EXPECT_EQ(at(*rounded, 60, 10)[1], 1.0F);
}

// The composition does not scale the picture: the caller must bring it to the canvas size, here 4
// + 2 x 1 = 6 on each side. One column too few is refused before any pixel is read past its row.
TEST(BackdropComposeTest, PictureModeNeedsACanvasSizedBackground) {
  BackdropParams p = plain(1);
  p.mode = "image";
  const auto missing = compose_backdrop_preview(flat(4, 4, {1, 1, 1, 1}), std::nullopt, p, nullptr);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, core::ErrorKind::InvalidOptions);
  EXPECT_EQ(missing.error().operation, "edit image");
  EXPECT_EQ(missing.error().detail, "image: required in image mode");
  const auto wrong = compose_backdrop_preview(flat(4, 4, {1, 1, 1, 1}), flat(5, 6, {0, 0, 1, 1}), p, nullptr);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().detail, kCanvasRefusal);
  const auto ok = compose_backdrop_preview(flat(4, 4, {1, 0, 0, 0}), flat(6, 6, {0, 0, 1, 1}), p, nullptr);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(at(*ok, 0, 0), (std::array<float, 4>{0, 0, 1, 1}));
}

// A float pixel takes 16 bytes. For P = 120000 and C = 182400 that is 302400 x 16 = 4838400, plus
// the larger of 360000 and 729600 bytes, 5568000 in all. The max stands for buffers that are not
// counted at the same time.
TEST(BackdropEstimateTest, Formula) {
  // 8-bit photo, no shadow, plain: (P + C) x 16 + max(P x bpp, C x 4).
  const ImageSpec photo{400, 300, PixelLayout::Rgb8};
  BackdropParams p = plain(40);
  auto e = backdrop_estimate_working_set(photo, std::nullopt, p);
  ASSERT_TRUE(e.has_value());
  const std::uint64_t P = 120000;
  const std::uint64_t C = 480 * 380;
  EXPECT_EQ(*e, (BackdropEstimate{480, 380, PixelLayout::Rgba8, (P + C) * 16 + std::max(P * 3, C * 4)}));
  // A shadow adds its padded mask, scratch and accumulator.
  p.shadow = 50;  // sigma 6: radii 5, 5, 6 -> margin 17
  const BlurMargin m = *backdrop_blur_margin(400, 300, 50);
  e = backdrop_estimate_working_set(photo, std::nullopt, p);
  // For the 434 x 334 mask this adds 144956 x 8 bytes for two float planes and 434 x 4 for one
  // row, 1161384 in all.
  EXPECT_EQ(e->bytes, (P + C) * 16 + std::max(P * 3, C * 4) + std::uint64_t{m.width} * m.height * 8 + m.width * 4);
  // A 16-bit background makes the output 16-bit; its crop and resampling count.
  BackdropParams image = plain();
  image.mode = "image";
  const ImageSpec background{4000, 1000, PixelLayout::Rgb16};
  e = backdrop_estimate_working_set(ImageSpec{1000, 1000, PixelLayout::Rgb8}, background, image);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->layout, PixelLayout::Rgba16);
  const std::uint64_t B = 4000000;
  const std::uint64_t staged = B * 6 + 1000000 * 6 + 1000000 * 6 + 1000 * 1000 * 16 + 1000 * 32 + 1000000 * 16;
  // The estimate is a peak, not a sum. Preparing the background takes 3000000 + 68032000 =
  // 71032000 bytes and the composition 40000000, so the background decides.
  const std::uint64_t with_background = 1000000 * 3 + std::max(B * 6 * 2, staged);
  const std::uint64_t composition = 2000000 * 16 + 1000000 * 8;
  EXPECT_EQ(e->bytes, std::max(with_background, composition));
}

TEST(BackdropEstimateTest, EngineEstimateForPlainMode) {
  core::PlannedJob job;
  core::IntakeRecord input;
  input.path = "/in/p.jpg";
  job.inputs.push_back(input);
  job.operation = core::find_operation("tool.image.add_background");
  job.params.emplace("spacing", ParamValue::of_int(50));
  const ImageSpec photo{100, 100, PixelLayout::Rgb8};
  const auto e = imagetools_estimate_working_set(job, photo, std::nullopt, "png", 1ULL << 40);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->spec, (ImageSpec{200, 200, PixelLayout::Rgba8}));
  // With C = 200 x 200 = 40000 and P = 10000 the tool itself needs 800000 + 160000 = 960000 bytes.
  // The engine's figure also covers the encoder, so it is compared through
  // imagetools_encode_working_set.
  const std::uint64_t tool = 16 * (40000 + 10000) + 40000 * 4;
  EXPECT_EQ(e->bytes, imagetools_encode_working_set(photo, e->spec, tool, "png").bytes);
  // insert_or_assign is needed here: emplace would keep the 50 already stored.
  job.params.insert_or_assign("spacing", ParamValue::of_int(9000));
  const auto wide = imagetools_estimate_working_set(job, ImageSpec{10, 10, PixelLayout::Rgb8}, std::nullopt,
                                                    "png", 1ULL << 40);
  ASSERT_TRUE(wide.has_value());
  // 10 + 2 x 9000 = 18010 is wider than the preview's side limit of 16384, yet the estimate still
  // reports the size instead of failing.
  EXPECT_EQ(wide->spec.width, 18010U);
}

// The tool run with a picture background, directly.
struct RunFixture {
  TempDir dir;
  core::PlannedJob plan;
  // The photo's pixels are passed in directly; photo.png is not written and serves as a name for
  // errors. Operation, destination and inputs are set again on each call, but params stay, so a
  // test fills them in first and may run the fixture twice.
  core::Result<core::PixelImage> run(const core::PixelImage& photo) {
    plan.operation = core::find_operation("tool.image.add_background");
    plan.destination = dir.path();
    core::IntakeRecord input;
    input.path = dir / "photo.png";
    plan.inputs = {input};
    core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    return render_add_background(photo, plan, "png", context, dir / "photo.png");
  }
};

TEST(BackdropRunTest, PictureBackgroundIsCroppedCentredAndDepthFollowsIt) {
  RunFixture f;
  // A 16-bit background 400 x 100: blue in its central 100 x 100, red around.
  core::PixelImage bg = core::PixelImage::blank(PixelLayout::Rgb16, 400, 100);
  auto& words = bg.words();
  for (std::uint32_t y = 0; y < 100; ++y) {
    for (std::uint32_t x = 0; x < 400; ++x) {
      // The canvas is 20 + 2 x 10 = 40 square, so a 400 x 100 picture is cropped to its middle 100
      // columns, 150 to 249.
      const bool centre = x >= 150 && x < 250;
      const std::size_t i = (std::size_t{y} * 400 + x) * 3;
      words[i] = centre ? 0 : 65535;
      words[i + 2] = centre ? 65535 : 0;
    }
  }
  testing::write_image(f.dir / "bg.png", bg, "png");
  f.plan.params.emplace("mode", ParamValue::of_choice("image"));
  f.plan.params.emplace("image", ParamValue::of_file_ref(f.dir / "bg.png"));
  f.plan.params.emplace("spacing", ParamValue::of_int(10));
  const core::PixelImage photo = core::PixelImage::blank(PixelLayout::Rgba8, 20, 20);  // transparent
  const auto out = f.run(photo);
  ASSERT_TRUE(out.has_value()) << out.error().detail;
  EXPECT_EQ(out->layout, PixelLayout::Rgba16);
  EXPECT_EQ(out->width, 40U);
  const auto& o = out->words();
  // Canvas column 0 comes from the first column of the crop. An exact 0 shows that the resampling
  // does not draw in the red column just outside it.
  EXPECT_EQ(o[0], 0);  // the central crop: blue
  EXPECT_EQ(o[2], 65535);

  // An 8-bit photo over a plain background stays 8-bit.
  RunFixture plain_run;
  // No parameters are set, so the mode is empty, which paints a plain background too.
  const auto eight = plain_run.run(core::PixelImage::blank(PixelLayout::Rgb8, 5, 5));
  ASSERT_TRUE(eight.has_value());
  EXPECT_EQ(eight->layout, PixelLayout::Rgba8);
  // A float photo gives 16 bits.
  const auto deep = plain_run.run(core::PixelImage::blank(PixelLayout::Rgba32F, 5, 5));
  ASSERT_TRUE(deep.has_value());
  EXPECT_EQ(deep->layout, PixelLayout::Rgba16);
}

TEST(BackdropRunTest, RefusalsOfThePictureMode) {
  {
    RunFixture f;
    f.plan.params.emplace("mode", ParamValue::of_choice("image"));
    const auto missing = f.run(core::PixelImage::blank(PixelLayout::Rgb8, 5, 5));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().detail, "image: required in image mode");
    // A picture that was never given has no path, so the error names the photo being worked on. A
    // picture that changed is named itself, as checked further down.
    EXPECT_EQ(missing.error().path, f.dir / "photo.png");
  }
  // The background replaced by another file of the same size and time
  // after decoding.
  RunFixture f;
  testing::write_image(f.dir / "bg.png", core::PixelImage::blank(PixelLayout::Rgb8, 30, 30), "png");
  f.plan.params.emplace("mode", ParamValue::of_choice("image"));
  f.plan.params.emplace("image", ParamValue::of_file_ref(f.dir / "bg.png"));
  // The hook runs between decoding the background and checking that it is unchanged, the one
  // moment at which a swap can be staged reliably.
  set_backdrop_background_hook_for_tests([](const std::filesystem::path& path) {
    struct stat before {};
    // The times are taken before the file is read, since reading may update its access time.
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const auto bytes = testing::file_bytes(path);
    const auto twin = path.parent_path() / "twin.png";
    testing::write_bytes(twin, bytes);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    // The twin already has the same bytes and so the same size. Copying the times to the
    // nanosecond as well means that size and modification time alone cannot reveal the swap.
    ASSERT_EQ(::utimensat(AT_FDCWD, twin.c_str(), times, 0), 0);
    // The rename puts a different file under the old name in one step, so the path never goes
    // missing in between.
    std::filesystem::rename(twin, path);
  });
  const auto swapped = f.run(core::PixelImage::blank(PixelLayout::Rgb8, 5, 5));
  // The hook is shared by the whole process. It is cleared before the assertions, because a
  // failing ASSERT leaves the test and later runs would still call it.
  set_backdrop_background_hook_for_tests(nullptr);
  ASSERT_FALSE(swapped.has_value());
  EXPECT_EQ(swapped.error().kind, core::ErrorKind::SourceChanged);
  EXPECT_EQ(swapped.error().operation, "check background unchanged");
  EXPECT_EQ(swapped.error().detail, "background changed during decode");
  EXPECT_EQ(swapped.error().path, f.dir / "bg.png");
}

core::PixelImage rgba8(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  core::PixelImage image = core::PixelImage::blank(PixelLayout::Rgba8, w, h);
  for (std::size_t i = 0; i < image.bytes().size(); ++i) image.bytes()[i] = px[i % 4];
  return image;
}

// Photo and canvas are limited separately. A 1000 x 1000 photo is fine, but ratio 4.0 makes it a
// 4000 x 1000 canvas of 4 MP, which is refused. Ratio 1.7778 gives 600 x 1.7778 = 1066.68, rounded
// to 1067.
TEST(BackdropPreviewTest, LimitsAndScaling) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::optional<double> aspect;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> canvas;
  };
  const Case cases[] = {
      {"3,002,000 pixels", 2000, 1501, std::nullopt, std::nullopt},
      {"wide canvas fits", 1000, 600, 1.7778, std::pair{1067U, 600U}},
      {"4000 x 1000 canvas", 1000, 1000, 4.0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BackdropParams p = plain();
    p.aspect_ratio = c.aspect;
    // The original is given as four times the preview's size. With no spacing, corners or shadow
    // that scale has no effect on the canvas.
    const auto out = preview_backdrop(rgba8(c.w, c.h, {0, 0, 0, 255}), c.w * 4, c.h * 4, std::nullopt, p, nullptr);
    if (c.canvas) {
      ASSERT_TRUE(out.has_value()) << out.error().detail;
      EXPECT_EQ(std::pair(out->width, out->height), *c.canvas);
    } else {
      ASSERT_FALSE(out.has_value());
      EXPECT_EQ(out.error().detail, "preview inputs and canvas must be at most 3 MP and 16384 pixels per side");
    }
  }
  // A 1200 x 800 preview of 6000 x 4000 with spacing 100 and corners 50:
  // spacing 20 and radius 10 on the preview.
  BackdropParams p = plain(100);
  p.corners = 50;
  const auto scaled = preview_backdrop(rgba8(1200, 800, {0, 0, 0, 255}), 6000, 4000, std::nullopt, p, nullptr);
  ASSERT_TRUE(scaled.has_value());
  // The scale is 1200 / 6000 = 0.2, so the width is 1200 + 2 x 20 = 1240.
  EXPECT_EQ(scaled->width, 1240U);
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) { return scaled->bytes()[(std::size_t{y} * 1240 + x) * 4]; };
  EXPECT_EQ(pixel(20, 20), 255);  // the cut corner shows the background
  EXPECT_EQ(pixel(23, 23), 0);    // inside a radius of 10, outside one of 50
  // The original's width is the divisor of the preview scale, so 0 must be refused before it is
  // used.
  const auto zero = preview_backdrop(rgba8(10, 10, {0, 0, 0, 255}), 0, 10, std::nullopt, p, nullptr);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().detail, kCanvasRefusal);
  BackdropParams image = plain();
  image.mode = "image";
  const auto missing = preview_backdrop(rgba8(10, 10, {0, 0, 0, 255}), 10, 10, std::nullopt, image, nullptr);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().detail, "image: required in image mode");
}

TEST(BackdropPreviewTest, WeightsAndBackgroundResampling) {
  // At equal size each output takes its own source pixel with weight 1, so an unscaled background
  // comes through unchanged.
  const auto same = preview_resample_weights(7, 7, nullptr);
  ASSERT_TRUE(same.has_value());
  for (std::uint32_t i = 0; i < 7; ++i) {
    EXPECT_EQ((*same)[i], (std::vector<PreviewTap>{{i, 1.0F}}));
  }
  const auto down = preview_resample_weights(100, 7, nullptr);
  for (const auto& list : *down) {
    float sum = 0;
    for (const PreviewTap& tap : list) sum += tap.weight;
    // Weights that add up to 1 keep a flat colour at its value when the picture is resized.
    EXPECT_NEAR(sum, 1.0F, 1e-5F);
    EXPECT_LE(list.size(), 31U);
  }
  // A 400 x 100 background behind a square canvas: its central square only.
  core::PixelImage bg = rgba8(400, 100, {255, 0, 0, 255});
  for (std::uint32_t y = 0; y < 100; ++y) {
    for (std::uint32_t x = 150; x < 250; ++x) bg.bytes()[(std::size_t{y} * 400 + x) * 4] = 0;
  }
  const auto prepared = prepare_preview_background(bg, 50, 50, nullptr);
  ASSERT_TRUE(prepared.has_value());
  // The crop has no red at all, so any red here, most likely at columns 0 or 49, would mean that
  // samples from outside the crop were used.
  for (std::uint32_t x = 0; x < 50; ++x) EXPECT_NEAR(at(*prepared, x, 25)[0], 0.0F, 1e-6F) << x;
  EXPECT_NEAR(at(*prepared, 0, 0)[3], 1.0F, 1e-5F);
  const core::CancelFlag cancel = core::new_cancel_flag();
  core::request_cancel(cancel);
  const auto cancelled = prepare_preview_background(bg, 50, 50, cancel);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, core::ErrorKind::Cancelled);
  EXPECT_EQ(cancelled.error().operation, "preview backdrop");
}

// The preview composes row by row straight into bytes, reading the picture
// canvas without copying it: each mode's bytes are those of the whole float
// composition, rounded, on a canvas large enough to run in several bands.
TEST(BackdropPreviewTest, RowByRowBytesEqualTheWholeComposition) {
  RgbaFloatImage photo = flat(700, 500, {0, 0, 0, 0});
  RgbaFloatImage picture = flat(900, 700, {0, 0, 0, 0});
  std::uint32_t seed = 7;
  // A small generator with a fixed seed gives the same noise on every run. Unsigned overflow is
  // defined to wrap, and the lowest bits are skipped because they repeat after short periods.
  const auto next = [&] {
    seed = seed * 1103515245U + 12345U;
    return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0F;
  };
  for (float& v : photo.pixels) v = next();
  for (float& v : picture.pixels) v = next();
  const std::vector<float> before = picture.pixels;
  for (const std::string_view mode : {"plain", "gradient", "image"}) {
    SCOPED_TRACE(mode);
    // Spacing 100 around 700 x 500 gives a 900 x 700 canvas, the size of the picture.
    BackdropParams p = plain(100);
    p.mode = std::string(mode);
    p.gradient_angle = 33;
    p.gradient_end = {10, 200, 90};
    p.corners = 60;
    p.shadow = 70;
    // The plan gets blank images of the right sizes; the colours compared come from the float
    // images handed to finish_preview_backdrop. Preview and original have the same size, so
    // nothing is scaled and p can be used unchanged for the whole composition.
    const core::PixelImage photo_bytes = rgba8(700, 500, {0, 0, 0, 0});
    const std::optional<core::PixelImage> background =
        mode == "image" ? std::optional(rgba8(900, 700, {0, 0, 0, 255})) : std::nullopt;
    const auto plan = plan_preview_backdrop(photo_bytes, 700, 500, background, p, nullptr);
    ASSERT_TRUE(plan.has_value()) << plan.error().detail;
    const RgbaFloatImage* canvas = mode == "image" ? &picture : nullptr;
    const auto rows = finish_preview_backdrop(photo, canvas, *plan, nullptr);
    ASSERT_TRUE(rows.has_value()) << rows.error().detail;
    const auto whole = compose_backdrop_preview(photo, canvas ? std::optional(*canvas) : std::nullopt, p, nullptr);
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ(rows->bytes().size(), whole->pixels.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < whole->pixels.size(); ++i) {
      // The value is clamped first because converting a float outside the range of the byte is
      // undefined.
      const float v = std::clamp(whole->pixels[i], 0.0F, 1.0F) * 255.0F;
      // Differences are counted instead of checked one by one: with 2520000 values, a failure
      // would otherwise flood the log.
      differ += rows->bytes()[i] != static_cast<std::uint8_t>(std::round(v)) ? 1 : 0;
    }
    EXPECT_EQ(differ, 0U);
    EXPECT_TRUE(picture.pixels == before) << "the canvas is only read";
  }
  // A photo of another size than the plan's is refused, not written past.
  const auto plan = plan_preview_backdrop(rgba8(700, 500, {0, 0, 0, 0}), 700, 500, std::nullopt, plain(100), nullptr);
  ASSERT_TRUE(plan.has_value());
  const auto other = finish_preview_backdrop(flat(800, 500, {0, 0, 0, 1}), nullptr, *plan, nullptr);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().detail, kCanvasRefusal);
}

TEST(BackdropPreviewTest, FlagSetFromAnotherThreadStopsThePreview) {
  // The work is made as long as the limits allow: the canvas is 2000 x 1400, or 2.8 MP, and both
  // blurs run at full strength. The flag, set after 5 ms, is then meant to arrive in the middle of
  // it.
  BackdropParams p = plain(200);
  p.mode = "image";
  p.blur = 100;
  p.shadow = 100;
  const core::PixelImage photo = rgba8(1600, 1000, {10, 20, 30, 255});
  const core::PixelImage background = rgba8(1700, 1700, {200, 100, 0, 255});
  const core::CancelFlag cancel = core::new_cancel_flag();
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    core::request_cancel(cancel);
  });
  const auto out = preview_backdrop(photo, 1600, 1000, background, p, cancel);
  // The join comes before any ASSERT: returning with the thread still joinable would end the whole
  // program.
  setter.join();
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().kind, core::ErrorKind::Cancelled);
  EXPECT_EQ(out.error().operation, "preview backdrop");
  EXPECT_EQ(out.error().detail, "cancellation requested");
}

TEST(FitLanczosTest, SpansAndSums) {
  struct Case {
    std::uint32_t from, to;
    std::size_t max_span;
  };
  // Scale 4: support 12, 24 positions; scale 1/3: support 3, 7 positions
  // (fewer where the window meets an end).
  for (const Case c : {Case{4000, 1000, 24}, Case{100, 300, 7}}) {
    SCOPED_TRACE(c.from);
    const auto lists = core::resample_weights_lanczos3(c.from, c.to, nullptr);
    ASSERT_TRUE(lists.has_value());
    ASSERT_EQ(lists->size(), c.to);
    for (std::uint32_t j = 0; j < c.to; ++j) {
      const auto& list = (*lists)[j];
      EXPECT_LE(list.size(), c.max_span);
      // Ten positions at each end are left out, since their windows may be cut short by the
      // border.
      if (j >= 10 && j + 10 < c.to) {
        EXPECT_EQ(list.size(), c.max_span);
      }
      float sum = 0;
      for (const auto& tap : list) sum += tap.weight;
      EXPECT_NEAR(sum, 1.0F, 1e-5F);
    }
  }
  // Upscaling by 3: output 4 is centred on source 1, which takes it whole.
  const auto up = core::resample_weights_lanczos3(100, 300, nullptr);
  // Output 4 maps to (4 + 0.5) / 3 - 0.5 = 1. The Lanczos kernel is 0 at every other whole
  // distance, so the neighbours add nothing.
  for (const auto& tap : (*up)[4]) EXPECT_NEAR(tap.weight, tap.index == 1 ? 1.0F : 0.0F, 1e-6F);
  // No output positions: no lists, and the hook never runs.
  const core::CancelFlag cancel = core::new_cancel_flag();
  core::request_cancel(cancel);
  const auto none = core::resample_weights_lanczos3(100, 0, cancel);
  // Success despite a flag that is already set shows that the empty case returns before the first
  // cancellation check.
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(FitBlurPadTest, CentredPartBlurredBehindTheFittedPicture) {
  // 1000 x 500: green in the central 500 columns, blue outside. Padded with
  // "blur" onto 500 x 500, the backdrop comes from the central part only.
  RgbaImage source{1000, 500, std::vector<std::uint8_t>(1000 * 500 * 4, 255)};
  for (std::size_t i = 0; i < 1000 * 500; ++i) {
    const std::size_t x = i % 1000;
    const bool centre = x >= 250 && x < 750;
    source.pixels[i * 4] = 0;
    source.pixels[i * 4 + 1] = centre ? 255 : 0;
    source.pixels[i * 4 + 2] = centre ? 0 : 255;
  }
  FitParams params;
  params.fit = "pad";
  params.pad_blur = true;
  params.width = 500;
  params.height = 500;
  // The pad colour is red, which the source does not contain, so a plain fill in place of the blur
  // would show up in the checks below.
  params.color = {255, 0, 0};
  // The fitted picture is 500 x 250 and covers rows 125 to 374, which leaves 125 rows of backdrop
  // above and below.
  const FitGeometry g = *fit_compute_geometry(params, 1000, 500);
  const auto canvas = fit_render_on_canvas(source, g, params, nullptr);
  ASSERT_TRUE(canvas.has_value()) << canvas.error().detail;
  const auto px = [&](std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t{y} * 500 + x) * 4;
    // Returned as int so that a failing comparison prints numbers, not characters.
    return std::array<int, 4>{canvas->pixels[i], canvas->pixels[i + 1], canvas->pixels[i + 2], canvas->pixels[i + 3]};
  };
  EXPECT_EQ(px(250, 60), (std::array<int, 4>{0, 255, 0, 255}));  // beyond the blur's reach from any edge
  EXPECT_LT(px(0, 0)[3], 128);                                      // colour and alpha fade at the corner
  EXPECT_EQ(px(5, 250), (std::array<int, 4>{0, 0, 255, 255}));     // the fitted picture
  // Sigma 15 (0.03 x 500): the fade from the edge reaches about 44 pixels.
  EXPECT_EQ(px(250, 44)[3], 255);
  EXPECT_LT(px(250, 20)[3], 255);

  // A step from white to black blurred with sigma 0.03 x 200 = 6.
  RgbaImage step{200, 100, std::vector<std::uint8_t>(200 * 100 * 4, 255)};
  for (std::size_t i = 0; i < 200 * 100; ++i) {
    if (i % 200 >= 100) step.pixels[i * 4] = step.pixels[i * 4 + 1] = step.pixels[i * 4 + 2] = 0;
  }
  ASSERT_TRUE(fit_blur_backdrop(step, {0, 0, 0}, nullptr));
  // Row 50 is further from the top and bottom than the 16 pixels the blur reaches, so the fading
  // borders do not disturb the step.
  const auto grey = [&](std::uint32_t x) { return step.pixels[(std::size_t{50} * 200 + x) * 4] / 255.0; };
  // Boxes 11, 11 and 13 wide: variance 34, so about 0.87 and 0.13 at 6.5
  // pixels either side of the step.
  EXPECT_NEAR(grey(93), 0.867, 0.04);
  EXPECT_NEAR(grey(106), 0.133, 0.04);
  // Column 80 reaches column 96 at most and the black starts at 100, so it stays white.
  EXPECT_NEAR(grey(80), 1.0, 0.01);

  const core::CancelFlag cancel = core::new_cancel_flag();
  core::request_cancel(cancel);
  const auto cancelled = fit_blur_backdrop(step, {0, 0, 0}, cancel);
  ASSERT_FALSE(cancelled.has_value());
  // The name is the one box_blur_rgba_fit reports when cancelled, so a stopped backdrop looks the
  // same to the caller as a stop in that blur.
  EXPECT_EQ(cancelled.error().operation, "convert image colors");
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
