#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "core/imaging/encode_bands.h"
#include "core/imaging/jpeg_bands.h"
#include "core/imaging/source_decoders.h"
#include "platform/files/unique_fd.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/core/imaging/libjpeg_coding.h"

namespace quorvanta::core {
namespace {

using testing::TempDir;

struct Coding {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  int components;
  int h_samp;  // of the first component
  int v_samp;
  unsigned restart_rows;  // restart markers every this many rows of blocks; 0: none
};

// A photo-like picture with a little noise, coded by libjpeg itself in one
// scan with the given chroma sampling, without restart markers unless asked.
std::vector<std::uint8_t> encode_with_libjpeg(const Coding& c) {
  PixelImage image = PixelImage::blank(c.components == 1 ? PixelLayout::L8 : PixelLayout::Rgb8, c.width, c.height);
  std::span<std::uint8_t> pixels = image.bytes();
  std::uint32_t noise = 7;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    noise = noise * 1103515245U + 12345U;
    const std::size_t x = (i / c.components) % c.width;
    const std::size_t y = (i / c.components) / c.width;
    pixels[i] = static_cast<std::uint8_t>((x * 3 + y * 5 + (i % c.components) * 70 + (noise >> 30)) & 0xFF);
  }
  return testing::libjpeg_compress(image, 85, c.h_samp, c.v_samp, static_cast<int>(c.restart_rows));
}

BufferedSource open_file(const std::filesystem::path& path, const CancelFlag& cancel) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd.valid());
  return new_buffered_source(kImageIoBufferCapacity,
                             BoundedSource(path, std::move(fd), MonotonicInstant::max(), cancel, 1ULL << 30));
}

TEST(JpegBands, DecodeEqualsOneDecodeFromTopToBottom) {
  // Sizes that are no multiple of a row of blocks, every usual sampling,
  // and restart markers inside the bands.
  const Coding codings[] = {
      {"4:2:0", 1203, 1001, 3, 2, 2, 0}, {"4:2:2", 1280, 999, 3, 2, 1, 0}, {"4:4:4", 1100, 1000, 3, 1, 1, 0},
      {"4:4:0", 1001, 1100, 3, 1, 2, 0}, {"grey", 1500, 997, 1, 1, 1, 0},  {"restarts", 1203, 1001, 3, 2, 2, 3}};
  for (const Coding& c : codings) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = encode_with_libjpeg(c);
    const std::vector<std::uint8_t> expected = testing::libjpeg_decompress(bytes);
    TempDir dir;
    testing::write_bytes(dir / "a.jpg", bytes);
    auto from_memory = decode_image_bytes(bytes, "jpg", IntakeLimits{}, dir / "a.jpg");
    ASSERT_TRUE(from_memory.has_value()) << from_memory.error().detail;
    EXPECT_TRUE(from_memory->pixels.bytes().size() == expected.size() &&
                std::equal(expected.begin(), expected.end(), from_memory->pixels.bytes().begin()));
    BufferedSource source = open_file(dir / "a.jpg", new_cancel_flag());
    auto streamed = open_image_decoder(source, "jpg", IntakeLimits{}, dir / "a.jpg");
    ASSERT_TRUE(streamed.has_value()) << streamed.error().detail;
    EXPECT_TRUE(streamed->pixels == from_memory->pixels);
  }
}

TEST(JpegBands, CutShortFailsAsTruncated) {
  std::vector<std::uint8_t> bytes = encode_with_libjpeg({"4:2:0", 1600, 1200, 3, 2, 2, 0});
  bytes.resize(bytes.size() * 2 / 3);
  auto decoded = decode_image_bytes(bytes, "jpg", IntakeLimits{}, "cut.jpg");
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().kind, ErrorKind::DecodeFailed);
  EXPECT_EQ(decoded.error().detail, "Premature end of JPEG file");
}

TEST(JpegBands, CancellingWhileTheBandsDecodeStopsThem) {
  // Each band decoder checks the cancellation before every piece it reads:
  // cancelled once the first rows are done, the decode fails as cancelled.
  if (band_threads() < 2) GTEST_SKIP() << "one core: no bands";
  TempDir dir;
  const std::vector<std::uint8_t> bytes = encode_with_libjpeg({"4:4:4", 1600, 1200, 3, 1, 1, 0});
  ASSERT_LT(bytes.size(), 1600U * 1200U * 3U / 4U);  // small enough to be read whole
  testing::write_bytes(dir / "a.jpg", bytes);
  const CancelFlag cancel = new_cancel_flag();
  BufferedSource source = open_file(dir / "a.jpg", cancel);
  RowFeed feed;
  feed.allow_bands([&](std::uint32_t, std::uint32_t, const std::uint8_t*) { request_cancel(cancel); });
  auto decoded = open_image_decoder(source, "jpg", IntakeLimits{}, dir / "a.jpg", {}, &feed);
  feed.finish();
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().kind, ErrorKind::Cancelled);
}

TEST(JpegBands, BandsStartOnRowsOfBlocksAndLowerBandsAreShorter) {
  const std::vector<std::uint32_t> edges = plan_jpeg_bands(6000, 4000, 16, 4);
  ASSERT_EQ(edges.size(), 5U);
  EXPECT_EQ(edges.front(), 0U);
  EXPECT_EQ(edges.back(), 4000U);
  for (std::size_t k = 1; k + 1 < edges.size(); ++k) {
    EXPECT_EQ(edges[k] % 16, 0U);
    EXPECT_LT(edges[k + 1] - edges[k], edges[k] - edges[k - 1]);
  }
  EXPECT_TRUE(plan_jpeg_bands(1000, 1000, 16, 4).empty());  // under a megapixel
  EXPECT_TRUE(plan_jpeg_bands(6000, 4000, 16, 1).empty());  // one core
  // Rows turned as they are decoded cost more beside the skipped ones: every
  // band but the last starts and ends higher, still on rows of blocks.
  const std::vector<std::uint32_t> turned = plan_jpeg_bands(6000, 4000, 16, 4, true);
  ASSERT_EQ(turned.size(), edges.size());
  for (std::size_t k = 1; k + 1 < turned.size(); ++k) {
    EXPECT_EQ(turned[k] % 16, 0U);
    EXPECT_LT(turned[k], edges[k]);
    EXPECT_LT(turned[k + 1] - turned[k], turned[k] - turned[k - 1]);
  }
}

}  // namespace
}  // namespace quorvanta::core
