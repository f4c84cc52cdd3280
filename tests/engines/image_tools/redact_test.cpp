// Redaction: the painted pixels of each style at both depths, brush coverage,
// blur radii and windows, notes, limits and refusals.
#include <gtest/gtest.h>

#include <cmath>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/box_blur.h"
#include "engines/imagetools/redact.h"

namespace quorvanta::engines::imagetools {
namespace {

using core::ParamMap;
using core::ParamValue;
using core::PixelLayout;
using core::RedactRegion;
using core::RedactStyle;

// Feeds generated images and hand-built parameter maps to redact_image and checks exact pixels,
// job notes and errors. rect() and stroke() build regions, params_of() wraps them in a map, and
// RedactJob supplies the job context that collects notes. Results have four channels whenever
// something is painted, so at() reads four, and a three-channel source is converted before it is
// compared. Further tests call the helpers for block size, blur radius, brush coverage and memory
// estimate directly, because their numbers explain the pixels seen elsewhere.
RedactRegion rect(double x, double y, double w, double h, std::optional<RedactStyle> style = std::nullopt) {
  RedactRegion region;
  region.rect = {x, y, w, h};
  region.style = style;
  return region;
}

// Gives the region the bounding box of its points grown by half the brush width: one point at (20,
// 20.5) with width 6 yields x 17, y 17.5 and size 6 x 6. Needs at least one point, otherwise the
// infinities stay in the rectangle.
RedactRegion stroke(std::vector<core::ParamPoint> points, double width) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& p : points) {
    x0 = std::min(x0, p.x - width / 2);
    y0 = std::min(y0, p.y - width / 2);
    x1 = std::max(x1, p.x + width / 2);
    y1 = std::max(y1, p.y + width / 2);
  }
  RedactRegion region;
  region.rect = {x0, y0, x1 - x0, y1 - y0};
  // Moves the points away, so it must follow the loop that measures them.
  region.stroke = core::RedactStroke{std::move(points), width};
  return region;
}

// The mode applies to regions that carry no style of their own; a styled region overrides it. The
// paint colour is black unless a test replaces it.
ParamMap params_of(std::vector<RedactRegion> regions, std::string mode = "solid", double blur = 0) {
  ParamMap map;
  map.emplace("regions", ParamValue::of_regions(std::move(regions)));
  map.emplace("mode", ParamValue::of_choice(std::move(mode)));
  map.emplace("color", ParamValue::of_color({0, 0, 0}));
  map.emplace("blur", ParamValue::of_float(blur));
  return map;
}

// Keeps the plan and the job context together for one run. Notes pile up in the context, so a test
// that compares them exactly starts with a new RedactJob.
struct RedactJob {
  core::PlannedJob plan;
  core::JobContext job;
  // plan has to be declared before job: members are initialised in declaration order, and make()
  // fills plan while job is being built.
  RedactJob() : job(make()) {}
  core::JobContext make() {
    plan.operation = core::find_operation("tool.image.redact");
    return core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  }
  std::vector<std::string> notes() const {
    std::vector<std::string> texts;
    for (const auto& note : job.job_notes) texts.push_back(note.message);
    return texts;
  }
};

// A gradient so that every pixel differs from its neighbours.
core::PixelImage gradient(PixelLayout layout, std::uint32_t w, std::uint32_t h) {
  core::PixelImage image = core::PixelImage::blank(PixelLayout::Rgba8, w, h);
  auto& s = image.bytes();
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = s.data() + (std::size_t{y} * w + x) * 4;
      // The cast wraps modulo 256, so column 37 holds 259 - 256 = 3. Neighbouring columns still
      // differ by 7 modulo 256.
      p[0] = static_cast<std::uint8_t>(x * 7);
      p[1] = static_cast<std::uint8_t>(y * 5);
      p[2] = static_cast<std::uint8_t>((x + y) * 3);
      p[3] = 255;
    }
  }
  // The pattern is always written as 8-bit RGBA and converted afterwards, so both depths start
  // from the same picture.
  return layout == PixelLayout::Rgba8 ? image : core::convert_layout(image, layout);
}

// Reads one pixel of a four-channel image. Bytes and 16-bit words both widen to 32 bits, which
// lets one comparison serve both depths; a three-channel image would be indexed wrongly.
std::array<std::uint32_t, 4> at(const core::PixelImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * image.width + x) * 4;
  if (image.layout == PixelLayout::Rgba16) {
    const auto& w = image.words();
    return {w[i], w[i + 1], w[i + 2], w[i + 3]};
  }
  const auto& b = image.bytes();
  return {b[i], b[i + 1], b[i + 2], b[i + 3]};
}

TEST(RedactTest, SolidAtBothDepthsLeavesTheRestAlone) {
  for (PixelLayout layout : {PixelLayout::Rgb8, PixelLayout::Rgb16}) {
    SCOPED_TRACE(core::layout_name(layout));
    RedactJob run;
    ParamMap params = params_of({rect(10, 5, 20, 10)});
    params.insert_or_assign("color", ParamValue::of_color({255, 128, 0}));
    const core::PixelImage source = gradient(layout, 64, 32);
    auto out = redact_image(source, params, run.job, "/p.png");
    ASSERT_TRUE(out) << out.error().detail;
    const bool deep = layout == PixelLayout::Rgb16;
    EXPECT_EQ(out->layout, deep ? PixelLayout::Rgba16 : PixelLayout::Rgba8);
    // Going from 8 to 16 bits multiplies by 257: 255 becomes 65535 and 128 becomes 32896.
    const std::array<std::uint32_t, 4> solid =
        deep ? std::array<std::uint32_t, 4>{65535, 32896, 0, 65535} : std::array<std::uint32_t, 4>{255, 128, 0, 255};
    EXPECT_EQ(at(*out, 10, 5), solid);
    // Last painted pixel: 10 + 20 - 1 = 29 and 5 + 10 - 1 = 14.
    EXPECT_EQ(at(*out, 29, 14), solid);
    const core::PixelImage reference =
        core::convert_layout(source, deep ? PixelLayout::Rgba16 : PixelLayout::Rgba8);
    // One pixel beyond the left, right, top and bottom edges, then the image corner.
    for (auto [x, y] : {std::pair{9u, 5u}, {30u, 14u}, {10u, 4u}, {29u, 15u}, {0u, 0u}}) {
      EXPECT_EQ(at(*out, x, y), at(reference, x, y)) << x << "," << y;
    }
    EXPECT_TRUE(run.notes().empty());
  }
}

TEST(RedactTest, PixelationBlocksAreAnchoredAtTheOriginAndAlphaWeighted) {
  EXPECT_EQ(redact_block_size(3000, 2000), 50u);
  // The images below are 200 x 100, so their cells are 8 pixels wide and start at multiples of 8.
  EXPECT_EQ(redact_block_size(200, 100), 8u);
  // Left half of the first cell transparent white, right half opaque (40, 80, 120):
  // the transparent pixels do not lighten the fill, and the fill covers them opaque.
  core::PixelImage image = core::PixelImage::blank(PixelLayout::Rgba8, 200, 100);
  auto& s = image.bytes();
  for (std::uint32_t y = 0; y < 100; ++y) {
    for (std::uint32_t x = 0; x < 200; ++x) {
      std::uint8_t* p = s.data() + (std::size_t{y} * 200 + x) * 4;
      if (x < 4) {
        p[0] = p[1] = p[2] = 255;
        p[3] = 0;
      } else {
        p[0] = 40, p[1] = 80, p[2] = 120, p[3] = 255;
      }
    }
  }
  RedactJob run;
  // Starts at 3 and 2: the first cell is [3, 8) x [2, 8), the next starts at 8.
  auto out = redact_image(image, params_of({rect(3, 2, 10, 10)}, "pixelate"), run.job, "/p.png");
  ASSERT_TRUE(out) << out.error().detail;
  // Within the clipped cell one column in five is transparent white. An unweighted mean would give
  // red (255 + 4 * 40) / 5 = 83; weighting by alpha leaves 40.
  EXPECT_EQ(at(*out, 3, 2), (std::array<std::uint32_t, 4>{40, 80, 120, 255}));
  // Column 2 belongs to the same grid cell but lies outside the rectangle, so it keeps its
  // transparent white.
  EXPECT_EQ(at(*out, 2, 2), (std::array<std::uint32_t, 4>{255, 255, 255, 0}));
  // A fully transparent cell turns opaque black.
  core::PixelImage clear = core::PixelImage::blank(PixelLayout::Rgba8, 200, 100);
  auto black = redact_image(clear, params_of({rect(16, 16, 8, 8)}, "pixelate"), run.job, "/p.png");
  ASSERT_TRUE(black);
  EXPECT_EQ(at(*black, 20, 20), (std::array<std::uint32_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(at(*black, 15, 20), (std::array<std::uint32_t, 4>{0, 0, 0, 0}));
}

TEST(RedactTest, PixelationCellsHoldOneColourEach) {
  RedactJob run;
  auto out = redact_image(gradient(PixelLayout::Rgb8, 200, 100), params_of({rect(0, 0, 200, 100)}, "pixelate"),
                          run.job, "/p.png");
  ASSERT_TRUE(out);
  // (8, 8) and (15, 15) are opposite corners of one cell, while (7, 7) is the last pixel of the
  // cell before it.
  EXPECT_EQ(at(*out, 8, 8), at(*out, 15, 15));
  EXPECT_NE(at(*out, 7, 7), at(*out, 8, 8));
}

TEST(RedactTest, BlurRadiiWindowsAndFilters) {
  // Expected radius for a rectangle and blur setting. fast states whether sigma must exceed base,
  // and margin is the expected result of redact_blur_margin. In the fast rows the margin equals 3
  // * sigma + 3 (4 gives 15, 120 gives 363); in the other it is 3 * sigma, so 2 gives 6.
  struct Case {
    double w, h;
    float blur;
    float sigma;
    bool fast;
    std::uint64_t margin;
  };
  const Case cases[] = {
      {100, 50, 0, 4, true, 15},
      {20, 20, 0, 2, false, 6},
      {1000, 1000, 20, 120, true, 363},
  };
  for (const Case& c : cases) {
    const RedactBlurRadius r = redact_blur_radius(c.blur, c.w, c.h);
    EXPECT_FLOAT_EQ(r.sigma, c.sigma);
    EXPECT_EQ(r.sigma > r.base, c.fast);
    EXPECT_EQ(redact_blur_margin(r), c.margin);
  }
  // An odd number of taps leaves one in the centre. Eleven reach 5 pixels to each side, inside the
  // margin of 6 expected for sigma 2.
  EXPECT_EQ(redact_gaussian_taps(2.0F), 11u);
  EXPECT_EQ(redact_gaussian_taps(0.1F), 3u);
}

TEST(RedactTest, ThreeBoxBlurMatchesAGaussian) {
  // An impulse spreads to a bell whose variance approximates σ².
  const std::uint32_t n = 101;
  std::vector<float> line(n, 0.0F);
  // The impulse sits 50 samples from either end, far beyond 3 * sigma = 18, so the ends hardly
  // affect the bell.
  line[50] = 1.0F;
  ASSERT_TRUE(core::three_box_blur(line, n, 1, 1, 6.0, nullptr));
  double sum = 0, variance = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    sum += line[i];
    // Subtracting 50.0 makes this floating point; with an integer 50 the unsigned i would wrap for
    // samples left of the centre.
    variance += line[i] * (i - 50.0) * (i - 50.0);
  }
  EXPECT_NEAR(sum, 1.0, 1e-5);
  // Three boxes only approximate a Gaussian, hence the wide tolerance on the deviation and the
  // tight one on the sum.
  EXPECT_NEAR(std::sqrt(variance), 6.0, 0.5);
  EXPECT_GT(line[50], line[45]);
  EXPECT_FLOAT_EQ(line[45], line[55]);
  // The hook stops the blur.
  int rows = 0;
  auto stopped = core::three_box_blur(line, n, 1, 1, 6.0, [&]() -> core::Result<void> {
    // rows counts calls of the hook, not image rows: the data is a single line, yet a second call
    // must come for the error to be returned.
    if (++rows == 2) return std::unexpected(core::Error{});
    return {};
  });
  EXPECT_FALSE(stopped);
}

TEST(RedactTest, BlurSoftensInsideAndTransparencyTurnsBlack) {
  for (PixelLayout layout : {PixelLayout::Rgba8, PixelLayout::Rgba16}) {
    SCOPED_TRACE(core::layout_name(layout));
    RedactJob run;
    // A checkerboard: any blur pulls neighbours together.
    core::PixelImage image = core::PixelImage::blank(PixelLayout::Rgba8, 120, 80);
    auto& s = image.bytes();
    for (std::size_t i = 0; i < s.size(); i += 4) {
      const std::size_t p = i / 4;
      const bool on = ((p % 120) + (p / 120)) % 2 == 0;
      s[i] = s[i + 1] = s[i + 2] = on ? 255 : 0;
      s[i + 3] = 255;
    }
    const core::PixelImage source = core::convert_layout(image, layout);
    // The two sizes fall on either side of the sigma and base comparison: 100 x 50 gives sigma 4
    // above base, 20 x 20 gives sigma 2 not above it.
    for (const auto& [w, h] : {std::pair{100.0, 50.0}, {20.0, 20.0}}) {
      auto out = redact_image(source, params_of({rect(10, 10, w, h)}, "blur"), run.job, "/p.png");
      ASSERT_TRUE(out);
      const auto mid = at(*out, 20, 20);
      const std::uint32_t M = layout == PixelLayout::Rgba16 ? 65535 : 255;
      // Black and white in equal parts average to half scale; the 5 % tolerance is about 13 levels
      // at 8 bits.
      EXPECT_NEAR(mid[0], M / 2.0, M * 0.05);
      EXPECT_EQ(mid[3], M);
      // With a margin of 15 the blur window of the larger rectangle reaches past this pixel. It
      // may be read for the blur but must not be written.
      EXPECT_EQ(at(*out, 5, 5), at(source, 5, 5));
    }
    const core::PixelImage clear = core::convert_layout(core::PixelImage::blank(PixelLayout::Rgba8, 60, 60), layout);
    auto black = redact_image(clear, params_of({rect(10, 10, 20, 20)}, "blur"), run.job, "/p.png");
    ASSERT_TRUE(black);
    const std::uint32_t M = layout == PixelLayout::Rgba16 ? 65535 : 255;
    // Colour stays 0 while alpha becomes full, so a blurred region is opaque even over transparent
    // input.
    EXPECT_EQ(at(*black, 15, 15), (std::array<std::uint32_t, 4>{0, 0, 0, M}));
  }
}

TEST(RedactTest, StrokesPaintDiscsAndCapsules) {
  // One point at (10, 10.5) with width 4: a pixel square exactly 2 away is not touched.
  EXPECT_TRUE(capsule_touches_pixel(4, 10, 10.5, 10, 10.5, 11, 10));
  // The square of pixel 12 starts at x = 12, exactly the radius of 2 from the centre. Touching
  // needs a distance below the radius.
  EXPECT_FALSE(capsule_touches_pixel(4, 10, 10.5, 10, 10.5, 12, 10));
  // Pixel 7 ends at x = 8, again exactly 2 away, whereas pixel 8 ends at 9 and is only 1 away.
  EXPECT_FALSE(capsule_touches_pixel(4, 10, 10.5, 10, 10.5, 7, 10));
  EXPECT_TRUE(capsule_touches_pixel(4, 10, 10.5, 10, 10.5, 8, 10));
  // Diagonal corners of the disc are further than the axis neighbours.
  EXPECT_FALSE(capsule_touches_pixel(4, 10, 10, 10, 10, 11, 11) == false);
  // The nearest corner (12, 12) is about 2.83 from the centre; for pixel (11, 11) it is about
  // 1.41.
  EXPECT_FALSE(capsule_touches_pixel(4, 10, 10, 10, 10, 12, 12));
  // A long segment touches what it crosses and nothing far off its line.
  EXPECT_TRUE(capsule_touches_pixel(1, 0, 0, 100, 100, 50, 50));
  // The nearest corner (50, 11) is about 27.6 from the line, against a radius of 0.5.
  EXPECT_FALSE(capsule_touches_pixel(1, 0, 0, 100, 100, 50, 10));
  EXPECT_TRUE(capsule_touches_pixel(1, 0, 5.5, 100, 5.5, 60, 5));

  RedactJob run;
  auto out = redact_image(gradient(PixelLayout::Rgb8, 40, 40), params_of({stroke({{20, 20.5}}, 6)}), run.job, "/p.png");
  ASSERT_TRUE(out);
  EXPECT_EQ(at(*out, 20, 20), (std::array<std::uint32_t, 4>{0, 0, 0, 255}));
  // The radius is 3 and pixel 17 ends at x = 18, only 2 from the centre.
  EXPECT_EQ(at(*out, 17, 20), (std::array<std::uint32_t, 4>{0, 0, 0, 255}));
  EXPECT_NE(at(*out, 23, 20), (std::array<std::uint32_t, 4>{0, 0, 0, 255}));  // exactly 3 away
  // The corner (18, 18) is 2 across and 2.5 down from the centre, about 3.2 in all, so the
  // bounding box is not filled as a rectangle.
  EXPECT_NE(at(*out, 17, 17), (std::array<std::uint32_t, 4>{0, 0, 0, 255}));
  EXPECT_TRUE(run.notes().empty());
}

TEST(RedactTest, NotesForSkippedStrokesAndTheAdviceOnce) {
  struct Case {
    const char* name;
    std::vector<RedactRegion> regions;
    std::string mode;
    std::vector<std::string> notes;
  };
  const std::string advice(kRedactAdvice);
  const std::string skipped(kStrokeSkipped);
  // The bounds reach into the image, the brush itself stays outside it.
  RedactRegion wide_bounds = stroke({{-5, -5}}, 1);
  // Overlaps the 64 x 64 image, so the bounds alone cannot reveal that the brush, a disc of radius
  // 0.5 around (-5, -5), paints nothing.
  wide_bounds.rect = {-10, -10, 74, 74};
  // The first row has two regions that fall back to blur but expects a single advice. In the
  // second, the region's own solid style overrides pixelate, so no advice is due. A stroke wholly
  // outside the image is noted rather than refused.
  const Case cases[] = {
      {"blur mode, one solid and two unstyled",
       {rect(0, 0, 10, 10, RedactStyle::Solid), rect(10, 10, 10, 10), rect(20, 20, 10, 10)},
       "blur",
       {advice}},
      {"all solid under pixelate", {rect(0, 0, 10, 10, RedactStyle::Solid)}, "pixelate", {}},
      {"a stroke outside the image", {stroke({{500, 500}, {520, 510}}, 4)}, "solid", {skipped}},
      {"bounds inside, brush outside", {wide_bounds}, "solid", {skipped}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RedactJob run;
    auto out = redact_image(gradient(PixelLayout::Rgb8, 64, 64), params_of(c.regions, c.mode), run.job, "/p.png");
    ASSERT_TRUE(out) << out.error().detail;
    EXPECT_EQ(run.notes(), c.notes);
  }
}

TEST(RedactTest, RefusalsAndLimits) {
  // One refusal with the two limits it runs under. An empty detail marks a row that must succeed,
  // and its kind is then not compared.
  struct Case {
    const char* name;
    ParamMap params;
    std::uint64_t entries;
    std::uint64_t allocation;
    core::ErrorKind kind;
    std::string detail;
  };
  // The region itself is valid, so the refusal must come from the detection flag.
  ParamMap faces = params_of({rect(0, 0, 1, 1)});
  faces.emplace("detect_faces", ParamValue::of_bool(true));
  // A map without the regions key is refused, while a present but empty list is accepted in
  // EdgesAndTheEmptyList.
  ParamMap no_regions;
  std::vector<RedactRegion> many(5, rect(0, 0, 2, 2));
  const std::string count = "region or stroke point count exceeds job limits";
  // The stroke row has 1 region and 3 points, 4 entries against a limit of 3. The two allocation
  // rows fix the boundary at 480 bytes for five regions, 96 each: 479 is refused and 480 passes.
  const Case cases[] = {
      {"detect_faces", faces, 10000, 1 << 30, core::ErrorKind::InvalidOptions,
       "detect_faces/detect_text: automatic detection is not available"},
      {"no regions", no_regions, 10000, 1 << 30, core::ErrorKind::InvalidOptions, "regions: required"},
      {"past the edge", params_of({rect(-0.6, 0, 10, 10)}), 10000, 1 << 30, core::ErrorKind::InvalidOptions,
       "regions: rectangle must be finite, positive and inside the oriented image"},
      {"entries", params_of(many), 4, 1 << 30, core::ErrorKind::LimitsExceeded, count},
      {"stroke points", params_of({stroke({{1, 1}, {2, 2}, {3, 3}}, 1)}), 3, 1 << 30, core::ErrorKind::LimitsExceeded,
       count},
      {"allocation", params_of(many), 10000, 479, core::ErrorKind::LimitsExceeded, count},
      {"allocation exactly", params_of(many), 10000, 480, core::ErrorKind::InvalidOptions, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RedactJob run;
    // Set on the finished context before the call. The entry count comes from the engine limits,
    // the allocation cap from the intake limits.
    run.job.engine_limits.max_output_entries = c.entries;
    run.job.intake_limits.max_decode_alloc_bytes = c.allocation;
    auto out = redact_image(gradient(PixelLayout::Rgb8, 20, 20), c.params, run.job, "/p.png");
    if (c.detail.empty()) {
      EXPECT_TRUE(out);
      continue;
    }
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind, c.kind);
    EXPECT_EQ(out.error().detail, c.detail);
    EXPECT_EQ(out.error().path, "/p.png");
  }
}

TEST(RedactTest, EdgesAndTheEmptyList) {
  RedactJob run;
  const core::PixelImage source = gradient(PixelLayout::Rgb16, 30, 20);
  auto same = redact_image(source, params_of({}), run.job, "/p.png");
  ASSERT_TRUE(same);
  // With nothing to paint the source comes back unchanged, still in three 16-bit channels rather
  // than expanded to RGBA.
  EXPECT_EQ(*same, source);
  // Spills 0.4 pixels over every edge and is accepted, while the refusal test rejects a spill of
  // 0.6.
  auto whole = redact_image(gradient(PixelLayout::Rgb8, 30, 20), params_of({rect(-0.4, -0.4, 30.8, 20.8)}), run.job,
                            "/p.png");
  ASSERT_TRUE(whole);
  EXPECT_EQ(at(*whole, 0, 0), (std::array<std::uint32_t, 4>{0, 0, 0, 255}));
  EXPECT_EQ(at(*whole, 29, 19), (std::array<std::uint32_t, 4>{0, 0, 0, 255}));
}

TEST(RedactTest, CancellationStopsTheRun) {
  RedactJob run;
  core::request_cancel(run.job.cancel);
  auto out = redact_image(gradient(PixelLayout::Rgb8, 30, 20), params_of({rect(0, 0, 10, 10)}, "blur"), run.job,
                          "/p.png");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, core::ErrorKind::Cancelled);
}

TEST(RedactTest, EstimateCountsTheBlurWindow) {
  auto solid = redact_estimate_working_set(3000, 2000, PixelLayout::Rgb8, params_of({rect(0, 0, 10, 10)}), "/p.png");
  ASSERT_TRUE(solid);
  // 3 bytes per source pixel plus 4 per RGBA output pixel make 7.
  EXPECT_EQ(solid->bytes, 3000ull * 2000 * 7);
  EXPECT_EQ(solid->spec.layout, PixelLayout::Rgba8);
  // 100 x 50 with σ 4: window 130 x 80, 48 bytes a pixel.
  auto blurred =
      redact_estimate_working_set(3000, 2000, PixelLayout::Rgb16, params_of({rect(100, 100, 100, 50)}, "blur"), "/p.png");
  ASSERT_TRUE(blurred);
  EXPECT_EQ(blurred->spec.layout, PixelLayout::Rgba16);
  // 6 + 8 = 14 bytes a pixel come to 84,000,000, far above the 499,200 bytes of the blur window,
  // so the window does not raise the estimate.
  EXPECT_EQ(blurred->bytes, 3000ull * 2000 * 14);
  auto huge = redact_estimate_working_set(300, 200, PixelLayout::Rgb8, params_of({rect(0, 0, 300, 200)}, "blur", 100), "/p.png");
  ASSERT_TRUE(huge);
  // Here the blur decides. The window is clipped to the 300 x 200 image, and 48 bytes a pixel, 128
  // more and the 4-byte output make 3,120,128, against 420,000 at 7 bytes a pixel.
  EXPECT_EQ(huge->bytes, 48ull * 300 * 200 + 128 + 4ull * 300 * 200);
  EXPECT_EQ(region_detection_error_to_error(DetectionUnavailable{}, "/p").detail, "Face and QR code detection needs macOS.");
  EXPECT_EQ(region_detection_error_to_error(DetectionFailed{"read"}, "/p").detail,
            "detect private regions: Apple Vision failed to read");
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
