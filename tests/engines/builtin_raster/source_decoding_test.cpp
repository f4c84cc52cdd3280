/*
 * Checks the way from an image file to decoded pixels: the walks over PNG chunks and TIFF
 * directories, the turning of pictures by EXIF orientation, and the loading of JPEG and JPEG XL
 * sources. Container tests write small files byte by byte and read them through a bounded source.
 * Loading tests pin a file, wrap it in a RasterJob and inspect the returned pixels, the error, or
 * the notes left in the job's context. Turned pictures are compared with a plain per-pixel rule or
 * with a full decode turned afterwards. JPEG XL tests that rely on command-line tools are skipped
 * when those give no result.
 */
#include <fcntl.h>
#include <jxl/codestream_header.h>

#include <gtest/gtest.h>

#include "platform/files/unique_fd.h"
#include "core/imaging/container_walk.h"
#include "core/imaging/jxl_decode.h"
#include "core/imaging/source_image.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"

namespace quorvanta::core {
namespace {

using testing::TempDir;

// The deadline is the latest possible instant and the cancel flag is private to the source, so of
// the bounds given here only the byte limit can stop a read.
BufferedSource open_source(const std::filesystem::path& path, std::uint64_t limit = 1ULL << 30) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_TRUE(fd.valid());
  return new_buffered_source(kImageIoBufferCapacity,
                             BoundedSource(path, std::move(fd), MonotonicInstant::max(), new_cancel_flag(), limit));
}

// Only the two low length bytes are filled in, so data must stay below 65,536 bytes; 300 is
// written as 0, 0, 1, 44. The checksum is left at zero, which is enough for the metadata walk but
// makes no valid chunk for a full decode.
std::vector<std::uint8_t> png_chunk(std::string_view type, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out = {0, 0, static_cast<std::uint8_t>(data.size() >> 8),
                                   static_cast<std::uint8_t>(data.size())};
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), {0, 0, 0, 0});
  return out;
}

std::vector<std::uint8_t> png_with(const std::vector<std::vector<std::uint8_t>>& chunks) {
  TempDir dir;
  testing::write_image(dir / "p.png", testing::pattern_image(PixelLayout::Rgb8, 4, 4), "png");
  std::vector<std::uint8_t> bytes = testing::file_bytes(dir / "p.png");
  // 8 bytes of signature and 25 of IHDR: length, type, 13 bytes of data and checksum. IHDR has to
  // stay the first chunk.
  std::size_t at = 33;
  for (const auto& chunk : chunks) {
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
    // Moving past the inserted chunk keeps the chunks in the order given.
    at += chunk.size();
  }
  return bytes;
}

std::vector<std::uint8_t> text(std::string_view s) { return {s.begin(), s.end()}; }

TEST(PngMetadataWalk, FindsExifAndXmpOnly) {
  auto xmp = text("XML:com.adobe.xmp");
  // The five zeros end the keyword, give the compression flag and method, and end an empty
  // language tag and an empty translated keyword. The XMP text follows.
  xmp.insert(xmp.end(), {0, 0, 0, 0, 0, '<', 'x', '/', '>'});
  auto other_itxt = text("Comment");
  // The same chunk type and layout with another keyword, so the walk has to look at the keyword
  // and not just at iTXt.
  other_itxt.insert(other_itxt.end(), {0, 0, 0, 0, 0, 'h', 'i'});
  const std::vector<std::pair<std::vector<std::vector<std::uint8_t>>, bool>> cases = {
      {{png_chunk("tEXt", text("Comment\0hello"))}, false},
      {{png_chunk("iTXt", other_itxt)}, false},
      {{png_chunk("iTXt", xmp)}, true},
      {{png_chunk("eXIf", text("MM\0*"))}, true},
  };
  for (const auto& [chunks, expected] : cases) {
    TempDir dir;
    testing::write_bytes(dir / "a.png", png_with(chunks));
    BufferedSource source = open_source(dir / "a.png");
    auto found = inspect_png_metadata(source, dir / "a.png");
    ASSERT_TRUE(found.has_value()) << found.error().detail;
    EXPECT_EQ(*found, expected);
    // The walk must leave the source at its start, where a decoder begins to read.
    EXPECT_EQ(source.stream_position(), 0U);
  }
}

TEST(PngMetadataWalk, TruncatedChunkFails) {
  TempDir dir;
  std::vector<std::uint8_t> bytes = png_with({});
  // The last 12 bytes are the IEND chunk. The other 8 are the checksum and the final 4 data bytes
  // of the chunk before it, whose stated length now reaches past the end of the file.
  bytes.erase(bytes.end() - 20, bytes.end());  // inside the IDAT
  testing::write_bytes(dir / "a.png", bytes);
  BufferedSource source = open_source(dir / "a.png");
  auto found = inspect_png_metadata(source, dir / "a.png");
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().detail, "truncated PNG chunk");
}

TEST(TiffDirectoryWalk, CountsPagesAndRefusesLoops) {
  TempDir dir;
  testing::write_multipage_tiff(dir / "a.tiff", 4, 4, 3);
  testing::TestJob job;
  {
    BufferedSource source = open_source(dir / "a.tiff");
    auto walk = inspect_tiff_directories(source, job.context(), dir / "a.tiff");
    ASSERT_TRUE(walk.has_value()) << walk.error().detail;
    // The first of the three pages is the one converted, so two count as ignored.
    EXPECT_EQ(walk->ignored_pages, 2U);
    EXPECT_FALSE(walk->icc.has_value());
  }
  // A classic little-endian TIFF whose only directory points back at itself.
  std::vector<std::uint8_t> loop = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0, 1, 3, 0, 1, 0, 0, 0, 4, 0, 0, 0, 8, 0, 0, 0};
  // The last four bytes are the offset of the next directory: 8, where this directory itself
  // begins. A walk that merely followed offsets would not end.
  testing::write_bytes(dir / "loop.tiff", loop);
  BufferedSource source = open_source(dir / "loop.tiff");
  auto walk = inspect_tiff_directories(source, job.context(), dir / "loop.tiff");
  ASSERT_FALSE(walk.has_value());
  EXPECT_EQ(walk.error().detail, "invalid or truncated TIFF directory/value");
  // Three directories without entries: the third passes the page budget of 2.
  testing::write_bytes(dir / "pages.tiff", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 14, 0, 0, 0, 0, 0, 20, 0, 0, 0,
                                            0, 0, 0, 0, 0, 0});
  // The directories lie at 8, 14 and 20, each a 2-byte zero count and a 4-byte offset to the next.
  // They get a job of their own, so the budget of 2 does not reach the other walks.
  testing::TestJob paged;
  paged.context().engine_limits.max_output_entries = 2;
  BufferedSource pages = open_source(dir / "pages.tiff");
  auto too_many = inspect_tiff_directories(pages, paged.context(), dir / "pages.tiff");
  ASSERT_FALSE(too_many.has_value());
  EXPECT_EQ(too_many.error().detail, "TIFF page count exceeds entry limit");
  // BigTIFF with an offset size of 4.
  testing::write_bytes(dir / "big.tiff", {'I', 'I', 43, 0, 4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0});
  // BigTIFF offsets are 8 bytes wide and the header has to say so. Only the refusal is checked,
  // not its wording.
  BufferedSource big = open_source(dir / "big.tiff");
  EXPECT_FALSE(inspect_tiff_directories(big, job.context(), dir / "big.tiff").has_value());
  // An ICC entry of type LONG.
  std::vector<std::uint8_t> long_icc = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x73, 0x87, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // 0x73 0x87 is tag 0x8773 in little-endian order, the ICC profile, and type 4 is LONG. Profile
  // data is stored as type UNDEFINED. The entry claims a single value, yet the refusal uses the
  // same words as for a profile that is too big.
  testing::write_bytes(dir / "icc.tiff", long_icc);
  BufferedSource icc = open_source(dir / "icc.tiff");
  auto refused = inspect_tiff_directories(icc, job.context(), dir / "icc.tiff");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().detail, "TIFF ICC profile exceeds metadata budget");
}

TEST(SourceOrientation, EveryExifOrientationMapsTheCorners) {
  // 3 x 2 grey image with distinct values: 1 2 3 / 4 5 6.
  PixelImage image = PixelImage::blank(PixelLayout::L8, 3, 2);
  image.bytes() = {1, 2, 3, 4, 5, 6};
  // Entry o - 1 belongs to orientation o. For 6 the result is 2 wide and reads 4 1 / 5 2 / 6 3, a
  // quarter turn clockwise: the lower left corner moves to the upper left.
  const std::vector<std::vector<std::uint8_t>> expected = {
      {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}, {6, 5, 4, 3, 2, 1}, {4, 5, 6, 1, 2, 3},
      {1, 4, 2, 5, 3, 6}, {4, 1, 5, 2, 6, 3}, {6, 3, 5, 2, 4, 1}, {3, 6, 2, 5, 1, 4}};
  for (std::uint8_t o = 1; o <= 8; ++o) {
    const PixelImage out = apply_orientation(image, o);
    EXPECT_EQ(out.bytes(), expected[o - 1]) << int(o);
    // From 5 on the sides are swapped, so the width is the old height.
    EXPECT_EQ(out.width, o >= 5 ? 2U : 3U);
  }
}

TEST(SourceOrientation, LargePicturesTurnLikeTheCornerRule) {
  // Sides across several 64-pixel tiles, 3 and 4 channels, 8 and 16 bits:
  // every output pixel comes from where the corner rule above puts it.
  for (const PixelLayout layout : {PixelLayout::Rgb8, PixelLayout::Rgba16}) {
    // 131 is two tiles and 3 pixels, 70 is one tile and 6, so there are partial tiles at both
    // edges.
    const PixelImage image = testing::pattern_image(layout, 131, 70);
    const std::uint32_t channels = layout_channels(layout);
    // Orientation 1 leaves the picture as it is and is covered by the small image above.
    for (std::uint8_t o = 2; o <= 8; ++o) {
      const PixelImage out = apply_orientation(image, o);
      const std::uint64_t w = image.width, h = image.height, ow = out.width;
      ASSERT_EQ(ow, o >= 5 ? h : w);
      for (std::uint64_t y = 0; y < out.height; ++y) {
        for (std::uint64_t x = 0; x < ow; ++x) {
          // x and y swap from 5 on; 2, 3, 7 and 8 flip across, 3, 4, 6 and 7 down.
          const std::uint64_t tx = o >= 5 ? y : x;
          const std::uint64_t ty = o >= 5 ? x : y;
          // Traced for orientation 6 on the 131 x 70 picture: output (0, 0) has tx = 0 and ty = 0,
          // is not flipped across but is flipped down, and so comes from source (0, 69), the lower
          // left corner.
          const std::uint64_t sx = (o == 2 || o == 3 || o == 7 || o == 8) ? w - 1 - tx : tx;
          const std::uint64_t sy = (o == 3 || o == 4 || o == 6 || o == 7) ? h - 1 - ty : ty;
          for (std::uint32_t c = 0; c < channels; ++c) {
            // Indexes count samples, not bytes, so the same sums serve bytes() for 8-bit and
            // words() for 16-bit layouts.
            const std::size_t to = (y * ow + x) * channels + c;
            const std::size_t from = (sy * w + sx) * channels + c;
            if (layout == PixelLayout::Rgb8) {
              ASSERT_EQ(out.bytes()[to], image.bytes()[from]) << int(o) << " " << x << "," << y;
            } else {
              ASSERT_EQ(out.words()[to], image.words()[from]) << int(o) << " " << x << "," << y;
            }
          }
        }
      }
    }
  }
}

// The corner rule above for every pixel of `image` (one sample per pixel).
std::vector<std::uint8_t> turned_by_rule(const PixelImage& image, std::uint8_t o) {
  // One byte per pixel is assumed, so this fits L8 images only. The output has as many bytes as
  // the input, as turning only rearranges them.
  const std::uint64_t w = image.width, h = image.height;
  const std::uint64_t ow = o >= 5 ? h : w, oh = o >= 5 ? w : h;
  std::vector<std::uint8_t> out(image.bytes().size());
  for (std::uint64_t y = 0; y < oh; ++y) {
    for (std::uint64_t x = 0; x < ow; ++x) {
      const std::uint64_t tx = o >= 5 ? y : x;
      const std::uint64_t ty = o >= 5 ? x : y;
      const std::uint64_t sx = (o == 2 || o == 3 || o == 7 || o == 8) ? w - 1 - tx : tx;
      const std::uint64_t sy = (o == 3 || o == 4 || o == 6 || o == 7) ? h - 1 - ty : ty;
      out[y * ow + x] = image.bytes()[sy * w + sx];
    }
  }
  return out;
}

TEST(SourceOrientation, MegapixelPicturesTurnInBandsLikeTheCornerRule) {
  // From a megapixel up the rows are shared out between threads; the sides
  // are no multiples of the 64-row bands.
  PixelImage image = PixelImage::blank(PixelLayout::L8, 1100, 1001);
  // A fixed start value makes the same noise in each run. Neighbouring samples are unrelated, so a
  // row put in the wrong place does not go unnoticed as it could on a smooth picture.
  std::uint32_t state = 7;
  for (std::uint8_t& sample : image.bytes()) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<std::uint8_t>(state >> 24);
  }
  // 1,101,100 pixels. The output has 1001 rows up to orientation 4, which is 15 bands and 41 rows,
  // and 1100 rows from 5 on, 17 bands and 12 rows.
  for (std::uint8_t o = 2; o <= 8; ++o) {
    const PixelImage out = apply_orientation(image, o);
    EXPECT_EQ(out.width, o >= 5 ? 1001U : 1100U) << int(o);
    EXPECT_TRUE(out.bytes() == turned_by_rule(image, o)) << int(o);
  }
}

TEST(LoadSourceImage, LargeTurnedJpegsEqualTheDecodeTurnedAfterwards) {
  // From a megapixel up the rows are turned while the decode runs; the
  // pixels are those of the whole decode turned once it ended.
  struct Case {
    PixelLayout layout;
    std::uint16_t orientation;
  };
  // One quarter turn, one half turn that keeps the sides, and one quarter turn the other way on a
  // grey picture with a single channel. At 1100 x 1000 they are above the megapixel mark.
  for (const Case c : {Case{PixelLayout::Rgb8, 6}, Case{PixelLayout::Rgb8, 3}, Case{PixelLayout::L8, 8}}) {
    SCOPED_TRACE(int(c.orientation));
    TempDir dir;
    const std::vector<std::uint8_t> bytes =
        testing::jpeg_with_orientation(testing::pattern_image(c.layout, 1100, 1000), c.orientation);
    testing::write_bytes(dir / "a.jpg", bytes);
    testing::RasterJob job(testing::pin(dir / "a.jpg", "jpg"), "convert.jpg.png", dir.path());
    auto image = load_source_image(job.plan().inputs.front(), job.context());
    ASSERT_TRUE(image.has_value()) << image.error().detail;
    // decode_image_bytes reports the orientation without applying it, which gives an independent
    // way to the same result.
    auto whole = decode_image_bytes(bytes, "jpg", job.context().intake_limits, dir / "a.jpg");
    ASSERT_TRUE(whole.has_value()) << whole.error().detail;
    // Were the orientation lost, the reference would stay unturned and the comparison would prove
    // nothing.
    ASSERT_EQ(whole->orientation, c.orientation);
    const PixelImage expected = apply_orientation(std::move(whole->pixels), whole->orientation);
    EXPECT_EQ(image->pixels.width, expected.width);
    EXPECT_EQ(image->pixels.layout, c.layout);
    EXPECT_TRUE(image->pixels == expected);
    EXPECT_TRUE(image->orientation_applied);
  }
}

TEST(LoadSourceImage, LargeTurnedJpegCutShortFailsAsItsDecodeDoes) {
  // The decode stops while rows are being turned beside it.
  TempDir dir;
  std::vector<std::uint8_t> bytes =
      testing::jpeg_with_orientation(testing::pattern_image(PixelLayout::Rgb8, 1100, 1000), 6);
  // Half of the bytes keeps the headers and the EXIF block at the front but loses much of the
  // image data.
  bytes.resize(bytes.size() / 2);
  testing::write_bytes(dir / "cut.jpg", bytes);
  testing::RasterJob job(testing::pin(dir / "cut.jpg", "jpg"), "convert.jpg.png", dir.path());
  auto image = load_source_image(job.plan().inputs.front(), job.context());
  ASSERT_FALSE(image.has_value());
  auto whole = decode_image_bytes(bytes, "jpg", job.context().intake_limits, dir / "cut.jpg");
  ASSERT_FALSE(whole.has_value());
  // Kind and text must both match, so the caller cannot tell from the error that the rows were
  // being turned during the decode.
  EXPECT_EQ(image.error().kind, whole.error().kind);
  EXPECT_EQ(image.error().detail, whole.error().detail);
}

TEST(LoadSourceImage, JpegOrientationSixYieldsSwappedSize) {
  TempDir dir;
  // 1,200 pixels, far below a megapixel, so this covers the small-picture case of turning.
  testing::write_bytes(dir / "a.jpg", testing::jpeg_with_orientation(testing::pattern_image(PixelLayout::Rgb8, 40, 30), 6));
  testing::RasterJob job(testing::pin(dir / "a.jpg", "jpg"), "convert.jpg.png", dir.path());
  auto image = load_source_image(job.plan().inputs.front(), job.context());
  ASSERT_TRUE(image.has_value()) << image.error().detail;
  EXPECT_EQ(image->pixels.width, 30U);
  EXPECT_EQ(image->pixels.height, 40U);
  EXPECT_TRUE(image->orientation_applied);
  // The EXIF block in the file is not carried along with the pixels, and the flag has to say so.
  EXPECT_TRUE(image->metadata_dropped);
  EXPECT_EQ(image->format.as_str(), "jpg");
}

TEST(LoadSourceImage, GifIsRefusedAsUnavailable) {
  TempDir dir;
  // A GIF header, a 1 x 1 screen descriptor and the trailer byte, 14 bytes in all. The length is
  // given because the literal contains zeros.
  const auto path = dir.write("a.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
  testing::RasterJob job(testing::pin(path, "gif"), "convert.jpg.png", dir.path());
  auto image = load_source_image(job.plan().inputs.front(), job.context());
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().detail, "image codec is unavailable");
}

// JPEG XL fixtures are made with cjxl from PNG or PAM files.
std::optional<std::filesystem::path> cjxl(const TempDir& dir, const std::filesystem::path& input, std::string_view name,
                                          std::string_view options = "") {
  // The result is empty when the tool is missing or when it fails, and the calling tests then
  // skip.
  const auto out = dir / name;
  // Both paths are in single quotes and so must not contain one. The options stay unquoted so that
  // "-d 0" splits into two words. The output of cjxl is discarded, which leaves "ok", printed on
  // success alone, as the sign to look for.
  const std::string command = "cjxl '" + input.string() + "' '" + out.string() + "' " + std::string(options) +
                              " >/dev/null 2>&1 && echo ok";
  if (testing::run_capture(command).value_or("").find("ok") == std::string::npos) return std::nullopt;
  return out;
}

struct JxlCase {
  std::string name;
  PixelLayout source_layout;
  PixelLayout expected_layout;
  std::vector<ReportNote> notes;
};

class JxlDecoding : public ::testing::TestWithParam<JxlCase> {};

TEST_P(JxlDecoding, DecodesWithItsNotes) {
  const JxlCase& c = GetParam();
  TempDir dir;
  std::filesystem::path input = dir / "in.png";
  testing::write_image(input, testing::pattern_image(c.source_layout, 12, 10), "png");
  // Distance 0 asks cjxl for lossless coding.
  auto jxl = cjxl(dir, input, "a.jxl", "-d 0");
  if (!jxl) GTEST_SKIP() << "cjxl missing";
  testing::RasterJob job(testing::pin(*jxl, "jxl"), "convert.jxl.png", dir.path());
  auto image = load_source_image(job.plan().inputs.front(), job.context());
  ASSERT_TRUE(image.has_value()) << image.error().detail;
  EXPECT_EQ(image->pixels.layout, c.expected_layout) << layout_name(image->pixels.layout);
  EXPECT_EQ(image->format.as_str(), "jxl");
  EXPECT_EQ(job.context().job_notes, c.notes);

  // The same file cut short is damaged; cut to its first bytes, too.
  const std::vector<std::uint8_t> bytes = testing::file_bytes(*jxl);
  // Half of the file reaches beyond its headers, while 20 bytes hold hardly more than its start.
  // Both have to give the same message.
  for (std::size_t keep : {bytes.size() / 2, std::size_t{20}}) {
    testing::write_bytes(dir / "cut.jxl", {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep)});
    // A job of its own, so neither the pinned size nor the notes of the good file carry over.
    testing::RasterJob cut(testing::pin(dir / "cut.jxl", "jxl"), "convert.jxl.png", dir.path());
    auto failed = load_source_image(cut.plan().inputs.front(), cut.context());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().detail, "This JPEG XL file is damaged or incomplete.");
  }
}

// Depth and channel count have to survive the decode: 16-bit samples are not cut to 8, and grey is
// not widened to RGB.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxlDecoding,
    ::testing::Values(JxlCase{"rgb8", PixelLayout::Rgb8, PixelLayout::Rgb8, {}},
                      JxlCase{"rgba16", PixelLayout::Rgba16, PixelLayout::Rgba16, {}},
                      JxlCase{"grey16", PixelLayout::L16, PixelLayout::L16, {}}),
    [](const auto& info) { return info.param.name; });

TEST(JxlDecodingLimits, BudgetsAndCancellationAreReportedAsThemselves) {
  TempDir dir;
  testing::write_image(dir / "in.png", testing::pattern_image(PixelLayout::Rgb8, 64, 48), "png");
  auto jxl = cjxl(dir, dir / "in.png", "a.jxl", "-d 0");
  if (!jxl) GTEST_SKIP() << "cjxl missing";
  {
    IntakeLimits limits;
    // The picture is 64 x 48, so only its width breaks the limit.
    limits.max_image_side = 50;
    BufferedSource source = open_source(*jxl);
    auto out = decode_jxl_image(source, *jxl, limits, new_cancel_flag());
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().detail, "JPEG XL dimensions exceed job limits");
  }
  {
    IntakeLimits limits;
    // 8 MiB. The pixels take just 64 * 48 * 3 = 9,216 bytes, so the refusal shows that the
    // decoder's own working memory is counted as well.
    limits.max_decode_alloc_bytes = 8388608;
    BufferedSource source = open_source(*jxl);
    auto out = decode_jxl_image(source, *jxl, limits, new_cancel_flag());
    ASSERT_FALSE(out.has_value());
    EXPECT_TRUE(out.error().detail.starts_with("JPEG XL decode working set needs ")) << out.error().detail;
  }
  {
    // A deadline met while reading is the deadline, not a damaged file.
    platform::UniqueFd fd(::open(jxl->c_str(), O_RDONLY | O_CLOEXEC));
    // The earliest possible instant as deadline has passed before the first read.
    BufferedSource source = new_buffered_source(
        kImageIoBufferCapacity, BoundedSource(*jxl, std::move(fd), MonotonicInstant::min(), new_cancel_flag(), 1 << 30));
    auto out = decode_jxl_image(source, *jxl, IntakeLimits{}, new_cancel_flag());
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().detail, "image decoder deadline exceeded");
  }
  {
    const CancelFlag cancel = new_cancel_flag();
    request_cancel(cancel);
    // open_source gives the source a flag of its own, so the cancellation can only be noticed
    // through the one passed to the decoder.
    BufferedSource source = open_source(*jxl);
    auto out = decode_jxl_image(source, *jxl, IntakeLimits{}, cancel);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, ErrorKind::Cancelled);
  }
}

TEST(JxlDecodingNotes, AnimatedFileDecodesItsFirstFrameWithANote) {
  TempDir dir;
  testing::write_image(dir / "f1.png", testing::pattern_image(PixelLayout::Rgb8, 12, 10), "png");
  testing::write_image(dir / "f2.png", PixelImage::blank(PixelLayout::Rgb8, 12, 10), "png");
  const std::string gif = (dir / "anim.gif").string();
  // ImageMagick joins the two frames into a GIF, which cjxl then turns into an animated JPEG XL.
  const std::string command = "convert -delay 10 '" + (dir / "f1.png").string() + "' '" + (dir / "f2.png").string() +
                              "' '" + gif + "' >/dev/null 2>&1 && echo ok";
  if (testing::run_capture(command).value_or("").find("ok") == std::string::npos) GTEST_SKIP() << "convert missing";
  auto jxl = cjxl(dir, gif, "anim.jxl");
  if (!jxl) GTEST_SKIP() << "cjxl missing";
  testing::RasterJob job(testing::pin(*jxl, "jxl"), "convert.jxl.png", dir.path());
  auto image = load_source_image(job.plan().inputs.front(), job.context());
  ASSERT_TRUE(image.has_value()) << image.error().detail;
  EXPECT_EQ(image->pixels.width, 12U);
  // Compared as a whole list: the note must be there exactly once and with no other beside it.
  EXPECT_EQ(job.context().job_notes,
            (std::vector<ReportNote>{{ReportNoteCode::PagesIgnored, "Only the first frame was used."}}));
}

// Extra channels made with libjxl's encoder: the first alpha channel becomes
// the image's alpha, any other type is dropped with a note.
struct JxlExtraCase {
  std::string name;
  // JxlExtraChannelType values in the order in which the channels are written to the file.
  std::vector<int> types;
  PixelLayout expected_layout;
  bool noted;
};

class JxlExtraChannels : public ::testing::TestWithParam<JxlExtraCase> {};

TEST_P(JxlExtraChannels, KeepAlphaAndNoteTheRest) {
  const JxlExtraCase& c = GetParam();
  TempDir dir;
  testing::write_bytes(dir / "x.jxl", testing::jxl_with_extra_channels(6, 5, c.types));
  testing::RasterJob job(testing::pin(dir / "x.jxl", "jxl"), "convert.jxl.png", dir.path());
  auto image = load_source_image(job.plan().inputs.front(), job.context());
  ASSERT_TRUE(image.has_value()) << image.error().detail;
  EXPECT_EQ(image->pixels.layout, c.expected_layout) << layout_name(image->pixels.layout);
  const std::vector<ReportNote> notes =
      c.noted ? std::vector<ReportNote>{{ReportNoteCode::Other, "JPEG XL extra channels other than alpha were ignored."}}
              : std::vector<ReportNote>{};
  EXPECT_EQ(job.context().job_notes, notes);
  const PixelImage expected = testing::pattern_image(PixelLayout::Rgb8, 6, 5);
  const std::uint32_t channels = layout_channels(image->pixels.layout);
  // Pixel 29 of 30. Checking the first and the last pixel catches a wrong stride, which would
  // leave the first one right.
  const std::size_t last = (std::size_t{6} * 5 - 1);
  for (std::size_t i : {std::size_t{0}, last}) {
    EXPECT_EQ(image->pixels.bytes()[i * channels], expected.bytes()[i * 3]) << "pixel " << i;
    // The alpha plane is written as 60 when it is the first extra channel.
    if (channels == 4) {
      // With depth first, alpha is the second plane and holds 60 * 2 = 120. Taking the first extra
      // channel whatever its type would give 60.
      EXPECT_EQ(image->pixels.bytes()[i * 4 + 3], c.types.front() == JXL_CHANNEL_ALPHA ? 60 : 120);
    }
  }
}

// In the last two cases alpha is kept and the other channel is still reported, whichever of them
// comes first.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxlExtraChannels,
    ::testing::Values(JxlExtraCase{"depth", {JXL_CHANNEL_DEPTH}, PixelLayout::Rgb8, true},
                      JxlExtraCase{"alpha", {JXL_CHANNEL_ALPHA}, PixelLayout::Rgba8, false},
                      JxlExtraCase{"alpha_then_thermal", {JXL_CHANNEL_ALPHA, JXL_CHANNEL_THERMAL}, PixelLayout::Rgba8, true},
                      JxlExtraCase{"depth_then_alpha", {JXL_CHANNEL_DEPTH, JXL_CHANNEL_ALPHA}, PixelLayout::Rgba8, true}),
    [](const auto& info) { return info.param.name; });

TEST(JxlSamples, RoundHalvesAwayFromZeroAndClamp) {
  // The flag selects 16-bit output. 0.5 * 255 = 127.5 goes up to 128, where plain truncation would
  // give 127. Values below 0 or above 1 are held at the ends, as converting an out-of-range float
  // to an integer is undefined.
  EXPECT_EQ(jxl_float_to_sample(0.5F, false), 128);
  EXPECT_EQ(jxl_float_to_sample(-0.2F, false), 0);
  EXPECT_EQ(jxl_float_to_sample(1.5F, true), 65535);
  EXPECT_EQ(jxl_float_to_sample(1.0F, true), 65535);
}

}  // namespace
}  // namespace quorvanta::core
