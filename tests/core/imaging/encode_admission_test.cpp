/*
 * Checks the memory estimates that decide whether an image may be encoded, with byte counts worked
 * out by hand. AVIF has its own admission, which picks a thread count and a speed and refuses
 * images over a pixel cap. Other formats are compared with conversion_working_set, the peak their
 * encoder is expected to hold. check_image_resources joins both for a decoded image, and
 * check_header_resources applies the same limits from the dimensions and layout alone. Most cases
 * sit on a boundary and one step past it, so a change to a coefficient or a comparison shows up
 * here.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/imaging/encode_admission.h"
#include "tests/core/imaging/imaging_fixture.h"

namespace quorvanta::core {
namespace {

constexpr std::uint64_t kMiB512 = 536870912;

TEST(AvifAdmission, ReproducesTheWorkedEstimates) {
  // 4000 x 3000 Rgb8 on four cores: the 4-thread estimate fits the budget.
  const auto admitted = admit_avif({12000000, 36000000, false, kMiB512, 4}, "x.avif");
  // base = 12000000 * 27.847 + 10604116 = 344768116, and 1.5 * base = 517152174. Adding 4 *
  // 12000000 and the 36000000 image bytes gives 601152174. That is more than kMiB512 but fits the
  // budget of twice that value, the 1.07 GB named in the refusal below.
  ASSERT_TRUE(admitted.has_value());
  EXPECT_EQ(*admitted, (AvifEncodeSettings{4, 601152174, 8}));

  // 8000 x 6000 Rgba8 with transparency: nothing fits; the smallest estimate is reported.
  const auto refused = admit_avif({48000000, 192000000, true, kMiB512, 16}, "x.avif");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(refused.error().operation, "check image resources");
  EXPECT_EQ(refused.error().detail,
            "This image needs about 2.70 GB of memory; the limit is 1.07 GB. Try a smaller image.");
}

TEST(AvifAdmission, RefusesMoreThanFiftyMegapixels) {
  // The budget of 1ULL << 40 bytes takes memory out of the question, so the pixel cap alone
  // decides. The cap itself is admitted and one pixel more is refused.
  EXPECT_TRUE(admit_avif({50330000, 50330000 * 3, false, 1ULL << 40, 4}, "x").has_value());
  EXPECT_TRUE(admit_avif({kAvifMaxPixels, kAvifMaxPixels * 3, false, 1ULL << 40, 4}, "x").has_value());
  const auto refused = admit_avif({kAvifMaxPixels + 1, 0, false, 1ULL << 40, 4}, "x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().detail,
            "This image is 50.3 megapixels; AVIF works up to 50. Try JPEG or WEBP instead.");
}

TEST(AvifAdmission, LargeImagesSwitchCoefficientsAndSpeed) {
  // 13000000 pixels is the last size with the first set of coefficients; one pixel more moves to
  // the second. The image byte count is zero, so it drops out of the sums.
  const auto below = admit_avif({13000000, 0, false, 1ULL << 40, 4}, "x");
  const auto above = admit_avif({13000001, 0, false, 1ULL << 40, 4}, "x");
  ASSERT_TRUE(below && above);
  EXPECT_EQ(below->speed, 8);
  EXPECT_EQ(above->speed, 10);
  // base = ceil(13e6 * 27847 / 1000) + 10604116; estimate = ceil(1.5 * base) + 4 * pixels
  EXPECT_EQ(below->working_set, 3 * 372615116ULL - (3 * 372615116ULL) / 2 + 52000000);
  // 3 * b - 3 * b / 2 is 1.5 * b rounded up in integer arithmetic, which matters for an odd base
  // such as this one. The result is 569421760, below the 610922674 of the image one pixel smaller,
  // because the base is lower here.
  EXPECT_EQ(above->working_set, 3 * 344947837ULL - (3 * 344947837ULL) / 2 + 52000004);
}

TEST(AvifAdmission, NeverTriesMoreThreadsThanCores) {
  // The same image fits easily in both calls, so the core count is what lowers the threads.
  const auto two = admit_avif({1000000, 3000000, false, kMiB512, 2}, "x");
  ASSERT_TRUE(two.has_value());
  EXPECT_EQ(two->threads, 2U);
  const auto one = admit_avif({1000000, 3000000, false, kMiB512, 1}, "x");
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->threads, 1U);
}

TEST(AvifAdmission, OnlyARealTransparentPixelDoublesTheBase) {
  PixelImage opaque = testing::pattern_image(PixelLayout::Rgba8, 4, 4);
  // Alpha is every fourth byte, starting at index 3. Setting it to 255 gives an image that has an
  // alpha channel but no transparent pixel.
  for (std::size_t i = 3; i < opaque.bytes().size(); i += 4) opaque.bytes()[i] = 255;
  EXPECT_FALSE(image_has_transparency(opaque));
  PixelImage almost = opaque;
  // The last byte of an RGBA image is the last pixel's alpha, so a scan that stops one pixel early
  // would miss it.
  almost.bytes().back() = 254;
  EXPECT_TRUE(image_has_transparency(almost));
  PixelImage floats = convert_layout(opaque, PixelLayout::Rgba32F);
  EXPECT_FALSE(image_has_transparency(floats));
  // NaN compares false with everything, so a test for "alpha below 1" would take this pixel for
  // opaque. It has to count as transparent.
  floats.floats().back() = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(image_has_transparency(floats));

  const auto plain = admit_avif({1000000, 4000000, false, kMiB512, 4}, "x");
  const auto doubled = admit_avif({1000000, 4000000, true, kMiB512, 4}, "x");
  ASSERT_TRUE(plain && doubled);
  // Adding 999 before dividing rounds up; the base is 27847000 + 10604116 = 38451116. Transparency
  // doubles this part alone: the 8000000, four bytes a pixel plus the 4000000 image bytes, stays
  // the same in both sums.
  const std::uint64_t base = (1000000ULL * 27847 + 999) / 1000 + 10604116;
  EXPECT_EQ(plain->working_set, 3 * base - 3 * base / 2 + 8000000);
  EXPECT_EQ(doubled->working_set, 3 * (2 * base) - 3 * (2 * base) / 2 + 8000000);
}

class ImageResourcesTest : public ::testing::Test {
 protected:
  testing::TestJob job_;
};

TEST_F(ImageResourcesTest, OneOutputNeedsAnEntryAndADepth) {
  const PixelImage image = PixelImage::blank(PixelLayout::Rgb8, 2, 2);
  // One format from each road, since the entry and depth check applies before the two part.
  for (const char* format : {"png", "avif"}) {
    job_.context().engine_limits.max_output_entries = 0;
    auto refused = check_image_resources(image, format, job_.context(), "out");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().detail, "one output file requires one entry and one level of depth");
    job_.context().engine_limits.max_output_entries = 1;
    job_.context().engine_limits.max_output_depth = 0;
    EXPECT_FALSE(check_image_resources(image, format, job_.context(), "out").has_value());
    // Put back to 1 so that the next format starts with the entry limit alone at fault.
    job_.context().engine_limits.max_output_depth = 1;
  }
}

struct WorkingSetCase {
  PixelLayout layout;
  std::uint8_t orientation;
  std::string_view format;
  std::uint64_t bytes;
};

// 1000 x 1000 pixels; the row-wise encoders and read-backs hold 256 and 64
// bytes per column beside 16 and 8 MiB; JPEG's eight bands of up to 256 rows
// in memory (4 bytes a pixel) and four compressors hold 9216 bytes a column.
TEST(ConversionWorkingSet, CountsWhatEachRoadHolds) {
  // 256000 + 16777216 = 17033216 bytes, so the first case, RGBA to PNG, comes to 21033216.
  const std::uint64_t rows = 1000 * 256 + (16U << 20);
  // Eight bands of 256 rows at 4 bytes a pixel make 8192 bytes a column, which leaves 1024 for the
  // four compressors.
  const std::uint64_t jpeg_rows = 1000 * 9216 + (16U << 20);
  const std::vector<WorkingSetCase> cases = {
      {PixelLayout::Rgba8, 1, "png", 4000000 + rows},
      {PixelLayout::Rgb8, 1, "tiff", 3000000 + rows},
      {PixelLayout::La8, 1, "tiff", 2000000 + 4000000 + rows},  // widened to RGBA for TIFF
      {PixelLayout::Rgb8, 6, "jpg", 3000000 + jpeg_rows},       // the rotation copy is smaller than the encode
      {PixelLayout::Rgba16, 1, "jpg", 8000000 + 7000000 + jpeg_rows},
      {PixelLayout::Rgb8, 1, "webp", 3000000 + 28000000 + (16U << 20)},
  };
  // These images have exactly 1000000 pixels, and the PNG case holds no band memory, so the banded
  // road starts above that size.
  for (const WorkingSetCase& c : cases) {
    EXPECT_EQ(conversion_working_set(1000, 1000, c.layout, c.orientation, c.format), c.bytes)
        << layout_name(c.layout) << " to " << c.format;
  }
  // PNG from a megapixel up: eight bands in flight, each within deflate's
  // bound (87 rows of 6001 bytes here), and four workers' deflate state and
  // three rows each.
  const std::uint64_t band = 87 * 6001;
  // A row is 2000 * 3 sample bytes and PNG's one filter byte, hence 6001. The bands come to 8 *
  // 525150 = 4201200 bytes and the workers to 4 * 542291 = 2169164.
  const std::uint64_t png_bands = 8 * (band + band / 256 + 1024) + 4 * (3 * 6001 + (512U << 10));
  EXPECT_EQ(conversion_working_set(2000, 1000, PixelLayout::Rgb8, 1, "png"),
            6000000 + 2000 * 256 + (16U << 20) + png_bands);
  // Without an encoder to dwarf it, the oriented copy counts.
  EXPECT_EQ(conversion_working_set(20000, 20000, PixelLayout::Rgb8, 6, "png"), 2400000000U);
}

TEST_F(ImageResourcesTest, OtherFormatsNeedTheirRoadsWorkingSet) {
  const PixelImage image = PixelImage::blank(PixelLayout::Rgba8, 1000, 1000);
  const std::uint64_t needed = conversion_working_set(1000, 1000, PixelLayout::Rgba8, 1, "png");
  // A need equal to the limit is admitted; one byte less in the limit refuses it.
  job_.context().intake_limits.max_decode_alloc_bytes = needed;
  auto admitted = check_image_resources(image, "png", job_.context(), "out");
  ASSERT_TRUE(admitted.has_value());
  // The outer result says the image was admitted. The inner optional stays empty because encoder
  // settings exist for AVIF alone.
  EXPECT_FALSE(admitted->has_value());
  job_.context().intake_limits.max_decode_alloc_bytes = needed - 1;
  auto refused = check_image_resources(image, "png", job_.context(), "out");
  ASSERT_FALSE(refused.has_value());
  // The need is 21033216 bytes and the limit one less, so both round to 0.02 GB in the message.
  EXPECT_EQ(refused.error().detail,
            "This image needs about 0.02 GB of memory; the limit is 0.02 GB. Try a smaller image.");
}

TEST_F(ImageResourcesTest, HeaderAdmissionRefusesWhatCannotFitAndKeepsCameraPhotos) {
  job_.context().intake_limits.max_decode_alloc_bytes = 1ULL << 30;
  // A 100-megapixel camera photo fits every row-wise road; a 16000 x 16000
  // 16-bit RGB image does not.
  for (std::string_view format : {"png", "jpg", "tiff", "bmp"}) {
    // 12240 * 8160 * 3 is 299635200 bytes of pixels, well under 1ULL << 30.
    EXPECT_TRUE(check_header_resources(12240, 8160, PixelLayout::Rgb8, 1, format, job_.context(), "in").has_value())
        << format;
  }
  // 16000 * 16000 pixels at 6 bytes are 1536000000 bytes, over the limit before an encoder is
  // counted.
  auto refused = check_header_resources(16000, 16000, PixelLayout::Rgb16, 1, "png", job_.context(), "in");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::LimitsExceeded);
  // 60 million pixels are over the AVIF cap, so the message must name the cap and not the memory.
  auto avif = check_header_resources(10000, 6000, PixelLayout::Rgb8, 1, "avif", job_.context(), "in");
  ASSERT_FALSE(avif.has_value());
  EXPECT_NE(avif.error().detail.find("AVIF works up to 50"), std::string::npos);
}

TEST_F(ImageResourcesTest, AvifGetsSettings) {
  const PixelImage image = PixelImage::blank(PixelLayout::Rgb8, 64, 64);
  auto admitted = check_image_resources(image, "avif", job_.context(), "out");
  ASSERT_TRUE(admitted.has_value());
  ASSERT_TRUE(admitted->has_value());
  EXPECT_EQ((*admitted)->speed, 8);
  // The floor of one keeps the bound meaningful if the core count is reported as zero.
  EXPECT_LE((*admitted)->threads, std::max<std::uint64_t>(available_cores(), 1));
}

}  // namespace
}  // namespace quorvanta::core
