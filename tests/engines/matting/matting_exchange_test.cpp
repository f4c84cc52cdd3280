// The exchange pictures of background removal: the shrink the program sees,
// input.png as written, mask.png read back under its limits, and the output
// composed from source colours and the scaled mask.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/imaging/source_decoders.h"
#include "engines/matting/matting_exchange.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::matting {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;
using core::PixelImage;
using core::PixelLayout;

// Repeats `pixel` over the whole buffer. It must not be empty, as its size is the divisor, and it
// needs one value for each byte of a pixel in `layout`; with a different count the colours would
// shift from pixel to pixel.
PixelImage filled(PixelLayout layout, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixel) {
  PixelImage image = PixelImage::blank(layout, width, height);
  for (std::size_t i = 0; i < image.bytes().size(); ++i) image.bytes()[i] = pixel[i % pixel.size()];
  return image;
}

// RGB with every sample different from its neighbours.
PixelImage varied(std::uint32_t width, std::uint32_t height) {
  PixelImage image = PixelImage::blank(PixelLayout::Rgb8, width, height);
  // 37 and 251 share no factor, so the values repeat only after 251 bytes, and the largest, 250,
  // fits a byte. The first pixel is 0, 37, 74 and the second 111, 148, 185, so a swapped channel
  // or a shifted row shows up in a comparison.
  for (std::size_t i = 0; i < image.bytes().size(); ++i) image.bytes()[i] = static_cast<std::uint8_t>((i * 37) % 251);
  return image;
}

TEST(MattingTargetSize, LongerSideBecomes2048AndTheShorterIsTruncated) {
  struct Case {
    std::uint32_t width, height, expected_width, expected_height;
  };
  // 4000 × 3000 gives 3000 × 2048 / 4000 = 1536. For 2049 × 1000 the short side is 999.5 and
  // becomes 999. For 10000 × 3 it would be 0.6, cut to 0, and is raised to 1. Pictures within 2048
  // are not enlarged.
  const Case cases[] = {
      {4000, 3000, 2048, 1536}, {3000, 4000, 1536, 2048}, {10000, 3, 2048, 1},
      {2048, 2048, 2048, 2048}, {640, 480, 640, 480},     {2049, 1000, 2048, 999},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matting_target_size(c.width, c.height), std::make_pair(c.expected_width, c.expected_height))
        << c.width << "x" << c.height;
  }
}

TEST(MattingFilterWeights, ATwofoldShrinkSpansTwoSamplesEachSide) {
  // Output sample 1 of 4 covers the middle of the input at (1 + 0.5) × 2 = 3, or 2.5 counted in
  // sample indices. Samples 1 to 4 lie 1.5, 0.5, 0.5 and 1.5 away, and a tent of half-width 2
  // weighs them 0.25, 0.75, 0.75, 0.25. `end` is one past the last sample.
  const MattingFilterWeights w = matting_filter_weights(8, 4, 1);
  EXPECT_EQ(w.first, 1U);  // centre 3, support 2
  EXPECT_EQ(w.end, 5U);
  EXPECT_FLOAT_EQ(w.centre, 2.5F);
  EXPECT_FLOAT_EQ(w.support, 2.0F);
  EXPECT_FLOAT_EQ(w.sum, 0.25F + 0.75F + 0.75F + 0.25F);
  // At the edge the range starts at 0 and its weights still sum up.
  const MattingFilterWeights edge = matting_filter_weights(8, 4, 0);
  // The centre is 1, so the range would be -1 to 3 and is cut at 0. The weights left are 0.75,
  // 0.75 and 0.25, a sum of 1.75 instead of 2, which is why users divide by `sum`.
  EXPECT_EQ(edge.first, 0U);
  EXPECT_EQ(edge.end, 3U);
  // Without a shrink a sample takes only itself.
  const MattingFilterWeights same = matting_filter_weights(5, 5, 2);
  EXPECT_FLOAT_EQ(matting_tent_weight(same, 2) / same.sum, 1.0F);
  // With equal sizes the support is 1, so a direct neighbour lies exactly at the foot of the tent
  // and weighs 0, even if the range includes it.
  for (std::uint32_t i = same.first; i < same.end; ++i) {
    if (i != 2) {
      EXPECT_FLOAT_EQ(matting_tent_weight(same, i), 0.0F);
    }
  }
}

TEST(SanitizeMattingInput, SmallPicturesPassUnchanged) {
  testing::TestJob job;
  const PixelImage source = varied(37, 23);
  auto prepared = sanitize_matting_input(source, job.context());
  ASSERT_TRUE(prepared) << prepared.error().detail;
  EXPECT_EQ(*prepared, source);
}

TEST(SanitizeMattingInput, AWidePictureShrinksToOneRowKeepingAFlatColour) {
  testing::TestJob job;
  auto prepared = sanitize_matting_input(filled(PixelLayout::Rgb8, 10000, 3, {200, 100, 7}), job.context());
  ASSERT_TRUE(prepared) << prepared.error().detail;
  EXPECT_EQ(prepared->width, 2048U);
  EXPECT_EQ(prepared->height, 1U);
  // A flat colour survives only if the weights are normalised everywhere. Without that, the first
  // and last columns, whose windows are cut off by the edge, would come out darker.
  EXPECT_EQ(*prepared, filled(PixelLayout::Rgb8, 2048, 1, {200, 100, 7}));
}

TEST(SanitizeMattingInput, ShrinkingAveragesNeighbours) {
  testing::TestJob job;
  // Columns alternate black and white: a 5:2 shrink lands on grey.
  PixelImage stripes = PixelImage::blank(PixelLayout::Rgb8, 5000, 2);
  for (std::uint32_t x = 0; x < 5000; x += 2) {
    for (std::uint32_t y = 0; y < 2; ++y) std::fill_n(stripes.bytes().begin() + (std::size_t{y} * 5000 + x) * 3, 3, 255);
  }
  auto prepared = sanitize_matting_input(stripes, job.context());
  ASSERT_TRUE(prepared);
  EXPECT_EQ(prepared->width, 2048U);
  // Height 2 shrinks to a single row, so x × 3 is the red sample of column x. The mean of the
  // stripes is 127.5; the tolerance covers the changing position of the window over them. Two
  // columns at each end are left out, because the outermost windows are cut by the edge and lean
  // to one colour.
  for (std::uint32_t x = 2; x < 2046; ++x) EXPECT_NEAR(prepared->bytes()[std::size_t{x} * 3], 128, 12) << x;
}

TEST(SanitizeMattingInput, RefusesAnEmptyPictureAndStopsWhenCancelled) {
  testing::TestJob job;
  // One side of zero is enough for the refusal. The path in the error is just the exchange file's
  // name; no file is involved at this step.
  auto empty = sanitize_matting_input(PixelImage::blank(PixelLayout::Rgb8, 0, 5), job.context());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(empty.error().operation, "sanitize background removal input");
  EXPECT_EQ(empty.error().path, "input.png");
  EXPECT_EQ(empty.error().detail, "image dimensions must be positive");

  job.cancel();
  // A 4 × 4 picture needs no shrinking, so this shows that cancellation is noticed even when the
  // picture would pass through unchanged.
  auto cancelled = sanitize_matting_input(varied(4, 4), job.context());
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, ErrorKind::Cancelled);
}

TEST(WriteMattingInput, WritesAPrivateRgbPngAndNeverOverwrites) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "input.png";
  const PixelImage picture = varied(31, 17);
  ASSERT_TRUE(write_matting_input(path, picture));
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // The mask strips the file-type bits that `st_mode` also carries and leaves the permissions:
  // read and write for the owner, nothing for others.
  EXPECT_EQ(status.st_mode & 0777, 0600U);
  const std::vector<std::uint8_t> bytes = testing::file_bytes(path);
  ASSERT_GT(bytes.size(), 26U);
  // A PNG starts with an 8-byte signature, then the header chunk's length and type at 4 bytes each
  // and width and height at 4 each; so depth is byte 24 and colour type byte 25.
  EXPECT_EQ(bytes[24], 8);  // bit depth
  EXPECT_EQ(bytes[25], 2);  // colour type RGB
  auto decoded = core::decode_image_bytes(bytes, "png", core::IntakeLimits{}, path);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixels, picture);

  // Nothing removed the first file, so the second write meets it and has to fail instead of
  // replacing it; the end of the detail is the system's own text.
  auto again = write_matting_input(path, picture);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, ErrorKind::UnsupportedConversion);
  EXPECT_EQ(again.error().operation, "remove background");
  EXPECT_EQ(again.error().path, path);
  EXPECT_EQ(again.error().detail, "create private sanitized RGB PNG: File exists");
}

class ReadMattingMaskTest : public ::testing::Test {
 protected:
  fs::path mask_path() const { return dir.path() / "mask.png"; }
  testing::TempDir dir;
};

TEST_F(ReadMattingMaskTest, GreyAndRgbaMasksBecomeCoverage) {
  PixelImage grey = PixelImage::blank(PixelLayout::L8, 3, 2);
  grey.bytes() = {0, 51, 255, 102, 204, 153};
  testing::write_image(mask_path(), grey, "png");
  auto values = read_matting_mask(mask_path(), 3, 2);
  ASSERT_TRUE(values) << values.error().detail;
  // Coverage is the level over 255: 51 / 255 is exactly one fifth and 153 / 255 three fifths. A
  // single float division rounds to the same value as the literal, so an exact comparison holds.
  EXPECT_EQ(*values, (std::vector<float>{0.0F, 0.2F, 1.0F, 0.4F, 0.8F, 0.6F}));

  // The alpha of an RGBA mask is ignored; grey colours keep their level.
  fs::remove(mask_path());
  // White with alpha 0 tells the two readings apart: taken from the colour the coverage is 1,
  // taken from the alpha it would be 0.
  testing::write_image(mask_path(), filled(PixelLayout::Rgba8, 2, 2, {255, 255, 255, 0}), "png");
  auto rgba = read_matting_mask(mask_path(), 2, 2);
  ASSERT_TRUE(rgba) << rgba.error().detail;
  EXPECT_EQ(*rgba, std::vector<float>(4, 1.0F));
}

TEST_F(ReadMattingMaskTest, RefusesMasksThatDoNotFit) {
  const std::string prefix = "decode bounded mask PNG: ";
  const std::string mismatch = prefix + "mask dimensions or bit depth do not match sanitized input";
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> write;
    std::uint32_t width, height;
    std::string detail;  // exact, or a prefix when it ends in "*"
  };
  // The first two cases fail on comparison with the expected size or depth. The 1 × 2049 mask does
  // match the size asked for, so its refusal has to come from the decoder's own bound.
  const Case cases[] = {
      {"one pixel narrower", [](const fs::path& p) { testing::write_image(p, PixelImage::blank(PixelLayout::L8, 9, 4), "png"); },
       10, 4, mismatch},
      {"16-bit grey", [](const fs::path& p) { testing::write_image(p, PixelImage::blank(PixelLayout::L16, 10, 4), "png"); },
       10, 4, mismatch},
      {"over the decoder's height", [](const fs::path& p) { testing::write_image(p, PixelImage::blank(PixelLayout::L8, 1, 2049), "png"); },
       1, 2049, prefix + "*"},
      {"not a PNG", [](const fs::path& p) { std::ofstream(p) << "not a picture at all"; }, 4, 4, prefix + "*"},
      {"over 64 MiB", [](const fs::path& p) {
         // `resize_file` needs an existing file, hence the empty one first. It then grows to one
         // byte over the limit without the test writing any content.
         std::ofstream(p).close();
         fs::resize_file(p, kMaskFileLimit + 1);
       }, 4, 4, prefix + "mask file exceeds limit"},
      {"missing", [](const fs::path&) {}, 4, 4, prefix + "No such file or directory"},
  };
  for (const Case& c : cases) {
    // Each case starts without a mask. The last one depends on it: its writer does nothing, and
    // the oversized file of the case before would otherwise still be there. Removing a file that
    // does not exist is no error.
    fs::remove(mask_path());
    c.write(mask_path());
    auto values = read_matting_mask(mask_path(), c.width, c.height);
    ASSERT_FALSE(values) << c.name;
    EXPECT_EQ(values.error().kind, ErrorKind::UnsupportedConversion) << c.name;
    EXPECT_EQ(values.error().operation, "remove background") << c.name;
    EXPECT_EQ(values.error().path, mask_path()) << c.name;
    if (c.detail.ends_with('*')) {
      EXPECT_TRUE(values.error().detail.starts_with(c.detail.substr(0, c.detail.size() - 1))) << c.name;
      // The text after the prefix belongs to the decoder and is not fixed here, but there has to
      // be some.
      EXPECT_GT(values.error().detail.size(), prefix.size()) << c.name;
    } else {
      EXPECT_EQ(values.error().detail, c.detail) << c.name;
    }
  }
}

TEST(ComposeMattingOutput, FullAndEmptyMasksAndTheMendedTransparentColour) {
  testing::TestJob job;
  const PixelImage source = varied(40, 30);
  // The mask holds one value for each prepared pixel, 20 × 15 = 300, and is half the source's size
  // each way. Scaling a constant mask leaves it constant, so the colours have to come back
  // exactly, with alpha 255.
  auto opaque = compose_matting_output(source, std::vector<float>(20 * 15, 1.0F), 20, 15, job.context());
  ASSERT_TRUE(opaque);
  EXPECT_EQ(*opaque, core::convert_layout(source, PixelLayout::Rgba8));

  // Fully transparent pixels are black: the removed background is not kept
  // behind the alpha channel.
  auto clear = compose_matting_output(source, std::vector<float>(20 * 15, 0.0F), 20, 15, job.context());
  ASSERT_TRUE(clear);
  EXPECT_EQ(*clear, PixelImage::blank(PixelLayout::Rgba8, 40, 30));
}

TEST(ComposeMattingOutput, ScalesTheMaskUpBilinearly) {
  testing::TestJob job;
  // A 2 × 1 mask over a 4 × 3 source: columns sit at -0.25, 0.25, 0.75, 1.25
  // of the mask, clamped to its two samples.
  const PixelImage source = filled(PixelLayout::Rgb8, 4, 3, {10, 20, 30});
  auto out = compose_matting_output(source, std::vector<float>{0.0F, 1.0F}, 2, 1, job.context());
  ASSERT_TRUE(out);
  for (std::uint32_t y = 0; y < 3; ++y) {
    // Three colour bytes precede the alpha: for row 2, column 1 it is byte (2 × 4 + 1) × 4 + 3 =
    // 39. The mask's only row serves all three.
    const auto alpha = [&](std::uint32_t x) { return out->bytes()[(std::size_t{y} * 4 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0), 0);
    EXPECT_EQ(alpha(1), 64);  // 0.25 × 255 = 63.75
    EXPECT_EQ(alpha(2), 191);
    EXPECT_EQ(alpha(3), 255);
  }
  // Byte 4 is the red of the second pixel. It stays 10 although its alpha is 64, so colours are
  // stored unmultiplied.
  EXPECT_EQ(out->bytes()[4], 10);  // the second pixel keeps its colour
  EXPECT_EQ(out->bytes()[0], 0);   // the first is transparent, hence black
}

TEST(ComposeMattingOutput, APreparedHeightOfOneServesEveryRow) {
  testing::TestJob job;
  std::vector<float> mask(2048);
  for (std::size_t x = 0; x < mask.size(); ++x) mask[x] = x < 1024 ? 0.0F : 1.0F;
  auto out = compose_matting_output(filled(PixelLayout::Rgb8, 10000, 3, {1, 2, 3}), mask, 2048, 1, job.context());
  ASSERT_TRUE(out);
  for (std::uint32_t y = 0; y < 3; ++y) {
    // Column 100 falls near mask sample 20 and column 9900 near 2027, both far from the step at
    // 1024, so blending between the halves cannot touch either.
    EXPECT_EQ(out->bytes()[(std::size_t{y} * 10000 + 100) * 4 + 3], 0) << y;
    EXPECT_EQ(out->bytes()[(std::size_t{y} * 10000 + 9900) * 4 + 3], 255) << y;
  }
}

}  // namespace
}  // namespace quorvanta::engines::matting
