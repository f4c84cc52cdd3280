// Same-format re-encoding: palette PNGs up to 256 colours, Deflate TIFFs
// field by field, three-component JPEGs and lossless WebP, each decoded
// back to the source pixels, and cross-checked with pngcheck and tiffdump.
#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/source_decoders.h"
#include "engines/imagetools/compress.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::imagetools {
namespace {

using core::PixelLayout;

// Members initialise in the order they are declared, and the context is built from plan, so plan
// has to stay above job.
struct CompressJob {
  core::PlannedJob plan;
  core::JobContext job = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
};

// An image whose first `colours` pixels are distinct and the rest repeat them.
core::PixelImage coloured(std::uint32_t colours, std::uint8_t alpha = 255) {
  // 32 x 16 gives 512 pixels, enough for 257 distinct colours to appear at least once.
  core::PixelImage image = core::PixelImage::blank(PixelLayout::Rgba8, 32, 16);
  auto& s = image.bytes();
  for (std::uint32_t i = 0; i < 32 * 16; ++i) {
    // The index is split over red and green because one channel holds only 256 values: index 256
    // becomes red 0, green 1, which keeps it apart from index 0 with red 0, green 0.
    const std::uint32_t c = i % colours;
    s[i * 4] = static_cast<std::uint8_t>(c);
    s[i * 4 + 1] = static_cast<std::uint8_t>(c >> 8);
    s[i * 4 + 2] = 200;
    // Only pixel 5 takes the alpha. With 10 colours, pixel 15 has the same RGB but stays opaque,
    // so the image holds both an opaque and a translucent form of that colour. At the default of
    // 255 nothing changes.
    s[i * 4 + 3] = i == 5 ? alpha : 255;
  }
  return image;
}

core::SourceImage source(core::PixelImage pixels, std::string_view format,
                         std::optional<std::vector<std::uint8_t>> icc = std::nullopt) {
  return core::SourceImage{std::move(pixels), std::move(icc), core::FormatId(format), 0, false, false};
}

// A refusal is recorded without ending the test, and the empty vector returned then makes the
// caller's later checks fail instead of reading a missing value.
std::vector<std::uint8_t> encode(const core::SourceImage& image, std::uint8_t quality = 95) {
  CompressJob j;
  auto bytes = run_compress(image, quality, j.job, "/p");
  EXPECT_TRUE(bytes) << bytes.error().detail;
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

core::PixelImage decode(const std::vector<std::uint8_t>& bytes, std::string_view format) {
  auto decoded = core::decode_image_bytes(bytes, format, core::IntakeLimits{}, "/p");
  EXPECT_TRUE(decoded) << decoded.error().detail;
  return decoded ? decoded->pixels : core::PixelImage{};
}

// Runs an external tool on the bytes through a temporary file, with stderr merged into the text,
// so a warning reaches the caller's checks too. When the command yields no output value the text
// is "(failed)", which then shows up in the failure message.
std::string tool_output(const std::string& command, const std::vector<std::uint8_t>& bytes, std::string_view ext) {
  testing::TempDir dir;
  const auto path = dir / (std::string("out.") + std::string(ext));
  testing::write_bytes(path, bytes);
  return testing::run_capture(command + " '" + path.string() + "' 2>&1").value_or("(failed)");
}

// Looks for the type letters anywhere in the raw bytes; chunk lengths are not walked.
bool has_chunk(const std::vector<std::uint8_t>& png, std::string_view type) {
  return std::search(png.begin(), png.end(), type.begin(), type.end()) != png.end();
}

TEST(RunCompressTest, PalettePngUpTo256Colours) {
  struct Case {
    const char* name;
    core::PixelImage pixels;
    bool indexed;
    bool trns;
  };
  // 256 and 257 stand on either side of the limit, since a PNG palette index is at most one byte.
  // The 16-bit image has only two colours and still must not be indexed, because palette entries
  // hold 8 bits a channel.
  const Case cases[] = {
      {"256 colours", coloured(256), true, false},
      {"257 colours", coloured(257), false, false},
      {"one translucent entry", coloured(10, 128), true, true},
      {"16-bit with two colours", core::convert_layout(coloured(2), PixelLayout::Rgba16), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = encode(source(c.pixels, "png"));
    const std::string check = tool_output("pngcheck -v", bytes, "png");
    EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
    EXPECT_EQ(check.find("palette") != std::string::npos, c.indexed) << check;
    // The transparency chunk may appear only when an entry needs it, so the opaque 256-colour
    // image must have a palette without one.
    EXPECT_EQ(has_chunk(bytes, "tRNS"), c.trns);
    const core::PixelImage back = decode(bytes, "png");
    // The decoder may return another layout than the source had, so both sides are widened to
    // Rgba16 and only the pixel values are compared.
    EXPECT_EQ(core::convert_layout(back, PixelLayout::Rgba16), core::convert_layout(c.pixels, PixelLayout::Rgba16));
  }
  // The palette lists colours in order of first appearance.
  core::PixelImage image = core::PixelImage::blank(PixelLayout::Rgb8, 3, 1);
  // The larger colour comes first and returns as the third pixel, so neither a sorted palette nor
  // one with duplicates would pass.
  image.bytes() = {9, 9, 9, 1, 2, 3, 9, 9, 9};
  const auto bytes = encode(source(image, "png"));
  const std::string plte = "PLTE";
  const auto at = std::search(bytes.begin(), bytes.end(), plte.begin(), plte.end());
  ASSERT_NE(at, bytes.end());
  // The match starts at the four type letters, so the data begins at +4, and six bytes are two RGB
  // entries.
  EXPECT_EQ(std::vector<std::uint8_t>(at + 4, at + 10), (std::vector<std::uint8_t>{9, 9, 9, 1, 2, 3}));
}

TEST(RunCompressTest, DeflateTiffEntriesAndPixels) {
  const std::vector<std::uint8_t> icc = testing::srgb_profile();
  struct Case {
    const char* name;
    core::PixelImage pixels;
    bool icc;
    int entries;
  };
  // The counts start from 11 directory entries: alpha adds one, giving 12, and a profile one more,
  // giving 13. Sample depth and float format leave the count alone, as 16-bit grey and float RGB
  // show.
  const Case cases[] = {
      {"RGB", testing::pattern_image(PixelLayout::Rgb8, 30, 20), false, 11},
      {"RGBA", testing::pattern_image(PixelLayout::Rgba8, 30, 20), false, 12},
      {"RGBA with a profile", testing::pattern_image(PixelLayout::Rgba8, 30, 20), true, 13},
      {"16-bit grey", testing::pattern_image(PixelLayout::L16, 30, 20), false, 11},
      {"float RGB", testing::pattern_image(PixelLayout::Rgb32F, 30, 20), false, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = encode(source(c.pixels, "tiff", c.icc ? std::optional(icc) : std::nullopt));
    const std::string dump = tool_output("tiffdump", bytes, "tiff");
    // Offset 8 puts the directory straight after the 8-byte TIFF header, and next 0 says that no
    // second directory follows.
    EXPECT_NE(dump.find("Directory 0: offset 8 (0x8) next 0 (0)"), std::string::npos) << dump;
    // Each entry takes one line of the dump and three lines are not entries, so the RGB case needs
    // 14 line breaks.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), c.entries + 3) << dump;
    EXPECT_NE(dump.find("Compression (259) SHORT (3) 1<8>"), std::string::npos) << dump;
    EXPECT_EQ(decode(bytes, "tiff"), c.pixels);
  }
}

TEST(RunCompressTest, JpegAndWebp) {
  const auto grey = encode(source(testing::pattern_image(PixelLayout::L8, 40, 30), "jpg"), 90);
  // A grey source comes back as RGB because the JPEG is written with three components whatever the
  // source layout.
  EXPECT_EQ(decode(grey, "jpg").layout, PixelLayout::Rgb8);
  const core::PixelImage rgba = testing::pattern_image(PixelLayout::Rgba8, 40, 30);
  const auto webp = encode(source(rgba, "webp", testing::srgb_profile()));
  // Exact equality holds although the default quality of 95 is passed, since WebP is re-encoded
  // losslessly; a lossy encoder would fail here.
  EXPECT_EQ(decode(webp, "webp"), rgba);
  const std::string info = tool_output("webpmux -info", webp, "webp");
  EXPECT_NE(info.find("Features present: ICC profile"), std::string::npos) << info;
}

TEST(RunCompressTest, OtherFormatsAndTheByteLimit) {
  CompressJob j;
  // Both formats end in the same refusal, worded for HEIC even when the source is a BMP.
  for (const char* format : {"bmp", "heic"}) {
    const auto refused = run_compress(source(coloured(2), format), 95, j.job, "/p.bmp");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().detail, "HEIC compression and metadata removal are not available yet.");
    EXPECT_EQ(refused.error().kind, core::ErrorKind::EncodeFailed);
  }
  // The limit drops to 800 bytes only after the loop, so the refusals above do not depend on it.
  // The 64 x 64 RGB image has 12288 bytes of samples, and its encoded form has to exceed 800 for
  // this check to work.
  j.job.intake_limits.max_decode_alloc_bytes = 8 * 100;
  const auto big = run_compress(source(testing::pattern_image(PixelLayout::Rgb8, 64, 64), "tiff"), 95, j.job, "/p");
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().detail.find("encoded image exceeds byte/allocation limit"), std::string::npos)
      << big.error().detail;
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
