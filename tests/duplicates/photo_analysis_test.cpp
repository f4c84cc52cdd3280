/*
 * Checks what the duplicate scan learns from one photo: displayed size, bits per channel, date
 * taken, flatness and perceptual hash. Most tests put a picture on disk with ImageMagick or a
 * format's own encoder, describe it with candidate_for, and pass that candidate to
 * perceptual_hash, which returns either the facts or a CandidateFailure. Options choose between a
 * metadata-only pass and a full one that also hashes the picture. The HEIF and PNG header tests
 * instead assemble their bytes from small box and chunk builders, so that sizes, indexes and
 * damage are known to the byte.
 */
#include <gtest/gtest.h>

#include <bit>

#include <zlib.h>

#include "duplicates/photo_analysis.h"
#include "tests/duplicates/duplicates_fixture.h"
#include "tests/support/allocation_probe.h"

namespace quorvanta::duplicates {
namespace {

using testing::candidate_for;
using testing::make_photo;
using testing::PhotoDir;

// One flag is shared by every test that isn't about cancellation, so nothing may request
// cancellation on it: later tests in the same process would then start out canceled. Being const
// doesn't prevent that, as request_cancel below accepts a const flag.
const core::CancelFlag& running() {
  static const core::CancelFlag flag = core::new_cancel_flag();
  return flag;
}

DuplicateScanOptions metadata_only() { return {4, 2147483648, true}; }
DuplicateScanOptions full() { return {4, 2147483648, false}; }

TEST(PhotoAnalysis, RotatedJpegReportsDisplayedSizeBitsAndDate) {
  PhotoDir dir;
  const auto path = dir / "rotated.jpg";
  ASSERT_TRUE(testing::run_ok("convert -size 6000x4000 gradient:navy-orange -quality 60 " + testing::quoted(path)));
  // With -n the orientation is written as the raw EXIF number. The edit changes the file, so it
  // has to come before candidate_for records it.
  ASSERT_TRUE(testing::run_ok("exiftool -overwrite_original -n -Orientation=6 '-DateTimeOriginal=2021:05:06 07:08:09' " +
                              testing::quoted(path)));
  for (const DuplicateScanOptions& options : {metadata_only(), full()}) {
    const auto analysis = perceptual_hash(candidate_for(path), options, {}, running());
    ASSERT_TRUE(analysis.has_value()) << (analysis ? "" : analysis.error().detail.value_or(""));
    // Orientation 6 is a quarter turn, so the stored 6000 x 4000 pixels are displayed as 4000 x
    // 6000. Reporting the stored size would swap the two numbers.
    EXPECT_EQ(analysis->dimensions, (PhotoDimensions{4000, 6000}));
    EXPECT_EQ(analysis->bits_per_channel, 8);
    EXPECT_EQ(analysis->date_taken, "2021:05:06 07:08:09");
    // Both modes must agree on size, depth and date; the hash is the one fact that a metadata-only
    // pass leaves out.
    EXPECT_EQ(analysis->hash.has_value(), !options.metadata_only);
  }
}

TEST(PhotoAnalysis, InputLimitIsTheFileSizeExactly) {
  PhotoDir dir;
  const auto path = dir / "p.jpg";
  make_photo(path, 400, 300, 11);
  const DuplicateCandidate candidate = candidate_for(path);
  DuplicateScanLimits limits;
  // The limit is inclusive: a file of exactly max_input_bytes is still hashed, and lowering the
  // limit by one byte turns the same candidate into an InputLimit failure with no detail text.
  limits.max_input_bytes = candidate.photo.size;
  const auto at_limit = perceptual_hash(candidate, full(), limits, running());
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_TRUE(at_limit->hash.has_value());
  limits.max_input_bytes = candidate.photo.size - 1;
  const auto above = perceptual_hash(candidate, full(), limits, running());
  ASSERT_FALSE(above.has_value());
  EXPECT_EQ(above.error(), (CandidateFailure{DuplicateSkipReason::InputLimit, std::nullopt}));
}

// The callback receives the byte index counted through the whole image, not x and y. In the
// 256-wide ramp below, i % 256 is therefore the column, and each row runs from 0 to 255.
core::PixelImage grey_image(std::uint32_t w, std::uint32_t h, const std::function<std::uint8_t(std::size_t)>& at) {
  core::PixelImage image = core::PixelImage::blank(core::PixelLayout::L8, w, h);
  for (std::size_t i = 0; i < image.bytes().size(); ++i) image.bytes()[i] = at(i);
  return image;
}

TEST(PhotoAnalysis, FlatPictures) {
  struct Case {
    const char* name;
    core::PixelImage image;
    bool flat;
  };
  // Spread alone doesn't separate these cases neatly. The four levels 100, 103, 106 and 109 have a
  // variance of 11.25, while the outlier picture, with 400 of its 10,000 pixels at 255 and the
  // rest at 100, reaches 0.04 x 0.96 x 155², about 923, and must still count as flat. The 0 x 0
  // image has no pixels to average and must also come out flat.
  const Case cases[] = {
      {"white", grey_image(64, 64, [](std::size_t) { return std::uint8_t{255}; }), true},
      {"four close levels", grey_image(64, 64, [](std::size_t i) { return static_cast<std::uint8_t>(100 + 3 * (i % 4)); }),
       true},
      // High variance from a few bright pixels, but 90 % of the picture is one level.
      {"few outliers", grey_image(100, 100, [](std::size_t i) { return std::uint8_t(i % 25 == 0 ? 255 : 100); }), true},
      {"ramp", grey_image(256, 4, [](std::size_t i) { return static_cast<std::uint8_t>(i % 256); }), false},
      {"empty", core::PixelImage::blank(core::PixelLayout::L8, 0, 0), true},
  };
  for (const Case& c : cases) EXPECT_EQ(is_flat_image(c.image), c.flat) << c.name;

  PhotoDir dir;
  const auto white = dir / "white.png";
  ASSERT_TRUE(testing::run_ok("convert -size 640x480 xc:white " + testing::quoted(white)));
  const auto analysis = perceptual_hash(candidate_for(white, "png"), full(), {}, running());
  ASSERT_TRUE(analysis.has_value());
  // A flat picture is a successful analysis without a hash, not a failure. Code that uses the
  // result has to check the hash before comparing, even after a full pass.
  EXPECT_TRUE(analysis->flat);
  EXPECT_FALSE(analysis->hash.has_value());
  EXPECT_EQ(analysis->dimensions, (PhotoDimensions{640, 480}));
}

TEST(PhotoAnalysis, ReplacedPhotoFailsWithTheInspection) {
  PhotoDir dir;
  const auto path = dir / "a.jpg";
  make_photo(path, 300, 200, 1);
  // The candidate has to be taken before the rename, since it holds the record of the first file.
  // The replacement has the same path and pixel size, so neither of those can reveal the swap.
  const DuplicateCandidate candidate = candidate_for(path);
  make_photo(dir / "b.jpg", 300, 200, 2);
  std::filesystem::rename(dir / "b.jpg", path);
  const auto analysis = perceptual_hash(candidate, full(), {}, running());
  ASSERT_FALSE(analysis.has_value());
  EXPECT_EQ(analysis.error().reason, DuplicateSkipReason::Changed);
}

TEST(PhotoAnalysis, CancelledBeforeReadingIsUnreadableCanceled) {
  PhotoDir dir;
  const auto path = dir / "a.jpg";
  make_photo(path, 100, 100, 3);
  // This test needs a flag of its own, because canceling the shared one would spill over into
  // other tests.
  const auto cancel = core::new_cancel_flag();
  core::request_cancel(cancel);
  const auto analysis = perceptual_hash(candidate_for(path), full(), {}, cancel);
  ASSERT_FALSE(analysis.has_value());
  // Cancellation has no skip reason of its own here: it arrives as Unreadable, and only the detail
  // text "canceled" tells it from a real read error.
  EXPECT_EQ(analysis.error(), (CandidateFailure{DuplicateSkipReason::Unreadable, std::string("canceled")}));
}

// A GIF and an animated WebP (img2webp) are compared by their first frame.
TEST(PhotoAnalysis, AnimationsAreHashedByTheirFirstFrame) {
  PhotoDir dir;
  const auto jpg = dir / "a.jpg";
  make_photo(jpg, 400, 300, 4);
  const auto from_jpg = perceptual_hash(candidate_for(jpg), full(), {}, running());
  ASSERT_TRUE(from_jpg.has_value() && from_jpg->hash.has_value());
  const std::string folder = testing::quoted(dir.path());
  // The second WebP frame is the first turned upside down, so hashing the wrong frame, or a blend
  // of both, would move the hash away from the JPEG's. The GIF is converted from the single JPEG
  // and has just one frame.
  ASSERT_TRUE(testing::run_ok("cd " + folder + " && convert a.jpg a.gif && convert a.jpg first.png && "
                              "convert a.jpg -flip second.png && img2webp -lossless first.png second.png -o a.webp "
                              ">/dev/null 2>&1"));
  for (const char* format : {"gif", "webp"}) {
    SCOPED_TRACE(format);
    const auto analysed = perceptual_hash(candidate_for(dir / (std::string("a.") + format), format), full(), {},
                                          running());
    ASSERT_TRUE(analysed.has_value()) << analysed.error().detail.value_or("");
    ASSERT_TRUE(analysed->hash.has_value());
    EXPECT_EQ(analysed->dimensions, (PhotoDimensions{400, 300}));
    // XOR leaves a 1 for each differing bit, so popcount gives the Hamming distance. Up to 8 bits
    // may differ, because the GIF's palette of at most 256 colors alters the pixels slightly.
    EXPECT_LE(std::popcount(*analysed->hash ^ *from_jpg->hash), 8);
  }
}

// Writes the most significant byte first, as both HEIF boxes and PNG chunks require. Each cast
// keeps the low 8 bits: 4032 is 0x00000FC0 and becomes 00 00 0F C0.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The size field counts its own 8-byte header as well as the payload, so a 12-byte payload gives
// 20. The type must be exactly four characters, or the size would be wrong.
std::string box(std::string_view type, std::string_view payload) {
  return be32(static_cast<std::uint32_t>(8 + payload.size())) + std::string(type) + std::string(payload);
}

// Adds the version byte and three zero flag bytes in front of the payload; box then counts these
// four bytes as part of it.
std::string full_box(std::string_view type, char version, std::string_view payload) {
  return box(type, std::string{version, 0, 0, 0} + std::string(payload));
}

// A HEIF file's leading boxes: primary item 1 with ispe 4032 x 3024, a
// 90-degree irot and 10-bit pixi; item 2 carries another ispe.
std::string heic_boxes(bool rotated) {
  const std::string ispe = full_box("ispe", 0, be32(4032) + be32(3024));
  const std::string other = full_box("ispe", 0, be32(10) + be32(10));
  const std::string irot = box("irot", std::string(1, rotated ? 1 : 0));
  // Three channels of 8, 10 and 8 bits. The expected depth is 10, the largest, so taking the first
  // or last channel would fail.
  const std::string pixi = full_box("pixi", 0, std::string{3, 8, 10, 8});
  // The order here sets the 1-based indexes that ipma refers to: ispe 1, irot 2, pixi 3, other 4.
  // Reordering the boxes means changing the ipma entries too.
  const std::string ipco = box("ipco", ispe + irot + pixi + other);
  // Entries: item 1 → properties 1, 2 (essential), 3; item 2 → 4.
  std::string ipma_payload = be32(2);
  // A 16-bit item ID, a count, then one byte per property. The top bit marks a property as
  // essential, so 0x82 is 0x80 plus index 2. The cast is needed because 0x82 doesn't fit a signed
  // char inside braces.
  ipma_payload += std::string{0, 1, 3, 1, static_cast<char>(0x82), 3};
  ipma_payload += std::string{0, 2, 1, 4};
  const std::string ipma = full_box("ipma", 0, ipma_payload);
  const std::string meta = full_box("meta", 0, full_box("pitm", 0, std::string{0, 1}) + box("iprp", ipco + ipma));
  // The explicit length 16 keeps the four zero bytes; without it the string would end after
  // "heic".
  return box("ftyp", std::string("heic\0\0\0\0mif1heic", 16)) + meta + box("mdat", "xxxx");
}

TEST(PhotoAnalysis, HeifPropertiesOfThePrimaryItem) {
  const std::string bytes = heic_boxes(true);
  const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const auto properties = read_heif_item_properties(span);
  ASSERT_TRUE(properties.has_value());
  std::vector<std::string> types;
  for (const auto& p : *properties) types.push_back(p.type);
  // The names come in the order of item 1's entry. A second "ispe" would mean that item 2's 10 x
  // 10 size had leaked in.
  EXPECT_EQ(types, (std::vector<std::string>{"ispe", "irot", "pixi"}));
  EXPECT_EQ(heif_dimensions(span), (PhotoDimensions{3024, 4032}));
  EXPECT_EQ(heif_bits_per_channel(span), 10);
  const std::string upright = heic_boxes(false);
  EXPECT_EQ(heif_dimensions(std::span(reinterpret_cast<const std::uint8_t*>(upright.data()), upright.size())),
            (PhotoDimensions{4032, 3024}));
  // A box that runs past its container ends the walk with nothing.
  std::string broken = bytes;
  // This is the low byte of ipco's size. It goes from 73 to 127, while iprp holds only 99 bytes
  // from there on: 73 of ipco and 26 of ipma.
  broken[bytes.find("ipco") - 1] = 0x7F;
  EXPECT_FALSE(read_heif_item_properties(
                   std::span(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size()))
                   .has_value());

  PhotoDir dir;
  const auto path = dir.write("photo.heic", bytes);
  // No image behind the boxes: the header's facts stand, the picture is not decoded.
  const auto analysed = perceptual_hash(candidate_for(path, "heic"), full(), {}, running());
  ASSERT_FALSE(analysed.has_value());
  // The exact reason is left open; the test only rules out CannotCompare for a picture that fails
  // to decode.
  EXPECT_NE(analysed.error().reason, DuplicateSkipReason::CannotCompare);
  const auto metadata = perceptual_hash(candidate_for(path, "heic"), metadata_only(), {}, running());
  ASSERT_TRUE(metadata.has_value());
  EXPECT_EQ(metadata->dimensions, (PhotoDimensions{3024, 4032}));
  EXPECT_EQ(metadata->bits_per_channel, 10);
}

// An entry that names the same property over and over gets it once: the
// properties never hold more than the bytes they were read from.
TEST(PhotoAnalysis, HeifPropertyNamedRepeatedlyIsReadOnce) {
  const std::string ispe = full_box("ispe", 0, be32(640) + be32(480) + std::string(200, 'x'));
  std::string ipma_payload = be32(1) + std::string{0, 1, static_cast<char>(255)};
  // Parentheses matter: this is 255 bytes of value 1, each naming property 1, whereas braces would
  // give a two-character string. Reading the 220-byte ispe box once per mention would turn a
  // 560-byte file into 56,100 bytes of properties.
  ipma_payload += std::string(255, 1);
  const std::string meta = full_box(
      "meta", 0, full_box("pitm", 0, std::string{0, 1}) + box("iprp", box("ipco", ispe) + full_box("ipma", 0, ipma_payload)));
  const std::string bytes = box("ftyp", std::string("heic\0\0\0\0mif1heic", 16)) + meta;
  const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const auto properties = read_heif_item_properties(span);
  ASSERT_TRUE(properties.has_value());
  ASSERT_EQ(properties->size(), 1U);
  EXPECT_EQ(properties->front().type, "ispe");
  EXPECT_EQ(heif_dimensions(span), (PhotoDimensions{640, 480}));
}

#if QV_ALLOCATION_PROBE
std::string png_chunk(std::string_view kind, std::string_view body) {
  // The CRC covers the chunk type and body but not the length, so these two are joined first.
  const std::string framed = std::string(kind) + std::string(body);
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(framed.data()), static_cast<uInt>(framed.size())));
  return be32(static_cast<std::uint32_t>(body.size())) + framed + be32(crc);
}
#endif

// A 105-byte PNG that declares a row of 50,000,000 16-bit RGBA pixels: its
// header is read without a row buffer sized for that row (400 MB), since no
// file of 105 bytes holds one; a real photo of the same kind keeps its facts.
TEST(PhotoAnalysis, HeaderOfATinyFileAllocatesOnlyWhatItsBytesCanHold) {
#if !QV_ALLOCATION_PROBE
  GTEST_SKIP() << "allocations are observed through the AddressSanitizer hooks";
#else
  const std::string ihdr = be32(50'000'000) + be32(1) + std::string{16, 6, 0, 0, 0};
  // Forty zero bytes are a valid zlib stream once packed, but nowhere near the 400 MB that the
  // declared row would need.
  std::string idat_data(40, '\0');
  uLongf packed_size = compressBound(static_cast<uLong>(idat_data.size()));
  std::string packed(packed_size, '\0');
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                     reinterpret_cast<const Bytef*>(idat_data.data()), static_cast<uLong>(idat_data.size())),
            Z_OK);
  // compress has replaced packed_size with the real length; without this cut, the unused part of
  // the buffer would end up inside IDAT.
  packed.resize(packed_size);
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", packed) +
                    png_chunk("IEND", "");
  // The padding goes after IEND. The chunks must total at most 105 bytes, or this unsigned
  // subtraction would wrap to a huge count.
  png.append(105 - png.size(), '\0');
  ASSERT_EQ(png.size(), 105U);
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(png.data()), png.size());
  testing::AllocationProbe probe;
  (void)header_analysis(bytes, "png", "/in/tiny.png");
  // The analysis result is discarded, because memory is what counts here: 64 MiB is well below the
  // 400 MB row.
  EXPECT_LT(probe.largest_allocation(), std::size_t{64} << 20);

  PhotoDir dir;
  const auto path = dir / "wide.png";
  // A row here takes 12000 x 8 = 96,000 bytes unpacked, yet the two-row gradient compresses well.
  // A guard that is too strict about wide rows would lose this photo's size and depth.
  ASSERT_TRUE(testing::run_ok("convert -size 12000x2 gradient:navy-orange -depth 16 PNG64:" + testing::quoted(path)));
  const auto analysis = perceptual_hash(candidate_for(path), metadata_only(), {}, running());
  ASSERT_TRUE(analysis.has_value());
  EXPECT_EQ(analysis->dimensions, (PhotoDimensions{12000, 2}));
  EXPECT_EQ(analysis->bits_per_channel, 16);
#endif
}

// HEIC (heif-enc), AVIF (avifenc) and JPEG XL (cjxl) copies of one picture:
// their size and depth from the header, and a hash that the PNG's matches.
TEST(PhotoAnalysis, HeicAvifAndJxlAreMeasuredAndComparedWithThePng) {
  PhotoDir dir;
  const auto png = dir / "photo.png";
  // The fixed seed makes the random plasma repeatable, so the hash distances below don't vary
  // between runs.
  ASSERT_TRUE(testing::run_ok("convert -size 640x480 plasma:fractal -seed 11 -blur 0x4 -depth 8 " + testing::quoted(png)));
  const auto from_png = perceptual_hash(candidate_for(png), full(), {}, running());
  ASSERT_TRUE(from_png.has_value() && from_png->hash.has_value());
  struct Case {
    const char* format;
    const char* encode;  // from photo.png to the file
  };
  for (const Case& c : {Case{"heic", "heif-enc -q 80 photo.png -o photo.heic"},
                        Case{"avif", "avifenc -d 10 photo.png photo.avif"},
                        Case{"jxl", "cjxl -q 90 photo.png photo.jxl"}}) {
    SCOPED_TRACE(c.format);
    ASSERT_TRUE(testing::run_ok("cd " + testing::quoted(dir.path()) + " && " + c.encode + " >/dev/null 2>&1"));
    const auto path = dir / (std::string("photo.") + c.format);
    for (const DuplicateScanOptions& options : {metadata_only(), full()}) {
      const auto analysis = perceptual_hash(candidate_for(path, c.format), options, {}, running());
      ASSERT_TRUE(analysis.has_value()) << analysis.error().detail.value_or("");
      EXPECT_EQ(analysis->dimensions, (PhotoDimensions{640, 480}));
      // avifenc was told to write 10 bits from the 8-bit PNG, so the depth must come from the
      // encoded file itself.
      EXPECT_EQ(analysis->bits_per_channel, std::string_view(c.format) == "avif" ? 10 : 8);
      if (!options.metadata_only) {
        ASSERT_TRUE(analysis->hash.has_value());
        EXPECT_LE(std::popcount(*analysis->hash ^ *from_png->hash), 6);
      }
    }
  }
}

}  // namespace
}  // namespace quorvanta::duplicates
