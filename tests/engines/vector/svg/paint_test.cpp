/*
 * Checks paint_tree by sampling single pixels of small SVGs, and checks that it refuses content it
 * does not draw. paint_ok wraps a body with svg_text, builds the tree and paints it; pixel then
 * reads points away from the shapes' edges. PaintRefusal builds its trees the same way but expects
 * an error, whose kind, operation, path and detail must all match.
 */
#include "engines/vector/svg/paint.h"

#include <gtest/gtest.h>

#include <array>

#include "model_support.h"

namespace quorvanta::vector::svg {
namespace {

using testing::build_ok;
using testing::svg_text;

std::array<int, 4> pixel(const core::canvas::RgbaPixels& p, std::uint32_t x, std::uint32_t y) {
  // Pixels are stored row by row, four bytes each: at width 100, (25, 25) starts at (25 * 100 +
  // 25) * 4 = 10100. Nothing checks bounds, so x and y must lie inside the picture.
  const std::size_t at = (std::size_t{y} * p.width + x) * 4;
  return {p.bytes[at], p.bytes[at + 1], p.bytes[at + 2], p.bytes[at + 3]};
}

core::canvas::RgbaPixels paint_ok(std::string_view body, double scale = 1) {
  const Tree tree = build_ok(svg_text(body));
  auto pixels = paint_tree(tree, scale, "in.svg");
  EXPECT_TRUE(pixels) << pixels.error().detail;
  // EXPECT_TRUE does not end the test, so a failed paint still returns here, with an empty
  // picture.
  return pixels.value_or(core::canvas::RgbaPixels{});
}

TEST(SvgModelPaint, FillsStrokesAndLeavesTheRestTransparent) {
  const auto p = paint_ok("<rect x='10' y='10' width='30' height='30' fill='#ff0000' stroke='#0000ff' stroke-width='4'/>");
  ASSERT_EQ(p.width, 100u);
  EXPECT_EQ(pixel(p, 25, 25), (std::array<int, 4>{255, 0, 0, 255}));
  // The stroke of width 4 is centred on the edge at x = 10 and covers x from 8 to 12.
  EXPECT_EQ(pixel(p, 10, 25), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(p, 80, 80), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(SvgModelPaint, ScalesTheTreeToThePixelSize) {
  const auto p = paint_ok("<rect x='50' y='50' width='50' height='50' fill='lime'/>", 0.2);
  ASSERT_EQ(p.width, 20u);
  // Scaling by 0.2 moves the square from 50..100 to 10..20, so 15 is inside and 5 outside.
  EXPECT_EQ(pixel(p, 15, 15), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(pixel(p, 5, 5)[3], 0);
}

TEST(SvgModelPaint, GroupOpacityAndClipPaths) {
  const auto p = paint_ok(
      "<clipPath id='c'><circle cx='50' cy='50' r='20'/></clipPath>"
      "<g opacity='0.5'><rect width='40' height='100' fill='#000'/></g>"
      "<rect x='60' width='40' height='100' fill='#00f' fill-opacity='0.5'/>"
      "<rect x='0' y='0' width='100' height='100' fill='#f00' clip-path='url(#c)'/>");
  // Half of 255 is 127.5, so the tolerance of 1 accepts either rounding.
  EXPECT_NEAR(pixel(p, 5, 5)[3], 128, 1);
  EXPECT_NEAR(pixel(p, 95, 5)[3], 128, 1);
  EXPECT_EQ(pixel(p, 50, 50), (std::array<int, 4>{255, 0, 0, 255}));
  // This point lies between the two side rectangles and 45 units from the centre of the clip
  // circle, whose radius is 20. Only a lost clip could colour it.
  EXPECT_EQ(pixel(p, 50, 5)[3], 0);
}

struct Refusal {
  std::string body;
  std::string detail;
};

class PaintRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PaintRefusal, NamesTheElement) {
  TreeBuildOptions options;
  // Gives any data image an empty buffer declared as 4 by 4, so the image case needs no real
  // picture.
  options.data_image = [](std::string_view) -> std::optional<LoadedImage> {
    return LoadedImage{std::make_shared<const std::vector<std::uint8_t>>(), 4, 4};
  };
  const Tree tree = build_ok(svg_text(GetParam().body), options);
  const auto pixels = paint_tree(tree, 0.1, "in.svg");
  ASSERT_FALSE(pixels);
  EXPECT_EQ(pixels.error().kind, core::ErrorKind::DecodeFailed);
  EXPECT_EQ(pixels.error().operation, kVectorOperation);
  EXPECT_EQ(pixels.error().path, "in.svg");
  EXPECT_EQ(pixels.error().detail, "Cannot paint SVG: the preview does not draw " + GetParam().detail);
}

// Each detail is the tail of the message: the kind of element and its quoted id, or "an unnamed"
// when there is no id. The gradients have two stops because a single stop paints as a plain colour
// in SVG.
INSTANTIATE_TEST_SUITE_P(
    SvgModelPaint, PaintRefusal,
    ::testing::Values(
        Refusal{"<linearGradient id='sky'><stop stop-color='red'/><stop offset='1'/></linearGradient>"
                "<rect width='5' height='5' fill='url(#sky)'/>",
                "linearGradient \"sky\""},
        Refusal{"<radialGradient id='sun'><stop stop-color='red'/><stop offset='1'/></radialGradient>"
                "<rect width='5' height='5' stroke='url(#sun)'/>",
                "radialGradient \"sun\""},
        Refusal{"<pattern id='dots' width='2' height='2'><rect width='1' height='1'/></pattern>"
                "<rect width='5' height='5' fill='url(#dots)'/>",
                "pattern \"dots\""},
        Refusal{"<mask id='m'><rect width='5' height='5' fill='#fff'/></mask><rect width='5' height='5' mask='url(#m)'/>",
                "mask \"m\""},
        Refusal{"<filter id='blur'><feGaussianBlur stdDeviation='1'/></filter><rect width='5' height='5' filter='url(#blur)'/>",
                "filter \"blur\""},
        Refusal{"<g style='mix-blend-mode:screen' id='b'><rect width='5' height='5'/></g>", "blended group \"b\""},
        Refusal{"<image id='photo' href='data:image/png;base64,AA'/>", "image \"photo\""},
        Refusal{"<text>hello</text>", "an unnamed text"},
        Refusal{"<clipPath id='bb' clipPathUnits='objectBoundingBox'><rect width='.5' height='.5'/></clipPath>"
                "<rect width='5' height='5' clip-path='url(#bb)'/>",
                "clipPath in bounding-box units \"bb\""}));

}  // namespace
}  // namespace quorvanta::vector::svg
