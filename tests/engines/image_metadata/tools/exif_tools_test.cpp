// EXIF blocks and TIFF files against exiftool, exiv2, tiffinfo and tiffdump:
// fixtures written by exiftool and libtiff are rewritten, and the outside
// tools read what we wrote.
#include <tiffio.h>

#include <gtest/gtest.h>

#include "engines/image_metadata/stores/exif.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::image_metadata {
namespace {

using namespace std::string_literals;
using testing::quoted;
using testing::read_file;
using testing::shell;
using testing::TempDir;

// Checks EXIF rewriting by letting outside tools write the input and read the output. In the JPEG
// test the Exif segment is cut out, parsed, read into fields, rewritten and spliced back before
// exiftool and exiv2 look at the picture. In the TIFF test the whole file is the block, so nothing
// is cut or spliced, and the rewrite has to leave the image data where it was. Both tests build
// their edits with the same helper and work in their own temporary directory.
core::MetadataEdits edits_of(std::map<std::string, std::string> set, std::set<std::string> remove = {}) {
  core::MetadataEdits edits;
  edits.set = std::move(set);
  edits.remove = std::move(remove);
  return edits;
}

// The "Exif\0\0" APP1 segment of a JPEG: where it starts and its block.
struct ExifSegment {
  std::size_t start = 0;
  std::size_t length = 0;  // whole segment, marker included
  // Starts at the TIFF header, after the six signature bytes; stays empty when no Exif segment was
  // found.
  std::string block;
};

// Walks the segments from just after SOI and stops at a byte that is not 0xFF or when no full
// marker and length remain. The length field counts its own two bytes but not the marker: a field
// of 264 means a segment of 266 bytes and, without the length and the signature, a block of 256.
ExifSegment find_exif_segment(const std::string& jpeg) {
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == '\xFF') {
    // The casts matter where char is signed: a length byte of 0x80 or more would otherwise turn
    // negative and spoil the sum.
    const std::size_t length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) |
                               static_cast<unsigned char>(jpeg[at + 3]);
    if (jpeg[at + 1] == '\xE1' && jpeg.compare(at + 4, 6, "Exif\0\0"s) == 0) {
      return {at, length + 2, jpeg.substr(at + 10, length - 8)};
    }
    at += length + 2;
  }
  return {};
}

// Replaces the old segment as a whole, so the new block may differ in size. The length covers
// itself, the signature and the block: 1000 bytes give 1008, written as 03 F0. It has 16 bits, so
// a block may hold at most 65527 bytes.
std::string splice_exif(const std::string& jpeg, const ExifSegment& old, const std::string& block) {
  const std::size_t length = block.size() + 8;
  return jpeg.substr(0, old.start) + "\xFF\xE1"s + static_cast<char>(length >> 8) +
         static_cast<char>(length & 0xFF) + "Exif\0\0"s + block + jpeg.substr(old.start + old.length);
}

// Joins the GPS values longer than four bytes, which TIFF stores outside their directory entry.
// Shorter ones, such as the "N" reference, could turn up in a block by chance. The caller needs a
// non-empty result, because searching for an empty string always succeeds.
std::string gps_values(const ExifBlock& block) {
  std::string out;
  for (const ExifEntry& entry : block.gps) {
    const auto value = core::exif_entry_value(block, entry);
    if (value && value->size() > 4) out += *value;
  }
  return out;
}

TEST(ExifTools, ExiftoolJpegRewrittenAndReadBack) {
  const TempDir dir;
  const auto jpeg = dir / "photo.jpg";
  const auto thumb = dir / "thumb.jpg";
  ASSERT_TRUE(shell("convert -size 96x64 gradient:red-blue " + quoted(jpeg) + " && convert -size 16x12 xc:green " +
                    quoted(thumb)));
  // The thumbnail option is in single quotes to keep the shell from taking "<" as a redirection,
  // so the path inside it goes in without quotes of its own.
  ASSERT_TRUE(shell("exiftool -q -overwrite_original -GPSLatitude=59.9139 -GPSLatitudeRef=N "
                    "-GPSLongitude=10.7522 -GPSLongitudeRef=E -Make=Nikon -Model=Z9 -LensModel=Prime-35 "
                    "-SerialNumber=SN7734119 -OwnerName=Ola -Artist=Former-Artist-Name "
                    "'-DateTimeOriginal=2020:02:02 02:02:02' '-ThumbnailImage<=" +
                    thumb.string() + "' " + quoted(jpeg)));
  const std::string bytes = read_file(jpeg);
  const ExifSegment segment = find_exif_segment(bytes);
  ASSERT_FALSE(segment.block.empty());
  const auto old_block = core::parse_exif_block(segment.block, jpeg);
  ASSERT_TRUE(old_block) << old_block.error().detail;

  const auto fields = read_exif_fields(*old_block);
  ASSERT_TRUE(fields) << fields.error().detail;
  EXPECT_EQ(fields->values.at("artist"), "Former-Artist-Name");
  // Camera and location data is only reported as present; the values themselves are not handed
  // out.
  EXPECT_EQ(fields->values.at("camera"), "Present");
  EXPECT_EQ(fields->values.at("location"), "Present");
  EXPECT_EQ(fields->values.at("date_taken"), "2020-02-02T02:02:02");

  const auto out = rewrite_exif_block(
      *old_block, edits_of({{"artist", "Ann"}, {"date_taken", "2024-05-01 09:30+02:00"}}, {"location", "camera"}),
      false);
  ASSERT_TRUE(out) << out.error().detail;
  // Searches the raw block, since exiftool would not list old bytes that no entry points to any
  // more.
  for (const std::string& gone : {"SN7734119"s, "Former-Artist-Name"s, "Prime-35"s, "Nikon"s, gps_values(*old_block)}) {
    EXPECT_EQ(out->find(gone), std::string::npos) << gone;
  }
  const auto edited = dir.write("edited.jpg", splice_exif(bytes, segment, *out));
  const auto tags = shell("exiftool -s -s -EXIF:all " + quoted(edited));
  ASSERT_TRUE(tags);
  EXPECT_NE(tags->find("Artist: Ann\n"), std::string::npos) << *tags;
  // The one date_taken value is split: local time with seconds filled in as 00 here, and the
  // offset in a tag of its own.
  EXPECT_NE(tags->find("DateTimeOriginal: 2024:05:01 09:30:00\n"), std::string::npos) << *tags;
  EXPECT_NE(tags->find("OffsetTimeOriginal: +02:00\n"), std::string::npos) << *tags;
  for (const std::string_view gone : {"GPS", "Make", "Model", "Lens", "SerialNumber", "OwnerName"}) {
    EXPECT_EQ(tags->find(gone), std::string::npos) << gone << "\n" << *tags;
  }
  const auto thumb_out = dir / "thumb-out.jpg";
  ASSERT_TRUE(shell("exiftool -b -ThumbnailImage " + quoted(edited) + " > " + quoted(thumb_out)));
  // The thumbnail is reached through an offset in the block, so equal bytes show that the offset
  // still fits after the rewrite.
  EXPECT_EQ(read_file(thumb_out), read_file(thumb));
  const auto decoded = shell("identify -format '%wx%h' " + quoted(thumb_out));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, "16x12");
  // Standard error is merged in so that warnings land in the text searched below.
  const auto exiv2 = shell("exiv2 -pa " + quoted(edited) + " 2>&1");
  ASSERT_TRUE(exiv2);
  EXPECT_EQ(exiv2->find("Warning"), std::string::npos) << *exiv2;
  EXPECT_EQ(exiv2->find("Error"), std::string::npos) << *exiv2;
  EXPECT_NE(exiv2->find("Exif.Image.Artist"), std::string::npos) << *exiv2;
}

// Writes a 3-channel 8-bit TIFF with libtiff, stripped or tiled.
void write_tiff(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, bool tiled) {
  // The assertion below only leaves this helper, not the test that called it, and needs a void
  // function.
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ARTIST, "Previous Owner");
  TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, "kept description");
  // The layout tags must be set before any data is written, because libtiff derives the tile or
  // strip sizes from them.
  if (tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    std::vector<std::uint8_t> tile(16 * 16 * 3);
    // A 48 by 32 picture in 16 by 16 tiles has 3 x 2 = 6 tiles of 768 bytes. The tile number goes
    // into the pattern so that swapped tiles would differ.
    for (ttile_t t = 0; t < TIFFNumberOfTiles(tif); ++t) {
      for (std::size_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<std::uint8_t>(i * 7 + t);
      TIFFWriteEncodedTile(tif, t, tile.data(), static_cast<tmsize_t>(tile.size()));
    }
  } else {
    // With 8 rows a strip, 30 rows make four strips, the last one holding 6 rows.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
    std::vector<std::uint8_t> row(std::size_t{width} * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i + y * 3);
      TIFFWriteScanline(tif, row.data(), y, 0);
    }
  }
  TIFFClose(tif);
}

TEST(TiffTools, LibtiffFilesGainAnArtistAndKeepTheirImageData) {
  const TempDir dir;
  // The largest case holds 2400 x 2400 x 3 = 17,280,000 bytes of pixels, just above 16 MiB
  // (16,777,216).
  const struct {
    std::string name;
    std::uint32_t width, height;
    bool tiled;
  } cases[] = {
      {"stripped", 40, 30, false},
      {"tiled", 48, 32, true},
      {"stripped above 16 MiB", 2400, 2400, false},
  };
  for (const auto& c : cases) {
    const auto in = dir / (c.name + ".tif");
    write_tiff(in, c.width, c.height, c.tiled);
    const std::string old_bytes = read_file(in);
    const auto old_block = core::parse_exif_block(old_bytes, in);
    ASSERT_TRUE(old_block) << c.name << ": " << old_block.error().detail;
    const auto out = rewrite_exif_block(*old_block, edits_of({{"artist", "New Owner"}}), true);
    ASSERT_TRUE(out) << c.name << ": " << out.error().detail;
    const auto new_block = core::parse_exif_block(*out, in);
    ASSERT_TRUE(new_block) << c.name;
    EXPECT_EQ(collect_tiff_image_segments(*new_block), collect_tiff_image_segments(*old_block)) << c.name;

    // The old file, except the header's IFD0 offset and the zeroed ranges.
    ASSERT_GT(out->size(), old_bytes.size());
    std::size_t changed = 0;
    // The 8-byte header is skipped because its last four bytes, the IFD0 offset, may change; its
    // first four are compared below.
    for (std::size_t i = 8; i < old_bytes.size(); ++i) {
      if ((*out)[i] != old_bytes[i]) {
        ++changed;
        EXPECT_EQ((*out)[i], '\0') << c.name << " at " << i;
      }
    }
    EXPECT_GT(changed, 0u);
    // Keeps the blanked area small. Old bytes that were already zero do not count as changed.
    EXPECT_LT(changed, 400u) << c.name;
    EXPECT_EQ(out->substr(0, 4), old_bytes.substr(0, 4));
    EXPECT_EQ(out->find("Previous Owner"), std::string::npos) << c.name;

    const auto edited = dir.write(c.name + " edited.tif", *out);
    const auto info = shell("tiffinfo " + quoted(edited) + " 2>&1");
    ASSERT_TRUE(info) << c.name;
    EXPECT_NE(info->find("Artist: New Owner"), std::string::npos) << *info;
    EXPECT_EQ(info->find("Warning"), std::string::npos) << *info;
    const auto dump = shell("tiffdump " + quoted(edited));
    ASSERT_TRUE(dump);
    EXPECT_NE(dump->find("Artist (315)"), std::string::npos) << *dump;
    // Tag 700 holds the XMP packet. The libtiff fixture had none, so the rewrite added it.
    EXPECT_NE(dump->find("700 (0x2bc) BYTE"), std::string::npos) << *dump;
    const auto artist = shell("exiftool -s -s -s -EXIF:Artist -XMP:Creator -EXIF:ImageDescription " + quoted(edited));
    ASSERT_TRUE(artist);
    EXPECT_EQ(*artist, "New Owner\nNew Owner\nkept description\n") << c.name;
    // The largest case leaves two files of more than 17 MB each, so they go before the next case.
    std::filesystem::remove(edited);
    std::filesystem::remove(in);
  }
}

}  // namespace
}  // namespace quorvanta::engines::image_metadata
