/*
 * Checks a JPEG decode that works in separate groups of rows, split at restart markers, against
 * libjpeg's plain decode of the same bytes. Pictures are generated, coded by the project's encoder
 * or by libjpeg, and passed on through an in-memory file, because the decoder takes a descriptor.
 * One test compares the joined group rows with the reference. The other feeds in layouts and
 * damage that the grouped decode must decline, then checks that output validation still reaches
 * its own verdict on a whole, a cut and a wrongly sized picture.
 */
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <limits>

#include "core/imaging/image_encoders.h"
#include "core/imaging/jpeg_segments.h"
#include "core/imaging/output_validation.h"
#include "platform/files/unique_fd.h"
#include "tests/core/imaging/libjpeg_coding.h"

namespace quorvanta::core {
namespace {

// Both bounds lie far above these pictures, whose sides stay under 1300, so a refusal here does
// not come from a limit.
constexpr ValidationLimits kLimits{1ULL << 30, 16384};

// A photo-like picture with a little noise.
PixelImage noisy_image(bool grey, std::uint32_t width, std::uint32_t height) {
  const int components = grey ? 1 : 3;
  PixelImage image = PixelImage::blank(grey ? PixelLayout::L8 : PixelLayout::Rgb8, width, height);
  std::span<std::uint8_t> pixels = image.bytes();
  std::uint32_t noise = 11;
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    noise = noise * 1103515245U + 12345U;
    const std::size_t x = (i / components) % width;
    const std::size_t y = (i / components) / width;
    // The shift keeps the top three bits of the generator, so the noise adds 0 to 7. The fixed
    // seed and unsigned wrap-around give the same picture on every run. Without noise, the RGB
    // pixel at x 2, y 1 would be 11, 81, 151.
    pixels[i] = static_cast<std::uint8_t>((x * 3 + y * 5 + (i % components) * 70 + (noise >> 29)) & 0xFF);
  }
  return image;
}

// The picture as our banded encoder writes it.
std::vector<std::uint8_t> encode_ours(const PixelImage& image, std::uint8_t quality) {
  std::vector<std::uint8_t> bytes;
  {
    // The writer refers to `bytes`, so the inner scope ends its life before the vector is
    // returned. The flush pushes out what the buffer still holds; without it the JPEG could lack
    // its end.
    BufferedOutput out(kImageIoBufferCapacity,
                       BoundedOutput::to_memory("out.jpg", bytes, std::numeric_limits<std::uint64_t>::max(), nullptr,
                                                MonotonicInstant::max()));
    EXPECT_TRUE(encode_jpeg(out, quality, image, IccProfile{}, "out.jpg").has_value());
    EXPECT_TRUE(out.flush().has_value());
  }
  return bytes;
}

platform::UniqueFd file_of(const std::vector<std::uint8_t>& bytes) {
  platform::UniqueFd fd(::memfd_create("segments", MFD_CLOEXEC));
  EXPECT_TRUE(fd.valid());
  // The write leaves the descriptor's offset at the end of the data, so a reader that began at the
  // current offset would find nothing.
  EXPECT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  return fd;
}

std::vector<std::uint8_t> joined(const JpegSegmentRows& rows) {
  std::vector<std::uint8_t> all;
  for (const auto& group : rows) all.insert(all.end(), group.begin(), group.end());
  return all;
}

struct Case {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  bool grey;
  std::uint8_t quality;     // our encoder's, or libjpeg's when restart_rows is set
  // Zero selects the project's encoder; a positive value selects libjpeg with 2x2 luma sampling.
  int restart_rows = 0;     // libjpeg's own restart interval in rows of blocks
};

// Height 1153 is 9 * 128 + 1, which leaves one row for the last band. Height 1297 is 5 * 256 + 17,
// one row past a 16-row line of blocks.
TEST(JpegSegments, GroupsDecodeToTheRowsOfOneDecodeFromTopToBottom) {
  // Our encoder restarts every 128 rows (4:4:4 and grey) or 256 (4:2:0): a
  // last band of one row, heights just past a row of blocks, odd widths, and
  // libjpeg's own restart markers every row of blocks (renumbered in groups).
  const Case cases[] = {{"4:4:4 whole bands", 1024, 1024, false, 95},
                        {"4:4:4 one-row last band", 1031, 1153, false, 95},
                        {"4:4:4 past a block row", 1279, 1031, false, 95},
                        {"4:2:0 odd sizes", 1030, 1297, false, 80},
                        {"grey", 1025, 1153, true, 95},
                        {"libjpeg, every block row", 1024, 1030, false, 85, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelImage image = noisy_image(c.grey, c.width, c.height);
    const std::vector<std::uint8_t> bytes =
        c.restart_rows > 0 ? testing::libjpeg_compress(image, c.quality, 2, 2, c.restart_rows)
                           : encode_ours(image, c.quality);
    const platform::UniqueFd fd = file_of(bytes);
    JpegSegmentRows rows;
    const auto decoded = decode_jpeg_segments(fd.get(), nullptr, kLimits, &rows);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    // A single group would match the reference too, so this proves that the picture really was
    // split.
    EXPECT_GE(rows.size(), 2U);
    // The group rows are at one eighth scale although `decoded` reports the full size: 1031 x 1153
    // gives 129 x 145 samples, rounded up.
    EXPECT_EQ(joined(rows), testing::libjpeg_decompress(bytes, 8));
  }
}

TEST(JpegSegments, OtherLayoutsAndDamageAreLeftToTheDecodeFromTopToBottom) {
  const PixelImage image = noisy_image(false, 1031, 1153);
  const std::vector<std::uint8_t> ours = encode_ours(image, 95);
  // The second restart marker of the coded data, found after the scan header.
  std::size_t marker = 0;
  // Coded data follows a literal FF with a 00, so FF D1 there can only be a restart marker. They
  // count from D0, which makes D1 the second. `marker` stays 0 if none is found.
  for (std::size_t at = 2, seen = 0; at + 1 < ours.size(); ++at) {
    if (ours[at] == 0xFF && ours[at + 1] == 0xD1 && ++seen == 1) marker = at;
  }
  ASSERT_NE(marker, 0U);
  std::vector<std::uint8_t> renumbered = ours;
  // The sequence now runs D0, D2, with the marker still in its place; the erase below removes both
  // marker bytes instead.
  renumbered[marker + 1] = 0xD2;
  std::vector<std::uint8_t> trailing = ours;
  trailing.push_back(0);
  std::vector<std::uint8_t> cut(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(ours.size() * 2 / 3));
  std::vector<std::uint8_t> unmarked = ours;
  unmarked.erase(unmarked.begin() + static_cast<std::ptrdiff_t>(marker),
                 unmarked.begin() + static_cast<std::ptrdiff_t>(marker + 2));
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } cases[] = {{"no restart markers", testing::libjpeg_compress(image, 95, 1, 1)},
               {"a marker out of sequence", renumbered},
               {"a marker missing", unmarked},
               {"bytes after the end", trailing},
               {"cut short", cut},
               {"under a megapixel", encode_ours(noisy_image(false, 1000, 1000), 95)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::UniqueFd fd = file_of(c.bytes);
    EXPECT_FALSE(decode_jpeg_segments(fd.get(), nullptr, kLimits).has_value());
  }
  // The read-back then decodes from top to bottom and gives its own answers.
  const platform::UniqueFd whole = file_of(ours);
  EXPECT_TRUE(validate_output_image(whole.get(), "out.jpg", "jpg", 1031, 1153, kLimits).has_value());
  const platform::UniqueFd short_file = file_of(cut);
  auto refused = validate_output_image(short_file.get(), "out.jpg", "jpg", 1031, 1153, kLimits);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().operation, "decode output for validation");
  // The same intact file passed just above with width 1031, so the expected width of 1030 alone
  // causes this refusal.
  auto narrower = validate_output_image(whole.get(), "out.jpg", "jpg", 1030, 1153, kLimits);
  ASSERT_FALSE(narrower.has_value());
  EXPECT_EQ(narrower.error().detail, "unexpected dimensions");
}

}  // namespace
}  // namespace quorvanta::core
