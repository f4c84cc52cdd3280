// The triangle and nearest-neighbour RGBA8 resizes: flat areas stay flat, a
// downscale averages what each output pixel covers, an edge lands where it
// was, and nearest sampling takes the pixel under each output centre.
#include <gtest/gtest.h>

#include "core/imaging/resize.h"

namespace quorvanta::core {
namespace {

PixelImage columns(std::uint32_t width, std::uint32_t height, std::uint32_t split) {
  PixelImage image = PixelImage::blank(PixelLayout::Rgba8, width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &image.bytes()[(std::size_t{y} * width + x) * 4];
      p[0] = x < split ? 0 : 200;
      p[1] = static_cast<std::uint8_t>(x);
      p[2] = 90;
      p[3] = 255;
    }
  }
  return image;
}

TEST(Resize, TriangleKeepsFlatAreasAndAveragesWhatItCovers) {
  const PixelImage half = triangle_resize(columns(400, 300, 200), 100, 75);
  ASSERT_EQ(half.width, 100u);
  ASSERT_EQ(half.height, 75u);
  const auto at = [&](std::uint32_t x, std::uint32_t y, int c) { return half.bytes()[(std::size_t{y} * 100 + x) * 4 + c]; };
  EXPECT_EQ(at(10, 40, 0), 0);
  EXPECT_EQ(at(90, 40, 0), 200);
  EXPECT_EQ(at(10, 40, 2), 90);
  EXPECT_EQ(at(10, 40, 3), 255);
  // The green ramp x is averaged: output column 10 covers source 40..43.
  EXPECT_NEAR(at(10, 40, 1), 41.5, 1.0);
  // The edge between columns 49 and 50 of the output stays there.
  EXPECT_LT(at(49, 40, 0), 100);
  EXPECT_GT(at(50, 40, 0), 100);
  // Enlarging interpolates between neighbours.
  const PixelImage wide = triangle_resize(columns(2, 1, 1), 4, 1);
  EXPECT_EQ(wide.bytes()[0], 0);
  EXPECT_EQ(wide.bytes()[12], 200);
  EXPECT_GT(wide.bytes()[4], 0);
  EXPECT_LT(wide.bytes()[8], 200);
}

// In bands the resize gives the same bytes, and a sum on a half rounds up.
TEST(Resize, TriangleInBandsGivesTheSameBytes) {
  PixelImage noise = PixelImage::blank(PixelLayout::Rgba8, 523, 411);
  std::uint32_t seed = 3;
  for (std::uint8_t& b : noise.bytes()) {
    seed = seed * 1103515245U + 12345U;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  struct Size {
    std::uint32_t width, height;
  };
  for (const Size size : {Size{461, 307}, Size{97, 400}, Size{700, 13}}) {
    SCOPED_TRACE(size.width);
    const PixelImage one = triangle_resize(noise, size.width, size.height);
    for (const std::uint32_t threads : {2U, 3U, 4U}) {
      EXPECT_TRUE(triangle_resize_in_bands(noise, size.width, size.height, threads).bytes() == one.bytes()) << threads;
    }
  }
  PixelImage pair = PixelImage::blank(PixelLayout::Rgba8, 2, 1);
  pair.bytes() = {0, 0, 1, 2, 1, 3, 2, 2};
  const PixelImage halves = triangle_resize_in_bands(pair, 1, 1, 2);
  EXPECT_EQ(halves.bytes(), (std::vector<std::uint8_t>{1, 2, 2, 2}));
}

TEST(Resize, NearestTakesThePixelUnderEachCentre) {
  const PixelImage small = nearest_resize(columns(8, 2, 4), 4, 1);
  ASSERT_EQ(small.bytes().size(), 16u);
  for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(small.bytes()[x * 4 + 1], 2 * x + 1) << x;
  const PixelImage big = nearest_resize(columns(2, 1, 1), 5, 1);
  EXPECT_EQ(big.bytes()[1], 0);
  EXPECT_EQ(big.bytes()[4 * 4 + 1], 1);
}

}  // namespace
}  // namespace quorvanta::core
