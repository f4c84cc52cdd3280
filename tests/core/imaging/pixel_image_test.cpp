/*
 * Checks how an image is brought to the layout an encoder takes, and what happens to its samples
 * on the way. The first tests send single pixels through prepare_pixels_for_format and compare
 * exact bytes after alpha blending; a table of cases then checks only the resulting layout and
 * sample count for each format. The last test calls convert_layout directly, so depth scaling is
 * checked without a format name or a background.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/imaging/pixel_image.h"
#include "tests/core/imaging/imaging_fixture.h"

namespace quorvanta::core {
namespace {

PixelImage one_pixel_rgba8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return PixelImage{PixelLayout::Rgba8, 1, 1, std::vector<std::uint8_t>{r, g, b, a}};
}

// Each result is colour * a/255 + background * (255 - a)/255. Alpha 0 leaves the background alone,
// black at alpha 128 over white gives 255 * 127/255 = 127, and blue at 128 over red gives 127 red
// and 128 blue.
TEST(PreparePixels, JpegBlendsAlphaOverTheBackground) {
  const Rgb red = {255, 0, 0};
  EXPECT_EQ(prepare_pixels_for_format(one_pixel_rgba8(10, 20, 30, 0), "jpg", kWhite).bytes(),
            (std::vector<std::uint8_t>{255, 255, 255}));
  EXPECT_EQ(prepare_pixels_for_format(one_pixel_rgba8(0, 0, 0, 128), "jpg", kWhite).bytes(),
            (std::vector<std::uint8_t>{127, 127, 127}));
  EXPECT_EQ(prepare_pixels_for_format(one_pixel_rgba8(0, 0, 255, 128), "jpg", red).bytes(),
            (std::vector<std::uint8_t>{127, 0, 128}));
}

// Black at alpha 128 over grey 100 leaves 100 * 127/255 = 49.8, rounded to 50, and one channel is
// enough to hold it. A red background has unequal channels, so the same pixel needs Rgb8.
TEST(PreparePixels, GreyAlphaStaysGreyOnlyOnAGreyBackground) {
  const PixelImage la{PixelLayout::La8, 1, 1, std::vector<std::uint8_t>{0, 128}};
  const PixelImage on_grey = prepare_pixels_for_format(la, "jpg", Rgb{100, 100, 100});
  EXPECT_EQ(on_grey.layout, PixelLayout::L8);
  EXPECT_EQ(on_grey.bytes(), std::vector<std::uint8_t>{50});
  const PixelImage on_red = prepare_pixels_for_format(la, "jpg", Rgb{255, 0, 0});
  EXPECT_EQ(on_red.layout, PixelLayout::Rgb8);
  EXPECT_EQ(on_red.bytes(), (std::vector<std::uint8_t>{127, 0, 0}));
}

struct LayoutCase {
  std::string_view format;
  PixelLayout from;
  PixelLayout to;
};

class PrepareLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PrepareLayoutTest, GivesTheEncodersLayout) {
  const LayoutCase& c = GetParam();
  const PixelImage image = testing::pattern_image(c.from, 3, 2);
  const PixelImage prepared = prepare_pixels_for_format(image, c.format, kWhite);
  EXPECT_EQ(prepared.layout, c.to) << layout_name(prepared.layout);
  // The pattern is 3 by 2 pixels, so 6 samples per channel must remain whatever the channel count
  // becomes.
  EXPECT_EQ(image_sample_count(prepared), 6U * layout_channels(c.to));
}

// The rows cover both reductions and expansions: jpg loses alpha and depth, png turns floats into
// 16-bit samples, and webp and avif spread grey over three channels. The gif row expects the
// layout to come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Formats, PrepareLayoutTest,
    ::testing::Values(LayoutCase{"jpg", PixelLayout::L16, PixelLayout::L8},
                      LayoutCase{"jpg", PixelLayout::La16, PixelLayout::L8},
                      LayoutCase{"jpg", PixelLayout::Rgba32F, PixelLayout::Rgb8},
                      LayoutCase{"jpg", PixelLayout::Rgb16, PixelLayout::Rgb8},
                      LayoutCase{"png", PixelLayout::Rgb32F, PixelLayout::Rgb16},
                      LayoutCase{"png", PixelLayout::Rgba32F, PixelLayout::Rgba16},
                      LayoutCase{"png", PixelLayout::La16, PixelLayout::La16},
                      LayoutCase{"bmp", PixelLayout::La16, PixelLayout::Rgba8},
                      LayoutCase{"bmp", PixelLayout::L16, PixelLayout::L8},
                      LayoutCase{"bmp", PixelLayout::Rgb32F, PixelLayout::Rgb8},
                      LayoutCase{"tiff", PixelLayout::La8, PixelLayout::Rgba8},
                      LayoutCase{"tiff", PixelLayout::La16, PixelLayout::Rgba16},
                      LayoutCase{"tiff", PixelLayout::Rgb32F, PixelLayout::Rgb32F},
                      LayoutCase{"webp", PixelLayout::L16, PixelLayout::Rgb8},
                      LayoutCase{"webp", PixelLayout::La8, PixelLayout::Rgba8},
                      LayoutCase{"avif", PixelLayout::Rgba16, PixelLayout::Rgba8},
                      LayoutCase{"avif", PixelLayout::L8, PixelLayout::Rgb8},
                      LayoutCase{"gif", PixelLayout::Rgb16, PixelLayout::Rgb16}));

TEST(ConvertLayout, RescalesSamplesBetweenDepths) {
  // 8-bit and 16-bit samples differ by a factor of 257, so 32896 = 128 * 257 becomes exactly 128
  // and 65535 becomes 255.
  const PixelImage wide{PixelLayout::L16, 3, 1, std::vector<std::uint16_t>{0, 32896, 65535}};
  EXPECT_EQ(convert_layout(wide, PixelLayout::Rgb8).bytes(),
            (std::vector<std::uint8_t>{0, 0, 0, 128, 128, 128, 255, 255, 255}));
  // Floats outside 0 to 1 are clamped to the ends of the integer range, and NaN becomes 0.
  const PixelImage floats{PixelLayout::Rgb32F, 1, 1,
                          std::vector<float>{-0.5F, 2.0F, std::numeric_limits<float>::quiet_NaN()}};
  EXPECT_EQ(convert_layout(floats, PixelLayout::Rgb16).words(),
            (std::vector<std::uint16_t>{0, 65535, 0}));
  // Widening multiplies by 257, which repeats the byte: 0x12 becomes 0x1212. The grey value fills
  // all three colour channels and alpha stays last.
  const PixelImage narrow{PixelLayout::La8, 1, 1, std::vector<std::uint8_t>{0x12, 0xFF}};
  EXPECT_EQ(convert_layout(narrow, PixelLayout::Rgba16).words(),
            (std::vector<std::uint16_t>{0x1212, 0x1212, 0x1212, 0xFFFF}));
}

}  // namespace
}  // namespace quorvanta::core
