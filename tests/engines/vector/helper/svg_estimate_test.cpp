// The stroke counters and estimate, the render size rule and the render
// memory estimate, on models built by hand or from SVG text.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engines/vector/svg/render_estimate.h"
#include "engines/vector/svg/strokes_subdivision.h"
#include "engines/vector/svg/tree_checks.h"
#include "tests/engines/vector/svg/model_support.h"

namespace quorvanta::vector::svg {
namespace {

// 2^40 bytes, far above what these paths cost, so a refusal under it comes from a rule on dashes
// or shape and not from the budget.
constexpr std::uint64_t kLargeBudget = std::uint64_t{1} << 40;

Path stroked(PathGeometry geometry, float width, std::vector<float> dashes = {}) {
  Path path;
  path.geometry = std::make_shared<const PathGeometry>(std::move(geometry));
  Stroke stroke;
  stroke.width = width;
  // An empty list leaves `dashes` null, which stands for a solid stroke, so no path here points at
  // an empty dash list.
  if (!dashes.empty()) stroke.dashes = std::make_shared<const std::vector<float>>(std::move(dashes));
  path.stroke = stroke;
  return path;
}

// Two verbs and two points, the counts behind the 36 bytes of path data expected below.
PathGeometry line(float length) { return {{PathVerb::Move, PathVerb::Line}, {{0, 0}, {length, 0}}}; }

// Move takes one point and Cubic three, so this path has four points and two verbs. It bends
// through a quarter turn, leaving vertically and arriving horizontally, so it cannot pass as flat.
PathGeometry arc() {
  return {{PathVerb::Move, PathVerb::Cubic}, {{0, 0}, {0, 55}, {45, 100}, {100, 100}}};
}

// Turns success into the word "accepted", so one table can list refused and accepted cases by a
// single string.
std::string detail_of(const core::Result<StrokeEstimate>& result) {
  return result ? std::string("accepted") : result.error().detail;
}

TEST(StrokeCurveSubdivisions, HalvesUntilFlatWithinHalfAPixel) {
  // The table's spans do not own their points, so these vectors must be named locals that outlive
  // it.
  const std::vector<Point> quad = {{0, 0}, {50, 100}, {100, 0}};
  const std::vector<Point> flat_cubic = {{0, 0}, {10, 0}, {20, 0}, {30, 0}};
  const struct {
    std::span<const Point> curve;
    std::uint64_t limit;
    double scale;
    // Empty means more pieces than the limit allows. The limit is inclusive: the curve needing 16
    // passes at 16 and fails at 15. At scale 4 its flatness is 200, and 200 / 4^5 is about 0.195,
    // so five halvings give 32 pieces.
    std::optional<std::uint64_t> pieces;
  } cases[] = {
      // Flatness 50 quarters with every halving: 0.195 after four halvings.
      {quad, 1000, 1, 16},
      {quad, 1000, 4, 32},
      {quad, 15, 1, std::nullopt},
      {quad, 16, 1, 16},
      {flat_cubic, 1000, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stroke_curve_subdivisions(c.curve, c.limit, c.scale), c.pieces) << c.limit << " at " << c.scale;
  }
}

TEST(StrokePathSubdivisions, CountsOutlinePiecesOnBothSidesAtLeastEight) {
  const PathGeometry a = arc();
  const std::vector<Point> cubic(a.points.begin(), a.points.end());
  // A cubic whose points lie on one line needs no splitting, so it shows the floor of 8 by itself.
  const std::vector<Point> straight = {{0, 0}, {10, 10}, {20, 20}, {30, 30}};
  const std::vector<Point> quad = {{0, 0}, {50, 100}, {100, 0}};
  EXPECT_EQ(stroke_path_subdivisions(straight, 1000, 1, 10), 8u);
  std::uint64_t previous = 0;
  // Only the order is checked, not exact counts: a larger scale may never need fewer pieces than a
  // smaller one.
  for (const double scale : {1.0, 4.0, 16.0, 64.0}) {
    const auto pieces = stroke_path_subdivisions(cubic, 1'000'000, scale, 10);
    ASSERT_TRUE(pieces) << scale;
    EXPECT_GE(*pieces, 8u);
    EXPECT_GE(*pieces, previous) << scale;
    previous = *pieces;
  }
  // Without this a counter that always returned the floor of 8 would pass the loop.
  EXPECT_GT(previous, 8u);
  // A stroke wider than the curve's own radius: the inner offset runs
  // backwards, and still counts a bounded number of pieces.
  const std::vector<Point> tight = {{10, 10}, {20, 2}, {2, 2}, {12, 12}};
  const auto tight_pieces = stroke_path_subdivisions(tight, 1'000'000, 1, 8);
  ASSERT_TRUE(tight_pieces);
  EXPECT_LT(*tight_pieces, 1000u);
  const auto quad_pieces = stroke_path_subdivisions(quad, 1'000'000, 16, 20);
  ASSERT_TRUE(quad_pieces);
  // The count just measured becomes the limit, so this tests the boundary without fixing a number:
  // one less is refused, the exact count is accepted.
  EXPECT_EQ(stroke_path_subdivisions(quad, *quad_pieces - 1, 16, 20), std::nullopt);
  EXPECT_EQ(stroke_path_subdivisions(quad, *quad_pieces, 16, 20), quad_pieces);
}

TEST(StrokeOffsetRay, FallsBackToTheChordAndGivesNoRayForAPoint) {
  // The first two points coincide, so the curve's derivative at 0 is zero and gives no direction.
  // The chord to (10, 0) has to supply it, which makes the tangent (2, 0) for an offset of 2.
  const std::vector<Point> quad = {{0, 0}, {0, 0}, {10, 0}};
  const auto ray = stroke_offset_ray(quad, 0, 2, 1);
  ASSERT_TRUE(ray);
  EXPECT_FLOAT_EQ(ray->tangent.x, 2);
  EXPECT_FLOAT_EQ(ray->tangent.y, 0);
  EXPECT_FLOAT_EQ(ray->point.x, 0);
  // Which side +1 means is left open here, hence abs. The call with -1 below only has to land on
  // the opposite side.
  EXPECT_FLOAT_EQ(std::abs(ray->point.y), 2);
  const auto other = stroke_offset_ray(quad, 0, 2, -1);
  ASSERT_TRUE(other);
  EXPECT_FLOAT_EQ(other->point.y, -ray->point.y);
  // With all points equal even the chord has no length, so there is no direction to offset along.
  const std::vector<Point> point = {{5, 5}, {5, 5}, {5, 5}, {5, 5}};
  EXPECT_FALSE(stroke_offset_ray(point, 0.5f, 2, 1));
}

TEST(EstimateStrokeMemory, ChargesPathDataDashesAndOutlines) {
  const Transform identity;
  // P = 2 points, V = 2 verbs: path data 2 x (8 x 2 + 2) = 36 bytes.
  Path unstroked;
  unstroked.geometry = std::make_shared<const PathGeometry>(line(100));
  // A path without a stroke costs nothing, so even a budget of 0 accepts it.
  EXPECT_EQ(estimate_stroke_memory(unstroked, identity, "in.svg", 0), (StrokeEstimate{0, false}));

  // Half a pixel wide at scale 1, so only the 36 bytes of path data are charged. At scale 4 the
  // same stroke is 2 pixels wide and costs 36 + 2,048 = 2,084.
  const auto hairline = estimate_stroke_memory(stroked(line(100), 0.5f), identity, "in.svg", kLargeBudget);
  EXPECT_EQ(hairline, (StrokeEstimate{36, false}));
  // Not a hairline once scaled up, or when not anti-aliased: contours and
  // segments add 1,024 bytes each.
  EXPECT_EQ(estimate_stroke_memory(stroked(line(100), 0.5f), Transform::scale(4, 4), "in.svg", kLargeBudget),
            (StrokeEstimate{36 + 2 * 1024, false}));
  Path crisp = stroked(line(100), 0.5f);
  crisp.rendering = ShapeRendering::CrispEdges;
  EXPECT_EQ(estimate_stroke_memory(crisp, identity, "in.svg", kLargeBudget), (StrokeEstimate{36 + 2 * 1024, false}));

  // A wide curve: at least 8 outline pieces of 288 bytes.
  const auto wide = estimate_stroke_memory(stroked(arc(), 10), identity, "in.svg", kLargeBudget);
  ASSERT_TRUE(wide);
  // A lower bound, as the number of pieces depends on the subdivision: 68 bytes of path data,
  // 2,048 for contours and segments and 2,304 for eight pieces make 4,420.
  EXPECT_GE(wide->bytes, 2 * (8 * 4 + 2) + 2 * 1024 + 8 * 288u);

  // Some rows are accepted on purpose, next to a refused neighbour. On 20,000 units a pattern of
  // 0.01 + 0.01 repeats about 1,000,000 times and is refused, while 0.02 + 0.02 repeats about
  // 500,000 times and passes. The budget of 2,148 bytes lies below the 4,420 an undashed wide
  // curve needs at least.
  const struct {
    const char* name;
    Path path;
    std::uint64_t budget;
    std::string result;
  } refusals[] = {
      {"budget 0, hairline", stroked(line(100), 0.5f), 0, std::string(kStrokeOutlinesText)},
      {"budget 0, wide", stroked(arc(), 10), 0, std::string(kStrokeOutlinesText)},
      {"budget 0, dashed", stroked(line(100), 1, {5, 5}), 0, std::string(kStrokeDashesText)},
      {"budget below the outline", stroked(arc(), 10), 2 * 1024 + 100, std::string(kStrokeOutlinesText)},
      {"dashes 0.01 on 20,000 units", stroked(line(20000), 1, {0.01f, 0.01f}), kLargeBudget,
       std::string(kStrokeDashLimitText)},
      {"dashes 0.02 on 20,000 units", stroked(line(20000), 1, {0.02f, 0.02f}), kLargeBudget, "accepted"},
      {"dashes on a lone point", stroked({{PathVerb::Move}, {{10, 10}}}, 4, {1, 1}), kLargeBudget,
       std::string(kStrokeDashShapeText)},
      {"dashes on a wide curve", stroked(arc(), 10, {3, 2}), kLargeBudget, "accepted"},
      {"dashes on a wide curve, small budget", stroked(arc(), 10, {3, 2}), 100'000, std::string(kStrokeDashesText)},
  };
  for (const auto& c : refusals) {
    const auto result = estimate_stroke_memory(c.path, identity, "in.svg", c.budget);
    EXPECT_EQ(detail_of(result), c.result) << c.name;
    if (!result) {
      // The kind is the same for every refusal, so the detail text alone tells the causes apart.
      EXPECT_EQ(result.error().kind, core::ErrorKind::LimitsExceeded) << c.name;
    }
  }
}

TEST(EstimateStrokeMemory, DashedCurvesCostMoreThanSolidOnes) {
  const auto solid = estimate_stroke_memory(stroked(arc(), 10), {}, "in.svg", kLargeBudget);
  const auto dashed = estimate_stroke_memory(stroked(arc(), 10, {3, 2}), {}, "in.svg", kLargeBudget);
  ASSERT_TRUE(solid && dashed);
  EXPECT_TRUE(dashed->dashed);
  // Every dash of the curve is a curve of its own with its own outline.
  EXPECT_GT(dashed->bytes, solid->bytes + 20 * 8 * 288u);
}

TEST(SvgRenderSize, ScalesRoundsUpAndRefusesBeyondTheLimits) {
  constexpr std::uint64_t kGiB = 1'073'741'824;
  const struct {
    float width, height;
    double scale;
    std::uint32_t max_dimension;
    std::uint64_t max_alloc;
    // Empty means refused. Sides round up, so 50 x 0.25 = 12.5 gives 13 and 0.4 gives 1. At 16
    // bytes a pixel, 8000 x 8000 needs exactly 1,024,000,000 bytes, hence the pair of limits one
    // byte apart. 8001 x 8000 would fit in the memory allowed, so a cap on pixels refuses it. A
    // scale of 0.2 is refused although 2 x 2 pixels would fit, while 0.25 passes.
    std::optional<RenderSize> size;
  } cases[] = {
      {100, 50, 1, 16384, kGiB, RenderSize{100, 50}},
      {100, 50, 0.25, 16384, kGiB, RenderSize{25, 13}},
      {0.4f, 1, 1, 16384, kGiB, RenderSize{1, 1}},
      {20000, 10, 1, 16384, kGiB, std::nullopt},
      {101, 1, 1, 100, kGiB, std::nullopt},
      {100, 1, 1, 100, kGiB, RenderSize{100, 1}},
      {8000, 8000, 1, 16384, 1'024'000'000, RenderSize{8000, 8000}},
      {8000, 8000, 1, 16384, 1'023'999'999, std::nullopt},
      {8001, 8000, 1, 16384, kGiB, std::nullopt},
      {0, 10, 1, 16384, kGiB, std::nullopt},
      {10, 10, 0.2, 16384, kGiB, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto size = svg_render_size(c.width, c.height, c.scale, c.max_dimension, c.max_alloc, "in.svg");
    if (c.size) {
      // Compares the result itself with the size, so an unexpected refusal fails the check without
      // being dereferenced.
      EXPECT_EQ(size, *c.size) << c.width << " x " << c.height;
    } else {
      ASSERT_FALSE(size) << c.width << " x " << c.height;
      EXPECT_EQ(size.error().detail, kRenderTooLargeText);
      EXPECT_EQ(size.error().kind, core::ErrorKind::LimitsExceeded);
    }
  }
}

// What the render estimate charges beyond the output and the model.
std::uint64_t layers_of(const Tree& tree, std::uint32_t width, std::uint32_t height,
                        std::uint64_t max_alloc = std::uint64_t{1} << 30) {
  const auto total = estimate_svg_render_memory(tree, width, height, max_alloc, "in.svg");
  // Has to be EXPECT, as ASSERT cannot be used in a function that returns a value. After a failure
  // the function returns 0 and does not read the missing total.
  EXPECT_TRUE(total) << total.error().detail;
  const std::uint64_t content = *estimate_tree_bytes(tree, {});
  // Takes off 16 bytes for each output pixel and the model's own size, so tests can state layer
  // costs as plain numbers.
  return total ? *total - 16ull * width * height - content : 0;
}

TEST(EstimateSvgRenderMemory, ChargesLayersClipsMasksAndPatternsAtTheirPeak) {
  using testing::build_ok;
  using testing::svg_text;
  // The canvas is the baseline for the layer sizes below: a full layer at scale 1 costs 4 x 104 x
  // 54 = 22,464 bytes, and a nested 10 x 10 one adds 4 x 14 x 14 = 784.
  const std::string size = "width='100' height='50'";
  // A full-canvas group with opacity: one layer of (W + 4) x (H + 4).
  EXPECT_EQ(layers_of(build_ok(svg_text("<g opacity='0.5'><rect width='100' height='50'/></g>", size)), 100, 50),
            4u * 104 * 54);
  // At scale 2 the layer follows the pixels.
  EXPECT_EQ(layers_of(build_ok(svg_text("<g opacity='0.5'><rect width='100' height='50'/></g>", size)), 200, 100),
            4u * 204 * 104);
  // A layer never exceeds 5W x 5H.
  EXPECT_EQ(layers_of(build_ok(svg_text("<g opacity='0.5'><rect x='-5000' y='-5000' width='10000' height='10000'/></g>",
                                        size)),
                      100, 50),
            4u * 500 * 250);
  // Nested layers hold at once; siblings do not add up.
  EXPECT_EQ(layers_of(build_ok(svg_text("<g opacity='0.5'><rect width='100' height='50'/>"
                                        "<g opacity='0.5'><rect width='10' height='10'/></g></g>",
                                        size)),
                      100, 50),
            4u * 104 * 54 + 4u * 14 * 14);
  // Only the larger sibling counts, as the first layer is released before the second is needed: 4
  // x 24 x 14 = 1,344, not 1,344 + 784.
  EXPECT_EQ(layers_of(build_ok(svg_text("<g opacity='0.5'><rect width='10' height='10'/></g>"
                                        "<g opacity='0.5'><rect width='20' height='10'/></g>",
                                        size)),
                      100, 50),
            4u * 24 * 14);
  // A plain group costs nothing; a clip path costs its layer and 5 bytes a
  // canvas pixel on top.
  EXPECT_EQ(layers_of(build_ok(svg_text("<g><rect width='100' height='50'/></g>", size)), 100, 50), 0u);
  // The cost follows the 10 x 10 content and not the 50 x 50 clip shape: 196 pixels at 4 + 5 bytes
  // make 1,764.
  EXPECT_EQ(layers_of(build_ok(svg_text("<clipPath id='c'><rect width='50' height='50'/></clipPath>"
                                        "<g clip-path='url(#c)'><rect width='10' height='10'/></g>",
                                        size)),
                      100, 50),
            4u * 14 * 14 + 5u * 14 * 14);
}

TEST(EstimateSvgRenderMemory, RefusesWhatExceedsTheBudget) {
  using testing::build_ok;
  using testing::svg_text;
  const Tree layered =
      build_ok(svg_text("<g opacity='0.5'><rect width='100' height='50'/></g>", "width='100' height='50'"));
  // The model's size is taken from the estimator, so the test does not depend on how large the
  // tree types are.
  const std::uint64_t content = *estimate_tree_bytes(layered, {});
  const std::uint64_t exact = 16u * 100 * 50 + content + 4u * 104 * 54;
  // The budget is inclusive: the exact total is accepted and returned, and one byte less is
  // refused because of the layer.
  EXPECT_EQ(estimate_svg_render_memory(layered, 100, 50, exact, "in.svg"), exact);
  const auto over = estimate_svg_render_memory(layered, 100, 50, exact - 1, "in.svg");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().detail, kRenderLayersText);

  const Tree dashed = build_ok(svg_text("<path d='M0 5 H100' stroke='black' stroke-width='4' stroke-dasharray='1 1'/>",
                                        "width='100' height='10'"));
  // Beyond the output's 16,000 bytes the budget leaves 10,000 for model and strokes. The line is
  // 100 units long with a pattern of 2, so it breaks into 50 dashes, too many for that. The stroke
  // estimate's own message must come through, not the one about layers.
  const auto refused = estimate_svg_render_memory(dashed, 100, 10, 16u * 100 * 10 + 10'000, "in.svg");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, kStrokeDashesText);
}

}  // namespace
}  // namespace quorvanta::vector::svg
