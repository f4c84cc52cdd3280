/*
 * Checks the previews made from image files: their size, orientation and pixels, the area
 * averaging behind them, and the errors for refused requests. The tests write a generated picture
 * into a temporary folder, decode a preview of it and compare that with known sizes or with a full
 * decode that is turned and then shrunk. The shrinking functions are also called directly on small
 * or pseudo-random images, where the exact result can be worked out by hand. One generator seed is
 * fixed, so a failure repeats.
 */
#include <fcntl.h>

#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/imaging/preview.h"
#include "core/imaging/source_decoders.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"

namespace quorvanta::core {
namespace {

using testing::TempDir;

// The source size is the one after orientation is applied: a stored 4000 x 3000 picture with
// orientation 6 is reported as 3000 x 4000.
struct PreviewCase {
  std::string name;
  std::uint32_t width, height;
  std::uint16_t orientation;  // JPEG when non-zero, PNG otherwise
  std::uint32_t max_side;
  std::uint32_t expected_width, expected_height, source_width, source_height;
};

class Previews : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(Previews, FitTheSideAndNeverEnlarge) {
  const PreviewCase& c = GetParam();
  TempDir dir;
  const PixelImage image = testing::pattern_image(PixelLayout::Rgb8, c.width, c.height);
  std::filesystem::path path;
  if (c.orientation != 0) {
    path = dir / "a.jpg";
    testing::write_bytes(path, testing::jpeg_with_orientation(image, c.orientation));
  } else {
    path = dir / "a.png";
    testing::write_image(path, image, "png");
  }
  auto preview = decode_preview(path, c.max_side, IntakeLimits{}, new_cancel_flag());
  ASSERT_TRUE(preview.has_value()) << preview.error().detail;
  EXPECT_EQ(preview->width, c.expected_width);
  EXPECT_EQ(preview->height, c.expected_height);
  EXPECT_EQ(preview->source_width, c.source_width);
  EXPECT_EQ(preview->source_height, c.source_height);
  // Four bytes per pixel with no padding between rows: 512 x 384 gives 786,432 bytes.
  EXPECT_EQ(preview->rgba.size(), std::size_t{c.expected_width} * c.expected_height * 4);
  // The source has no alpha, so the preview has to fill it in as opaque.
  EXPECT_EQ(preview->rgba[3], 255);
}

// In "rotated" the long side 4000 goes to 512, a factor of 0.128, and 3000 becomes 384. In "thin"
// the height would come to 0.01 and is held at 1, as an image without rows could not be shown.
// "small" already fits and keeps its size.
INSTANTIATE_TEST_SUITE_P(Cases, Previews,
                         ::testing::Values(PreviewCase{"jpeg", 4000, 3000, 1, 512, 512, 384, 4000, 3000},
                                           PreviewCase{"rotated", 4000, 3000, 6, 512, 384, 512, 3000, 4000},
                                           PreviewCase{"small", 100, 80, 0, 512, 100, 80, 100, 80},
                                           PreviewCase{"thin", 10000, 1, 0, 100, 100, 1, 10000, 1}),
                         [](const auto& info) { return info.param.name; });

// JPEG and WebP previews decode at a reduced size; they must still show the
// same picture, the right way up, as the full decode shrunk by area averaging.
struct ReducedCase {
  std::string name;
  std::string format;
  std::uint16_t orientation;  // JPEG only
  std::uint32_t max_side;
};

class ReducedPreviews : public ::testing::TestWithParam<ReducedCase> {};

TEST_P(ReducedPreviews, MatchTheFullDecodeShrunk) {
  const ReducedCase& c = GetParam();
  TempDir dir;
  const PixelImage image = testing::pattern_image(PixelLayout::Rgb8, 1600, 1200);
  const auto path = dir / ("a." + c.format);
  if (c.format == "jpg") {
    testing::write_bytes(path, testing::jpeg_with_orientation(image, c.orientation));
  } else {
    testing::write_image(path, image, c.format);
  }
  auto preview = decode_preview(path, c.max_side, IntakeLimits{}, new_cancel_flag());
  ASSERT_TRUE(preview.has_value()) << preview.error().detail;

  // The reference is decoded from the same file, so JPEG's own losses are in both pictures and
  // only the way of shrinking differs.
  auto full = decode_image_bytes(testing::file_bytes(path), c.format, IntakeLimits{}, path);
  ASSERT_TRUE(full.has_value()) << full.error().detail;
  const PixelImage oriented = apply_orientation(full->pixels, full->orientation);
  // Turned first and shrunk afterwards, so the limit applies to the sides as they are seen.
  const PixelImage expected = shrink_to_fit(convert_layout(oriented, PixelLayout::Rgba8), c.max_side);
  EXPECT_EQ(preview->source_width, oriented.width);
  EXPECT_EQ(preview->source_height, oriented.height);
  ASSERT_EQ(preview->width, expected.width);
  ASSERT_EQ(preview->height, expected.height);
  // Red and green are smooth ramps along x and y; blue is a sawtooth whose
  // edges the two ways of shrinking soften differently, so it is left out.
  // Chroma subsampling makes the scaled JPEG decode differ by a few levels at
  // most; a turned or mirrored picture would differ by a hundred.
  int worst = 0;
  double total = 0;
  for (std::size_t i = 0; i < preview->rgba.size(); i += 4) {
    // Offset 2, blue, is skipped. This leaves three compared channels per pixel, hence the size /
    // 4 * 3 in the mean below.
    for (std::size_t c : {0, 1, 3}) {
      const int diff = std::abs(int{preview->rgba[i + c]} - int{expected.bytes()[i + c]});
      worst = std::max(worst, diff);
      total += diff;
    }
  }
  // The two bounds catch different faults: the worst difference finds a few bad pixels, the mean
  // finds a slight shift over the whole picture.
  EXPECT_LE(worst, 12);
  EXPECT_LE(total / (preview->rgba.size() / 4 * 3), 1.5);
}

// The picture is 1600 x 1200, so a side of 200 is exactly an eighth. Orientations 5 and 6 swap the
// sides: with a limit of 1000 the mirrored case ends at 750 x 1000. The WebP case does not use its
// orientation.
INSTANTIATE_TEST_SUITE_P(Cases, ReducedPreviews,
                         ::testing::Values(ReducedCase{"jpeg_eighth", "jpg", 1, 200},
                                           ReducedCase{"jpeg_rotated", "jpg", 6, 300},
                                           ReducedCase{"jpeg_mirrored", "jpg", 5, 1000},
                                           ReducedCase{"webp", "webp", 1, 256}),
                         [](const auto& info) { return info.param.name; });

TEST(PreviewShrink, AveragesAreasAndKeepsFlatColours) {
  PixelImage image = PixelImage::blank(PixelLayout::Rgba8, 4, 2);
  for (std::size_t i = 0; i < image.bytes().size(); i += 4) {
    // i / 4 is the pixel index and % 4 its column. Columns 0 and 1 are black, 2 and 3 red, so both
    // 2 x 2 boxes are flat and must come out unchanged.
    const bool left = (i / 4) % 4 < 2;
    image.bytes()[i] = left ? 0 : 255;
    image.bytes()[i + 3] = 255;
  }
  const PixelImage small = shrink_to_fit(image, 2);
  ASSERT_EQ(small.width, 2U);
  ASSERT_EQ(small.height, 1U);
  EXPECT_EQ(small.bytes(), (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 0, 0, 255}));
}

// A megapixel and more is shrunk in bands of rows side by side. Four-by-four
// boxes have weights of a quarter, exact in floating point, so every output
// pixel is the rounded mean of its box; a band that starts or ends on the
// wrong row shows. Rgb8 and Rgba8 (opaque) agree channel for channel.
TEST(PreviewShrink, BandsOfALargeImageAreExactBoxMeans) {
  // 1,926,400 pixels, shrunk to 400 x 301. The odd number of output rows cannot be split into two
  // equal bands.
  constexpr std::uint32_t kW = 1600, kH = 1204;
  PixelImage rgb = PixelImage::blank(PixelLayout::Rgb8, kW, kH);
  std::uint32_t seed = 12345;
  for (std::uint8_t& v : rgb.bytes()) {
    // Unsigned arithmetic wraps modulo 2^32 by definition. The top byte is taken because the low
    // bits of such a generator repeat after short periods.
    seed = seed * 1103515245U + 12345U;
    v = static_cast<std::uint8_t>(seed >> 24);
  }
  const PixelImage small = area_resize(rgb, kW / 4, kH / 4);
  const PixelImage wide = area_resize(convert_layout(rgb, PixelLayout::Rgba8), kW / 4, kH / 4);
  ASSERT_EQ(small.width, kW / 4);
  ASSERT_EQ(small.height, kH / 4);
  EXPECT_EQ(convert_layout(small, PixelLayout::Rgba8), wide);
  int wrong = 0;
  for (std::uint32_t y = 0; y < kH / 4; ++y) {
    for (std::uint32_t x = 0; x < kW / 4; ++x) {
      for (std::uint32_t c = 0; c < 3; ++c) {
        unsigned sum = 0;
        for (std::uint32_t dy = 0; dy < 4; ++dy) {
          for (std::uint32_t dx = 0; dx < 4; ++dx) {
            sum += rgb.bytes()[(std::size_t{y * 4 + dy} * kW + x * 4 + dx) * 3 + c];
          }
        }
        // A sum of 24 is a mean of 1.5, and (24 + 8) / 16 gives 2.
        const unsigned mean = (sum + 8) / 16;  // halves round up
        if (small.bytes()[(std::size_t{y} * (kW / 4) + x) * 3 + c] != mean) ++wrong;
      }
    }
  }
  // Counted and checked once, as a check per sample could print up to 361,200 failures.
  EXPECT_EQ(wrong, 0);
}

TEST(PreviewRefusals, CancellationFirstThenSideThenLimits) {
  TempDir dir;
  const auto path = dir / "a.png";
  testing::write_image(path, testing::pattern_image(PixelLayout::Rgb8, 64, 64), "png");
  const CancelFlag cancelled = new_cancel_flag();
  request_cancel(cancelled);
  // Both the flag and the side of 0 are grounds for refusal here, so the kind of error shows which
  // is looked at first.
  auto first = decode_preview(path, 0, IntakeLimits{}, cancelled);
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().kind, ErrorKind::Cancelled);
  auto zero = decode_preview(path, 0, IntakeLimits{}, new_cancel_flag());
  ASSERT_FALSE(zero.has_value());
  EXPECT_EQ(zero.error().detail, "max_side must be positive");
  IntakeLimits tight;
  // 12,288 bytes for the RGB pixels plus 40,960, together 53,248.
  tight.max_decode_alloc_bytes = 64 * 64 * 3 + 64 * 64 * 10;
  // At its full size: not even the preview fits the budget.
  auto budget = decode_preview(path, 64, tight, new_cancel_flag());
  ASSERT_FALSE(budget.has_value());
  EXPECT_EQ(budget.error().detail, "preview working set exceeds allocation budget");
}

TEST(PreviewDesktop, AFileOverTheReadLimitIsAnErrorNotACut) {
  TempDir dir;
  const auto path = dir / "a.png";
  testing::write_image(path, testing::pattern_image(PixelLayout::Rgb8, 64, 64), "png");
  const std::uint64_t size = std::filesystem::file_size(path);
  testing::TestJob job;
  IntakeLimits limits;
  auto whole = decode_preview_desktop(::open(path.c_str(), O_RDONLY | O_CLOEXEC), path, 32, limits, job.context());
  ASSERT_TRUE(whole.has_value()) << whole.error().detail;
  EXPECT_EQ(whole->width, 32U);
  // One byte less than the file needs. The message must quote the limit, not the file's size, and
  // the kind must be the limit's rather than that of a damaged picture.
  limits.max_input_bytes = size - 1;
  auto cut = decode_preview_desktop(::open(path.c_str(), O_RDONLY | O_CLOEXEC), path, 32, limits, job.context());
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(cut.error().detail, fmt::format("input file exceeds size limit ({} bytes)", size - 1));
}

TEST(PreviewHeic, ADamagedOneFailsInTheDecodersWords) {
  TempDir dir;
  // A 24-byte ftyp box, whose first four bytes state that length. The literal is split after \x18
  // because the f of "ftyp" is a hex digit and would be read into the escape. The explicit 24
  // keeps the zero bytes, at which the string would otherwise end.
  std::string heic("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24);
  heic.append(100, '\0');
  const auto path = dir.write("a.heic", heic);
  auto preview = decode_preview(path, 64, IntakeLimits{}, new_cancel_flag());
  ASSERT_FALSE(preview.has_value());
  EXPECT_TRUE(preview.error().detail.starts_with("Cannot read this HEIC image: ")) << preview.error().detail;
}

}  // namespace
}  // namespace quorvanta::core
