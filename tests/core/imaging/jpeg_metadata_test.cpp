// A phone photo's metadata left out segment by segment: a JPEG coded by
// libjpeg, given every kind of metadata segment a camera writes and a
// trailer after its end, keeps its tables and its coded data byte for byte.
#include "core/imaging/jpeg_metadata.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/core/imaging/libjpeg_coding.h"

namespace quorvanta::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes segment(std::uint8_t marker, std::string_view payload) {
  const std::size_t length = payload.size() + 2;
  Bytes out = {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// "Exif\0\0" and a little-endian TIFF block whose one directory holds the
// orientation, followed by text a reader of the block would find.
std::string exif(std::uint8_t orientation, std::string_view private_text) {
  std::string block("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
  block += static_cast<char>(orientation);
  block += std::string("\0\0\0\0\0\0\0", 7);
  return block + std::string(private_text);
}

// The coded data: from the scan header on.
Bytes scan_data(const Bytes& jpeg) {
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA)) {
    at += 2 + ((std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3]);
  }
  return Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(std::min(at, jpeg.size())), jpeg.end());
}

struct Photo {
  Bytes coded;  // as libjpeg wrote it
  Bytes bytes;  // with the metadata
};

Photo phone_photo() {
  PixelImage image = PixelImage::blank(PixelLayout::Rgb8, 64, 48);
  for (std::size_t i = 0; i < image.bytes().size(); ++i) image.bytes()[i] = static_cast<std::uint8_t>(i * 7);
  Photo photo;
  photo.coded = testing::libjpeg_compress(image, 90, 2, 2);
  // After the JFIF header libjpeg writes first.
  const std::size_t jfif = 4 + ((std::size_t{photo.coded[4]} << 8) | photo.coded[5]);
  photo.bytes.assign(photo.coded.begin(), photo.coded.begin() + static_cast<std::ptrdiff_t>(jfif));
  for (const Bytes& added : {
           segment(0xE1, exif(6, "GPS 48.8584 N 2.2945 E, Phone X12")),
           segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta>Jo Doe</x:xmpmeta>"),
           segment(0xED, std::string("Photoshop 3.0\0" "8BIM\x04\x04 City Paris", 31)),
           segment(0xFE, "private note"),
           segment(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + "the profile"),
           segment(0xE2, std::string("MPF\0", 4) + "second picture index"),
           segment(0xEE, std::string("Adobe\0\x64\0\0\0\0\x01", 12)),
       }) {
    photo.bytes.insert(photo.bytes.end(), added.begin(), added.end());
  }
  photo.bytes.insert(photo.bytes.end(), photo.coded.begin() + static_cast<std::ptrdiff_t>(jfif), photo.coded.end());
  const std::string_view trailer = "motion photo video after the end";
  photo.bytes.insert(photo.bytes.end(), trailer.begin(), trailer.end());
  return photo;
}

Result<std::optional<Bytes>> filtered(const Bytes& bytes, JpegOrientationTag orientation) {
  return jpeg_without_metadata(bytes, orientation, [] { return Result<void>{}; });
}

bool holds(const Bytes& bytes, std::string_view text) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).find(text) !=
         std::string_view::npos;
}

TEST(JpegWithoutMetadata, KeepsColourAndCodedDataAndDropsTheRest) {
  const Photo photo = phone_photo();
  for (const JpegOrientationTag orientation : {JpegOrientationTag::Drop, JpegOrientationTag::Keep}) {
    const auto out = filtered(photo.bytes, orientation);
    ASSERT_TRUE(out && *out);
    const Bytes& kept = **out;
    for (const std::string_view gone :
         {"Phone X12", "48.8584", "Jo Doe", "Paris", "private note", "MPF", "second picture", "motion photo"}) {
      EXPECT_FALSE(holds(kept, gone)) << gone;
    }
    EXPECT_TRUE(holds(kept, "JFIF"));
    EXPECT_TRUE(holds(kept, "the profile"));
    EXPECT_TRUE(holds(kept, "Adobe"));
    EXPECT_EQ(scan_data(kept), scan_data(photo.coded)) << "the coded picture, byte for byte";
    EXPECT_EQ(testing::libjpeg_decompress(kept), testing::libjpeg_decompress(photo.coded));
    // The orientation alone, as a minimal EXIF segment, or nothing of EXIF.
    EXPECT_EQ(holds(kept, std::string_view("Exif\0\0", 6)), orientation == JpegOrientationTag::Keep);
  }
  // A file with nothing to leave out comes out as it went in.
  EXPECT_EQ(filtered(photo.coded, JpegOrientationTag::Drop).value(), photo.coded);
}

TEST(JpegWithoutMetadata, RefusesWhatItCannotRewriteSafelyAndStopsWhenTold) {
  Photo photo = phone_photo();
  Bytes cut(photo.bytes.begin(), photo.bytes.begin() + 40);
  EXPECT_EQ(filtered(cut, JpegOrientationTag::Drop).value(), std::nullopt) << "a segment past the end";
  Bytes two_turns = segment(0xE1, exif(3, ""));
  two_turns.insert(two_turns.begin(), {0xFF, 0xD8});
  const Bytes turned = segment(0xE1, exif(6, ""));
  two_turns.insert(two_turns.end(), turned.begin(), turned.end());
  two_turns.insert(two_turns.end(), photo.coded.begin() + 2, photo.coded.end());
  EXPECT_EQ(filtered(two_turns, JpegOrientationTag::Drop).value(), std::nullopt) << "orientations that disagree";
  EXPECT_EQ(filtered(Bytes{0x89, 'P', 'N', 'G'}, JpegOrientationTag::Drop).value(), std::nullopt);

  int steps = 0;
  const auto stopped = jpeg_without_metadata(photo.bytes, JpegOrientationTag::Drop, [&]() -> Result<void> {
    if (++steps == 3) return std::unexpected(error_new(ErrorKind::Cancelled, "process PDF", {}, "stop"));
    return {};
  });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().detail, "stop");
}

}  // namespace
}  // namespace quorvanta::core
