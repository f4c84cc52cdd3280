// Encoded images read back by independent tools (ImageMagick, dwebp, avifdec,
// webpmux): exact pixels for the lossless formats, close ones for JPEG and
// AVIF, and the ICC profile where the format carries it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "core/imaging/encode_image.h"
#include "tests/core/imaging/imaging_fixture.h"

namespace quorvanta::core {
namespace {

using testing::run_capture;
using testing::TempDir;

// With these sizes no ramp in smooth_image leaves the range of a byte: red ends at 40 + 31 * 5 =
// 195, green at 30 + 23 * 6 = 168, blue falls to 200 - 62 - 46 = 92 and alpha to 255 - 124 = 131.
// Larger sizes could wrap and put hard edges into the picture.
constexpr std::uint32_t kWidth = 32;
constexpr std::uint32_t kHeight = 24;

// Single quotes keep the shell from splitting or expanding the path; a path that itself holds a
// single quote would end the quoting early.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// RGBA samples scaled to 16 bits, as read back by a tool.
std::vector<std::uint16_t> read_back(std::string_view format, const std::filesystem::path& file,
                                     const TempDir& dir) {
  // Stays empty when a tool fails or its output has no usable header. The result is then an empty
  // vector, which the caller's size check reports.
  std::optional<std::string> raw;
  bool eight_bit = false;
  if (format == "webp") {
    raw = run_capture("dwebp -quiet -pam " + quoted(file) + " -o -");
    eight_bit = true;
    if (raw) {
      // The PAM text header ends with this 7-character marker, and the raw samples start right
      // behind it.
      const auto end = raw->find("ENDHDR\n");
      raw = end == std::string::npos ? std::nullopt : std::optional(raw->substr(end + 7));
    }
  } else if (format == "avif") {
    // The AVIF takes two steps through a PNG in the test's directory, and raw is set only if both
    // tools succeed.
    const auto png = dir / "decoded.png";
    if (run_capture("avifdec " + quoted(file) + " " + quoted(png) + " >/dev/null")) {
      raw = run_capture("convert " + quoted(png) + " -depth 8 rgba:-");
    }
    eight_bit = true;
  } else {
    raw = run_capture("convert " + quoted(file) + " -endian MSB -depth 16 rgba:-");
  }
  std::vector<std::uint16_t> samples;
  if (!raw) return samples;
  if (eight_bit) {
    // Multiplying by 257 repeats the byte in both halves, so 0x80 becomes 0x8080 and 255 becomes
    // exactly 65535.
    for (unsigned char c : *raw) samples.push_back(static_cast<std::uint16_t>(c * 257));
  } else {
    for (std::size_t i = 0; i + 1 < raw->size(); i += 2) {
      // The bytes 0x12 0x34 give 0x1234. The casts to unsigned char matter where char is signed: a
      // byte of 0x80 or more would otherwise be sign-extended and spoil the sum.
      samples.push_back(static_cast<std::uint16_t>((static_cast<unsigned char>((*raw)[i]) << 8) |
                                                   static_cast<unsigned char>((*raw)[i + 1])));
    }
  }
  return samples;
}

// A smooth image, so that lossy codecs can be held to a tight tolerance.
PixelImage smooth_image(PixelLayout layout) {
  PixelImage image = PixelImage::blank(PixelLayout::Rgba8, kWidth, kHeight);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &image.bytes()[(std::size_t{y} * kWidth + x) * 4];
      p[0] = static_cast<std::uint8_t>(40 + x * 5);
      p[1] = static_cast<std::uint8_t>(30 + y * 6);
      p[2] = static_cast<std::uint8_t>(200 - x * 2 - y * 2);
      p[3] = static_cast<std::uint8_t>(255 - x * 4);
    }
  }
  // Grey levels are taken straight from the red ramp, with no weighting of the colours, and alpha
  // is carried over before the final conversion.
  if (layout_is_grey(layout)) {
    PixelImage grey = PixelImage::blank(PixelLayout::La8, kWidth, kHeight);
    for (std::size_t i = 0; i < std::size_t{kWidth} * kHeight; ++i) {
      grey.bytes()[i * 2] = image.bytes()[i * 4];
      grey.bytes()[i * 2 + 1] = image.bytes()[i * 4 + 3];
    }
    return convert_layout(grey, layout);
  }
  return convert_layout(image, layout);
}

// A max of 0 also marks the format as lossless: the test derives both its choice of image and its
// way of comparing from it.
struct Tolerance {
  double mean;   // mean absolute difference, 8-bit units
  int max;       // largest single difference, 8-bit units (0: exact at 16 bits, ±1 for floats)
};

Tolerance tolerance_for(std::string_view format) {
  if (format == "jpg") return {2.0, 12};
  if (format == "avif") return {3.0, 20};
  return {0.0, 0};
}

class EncodeReadBackTest
    : public ::testing::TestWithParam<std::tuple<std::string_view, PixelLayout>> {};

TEST_P(EncodeReadBackTest, AnIndependentDecoderSeesThePixels) {
  const auto [format, layout] = GetParam();
  const Tolerance tolerance = tolerance_for(format);
  const bool lossy = tolerance.max > 0;
  // Lossless formats get the harsher pattern, with its jumps in blue and alpha; only the lossy
  // ones need the smooth picture to stay within their tolerance.
  const PixelImage image =
      lossy ? smooth_image(layout) : testing::pattern_image(layout, kWidth, kHeight);
  TempDir dir;
  testing::TestJob job;
  testing::StagedTestFile staged(dir / ("out." + std::string(format)));
  ASSERT_TRUE(encode_image(image, std::nullopt, format, EncodeOptions{90, kWhite}, staged,
                           job.context()));

  // What the file should hold is the image after preparation for the format, with the same white
  // as in the encode options. Widening it to RGBA16 lines it up with read_back sample for sample.
  const PixelImage prepared = prepare_pixels_for_format(image, format, kWhite);
  const PixelImage expected = convert_layout(prepared, PixelLayout::Rgba16);
  const std::vector<std::uint16_t> actual = read_back(format, staged.path(), dir);
  // Must stop the test on a mismatch, since the loop below indexes both vectors by the size of
  // one.
  ASSERT_EQ(actual.size(), expected.words().size()) << "the tool could not read the file";

  // Judged by the prepared layout, not the requested one: a float source that was prepared down to
  // integers is held to exact equality.
  const bool floats = layout_sample_bytes(prepared.layout) == 4;
  double total = 0;
  int worst = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const int diff = std::abs(int{actual[i]} - int{expected.words()[i]});
    if (!lossy) {
      ASSERT_LE(diff, floats ? 1 : 0) << "sample " << i;
      continue;
    }
    // Rounds a 16-bit difference to the nearest 8-bit step: 128 gives 256 / 257 = 0, while 129
    // gives 1.
    const int diff8 = (diff + 128) / 257;
    total += diff8;
    worst = std::max(worst, diff8);
  }
  if (lossy) {
    // The mean runs over all four channels, alpha included, so the separate limit on the worst
    // sample is what catches a local error.
    EXPECT_LE(total / static_cast<double>(actual.size()), tolerance.mean);
    EXPECT_LE(worst, tolerance.max);
  }
}

INSTANTIATE_TEST_SUITE_P(
    All, EncodeReadBackTest,
    ::testing::Combine(::testing::Values("png", "jpg", "webp", "tiff", "bmp", "avif"),
                       ::testing::Values(PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8,
                                         PixelLayout::Rgba8, PixelLayout::L16, PixelLayout::La16,
                                         PixelLayout::Rgb16, PixelLayout::Rgba16,
                                         PixelLayout::Rgb32F, PixelLayout::Rgba32F)));

class IccReadBackTest : public ::testing::TestWithParam<std::string_view> {};

TEST_P(IccReadBackTest, TheProfileIsInTheFile) {
  const std::vector<std::uint8_t> profile = testing::srgb_profile();
  TempDir dir;
  testing::TestJob job;
  testing::StagedTestFile staged(dir / ("out." + std::string(GetParam())));
  ASSERT_EQ(encode_image(testing::pattern_image(PixelLayout::Rgba8, kWidth, kHeight),
                         std::span<const std::uint8_t>(profile), GetParam(), EncodeOptions{},
                         staged, job.context()),
            IccOutcome::Preserved);
  const std::string command = GetParam() == "webp"
                                  ? "webpmux -get icc " + quoted(staged.path()) + " -o -"
                                  : "convert " + quoted(staged.path()) + " icc:-";
  const auto extracted = run_capture(command);
  ASSERT_TRUE(extracted.has_value());
  // Compared byte for byte. Both strings are built with explicit lengths, so zero bytes inside the
  // profile count as well.
  EXPECT_EQ(*extracted, std::string(profile.begin(), profile.end()));
  // For WebP the extraction only touches the container, so a full decode shows that the picture is
  // still readable beside the profile.
  if (GetParam() == "webp") {
    EXPECT_TRUE(run_capture("dwebp -quiet " + quoted(staged.path()) + " -o /dev/null").has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, IccReadBackTest, ::testing::Values("png", "jpg", "webp", "tiff"));

}  // namespace
}  // namespace quorvanta::core
