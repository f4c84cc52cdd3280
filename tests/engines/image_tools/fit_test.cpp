// Fit to canvas: geometry, resampling and rendering probes, the quality
// search, the staged-file check, the preview, and sRGB conversion.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/colour_transform.h"
#include "core/imaging/lanczos.h"
#include "engines/imagetools/fit.h"
#include "engines/imagetools/lib.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"

namespace quorvanta::engines::imagetools {
namespace {

using core::ParamMap;
using core::ParamValue;
using testing::TempDir;

// The fields not set here keep their defaults, among them a centred focal point. Because jpeg is
// true, transparency is flattened unless a test turns it off.
FitParams params_of(std::uint32_t w, std::uint32_t h, std::string fit) {
  FitParams p;
  p.width = w;
  p.height = h;
  p.fit = std::move(fit);
  p.jpeg = true;
  p.quality = 90;
  p.quality_min = 70;
  return p;
}

RgbaImage solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  RgbaImage image{w, h, {}};
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) image.pixels.insert(image.pixels.end(), px.begin(), px.end());
  return image;
}

// Pixels are packed row by row, four bytes each in R, G, B, A order. There is no bounds check, so
// the caller has to stay inside the image.
std::array<std::uint8_t, 4> at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * image.width + x) * 4;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

TEST(FitGeometryTest, EdgeCases) {
  struct Case {
    const char* name;
    FitParams params;
    std::uint32_t w, h;
    // The initialisers run as canvas size, crop corner, crop size, offset on the canvas, drawn
    // size, scale and a final flag.
    FitGeometry expected;
  };
  FitParams left = params_of(1080, 1080, "fill");
  left.focal_x = 0;
  FitParams right = params_of(1080, 1080, "fill");
  right.focal_x = 1;
  // Fill takes the largest square, 3000 of 4000 x 3000, and the spare 1000 columns times the focal
  // point give a crop corner of 0, 500 or 1000; the scale is 1080 / 3000 = 0.36. Pad keeps the
  // whole picture: 1080 / 4000 = 0.27 makes it 270 high, and (1080 - 270) / 2 = 405 rows lie above
  // it. Inside never scales above 1, so the canvas shrinks to the 1000 x 800 photo.
  const Case cases[] = {
      {"fill centre", params_of(1080, 1080, "fill"), 4000, 3000,
       {1080, 1080, 500, 0, 3000, 3000, 0, 0, 1080, 1080, 0.36, false}},
      {"focal 0", left, 4000, 3000, {1080, 1080, 0, 0, 3000, 3000, 0, 0, 1080, 1080, 0.36, false}},
      {"focal 1", right, 4000, 3000, {1080, 1080, 1000, 0, 3000, 3000, 0, 0, 1080, 1080, 0.36, false}},
      {"pad", params_of(1080, 1080, "pad"), 4000, 1000, {1080, 1080, 0, 0, 4000, 1000, 0, 405, 1080, 270, 0.27, false}},
      {"inside capped", params_of(2800, 16384, "inside"), 1000, 800,
       {1000, 800, 0, 0, 1000, 800, 0, 0, 1000, 800, 1.0, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto g = fit_compute_geometry(c.params, c.w, c.h);
    ASSERT_TRUE(g.has_value());
    FitGeometry got = *g;
    // The scale is compared with a tolerance and then overwritten with the expected value, so that
    // the equality below can check the remaining fields exactly.
    EXPECT_NEAR(got.scale, c.expected.scale, 1e-12);
    got.scale = c.expected.scale;
    EXPECT_EQ(got, c.expected);
  }
  // A side of zero has no scale, so it has to come back as an error and not as a geometry.
  const auto zero = fit_compute_geometry(params_of(1080, 1080, "fill"), 0, 10);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().detail, "dimensions: image dimensions must be positive");
}

TEST(FitParamsTest, ReadsTheMapWithItsFallbacks) {
  ParamMap map;
  // A width of -5 given as a float must come out as 0 and not wrap to a huge unsigned number.
  map.emplace("width", ParamValue::of_float(-5));
  map.emplace("height", ParamValue::of_int(1350));
  // Saturates at 255. A plain cast to a byte would turn 400 into 144, which looks like a valid
  // number.
  map.emplace("quality", ParamValue::of_int(400));
  map.emplace("format", ParamValue::of_choice("png"));
  map.emplace("pad", ParamValue::of_choice("blur"));
  // An integer is not accepted for this float parameter, so the focal point stays at its fallback
  // of 0.5 and does not become 1.
  map.emplace("focal_x", ParamValue::of_int(1));
  const FitParams p = parse_fit_params(map);
  EXPECT_EQ(p.width, 0U);
  EXPECT_EQ(p.height, 1350U);
  EXPECT_EQ(p.quality, 255);
  // The key is missing from the map, and the parser gives 0 and not a usable minimum. The defaults
  // of the tool have to be in the map already, which is why run_fit_tool() fills them in.
  EXPECT_EQ(p.quality_min, 0);
  EXPECT_FALSE(p.jpeg);
  EXPECT_TRUE(p.pad_blur);
  EXPECT_EQ(p.focal_x, 0.5);
  EXPECT_FALSE(p.target_bytes.has_value());
  EXPECT_FALSE(p.strict);
  EXPECT_EQ(p.color, core::kWhite);
}

// Units step by 1000, not 1024. Decimals are rounded and trailing zeros dropped: 1234567 gives
// 1.23 and 1900000 gives 1.9, not 1.90.
TEST(FitFormatSizeTest, DecimalUnits) {
  EXPECT_EQ(fit_format_size(1900000), "1.9 MB");
  EXPECT_EQ(fit_format_size(95000), "95 kB");
  EXPECT_EQ(fit_format_size(999), "999 B");
  EXPECT_EQ(fit_format_size(1234567), "1.23 MB");
}

TEST(FitRenderTest, PadFillsColourAndJpegFlattensTransparency) {
  // A 400 x 100 half-transparent red strip padded onto 100 x 100 blue.
  FitParams pad = params_of(100, 100, "pad");
  pad.color = {0, 0, 255};
  const RgbaImage strip = solid(400, 100, {255, 0, 0, 128});
  const FitGeometry g = *fit_compute_geometry(pad, 400, 100);
  // The strip shrinks by 100 / 400 to 100 x 25. The spare 75 rows halve to 37.5, which is cut to
  // 37, so the strip covers rows 37 to 61, and rows 10 and 99 probed below are padding.
  EXPECT_EQ(g.offset_y, 37U);
  const auto canvas = fit_render_on_canvas(strip, g, pad, nullptr);
  ASSERT_TRUE(canvas.has_value());
  EXPECT_EQ(at(*canvas, 50, 10), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(at(*canvas, 50, 99), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  // Alpha 128 of 255 over blue: red keeps 255 x 128 / 255 = 128 and blue shows through with 127.
  EXPECT_EQ(at(*canvas, 50, 50), (std::array<std::uint8_t, 4>{128, 0, 127, 255}));

  FitParams fill = params_of(100, 100, "fill");
  fill.color = {255, 255, 255};
  const auto jpeg = fit_render_on_canvas(strip, *fit_compute_geometry(fill, 400, 100), fill, nullptr);
  ASSERT_TRUE(jpeg.has_value());
  // Fill leaves no padding, but the colour still serves as the ground for transparency in a JPEG:
  // over white, red stays 255 while green and blue come to 127.
  EXPECT_EQ(at(*jpeg, 50, 50), (std::array<std::uint8_t, 4>{255, 127, 127, 255}));
  // PNG can hold alpha, so the same pixels must pass through unflattened.
  fill.jpeg = false;
  const auto png = fit_render_on_canvas(strip, *fit_compute_geometry(fill, 400, 100), fill, nullptr);
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(at(*png, 50, 50), (std::array<std::uint8_t, 4>{255, 0, 0, 128}));

  FitParams blur = pad;
  blur.pad_blur = true;
  // The blurred pad: the same canvas, the fitted strip drawn the same way
  // over a backdrop made of the strip itself.
  const auto blurred = fit_render_on_canvas(strip, g, blur, nullptr);
  ASSERT_TRUE(blurred.has_value()) << blurred.error().detail;
  EXPECT_EQ(blurred->width, 100U);
  EXPECT_EQ(blurred->height, 100U);
  // The backdrop has to be opaque, otherwise the half-transparent strip would leave alpha below
  // 255 here.
  EXPECT_EQ(at(*blurred, 50, 50)[3], 255);
  // Row 10 lies in the padding. It was plain blue before, and the backdrop made from the red strip
  // must differ from it.
  EXPECT_NE(at(*blurred, 50, 10), at(*canvas, 50, 10));
}

TEST(FitRenderTest, TransparentPixelsDoNotBleedAndCancellationStops) {
  // Left half opaque green, right half transparent red: the resampled edge stays green.
  RgbaImage image = solid(200, 10, {0, 255, 0, 255});
  for (std::uint32_t y = 0; y < 10; ++y) {
    for (std::uint32_t x = 100; x < 200; ++x) {
      // The temporary array lives until the end of this statement, so its iterator stays valid for
      // the copy.
      std::copy_n(std::array<std::uint8_t, 4>{255, 0, 0, 0}.begin(), 4, image.pixels.begin() + (y * 200 + x) * 4);
    }
  }
  // Four source pixels become one. Output pixel 25 is centred on source column 102 and the filter
  // reaches 12 columns to each side, so it takes in green pixels left of the edge at 100.
  const auto out = fit_resample_image(image, 0, 0, 200, 10, 50, 5, nullptr);
  ASSERT_TRUE(out.has_value());
  const auto edge = at(*out, 25, 2);
  // The colour is weighted by alpha, so the red with alpha 0 adds nothing. Averaging the plain
  // channels would mix red into the edge.
  EXPECT_EQ(edge[0], 0);
  EXPECT_EQ(edge[1], 255);
  EXPECT_GT(edge[3], 0);
  EXPECT_LT(edge[3], 255);
  // Pixel 49 is centred on column 198, too far from the edge for the filter to reach a visible
  // pixel.
  EXPECT_EQ(at(*out, 49, 2)[3], 0);
  const core::CancelFlag cancel = core::new_cancel_flag();
  // Raised before the call, so the outcome does not depend on timing.
  core::request_cancel(cancel);
  const auto cancelled = fit_resample_image(image, 0, 0, 200, 10, 50, 5, cancel);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, core::ErrorKind::Cancelled);
  // The resampler reports a cancellation under the name of the colour step, the same one that
  // convert_image_colors() uses.
  EXPECT_EQ(cancelled.error().operation, "convert image colors");
}

// The two passes in their plainest form: the whole premultiplied
// intermediate (crop width x output height), then each output pixel.
RgbaImage resample_plainly(const RgbaImage& source, std::uint32_t x0, std::uint32_t y0, std::uint32_t cw,
                           std::uint32_t ch, std::uint32_t ow, std::uint32_t oh) {
  // One list of taps for each output row or column; a tap is a source index relative to the crop
  // and its weight. value() throws if the weights could not be made.
  const auto rows = core::resample_weights_lanczos3(ch, oh, nullptr).value();
  const auto cols = core::resample_weights_lanczos3(cw, ow, nullptr).value();
  std::vector<float> mid(std::size_t{cw} * oh * 4, 0.0F);
  for (std::uint32_t j = 0; j < oh; ++j) {
    for (const core::ResampleTap& tap : rows[j]) {
      for (std::uint32_t x = 0; x < cw; ++x) {
        const auto px = at(source, x0 + x, y0 + tap.index);
        const float a = px[3];
        // Colour times alpha reaches 255 x 255 = 65025, and alpha is multiplied by 255 to share
        // that range. The factor 1 / 65025 below then brings the four channels to 0..1.
        const float in[4] = {px[0] * a, px[1] * a, px[2] * a, a * 255.0F};
        // Float sums depend on the order and grouping of the terms. The test compares bytes
        // exactly, so rearranging this expression or the loops can change a rounded result.
        for (int c = 0; c < 4; ++c) mid[(std::size_t{j} * cw + x) * 4 + c] += tap.weight * (1.0F / 65025.0F) * in[c];
      }
    }
  }
  RgbaImage out{ow, oh, std::vector<std::uint8_t>(std::size_t{ow} * oh * 4)};
  // The Lanczos filter has negative weights, so sums can fall below 0 or overshoot 255. They are
  // clamped before the cast, which would be undefined outside the byte range.
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0F, 255.0F)); };
  for (std::uint32_t j = 0; j < oh; ++j) {
    for (std::uint32_t i = 0; i < ow; ++i) {
      float sum[4] = {0, 0, 0, 0};
      for (const core::ResampleTap& tap : cols[i]) {
        for (int c = 0; c < 4; ++c) sum[c] += tap.weight * mid[(std::size_t{j} * cw + tap.index) * 4 + c];
      }
      const float a = std::clamp(sum[3], 0.0F, 1.0F);
      std::uint8_t* d = out.pixels.data() + (std::size_t{j} * ow + i) * 4;
      // Divides the colour by alpha again. A pixel with no alpha left has no colour to recover,
      // and the check avoids a division by zero by making it black.
      for (int c = 0; c < 3; ++c) d[c] = a > 0 ? byte(sum[c] / a * 255.0F) : 0;
      d[3] = byte(a * 255.0F);
    }
  }
  return out;
}

TEST(FitResampleTest, SameBytesAsTheWholeIntermediate) {
  // Noise with every alpha value, fully transparent and opaque stretches.
  RgbaImage image{300, 240, std::vector<std::uint8_t>(300 * 240 * 4)};
  // A fixed seed and unsigned arithmetic that wraps give the same noise in each run; the top byte
  // of the state is used.
  std::uint32_t seed = 7;
  for (auto& b : image.pixels) b = static_cast<std::uint8_t>((seed = seed * 1664525 + 1013904223) >> 24);
  // Rows 0 to 39 become fully transparent and rows 200 to 239 opaque. The rows between keep random
  // alpha.
  for (std::size_t i = 0; i < 300 * 40; ++i) image.pixels[i * 4 + 3] = 0;
  for (std::size_t i = 300 * 200; i < 300 * 240; ++i) image.pixels[i * 4 + 3] = 255;
  struct Case {
    std::uint32_t x, y, w, h, ow, oh;
  };
  // The crops stay inside the 300 x 240 image. The third one ends exactly on the bottom row, 20 +
  // 220 = 240, so the filter's reach has to be cut off at the border.
  const Case cases[] = {
      {0, 0, 300, 240, 81, 65},   // 3.7 times smaller
      {13, 7, 200, 150, 440, 330},  // 2.2 times larger
      {50, 20, 240, 220, 3, 2},   // a few pixels from many rows
      {0, 100, 300, 1, 100, 1},   // one row
      {10, 10, 97, 211, 97, 211},  // same size
      {0, 0, 300, 240, 299, 17},  // rows shrink, columns nearly stay
  };
  for (const Case& c : cases) {
    // The leading colons are needed: inside this namespace a bare testing means
    // quorvanta::testing, which holds the fixtures.
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " -> " << c.ow << "x" << c.oh);
    const auto out = fit_resample_image(image, c.x, c.y, c.w, c.h, c.ow, c.oh, nullptr);
    ASSERT_TRUE(out.has_value());
    const RgbaImage expected = resample_plainly(image, c.x, c.y, c.w, c.h, c.ow, c.oh);
    // Exact equality, not a tolerance: the resampler may arrange its intermediate storage as it
    // likes, but not at the cost of a single changed byte.
    EXPECT_EQ(out->pixels, expected.pixels);
  }
}

TEST(FitPreviewTest, ScalesBothSidesAndRefusesBadArguments) {
  FitParams p = params_of(3000, 2000, "pad");
  const RgbaImage proxy = solid(800, 600, {10, 20, 30, 255});
  // The 800 x 600 proxy stands for a 4000 x 3000 photo. The longer canvas side goes from 3000 to
  // 1600, so the height is 2000 x 1600 / 3000 = 1066.7, rounded to 1067.
  const auto preview = preview_fit(proxy, 4000, 3000, std::nullopt, p, 1600, nullptr);
  ASSERT_TRUE(preview.has_value());
  EXPECT_EQ(preview->width, 1600U);
  EXPECT_EQ(preview->height, 1067U);
  const auto zero = preview_fit(proxy, 4000, 3000, std::nullopt, p, 0, nullptr);
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().detail, "preview: invalid proxy dimensions or max_side");
  // A 16384 x 16384 proxy needs 2 GiB for itself alone.
  RgbaImage huge{16384, 16384, {}};
  const auto big = preview_fit(huge, 16384, 16384, std::nullopt, params_of(16384, 16384, "fill"), 16384, nullptr);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(big.error().operation, "preview fitted image");
  EXPECT_EQ(big.error().detail, "preview exceeds the working-set limit");
}

// A wide-gamut (Adobe RGB-like) profile and a grey one, made with lcms2.
std::vector<std::uint8_t> wide_profile() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  std::vector<std::uint8_t> bytes = testing::save_icc_profile(cmsCreateRGBProfile(&white, &primaries, curves));
  // The three channels point to the same curve, so one call frees it, and not before the profile
  // has been saved.
  cmsFreeToneCurve(gamma);
  return bytes;
}

// Describes a single channel, so it cannot be applied to RGB pixels and serves as an unusable
// profile.
std::vector<std::uint8_t> grey_profile() {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  std::vector<std::uint8_t> bytes = testing::save_icc_profile(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
  cmsFreeToneCurve(gamma);
  return bytes;
}

TEST(ConvertImageColorsTest, WideGamutConvertsAndUnusableProfilesLeaveThePixels) {
  std::vector<std::uint8_t> pixels;
  // 5000 pixels at a width of 100 make 50 rows. Alpha runs through the byte values, so a
  // conversion that touched it would be noticed.
  for (int i = 0; i < 5000; ++i) pixels.insert(pixels.end(), {0, 200, 0, static_cast<std::uint8_t>(i % 256)});
  const auto original = pixels;
  const auto wide = wide_profile();
  auto converted = pixels;
  // The result has three outcomes: true when the pixels are now sRGB, false when the profile could
  // not be used, and an error when the conversion was cancelled.
  ASSERT_EQ(core::convert_image_colors(converted, 100, std::span<const std::uint8_t>(wide), nullptr), true);
  EXPECT_NE(converted, original);
  for (std::size_t i = 0; i < converted.size(); i += 4) ASSERT_EQ(converted[i + 3], original[i + 3]);
  EXPECT_EQ(converted[0], 0);  // saturated green is outside sRGB: red clips at 0

  const auto grey = grey_profile();
  std::vector<std::uint8_t> big = wide;
  // One byte more than 10 MiB. The bytes at the front are still those of the wide profile that was
  // accepted above.
  big.resize(10485761);
  // A straight ramp from 0 to 65535 with 50000 entries. The resulting profile is RGB like the wide
  // one, but its long curves must get it turned down.
  std::vector<std::uint16_t> table(50000);
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint16_t>(i * 65535 / 49999);
  cmsToneCurve* long_curve = cmsBuildTabulatedToneCurve16(nullptr, 50000, table.data());
  cmsToneCurve* curves[3] = {long_curve, long_curve, long_curve};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  const std::vector<std::uint8_t> long_curves = testing::save_icc_profile(cmsCreateRGBProfile(cmsD50_xyY(), &primaries, curves));
  cmsFreeToneCurve(long_curve);
  for (const auto& profile : {grey, big, long_curves}) {
    // Each profile gets a fresh copy, so a change made under one cannot hide behind the next.
    auto same = pixels;
    ASSERT_EQ(core::convert_image_colors(same, 100, std::span<const std::uint8_t>(profile), nullptr), false);
    EXPECT_EQ(same, original);
  }
  // With no profile there is nothing to convert: the answer is true, unlike for an unusable
  // profile, and the pixels stay as they are.
  auto none = pixels;
  ASSERT_EQ(core::convert_image_colors(none, 100, std::nullopt, nullptr), true);
  EXPECT_EQ(none, original);

  const core::CancelFlag cancel = core::new_cancel_flag();
  core::request_cancel(cancel);
  auto stopped = pixels;
  const auto refused = core::convert_image_colors(stopped, 100, std::span<const std::uint8_t>(wide), cancel);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().detail, "cancellation requested");
  // The flag was up before the first step, so a stop at the start must leave the buffer untouched.
  EXPECT_EQ(stopped, original);
}

// Every red, green and blue comes out as lcms2's own four-byte RGBA
// transform (alpha copied) gives it, for a gamma and a parametric profile.
TEST(ConvertImageColorsTest, SameColoursAsTheRgbaTransformOfLcms) {
  const cmsCIExyYTRIPLE p3{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  // Parameters for an lcms2 curve of type 4: exponent, scale and offset of the power part, slope
  // of the straight part, and the input where they meet. At 0.04045 both parts give about 0.00313,
  // so the curve has no jump.
  const double srgb_curve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* parametric = cmsBuildParametricToneCurve(nullptr, 4, srgb_curve);
  cmsToneCurve* curves[3] = {parametric, parametric, parametric};
  const auto display_p3 = testing::save_icc_profile(cmsCreateRGBProfile(&d65, &p3, curves));
  cmsFreeToneCurve(parametric);
  std::vector<std::uint8_t> pixels;
  std::uint32_t seed = 3;
  for (std::uint32_t i = 0; i < 70000; ++i) {
    seed = seed * 1664525 + 1013904223;
    // Red is the low byte of i and green the next one. 70000 exceeds 65536, so each pair of red
    // and green occurs, while blue and alpha come from the generator.
    pixels.insert(pixels.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8),
                                 static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16)});
  }
  for (const auto& profile : {wide_profile(), display_p3}) {
    cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // Without the copy flag lcms2 leaves the alpha bytes of the output alone, and expected would
    // keep its zeros there.
    cmsHTRANSFORM rgba = cmsCreateTransform(source, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC,
                                            cmsFLAGS_COPY_ALPHA);
    std::vector<std::uint8_t> expected(pixels.size());
    // The last argument counts pixels, not bytes: 280000 bytes are 70000 pixels.
    cmsDoTransform(rgba, pixels.data(), expected.data(), static_cast<cmsUInt32Number>(pixels.size() / 4));
    cmsDeleteTransform(rgba);
    cmsCloseProfile(source);
    cmsCloseProfile(srgb);
    auto converted = pixels;
    ASSERT_EQ(core::convert_image_colors(converted, 350, std::span<const std::uint8_t>(profile), nullptr), true);
    // Makes sure the profile changes something, since the equality below would otherwise say
    // little about the conversion.
    EXPECT_NE(converted, pixels);
    EXPECT_EQ(converted, expected);
  }
}

// A cancellation asked for while a step is converted stops the conversion
// at the next step: everything before that step boundary is converted,
// everything after it is left as it was.
TEST(ConvertImageColorsTest, CancellationDuringTheConversionStopsAtTheNextStep) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    std::size_t step;         // 256 rows, at most 16 KiB
    std::size_t cancel_after;  // bytes converted when the cancellation comes
  };
  // The step is 256 times the width in bytes with a ceiling of 16384: 25600 is cut to 16384 for
  // width 100, while widths 10 and 7 give 2560 and 1792. Each cancellation falls before the end of
  // the data, for instance at 5376 of 8400 bytes for width 7, so unconverted bytes remain.
  const Case cases[] = {{100, 200, 16384, 2 * 16384}, {10, 1000, 2560, 2560}, {7, 300, 1792, 3 * 1792}};
  const auto wide = wide_profile();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    std::vector<std::uint8_t> original;
    for (std::size_t i = 0; i < std::size_t{c.width} * c.height; ++i) {
      original.insert(original.end(), {static_cast<std::uint8_t>(i % 64), 200, 40, static_cast<std::uint8_t>(i)});
    }
    auto reference = original;
    // An uncancelled conversion of the same pixels, which shows what the part before the stop has
    // to look like.
    ASSERT_EQ(core::convert_image_colors(reference, c.width, std::span<const std::uint8_t>(wide), nullptr), true);

    const core::CancelFlag cancel = core::new_cancel_flag();
    std::vector<std::size_t> seen;
    // The hook receives the number of bytes converted so far. Raising the flag from inside it puts
    // the cancellation at a known step, with no second thread and no timing.
    core::set_colour_step_hook_for_tests([&](std::size_t done) {
      seen.push_back(done);
      if (done == c.cancel_after) core::request_cancel(cancel);
    });
    auto pixels = original;
    const auto result = core::convert_image_colors(pixels, c.width, std::span<const std::uint8_t>(wide), cancel);
    // The hook refers to local variables. It is taken out before the assertions, because a failing
    // ASSERT returns at once and would leave it installed with dangling references.
    core::set_colour_step_hook_for_tests({});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, core::ErrorKind::Cancelled);
    EXPECT_EQ(result.error().operation, "convert image colors");
    EXPECT_EQ(result.error().detail, "cancellation requested");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), c.step);
    EXPECT_EQ(seen.back(), c.cancel_after);  // no step after the one that saw the request

    const auto boundary = static_cast<std::ptrdiff_t>(c.cancel_after);
    // Original and reference must differ on both sides of the boundary, otherwise the two checks
    // below could not tell converted bytes from untouched ones.
    ASSERT_FALSE(std::equal(original.begin(), original.begin() + boundary, reference.begin()));
    ASSERT_FALSE(std::equal(original.begin() + boundary, original.end(), reference.begin() + boundary));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + boundary, reference.begin()));
    EXPECT_TRUE(std::equal(pixels.begin() + boundary, pixels.end(), original.begin() + boundary));
  }
}

struct ToolRun {
  core::Result<core::EngineOutput> output;
  std::vector<core::ReportNote> notes;
};

// Runs the fit tool on one picture. The destination is the source's own folder, so a test can
// count the staged output in the folder listing.
ToolRun run_fit_tool(const std::filesystem::path& source, std::string_view format, ParamMap params) {
  core::PlannedJob plan;
  plan.inputs = {testing::pin(source, format)};
  plan.destination = source.parent_path();
  plan.operation = core::find_operation("tool.image.fit");
  for (auto [key, value] : std::initializer_list<std::pair<const char*, ParamValue>>{
           {"width", ParamValue::of_int(1080)}, {"height", ParamValue::of_int(1080)},
           {"fit", ParamValue::of_choice("fill")}, {"format", ParamValue::of_choice("jpg")},
           {"quality", ParamValue::of_int(90)}, {"quality_min", ParamValue::of_int(70)},
           {"strict", ParamValue::of_bool(true)}}) {
    // emplace() leaves a key alone that is already there, so the test's own values win over these
    // defaults.
    params.emplace(key, std::move(value));
  }
  plan.params = std::move(params);
  core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  auto output = ImageToolsEngine().engine_run(plan, context);
  return {std::move(output), context.job_notes};
}

std::vector<std::string> messages(const std::vector<core::ReportNote>& notes) {
  std::vector<std::string> out;
  for (const auto& n : notes) out.push_back(n.message);
  return out;
}

// Each test starts with a new folder that holds small.png and nothing else. The tests that count
// directory entries rely on that.
class FitRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_image(dir_ / "small.png", testing::pattern_image(core::PixelLayout::Rgba8, 500, 500), "png");
  }
  TempDir dir_;
};

TEST_F(FitRunTest, EnlargeIsRefusedUnlessAllowed) {
  const ToolRun refused = run_fit_tool(dir_ / "small.png", "png", {});
  ASSERT_FALSE(refused.output.has_value());
  EXPECT_EQ(refused.output.error().detail,
            "enlarge: This photo is 500 × 500 px, smaller than 1080 × 1080 px. Allow enlarging, or fit inside "
            "instead.");
  ParamMap allow;
  allow.emplace("enlarge", ParamValue::of_bool(true));
  const ToolRun run = run_fit_tool(dir_ / "small.png", "png", std::move(allow));
  ASSERT_TRUE(run.output.has_value()) << run.output.error().detail;
  const auto notes = messages(run.notes);
  // 1080 / 500 = 2.16, shown with one decimal.
  EXPECT_NE(std::ranges::find(notes, "Enlarged 2.2×"), notes.end());
  EXPECT_NE(std::ranges::find(notes, "Source metadata was not copied."), notes.end());
  EXPECT_EQ(std::ranges::count(notes, std::string("Source EXIF/XMP metadata was not copied.")), 0);
}

TEST_F(FitRunTest, ByteTargetsStrictAndLenient) {
  struct Case {
    const char* name;
    const char* format;
    std::int64_t target;
    bool strict;
    int quality_min;
    // Prefixes are enough here, since the text after them holds a size or quality that depends on
    // the encoder.
    const char* expect;  // error detail prefix, or a note prefix
    bool fails;
  };
  // 2000 bytes is out of reach for this picture: strict turns that into an error, lenient into a
  // note. In "single attempt" quality_min equals the quality of 90, so there is one value to try.
  // The last case has room from 90 down to 10 and must end under its limit.
  const Case cases[] = {
      {"jpeg strict", "jpg", 2000, true, 70, "Couldn't get this photo under 2 kB (", true},
      {"jpeg lenient", "jpg", 2000, false, 70, "Over the 2 kB goal (", false},
      {"png strict", "png", 2000, true, 70, "This PNG is ", true},
      {"png lenient", "png", 2000, false, 70, "Over the 2 kB goal (", false},
      {"single attempt", "jpg", 2000, false, 90, "1080 × 1080 px · JPEG quality 90 · ", false},
      {"search lands under", "jpg", 200000, true, 10, "1080 × 1080 px · JPEG quality ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParamMap params;
    params.emplace("enlarge", ParamValue::of_bool(true));
    params.emplace("format", ParamValue::of_choice(c.format));
    params.emplace("target_bytes", ParamValue::of_int(c.target));
    params.emplace("strict", ParamValue::of_bool(c.strict));
    params.emplace("quality_min", ParamValue::of_int(c.quality_min));
    const ToolRun run = run_fit_tool(dir_ / "small.png", "png", std::move(params));
    // The source alone after a failure, or the source and the staged file, which run still holds.
    // The file goes when run is destroyed at the end of the turn, so the next case starts from one
    // entry again.
    EXPECT_EQ(dir_.listing().size(), c.fails ? 1U : 2U);
    if (c.fails) {
      ASSERT_FALSE(run.output.has_value());
      EXPECT_EQ(run.output.error().kind, core::ErrorKind::EncodeFailed);
      EXPECT_TRUE(run.output.error().detail.starts_with(c.expect)) << run.output.error().detail;
      continue;
    }
    ASSERT_TRUE(run.output.has_value()) << run.output.error().detail;
    const auto notes = messages(run.notes);
    EXPECT_TRUE(std::ranges::any_of(notes, [&](const std::string& n) { return n.starts_with(c.expect); }));
    const auto size = std::filesystem::file_size(std::get<core::StagedFileOutput>(*run.output).file.file.path());
    // A lenient run may exceed the target, so its size is not compared.
    if (c.strict) {
      EXPECT_LE(size, static_cast<std::uint64_t>(c.target));
    }
  }
}

TEST_F(FitRunTest, OpaqueRgbGivesTheSameFileAsItsRgbaCopy) {
  const core::PixelImage rgb = testing::pattern_image(core::PixelLayout::Rgb8, 640, 480);
  testing::write_image(dir_ / "rgb.png", rgb, "png");
  // The same colours with full alpha. Whatever separate path the engine takes for three channels,
  // it must write the same file.
  testing::write_image(dir_ / "rgba.png", core::convert_layout(rgb, core::PixelLayout::Rgba8), "png");
  for (const char* fit : {"fill", "pad", "inside"}) {
    SCOPED_TRACE(fit);
    std::vector<std::uint8_t> files[2];
    for (int i = 0; i < 2; ++i) {
      ParamMap params;
      params.emplace("fit", ParamValue::of_choice(fit));
      params.emplace("format", ParamValue::of_choice("png"));
      // From 640 x 480 the three modes do different work: fill crops, pad leaves bars around a 300
      // x 225 picture, and inside writes 300 x 225 with no bars.
      params.emplace("width", ParamValue::of_int(300));
      params.emplace("height", ParamValue::of_int(260));
      const ToolRun run = run_fit_tool(dir_ / (i == 0 ? "rgb.png" : "rgba.png"), "png", std::move(params));
      ASSERT_TRUE(run.output.has_value()) << run.output.error().detail;
      // Read while run is alive, because the staged file goes away with its output.
      files[i] = testing::file_bytes(std::get<core::StagedFileOutput>(*run.output).file.file.path());
    }
    // Two empty reads would be equal too, so the first file is checked for content.
    EXPECT_FALSE(files[0].empty());
    EXPECT_EQ(files[0], files[1]);
  }
}

TEST_F(FitRunTest, StagedCheckRefusesAReplacedFile) {
  struct Case {
    const char* name;
    std::uint32_t side;
    std::int64_t target;
    const char* detail;
  };
  // The first run measures the size, so that the target equals it exactly.
  ParamMap base;
  base.emplace("enlarge", ParamValue::of_bool(true));
  base.emplace("format", ParamValue::of_choice("png"));
  // Kept until the end of the test, so its staged file stays in the folder and counts in the
  // listing below.
  const ToolRun measured = run_fit_tool(dir_ / "small.png", "png", base);
  ASSERT_TRUE(measured.output.has_value());
  const auto& first = std::get<core::StagedFileOutput>(*measured.output).file;
  const auto exact = static_cast<std::int64_t>(std::filesystem::file_size(first.file.path()));
  // The limit is inclusive, so a file of exactly the target size passes. The 1080 replacement has
  // the right dimensions and is just too large; the 20 one is there for its wrong dimensions.
  const Case cases[] = {
      {"equal size passes", 0, exact, nullptr},
      {"larger file", 1080, exact, "fitted image exceeds target_bytes"},
      {"other dimensions", 20, exact, "fitted image dimensions changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The engine calls this with the path of the file it has staged. Swapping the file here lets
    // the run itself succeed and leaves the difference for the validator to find.
    set_fit_staged_hook_for_tests([&](const std::filesystem::path& staged) {
      if (c.side == 0) return;
      // A noisy picture compresses badly, so the 1080 one is larger.
      core::PixelImage noise = core::PixelImage::blank(core::PixelLayout::Rgb8, c.side, c.side);
      std::uint32_t seed = 1;
      for (auto& b : noise.bytes()) b = static_cast<std::uint8_t>((seed = seed * 1664525 + 1013904223) >> 24);
      // A folder of its own, so that noise.png does not add to the entries counted in dir_.
      const TempDir scratch;
      testing::write_image(scratch / "noise.png", noise, "png");
      const auto bytes = testing::file_bytes(scratch / "noise.png");
      // Overwrites the file under the same path. The temporary stream is closed at the end of the
      // statement, so the bytes are written out before the hook returns.
      std::ofstream(staged, std::ios::binary | std::ios::trunc)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    });
    ParamMap params = base;
    params.emplace("target_bytes", ParamValue::of_int(c.target));
    ToolRun run = run_fit_tool(dir_ / "small.png", "png", std::move(params));
    // Cleared before the assertions, since the hook refers to the loop's case and a failing ASSERT
    // would leave it set.
    set_fit_staged_hook_for_tests(nullptr);
    ASSERT_TRUE(run.output.has_value()) << run.output.error().detail;
    const auto& staged = std::get<core::StagedFileOutput>(*run.output).file;
    const auto& validator = std::get<core::CustomValidator>(staged.validator).validator;
    // The validator takes an open descriptor together with the path. The test opened the
    // descriptor, so the test closes it.
    const int fd = ::open(staged.file.path().c_str(), O_RDONLY | O_CLOEXEC);
    const auto checked = validator->validate(fd, staged.file.path(), core::IntakeLimits{}, {});
    ::close(fd);
    if (c.detail == nullptr) {
      EXPECT_TRUE(checked.has_value()) << checked.error().detail;
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().detail, c.detail);
      EXPECT_EQ(checked.error().operation, "process image tool");
    }
    // Drops the output and with it the staged file. The references staged and validator point into
    // it and must not be used after this.
    run = {};
    EXPECT_EQ(dir_.listing().size(), 2U);  // the source and the first run's staged file
  }
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
