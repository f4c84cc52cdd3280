/*
 * Runs encode_image into staged files for each output format and checks the refusals, the reported
 * profile outcome and the written bytes. An encode passes through option and dimension checks,
 * then resource admission, then an encoder writing through a bounded output, and the first group
 * of tests stops it at each of these stages. A successful encode leaves a validator on the staged
 * file, which is then run against that file. The later tests read the encoded bytes back to
 * examine JPEG sampling, JPEG banding and AVIF colour signalling, using a plain libjpeg compressor
 * as the reference for pixels.
 */
#include <gtest/gtest.h>

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "core/imaging/encode_image.h"
#include "core/imaging/source_decoders.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/core/imaging/libjpeg_coding.h"

namespace quorvanta::core {
namespace {

using testing::StagedTestFile;
using testing::TempDir;

class EncodeImageTest : public ::testing::Test {
 protected:
  Result<IccOutcome> encode(const PixelImage& image, std::string_view format,
                            const IccProfile& icc = std::nullopt, EncodeOptions options = {}) {
    // Calls within one test share the same staged file and job, so limits set on job_ beforehand
    // apply to them.
    return encode_image(image, icc, format, options, staged_, job_.context());
  }
  ValidationLimits limits() const { return {1ULL << 30, 16384}; }

  TempDir dir_;
  StagedTestFile staged_{dir_ / ".quorvanta-staged"};
  testing::TestJob job_;
};

TEST_F(EncodeImageTest, QualityIsCheckedForEveryFormat) {
  // PNG has no use for the quality value, yet 0 is refused, and the empty file below shows that
  // the check runs before anything is written.
  auto refused = encode(testing::pattern_image(PixelLayout::Rgb8, 4, 4), "png", std::nullopt,
                        EncodeOptions{0, kWhite});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::InvalidOptions);
  EXPECT_EQ(refused.error().operation, "encode image");
  EXPECT_EQ(refused.error().detail, "JPEG quality must be 1..=100");
  EXPECT_EQ(staged_.size(), 0U);
}

TEST_F(EncodeImageTest, AFormatWithoutEncoderPassesAdmissionThenFails) {
  auto refused = encode(testing::pattern_image(PixelLayout::Rgb8, 4, 4), "gif");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::UnsupportedConversion);
  EXPECT_EQ(refused.error().detail, "image codec is unavailable");
  EXPECT_EQ(staged_.size(), 0U);
  // No validator is attached when the encode fails, so a caller cannot mistake the empty file for
  // a finished one.
  EXPECT_EQ(staged_.validator(), nullptr);
}

TEST_F(EncodeImageTest, DimensionsMustBeWithinTheJobLimits) {
  job_.context().intake_limits.max_image_side = 8;
  // Width and height are each one over the limit in turn, and zero is refused as well. The 8 x 8
  // image after the loop shows that the limit itself is allowed.
  for (const auto& [w, h] : {std::pair{9U, 4U}, std::pair{4U, 9U}, std::pair{0U, 4U}}) {
    auto refused = encode(PixelImage::blank(PixelLayout::Rgb8, w, h), "png");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().operation, "encode image dimensions");
    EXPECT_EQ(refused.error().detail, "image dimensions exceed job limits");
  }
  EXPECT_TRUE(encode(PixelImage::blank(PixelLayout::Rgb8, 8, 8), "png").has_value());
}

TEST_F(EncodeImageTest, TheOutputByteLimitFailsTheEncode) {
  job_.context().engine_limits.max_output_bytes = 1000;
  for (const char* format : {"png", "jpg", "webp", "tiff", "bmp", "avif"}) {
    // A new file for each format keeps the bytes left by one failed encode out of the next size
    // check.
    TempDir dir;
    StagedTestFile staged(dir / "out");
    auto refused = encode_image(testing::pattern_image(PixelLayout::Rgba8, 120, 90), std::nullopt,
                                format, EncodeOptions{}, staged, job_.context());
    ASSERT_FALSE(refused.has_value()) << format;
    EXPECT_EQ(refused.error().kind, ErrorKind::LimitsExceeded) << format;
    EXPECT_EQ(refused.error().detail, "encoded output byte limit exceeded") << format;
    // A failed encode may leave partial output behind, but never more than the limit allows.
    EXPECT_LE(staged.size(), 1000U) << format;
  }
}

TEST_F(EncodeImageTest, ADeadlinePassingDuringTheEncodeIsTheEncodersDeadline) {
  // Each clock reading moves time on, so the deadline passes between writes.
  job_.context().engine_limits.wall_clock_limit = std::chrono::milliseconds(40);
  job_.context().clock = job_.clock().ticking(std::chrono::milliseconds(1));
  // The wall clock limit counts from this instant, so it has to come from the same fake clock as
  // the readings. A start taken elsewhere would put the deadline at an unrelated time.
  job_.context().started = job_.clock().now();
  auto refused = encode(testing::pattern_image(PixelLayout::Rgb8, 400, 300), "tiff");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(refused.error().operation, "check image resources");
  EXPECT_EQ(refused.error().detail, "image encoder deadline exceeded");
}

TEST_F(EncodeImageTest, CancellationBeforeOrDuringTheEncodeIsReported) {
  job_.cancel();
  auto refused = encode(testing::pattern_image(PixelLayout::Rgb8, 16, 16), "png");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(refused.error().detail, "cancellation requested");

  // Cancelled after admission: the bounded output notices at its next write.
  testing::TestJob job;
  const CancelFlag flag = job.context().cancel;
  // The clock function below holds this counter by reference, so it has to outlive the encode.
  int readings = 0;
  job.context().clock = [flag, &readings, base = job.clock().now()] {
    // The sixth reading is meant to fall after admission and before the output is finished. Adding
    // or removing clock readings in encode_image moves the point of cancellation, and this number
    // may have to follow.
    if (++readings == 6) request_cancel(flag);
    // Time stands still, so a passed deadline cannot be the cause of the failure.
    return base;
  };
  TempDir dir;
  StagedTestFile staged(dir / "out");
  auto cancelled = encode_image(testing::pattern_image(PixelLayout::Rgb8, 300, 300), std::nullopt,
                                "bmp", EncodeOptions{}, staged, job.context());
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().kind, ErrorKind::Cancelled);
}

// The outcome applies to an encode that is given a profile; without one, each format must report
// None.
struct IccCase {
  std::string_view format;
  IccOutcome with_profile;
};

class IccOutcomeTest : public ::testing::TestWithParam<IccCase> {};

TEST_P(IccOutcomeTest, ReportsWhatHappenedToTheProfile) {
  // encode_image receives a span over this vector, so the bytes have to stay alive through the
  // call.
  const std::vector<std::uint8_t> profile = testing::srgb_profile();
  TempDir dir;
  testing::TestJob job;
  StagedTestFile with(dir / "with");
  StagedTestFile without(dir / "without");
  const PixelImage image = testing::pattern_image(PixelLayout::Rgb8, 8, 8);
  EXPECT_EQ(encode_image(image, std::span<const std::uint8_t>(profile), GetParam().format,
                         EncodeOptions{}, with, job.context()),
            GetParam().with_profile);
  EXPECT_EQ(encode_image(image, std::nullopt, GetParam().format, EncodeOptions{}, without,
                         job.context()),
            IccOutcome::None);
}

INSTANTIATE_TEST_SUITE_P(Formats, IccOutcomeTest,
                         ::testing::Values(IccCase{"png", IccOutcome::Preserved},
                                           IccCase{"jpg", IccOutcome::Preserved},
                                           IccCase{"webp", IccOutcome::Preserved},
                                           IccCase{"tiff", IccOutcome::Preserved},
                                           IccCase{"bmp", IccOutcome::Dropped},
                                           IccCase{"avif", IccOutcome::Dropped}));

// Every format takes every layout and attaches a validator that accepts the file.
class EncodeLayoutsTest
    : public ::testing::TestWithParam<std::tuple<std::string_view, PixelLayout>> {};

TEST_P(EncodeLayoutsTest, WritesAFileItsValidatorAccepts) {
  const auto [format, layout] = GetParam();
  TempDir dir;
  testing::TestJob job;
  StagedTestFile staged(dir / "out");
  // 13 x 7 is odd both ways and no multiple of a JPEG block, so encoders must handle partial
  // blocks and chroma samples that cover less than a full pixel pair.
  const PixelImage image = testing::pattern_image(layout, 13, 7);
  ASSERT_TRUE(encode_image(image, std::nullopt, format, EncodeOptions{}, staged, job.context()));
  ASSERT_NE(staged.validator(), nullptr);
  EXPECT_EQ(staged.validator()->format(), format);
  EXPECT_EQ(staged.validator()->width(), 13U);
  EXPECT_EQ(staged.validator()->height(), 7U);
  // The validator works on the descriptor the encoder has just written through, so it cannot count
  // on finding the offset at the start.
  const auto valid = staged.validator()->validate(staged.fd(), staged.path(), {1ULL << 30, 16384});
  EXPECT_TRUE(valid.has_value()) << (valid ? "" : error_text(valid.error()));
  // The encode has to report progress up to about one half by itself; the bound sits just under
  // 0.5.
  EXPECT_GT(job.context().last_fraction, 0.49F);
}

// Six formats times ten layouts make 60 cases, including layouts that a format cannot store and
// has to convert.
INSTANTIATE_TEST_SUITE_P(
    All, EncodeLayoutsTest,
    ::testing::Combine(::testing::Values("png", "jpg", "webp", "tiff", "bmp", "avif"),
                       ::testing::Values(PixelLayout::L8, PixelLayout::La8, PixelLayout::Rgb8,
                                         PixelLayout::Rgba8, PixelLayout::L16, PixelLayout::La16,
                                         PixelLayout::Rgb16, PixelLayout::Rgba16,
                                         PixelLayout::Rgb32F, PixelLayout::Rgba32F)));

TEST(AvifEncoderSettings, MapsQualityOntoQuantizersAndNeedsAdmission) {
  // The values agree with (100 - quality) * 63 / 100 rounded to nearest: quality 80 gives 12.6 and
  // so 13, quality 1 gives 62.37 and so 62. A lower quantizer means finer quality.
  EXPECT_EQ(avif_quantizer_for_quality(100), 0);
  EXPECT_EQ(avif_quantizer_for_quality(80), 13);
  EXPECT_EQ(avif_quantizer_for_quality(50), 32);
  EXPECT_EQ(avif_quantizer_for_quality(1), 62);
  TempDir dir;
  StagedTestFile staged(dir / "out");
  BufferedOutput out(kImageIoBufferCapacity,
                     BoundedOutput(staged.path(), staged.fd(), 1000, nullptr,
                                   MonotonicInstant::max()));
  // The output has no cancel flag and a deadline that cannot pass, so the absent settings are the
  // reason for the refusal.
  auto refused = configure_avif_encoder(std::nullopt, out, 80, staged.path());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::InvalidOptions);
  EXPECT_EQ(refused.error().detail, "missing admitted AVIF settings");
}

}  // namespace
}  // namespace quorvanta::core

namespace quorvanta::core {
namespace {

// The luma sampling factors of a JPEG's frame header (0x11 is 4:4:4).
int jpeg_luma_sampling(const std::vector<std::uint8_t>& b) {
  // The search starts after the two-byte SOI marker, and i + 12 < size keeps the read at i + 11 in
  // range. It goes byte by byte without following segment lengths, which suits the profile-free
  // files made by encoded().
  for (std::size_t i = 2; i + 12 < b.size(); ++i) {
    // After the marker come length (2 bytes), precision (1), height (2), width (2), component
    // count (1) and the first component's id (1), which puts its sampling factors at offset 11. If
    // no frame header turns up, the -1 returned matches no expected value.
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC1 || b[i + 1] == 0xC2)) return b[i + 11];
  }
  return -1;
}

std::vector<std::uint8_t> encoded(const PixelImage& image, std::string_view format, std::uint8_t quality) {
  TempDir dir;
  StagedTestFile staged(dir / ".quorvanta-staged");
  testing::TestJob job;
  // Raised so that the large noise images of the banded tests do not run into the output byte
  // limit.
  job.context().engine_limits.max_output_bytes = 1ULL << 30;
  // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
  // functions. After a failure the helper goes on and returns whatever bytes the file holds.
  EXPECT_TRUE(encode_image(image, std::nullopt, format, EncodeOptions{quality, kWhite}, staged, job.context()));
  std::ifstream in(staged.path(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(JpegChroma, FullResolutionFromQualityNinety) {
  const PixelImage image = testing::pattern_image(PixelLayout::Rgb8, 32, 32);
  // 0x22 gives luma two samples each way for one of chroma, which is 4:2:0. Quality 90 is the
  // first value to keep chroma at full resolution.
  EXPECT_EQ(jpeg_luma_sampling(encoded(image, "jpg", 89)), 0x22);
  EXPECT_EQ(jpeg_luma_sampling(encoded(image, "jpg", 90)), 0x11);
  EXPECT_EQ(jpeg_luma_sampling(encoded(image, "jpg", 100)), 0x11);
}

// One libjpeg compressor over the whole image with the encoder's settings.
std::vector<std::uint8_t> single_compressor_jpeg(const PixelImage& image, int quality) {
  // Repeats the encoder's switch at quality 90. If the encoder's threshold changes, this has to
  // change with it, or the pixel comparison below fails.
  const int sampling = quality >= 90 ? 1 : 2;
  return testing::libjpeg_compress(image, quality, sampling, sampling);
}

struct BandedCase {
  PixelLayout layout;
  int quality;
};

class BandedJpeg : public ::testing::TestWithParam<BandedCase> {};

// Photos from a megapixel up are compressed in bands on several threads and
// joined with restart markers: the file must decode to exactly the pixels of
// one compressor's file (widths off the MCU grid, more than eight bands so
// that the restart markers wrap, 4:2:0, 4:4:4 and grey).
TEST_P(BandedJpeg, DecodesToTheSinglePassPixels) {
  const BandedCase& c = GetParam();
  // 1203 is 75 * 16 + 3 and 1301 is 81 * 16 + 5, so the right and bottom edges end in partial
  // blocks for both 8- and 16-pixel units.
  PixelImage image = PixelImage::blank(c.layout, 1203, 1301);
  // A xorshift generator, whose seed must not be zero, since zero would stay zero. The noise makes
  // a misplaced or repeated band show up in the decoded pixels.
  std::uint32_t state = 2463534242U;
  for (auto& byte : image.bytes()) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state);
  }
  const std::vector<std::uint8_t> banded = encoded(image, "jpg", static_cast<std::uint8_t>(c.quality));
  // The DRI marker announces restart intervals and so proves that the banded road was taken.
  // Without this check the comparison could pass on a file from a single compressor. In the
  // compressed data a 0xFF byte is followed by 0x00 or a restart marker, so noise cannot imitate
  // it.
  const std::array<std::uint8_t, 2> dri = {0xFF, 0xDD};
  ASSERT_NE(std::search(banded.begin(), banded.end(), dri.begin(), dri.end()), banded.end());
  // Both files go through the same decoder, so a difference in pixels must come from the
  // compression.
  auto ours = decode_image_bytes(banded, "jpg", IntakeLimits{}, "banded.jpg");
  auto single = decode_image_bytes(single_compressor_jpeg(image, c.quality), "jpg", IntakeLimits{}, "single.jpg");
  ASSERT_TRUE(ours.has_value()) << ours.error().detail;
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(ours->pixels.width, image.width);
  EXPECT_EQ(ours->pixels.height, image.height);
  EXPECT_TRUE(ours->pixels.samples == single->pixels.samples);
}

INSTANTIATE_TEST_SUITE_P(Cases, BandedJpeg,
                         ::testing::Values(BandedCase{PixelLayout::Rgb8, 75}, BandedCase{PixelLayout::Rgb8, 90},
                                           BandedCase{PixelLayout::L8, 90}));

TEST(AvifColour, TheMatrixIsBt601) {
  const std::vector<std::uint8_t> b = encoded(testing::pattern_image(PixelLayout::Rgb8, 32, 32), "avif", 80);
  // Built with an explicit length, so zero bytes in the binary file do not end the search. It
  // points into b, which has to outlive it.
  const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
  const std::size_t at = text.find("colrnclx");
  ASSERT_NE(at, std::string_view::npos);
  // The eight characters found are followed by two-byte fields for primaries (offset 8), transfer
  // (10) and matrix (12), then the range flag at 14. The bound covers the whole box content before
  // it is indexed.
  ASSERT_LT(at + 14, b.size());
  EXPECT_EQ(b[at + 12] << 8 | b[at + 13], 6);  // matrix_coefficients: BT.601
}

}  // namespace
}  // namespace quorvanta::core
