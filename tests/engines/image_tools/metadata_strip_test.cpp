// Metadata removal, run directly with a planned job: the JPEG segment filter
// (scan data byte-identical, one minimal EXIF segment for orientation), the
// PNG chunk filter, re-encoded WebP, TIFF and oriented PNG, and the refusals,
// each leaving the folder as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/catalog/operation_catalog.h"
#include "engines/imagetools/metadata_strip.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::imagetools {
namespace {

using Bytes = std::vector<std::uint8_t>;
using core::PixelLayout;

// Builds one JPEG segment. The big-endian length counts its own two bytes but not the marker, so a
// payload of 32 bytes is stored as 0, 34 and the whole segment takes 36. The payload may have at
// most 65,533 bytes to fit the field.
Bytes segment(std::uint8_t marker, const Bytes& payload) {
  Bytes out = {0xFF, marker, static_cast<std::uint8_t>((payload.size() + 2) >> 8),
               static_cast<std::uint8_t>(payload.size() + 2)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// An EXIF segment whose one entry is tag 274 of `type` with `value`.
Bytes exif(std::uint16_t value, std::uint16_t type = 3) {
  // Big-endian TIFF data after the Exif header: the directory at offset 8 holds one entry and no
  // next directory. A SHORT (type 3) sits in the first two of the four value bytes; with type 4
  // the same bytes for 6 would read as 393,216.
  Bytes p = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, static_cast<std::uint8_t>(type),
             0,   0,   0,   1,   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value), 0, 0, 0, 0, 0, 0};
  return segment(0xE1, p);
}

// Puts the segments directly after the two SOI bytes, in the given order and ahead of everything
// the JPEG already had. The input must hold at least those two bytes.
Bytes with_segments(const Bytes& jpeg, const std::vector<Bytes>& segments) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const Bytes& s : segments) out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The markers of a JPEG's segments, in order, up to the first scan.
std::vector<int> markers(const Bytes& b) {
  std::vector<int> list;
  // Starts behind SOI. Each step adds 2 for the marker plus the stored length: a segment at 2 with
  // length 34 leads to 38. The walk ends at SOS, since the coded data after it has no lengths, or
  // at EOI, which has no length field.
  std::size_t at = 2;
  while (at + 4 <= b.size() && b[at] == 0xFF) {
    const int marker = b[at + 1];
    list.push_back(marker);
    if (marker == 0xDA || marker == 0xD9) break;
    at += 2 + ((std::size_t{b[at + 2]} << 8) | b[at + 3]);
  }
  return list;
}

// Returns everything from the first FF DA to the end of the file, so bytes after EOI count too.
// The search does not parse segments; a payload containing FF DA would be matched first. Without a
// match the result is empty.
Bytes scan_data(const Bytes& b) {
  const std::array<std::uint8_t, 2> sos = {0xFF, 0xDA};
  const auto at = std::search(b.begin(), b.end(), sos.begin(), sos.end());
  return Bytes(at, b.end());
}

// strip() writes the source into dir_, builds plan_ and job_ afresh and keeps a copy of the staged
// bytes in written_. validate() uses job_ and so needs an earlier strip(). The plan and job are
// members so that they outlive the call that made them.
class MetadataStripTest : public ::testing::Test {
 protected:
  core::Result<core::StagedFileOutput> strip(const Bytes& bytes, std::string_view format) {
    const auto path = dir_ / (std::string("photo.") + std::string(format));
    testing::write_bytes(path, bytes);
    plan_ = core::PlannedJob{};
    plan_.inputs = {testing::pin(path, format)};
    plan_.destination = dir_.path();
    plan_.operation = core::find_operation("tool.image.edit_metadata");
    job_ = std::make_unique<core::JobContext>(
        core::new_job_context(plan_, core::EngineLimits{}, core::new_cancel_flag(), nullptr));
    auto out = strip_image_metadata(plan_.inputs.front(), *job_);
    // Filled on success only; after a refusal it still holds the bytes of an earlier run.
    if (out) written_ = testing::file_bytes(out->file.file.path());
    return out;
  }
  core::Result<void> validate(const core::StagedFileOutput& out) {
    const auto& custom = std::get<core::CustomValidator>(out.file.validator);
    return custom.validator->validate(out.file.file.fd(), out.file.file.path(), job_->intake_limits, {});
  }
  // Counts the source file as well, so 1 after a refusal means that nothing was added.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_.path()), {}));
  }

  testing::TempDir dir_;
  core::PlannedJob plan_;
  std::unique_ptr<core::JobContext> job_;
  Bytes written_;
};

TEST_F(MetadataStripTest, JpegKeepsOnlyPictureSegmentsAndTheScanBytes) {
  const Bytes plain = testing::jpeg_with_orientation(testing::pattern_image(PixelLayout::Rgb8, 64, 48), 1);
  // An APP2 payload starts with the ICC_PROFILE identifier and a zero byte, then the chunk number
  // and the chunk count, here 1 of 1, and then the profile.
  const Bytes icc = segment(0xE2, [] {
    Bytes p = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    const Bytes profile = testing::srgb_profile();
    p.insert(p.end(), profile.begin(), profile.end());
    return p;
  }());
  const Bytes xmp = segment(0xE1, Bytes{'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0});
  const Bytes iptc = segment(0xED, Bytes{'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0});
  const Bytes comment = segment(0xFE, Bytes{'h', 'i'});
  // The last byte of the Adobe segment gives the colour transform, 1 for YCbCr. Decoders use it to
  // interpret the components, so dropping the segment could change the colours.
  const Bytes adobe = segment(0xEE, Bytes{'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1});
  Bytes source = with_segments(plain, {icc, xmp, iptc, comment, adobe});
  // Bytes after EOI belong to no segment and have to be dropped as well.
  source.insert(source.end(), {'t', 'a', 'i', 'l'});
  auto out = strip(source, "jpg");
  ASSERT_TRUE(out) << out.error().detail;
  // The EXIF block of orientation 1 is gone, ICC and Adobe stay before the tables.
  const std::vector<int> got = markers(written_);
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 3), (std::vector<int>{0xE2, 0xEE, 0xE0}));
  // The one marker left in this range is the ICC segment, 0xE2. Adobe's 0xEE lies just outside it,
  // so any surviving EXIF, XMP, IPTC or comment segment would raise the count.
  EXPECT_EQ(std::count_if(got.begin(), got.end(), [](int m) { return (m >= 0xE1 && m <= 0xED) || m == 0xFE; }), 1);
  Bytes expected_scan = scan_data(plain);
  // scan_data() runs to the end of the file, so equality also proves that the appended tail is
  // gone.
  EXPECT_EQ(scan_data(written_), expected_scan);
  EXPECT_EQ(written_[written_.size() - 2], 0xFF);
  EXPECT_EQ(written_.back(), 0xD9);
  EXPECT_EQ(job_->job_notes.back().message, "Removed metadata; kept orientation and color profile.");
  EXPECT_TRUE(validate(*out)) << validate(*out).error().detail;
}

TEST_F(MetadataStripTest, OrientationBecomesOneMinimalSegment) {
  const Bytes plain = testing::jpeg_with_orientation(testing::pattern_image(PixelLayout::Rgb8, 40, 30), 1);
  const Bytes body(plain.begin() + 2 + 36, plain.end());  // without the fixture's own EXIF segment
  Bytes bare = {0xFF, 0xD8};
  bare.insert(bare.end(), body.begin(), body.end());
  // Two segments that agree on 6 are accepted and merged into one.
  auto out = strip(with_segments(bare, {exif(6), exif(6)}), "jpg");
  ASSERT_TRUE(out) << out.error().detail;
  // The source entry was big-endian; the written one is little-endian, with a single SHORT of
  // value 6. Length 34 plus the marker gives 36 bytes, hence the range from 2 to 38.
  const Bytes expected = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                          1,    0,    0x12, 1, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(written_.begin() + 2, written_.begin() + 38), expected);
  // The turn stays a tag and the pixels are not rotated, so it must not be reported as applied.
  EXPECT_FALSE(std::get<core::ImageDetails>(out->details).report.orientation_applied);
  EXPECT_TRUE(validate(*out)) << validate(*out).error().detail;

  struct Case {
    const char* name;
    std::vector<Bytes> segments;
  };
  // Segments that disagree, a type other than SHORT, and values on either side of the valid range
  // 1 to 8.
  const Case refused[] = {
      {"6 then 8", {exif(6), exif(8)}}, {"LONG", {exif(6, 4)}}, {"0", {exif(0)}}, {"9", {exif(9)}}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    // Clears out earlier sources and staged files, so that entries() counts this case alone.
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    auto result = strip(with_segments(bare, c.segments), "jpg");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().detail, kUnsafeRewrite);
    EXPECT_EQ(entries(), 1u);
  }
}

TEST_F(MetadataStripTest, PngChunksAndReencodedFormats) {
  const core::PixelImage image = testing::pattern_image(PixelLayout::Rgba8, 48, 32);
  testing::TempDir scratch;
  testing::write_image(scratch / "p.png", image, "png");
  ASSERT_TRUE(testing::run_capture("exiftool -q -overwrite_original -PNG:Title=secret -XMP:Creator=me "
                                   "-EXIF:Artist=me '" + (scratch / "p.png").string() + "'"));
  auto png = strip(testing::file_bytes(scratch / "p.png"), "png");
  ASSERT_TRUE(png) << png.error().detail;
  testing::write_bytes(scratch / "out.png", written_);
  const std::string check = testing::run_capture("pngcheck -v '" + (scratch / "out.png").string() + "'").value_or("");
  for (const char* gone : {"tEXt", "iTXt", "zTXt", "eXIf", "tIME"}) EXPECT_EQ(check.find(gone), std::string::npos) << check;
  // A pngcheck that failed to run gives an empty string, which would satisfy the searches above;
  // this line makes such a run fail.
  EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
  EXPECT_TRUE(validate(*png));

  for (const char* format : {"webp", "tiff"}) {
    SCOPED_TRACE(format);
    testing::write_image(scratch / (std::string("p.") + format), image, format);
    ASSERT_TRUE(testing::run_capture("exiftool -q -overwrite_original -XMP:Creator=me '" +
                                     (scratch / (std::string("p.") + format)).string() + "'"));
    auto out = strip(testing::file_bytes(scratch / (std::string("p.") + format)), format);
    ASSERT_TRUE(out) << out.error().detail;
    EXPECT_TRUE(validate(*out)) << validate(*out).error().detail;
    testing::write_bytes(scratch / "out.x", written_);
    const auto tags = testing::run_capture("exiftool -a -G1 -s -XMP:all -ExifIFD:all -GPS:all '" + (scratch / "out.x").string() + "'");
    // A failed exiftool run becomes "?", so it cannot pass for a file without tags.
    EXPECT_EQ(tags.value_or("?"), "");
  }
}

TEST_F(MetadataStripTest, RefusalsLeaveNothing) {
  testing::TempDir scratch;
  testing::write_multipage_tiff(scratch / "pages.tiff", 8, 8, 2);
  Bytes apng = [&] {
    testing::write_image(scratch / "a.png", testing::pattern_image(PixelLayout::Rgb8, 8, 8), "png");
    Bytes b = testing::file_bytes(scratch / "a.png");
    const Bytes actl = {0, 0, 0, 8, 'a', 'c', 'T', 'L', 0, 0, 0, 1, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78};
    // The signature takes 8 bytes and IHDR 25, so offset 33 is the first chunk boundary after
    // IHDR. acTL placed there, ahead of the image data, marks the PNG as animated.
    b.insert(b.begin() + 33, actl.begin(), actl.end());
    return b;
  }();
  struct Case {
    const char* name;
    Bytes bytes;
    std::string_view format;
    std::string detail;
  };
  const Case cases[] = {
      {"two pages", testing::file_bytes(scratch / "pages.tiff"), "tiff", std::string(kMultiPageTiff)},
      {"animated PNG", apng, "png", "Animated PNG decoding is not supported safely yet."},
      {"HEIC", Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'}, "heic",
       "HEIC metadata removal is not available yet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directories(dir_.path());
    auto out = strip(c.bytes, c.format);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().detail, c.detail);
    EXPECT_EQ(entries(), 1u);
  }
  // The filters are called directly from here on. They work on the bytes passed in, so the plan
  // can stay empty and the paths need not exist.
  core::PlannedJob plan;
  core::JobContext job = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  // The chunk filter refuses animation by itself, with a different message from the one strip()
  // gave above for the same bytes.
  EXPECT_EQ(filter_png_chunks(apng, "/a.png", job).error().detail,
            "Animated PNG metadata removal is not supported safely yet.");
  Bytes no_end = testing::file_bytes(scratch / "a.png");
  // Cuts off the 12 bytes of IEND, leaving a chunk list without its end.
  no_end.resize(no_end.size() - 12);
  EXPECT_EQ(filter_png_chunks(no_end, "/a.png", job).error().detail, kUnsafeRewrite);
  // The DQT segment claims a length of 10, but the data ends right after the length field.
  EXPECT_EQ(strip_jpeg_segments(Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0, 10}, "/a.jpg", job).error().detail, kUnsafeRewrite);
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
