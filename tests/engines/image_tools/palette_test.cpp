// Dominant colours: the documented cases of the extraction, its refusals,
// the resize threshold, and the premultiplied resize.
#include <gtest/gtest.h>

#include "engines/imagetools/palette.h"

namespace quorvanta::engines::imagetools {
namespace {

// Builds small synthetic images with known colours and checks the dominant colours extracted from
// them, then the alpha-aware resize on its own. Most images are a left and a right half, where
// columns below w / 2 take the left colour, so an odd width gives the extra column to the right.
// extract() supplies no value for the optional second argument and a fresh cancel flag; the
// cancellation case calls extract_palette directly because it needs a flag already raised.
core::PixelImage halves(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> left,
                        std::array<std::uint8_t, 4> right) {
  core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgba8, w, h);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto& c = x < w / 2 ? left : right;
      std::copy(c.begin(), c.end(), &image.bytes()[(std::size_t{y} * w + x) * 4]);
    }
  }
  return image;
}

core::Result<std::vector<PaletteColour>> extract(const core::PixelImage& image, std::uint8_t count) {
  return extract_palette(image, std::nullopt, count, core::new_cancel_flag());
}

TEST(PaletteTest, RedAndBlueHalves) {
  const auto image = halves(200, 100, {255, 0, 0, 255}, {0, 0, 255, 255});
  // The count is a ceiling, not a quota: asking for 10 still yields the two colours present, each
  // with 10,000 of the 20,000 pixels.
  for (std::uint8_t count : {2, 6, 10}) {
    const auto colours = extract(image, count);
    ASSERT_TRUE(colours.has_value()) << colours.error().detail;
    EXPECT_EQ(*colours, (std::vector<PaletteColour>{{0.5F, {255, 0, 0}}, {0.5F, {0, 0, 255}}})) << int{count};
  }
  const auto one = extract(image, 1);
  ASSERT_TRUE(one.has_value());
  // One colour has to stand for both halves. A plain byte average would be about (128, 0, 128), so
  // this value also pins the colour space the mixing happens in.
  EXPECT_EQ(*one, (std::vector<PaletteColour>{{1.0F, {140, 83, 162}}}));
  // Two runs on one image must agree exactly, including the order of colours with equal shares.
  EXPECT_EQ(*extract(image, 2), *extract(image, 2));
}

TEST(PaletteTest, OneColourAndNearIdenticalColours) {
  EXPECT_EQ(*extract(halves(40, 40, {30, 60, 90, 255}, {30, 60, 90, 255}), 6),
            (std::vector<PaletteColour>{{1.0F, {30, 60, 90}}}));
  // Two bins less than 0.03 apart in Oklab come out as one colour.
  const auto close = extract(halves(40, 40, {100, 100, 100, 255}, {104, 100, 100, 255}), 6);
  ASSERT_TRUE(close.has_value());
  EXPECT_EQ(close->size(), 1U);
}

TEST(PaletteTest, AlphaThresholdAndRefusals) {
  // Alpha 128 counts, 127 does not.
  const auto counted = extract(halves(20, 10, {255, 0, 0, 128}, {0, 0, 255, 127}), 3);
  ASSERT_TRUE(counted.has_value());
  // The share is 1.0, not 0.5: pixels below the alpha threshold are left out of the total as well
  // as out of the colours.
  EXPECT_EQ(*counted, (std::vector<PaletteColour>{{1.0F, {255, 0, 0}}}));

  const auto invisible = extract(halves(20, 10, {255, 0, 0, 127}, {0, 0, 255, 0}), 3);
  ASSERT_FALSE(invisible.has_value());
  EXPECT_EQ(invisible.error().kind, core::ErrorKind::InvalidOptions);
  EXPECT_EQ(invisible.error().operation, "edit image");
  EXPECT_EQ(invisible.error().detail, "image: This image has no visible pixels");
  for (std::uint8_t count : {0, 11}) {
    const auto refused = extract(halves(4, 4, {0, 0, 0, 255}, {0, 0, 0, 255}), count);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().detail, "count: expected 1 to 10");
  }
  const core::CancelFlag cancel = core::new_cancel_flag();
  // The flag goes up before the call, and image and count are both valid, so cancellation is the
  // only reason left to fail.
  core::request_cancel(cancel);
  const auto cancelled = extract_palette(halves(4, 4, {0, 0, 0, 255}, {0, 0, 0, 255}), std::nullopt, 3, cancel);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, core::ErrorKind::Cancelled);
  EXPECT_EQ(cancelled.error().operation, "extract colors");
}

TEST(PaletteTest, OnlyImagesAboveSixtyFiveThousandPixelsAreReduced) {
  // One red column at the right edge: at full size it is its own colour
  // (256 of 65,536 pixels); reduced with the triangle filter it blends into
  // its neighbours.
  const auto with_edge = [](std::uint32_t w) {
    core::PixelImage image = halves(w, 256, {0, 0, 0, 255}, {0, 0, 0, 255});
    for (std::uint32_t y = 0; y < 256; ++y) {
      // Last pixel of row y. Only the red byte changes, since green and blue are already 0 and
      // alpha is 255.
      std::uint8_t* p = &image.bytes()[(std::size_t{y} * w + w - 1) * 4];
      p[0] = 255;
    }
    return image;
  };
  const auto full = extract(with_edge(256), 3);
  ASSERT_TRUE(full.has_value());
  ASSERT_EQ(full->size(), 2U);
  // Black comes first with 65,280 pixels, so the red column is entry 1.
  EXPECT_EQ((*full)[1].rgb, (std::array<std::uint8_t, 3>{255, 0, 0}));
  // One more column makes 257 x 256 = 65,792 pixels, just over the threshold.
  const auto reduced = extract(with_edge(257), 3);
  ASSERT_TRUE(reduced.has_value());
  for (const PaletteColour& c : *reduced) EXPECT_NE(c.rgb, (std::array<std::uint8_t, 3>{255, 0, 0}));
}

TEST(PaletteTest, TranslucentPixelsResizePremultiplied) {
  // A transparent pixel's colour never bleeds into its neighbours: only the
  // alpha blends.
  const auto image = halves(4, 1, {255, 0, 0, 255}, {0, 255, 0, 0});
  const auto resized = resize_rgba_premultiplied(image, 2, 1, ResizeFilter::Triangle, core::new_cancel_flag());
  ASSERT_TRUE(resized.has_value());
  const std::vector<std::uint8_t>& px = resized->bytes();
  // i is the byte offset of each output pixel. Both must read pure red, even the right one, which
  // lies over the transparent green half.
  for (int i : {0, 4}) EXPECT_EQ(std::vector<std::uint8_t>(px.begin() + i, px.begin() + i + 3), (std::vector<std::uint8_t>{255, 0, 0}));
  EXPECT_GT(px[3], px[7]);
  // Alpha above 0 here shows that the filter reached across the middle into the opaque half.
  EXPECT_GT(px[7], 0);
  // An even colour stays exactly that colour at any size.
  const auto lanczos = resize_rgba_premultiplied(halves(8, 8, {9, 9, 9, 255}, {9, 9, 9, 255}), 3, 5,
                                                 ResizeFilter::Lanczos3, core::new_cancel_flag());
  ASSERT_TRUE(lanczos.has_value());
  // Lanczos has negative weights, so they must sum to one after scaling or the flat 9 would drift.
  EXPECT_EQ(lanczos->bytes(), halves(3, 5, {9, 9, 9, 255}, {9, 9, 9, 255}).bytes());
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
