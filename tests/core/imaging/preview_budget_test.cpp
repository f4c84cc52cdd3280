/*
 * Checks that previews of a large picture can be made under a memory budget smaller than the fully
 * decoded picture, and that they are refused with a fixed error when the budget is too small even
 * for that. One synthetic picture with coloured corner blocks is encoded as JPEG and as PNG,
 * written to a temporary directory, and decoded through either preview entry point. The block
 * colours and edges in the result then show that the reduced decode kept the geometry and not just
 * the size.
 */
#include <fcntl.h>

#include <cstdlib>

#include <gtest/gtest.h>
#include <png.h>

#include "core/imaging/preview.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/core/imaging/libjpeg_coding.h"

namespace quorvanta::core {
namespace {

using testing::TempDir;

constexpr std::uint32_t kWidth = 4000;
constexpr std::uint32_t kHeight = 3000;

// Grey, with a red block over the top-left sixteenth and a blue one over the
// bottom-right sixteenth.
PixelImage blocks_image() {
  PixelImage image = PixelImage::blank(PixelLayout::Rgb8, kWidth, kHeight);
  std::uint8_t* p = image.bytes().data();
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    // p moves on by one pixel per step and is not reset for a new row, which relies on rows lying
    // directly behind each other. Red covers x below 1000 and y below 750, blue x from 3000 and y
    // from 2250.
    for (std::uint32_t x = 0; x < kWidth; ++x, p += 3) {
      const bool red = x < kWidth / 4 && y < kHeight / 4;
      const bool blue = x >= kWidth * 3 / 4 && y >= kHeight * 3 / 4;
      p[0] = red ? 220 : blue ? 30 : 128;
      p[1] = red || blue ? 30 : 128;
      p[2] = blue ? 220 : red ? 30 : 128;
    }
  }
  return image;
}

// The picture as an 8-bit RGB PNG, through libpng's own writer.
std::vector<std::uint8_t> blocks_png() {
  const PixelImage image = blocks_image();
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = kWidth;
  png.height = kHeight;
  png.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call writes into a buffer
  // of that size. The row stride of 0 means tightly packed rows.
  EXPECT_NE(png_image_write_to_memory(&png, nullptr, &size, 0, image.bytes().data(), 0, nullptr), 0);
  std::vector<std::uint8_t> bytes(size);
  EXPECT_NE(png_image_write_to_memory(&png, bytes.data(), &size, 0, image.bytes().data(), 0, nullptr), 0);
  bytes.resize(size);
  return bytes;
}

// For a case with fits false, width and height are not read and stay 0.
struct BudgetCase {
  std::string name;
  std::string format;
  std::uint32_t max_side;
  std::uint64_t budget;
  bool desktop;  // through decode_preview_desktop
  bool fits;
  std::uint32_t width, height;
};

class PreviewBudget : public ::testing::TestWithParam<BudgetCase> {};

// The budget is below the picture's full RGBA size (48 MB): a preview comes
// from the reduced decode (JPEG's DCT scaling, PNG's rows shrunk as they
// come) when that fits, and is refused only when even the reduced picture
// cannot fit.
TEST_P(PreviewBudget, AReducedDecodeThatFitsGivesThePreview) {
  const BudgetCase& c = GetParam();
  // Static, so the large picture is drawn and encoded once per format and then shared by the cases
  // run in this process.
  static const std::vector<std::uint8_t> jpeg = testing::libjpeg_compress(blocks_image(), 90, 2, 2);
  static const std::vector<std::uint8_t> png = blocks_png();
  TempDir dir;
  const auto path = dir / ("big." + c.format);
  testing::write_bytes(path, c.format == "jpg" ? jpeg : png);
  IntakeLimits limits;
  limits.max_decode_alloc_bytes = c.budget;
  // Guards the test itself: with a budget this large or larger a full decode could pass and the
  // case would prove nothing.
  ASSERT_LT(limits.max_decode_alloc_bytes, std::uint64_t{kWidth} * kHeight * 4);
  auto preview = c.desktop ? decode_preview_desktop(::open(path.c_str(), O_RDONLY | O_CLOEXEC), path, c.max_side,
                                                    limits, new_cancel_flag())
                           : decode_preview(path, c.max_side, limits, new_cancel_flag());
  if (!c.fits) {
    ASSERT_FALSE(preview.has_value());
    EXPECT_EQ(preview.error().kind, ErrorKind::LimitsExceeded);
    EXPECT_EQ(preview.error().detail, "preview working set exceeds allocation budget");
    return;
  }
  ASSERT_TRUE(preview.has_value()) << preview.error().detail;
  // The size checks are fatal because the pixel lookups below compute their offsets from c.width
  // and c.height.
  ASSERT_EQ(preview->width, c.width);
  ASSERT_EQ(preview->height, c.height);
  EXPECT_EQ(preview->source_width, kWidth);
  EXPECT_EQ(preview->source_height, kHeight);
  ASSERT_EQ(preview->rgba.size(), std::size_t{c.width} * c.height * 4);
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* px = preview->rgba.data() + (std::size_t{y} * c.width + x) * 4;
    return std::array<int, 4>{px[0], px[1], px[2], px[3]};
  };
  // JPEG loss and shrinking both shift values a little, so up to 12 steps per channel are
  // accepted; the block colours and the grey lie much further apart.
  const auto near = [](std::array<int, 4> got, std::array<int, 4> want) {
    for (std::size_t i = 0; i < 4; ++i) {
      if (std::abs(got[i] - want[i]) > 12) return false;
    }
    return true;
  };
  // The first four points are the middle of the red block, the middle of the blue one, the
  // picture's centre and the top right. The last would turn blue or red if the picture were
  // mirrored.
  EXPECT_TRUE(near(at(c.width / 8, c.height / 8), {220, 30, 30, 255}));
  EXPECT_TRUE(near(at(c.width * 7 / 8, c.height * 7 / 8), {30, 30, 220, 255}));
  EXPECT_TRUE(near(at(c.width / 2, c.height / 2), {128, 128, 128, 255}));
  EXPECT_TRUE(near(at(c.width * 7 / 8, c.height / 8), {128, 128, 128, 255}));
  // The blocks' edges land where the picture's do: a quarter across and down.
  EXPECT_TRUE(near(at(c.width / 4 - 3, c.height / 4 - 3), {220, 30, 30, 255}));
  // Three pixels either side of the edge leave room for blending. At 500 by 375 the edges lie at
  // 125 and 93, so (122, 90) is red while (128, 90) and (122, 96) are grey.
  EXPECT_TRUE(near(at(c.width / 4 + 3, c.height / 4 - 3), {128, 128, 128, 255}));
  EXPECT_TRUE(near(at(c.width / 4 - 3, c.height / 4 + 3), {128, 128, 128, 255}));
}

// 500 and 1000 are an eighth and a quarter of 4000, while 700 falls between them and gives 700 *
// 3/4 = 525 rows. 1333 gives 999.75 rows, rounded to 1000. The finished 500 by 375 preview takes
// only 750000 bytes, yet 2 MiB is refused, so the budget has to cover more than the output.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewBudget,
    ::testing::Values(BudgetCase{"jpeg_eighth", "jpg", 500, 8 << 20, false, true, 500, 375},
                      BudgetCase{"jpeg_quarter", "jpg", 1000, 16 << 20, false, true, 1000, 750},
                      BudgetCase{"jpeg_fitted_between_scales", "jpg", 700, 16 << 20, false, true, 700, 525},
                      BudgetCase{"jpeg_desktop", "jpg", 500, 8 << 20, true, true, 500, 375},
                      BudgetCase{"jpeg_reduced_too_large", "jpg", 500, 2 << 20, false, false, 0, 0},
                      BudgetCase{"jpeg_desktop_reduced_too_large", "jpg", 1000, 8 << 20, true, false, 0, 0},
                      BudgetCase{"png", "png", 500, 8 << 20, false, true, 500, 375},
                      BudgetCase{"png_uneven", "png", 1000, 16 << 20, false, true, 1000, 750},
                      BudgetCase{"png_thirds", "png", 1333, 32 << 20, true, true, 1333, 1000},
                      BudgetCase{"png_reduced_too_large", "png", 500, 2 << 20, false, false, 0, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvanta::core
