// The metadata stores against xmllint and exiftool: fixtures written by
// exiftool are read, and what we write is read back by exiftool.
#include <zlib.h>

#include <gtest/gtest.h>

#include "engines/image_metadata/stores/iptc.h"
#include "engines/image_metadata/stores/png_text.h"
#include "engines/image_metadata/stores/xmp.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::image_metadata {
namespace {

using namespace std::string_literals;
using testing::quoted;
using testing::read_file;
using testing::shell;
using testing::TempDir;

// Calls the XMP, IPTC and PNG text stores directly, without the program around them, and has
// xmllint and exiftool confirm the results. The stores work on bare payloads, so the helpers here
// supply the containers: a minimal JPEG, an APP13 segment and framed PNG chunks. Each test first
// reads or parses a payload, then applies edits and hands the outcome to the outside tool inside a
// complete file.
core::MetadataEdits edits_of(std::map<std::string, std::string> set, std::set<std::string> remove) {
  core::MetadataEdits edits;
  edits.set = std::move(set);
  edits.remove = std::move(remove);
  return edits;
}

// shell gives a value only when the command succeeds, and xmllint fails on XML that is not well
// formed. The same check file is overwritten on each call.
bool xmllint_accepts(const TempDir& dir, std::string_view packet) {
  const auto file = dir.write("check.xmp", packet);
  return shell("xmllint --noout " + quoted(file) + " 2>&1").has_value();
}

// Uses EXPECT rather than ASSERT because a fatal assertion cannot be used in a function that
// returns a value. exiftool creates the sidecar itself, as the file does not exist yet.
std::filesystem::path exiftool_sidecar(const TempDir& dir) {
  const auto file = dir / "fixture.xmp";
  EXPECT_TRUE(shell("exiftool -q -XMP-dc:Title=Hello -XMP-dc:Subject=a -XMP-dc:Subject=b "
                    "-XMP-dc:Creator=North -XMP-dc:Creator=South "
                    "'-XMP-exif:DateTimeOriginal=2024:05:01 09:30:15+02:00' "
                    "-XMP-exif:GPSLatitude=10 -XMP-photoshop:City=Oslo -XMP-tiff:Model=Cam " +
                    quoted(file)));
  return file;
}

TEST(XmpTools, ExiftoolPacketReadsIntoFields) {
  const TempDir dir;
  const std::string packet = read_file(exiftool_sidecar(dir));
  const auto read = read_xmp_packet(packet, "fixture.xmp");
  ASSERT_TRUE(read) << read.error().detail;
  EXPECT_EQ(read->values.at("title"), "Hello");
  // XMP keeps subjects and creators as lists; the field form joins the items with a comma and a
  // space.
  EXPECT_EQ(read->values.at("keywords"), "a, b");
  EXPECT_EQ(read->values.at("artist"), "North, South");
  EXPECT_EQ(read->values.at("date_taken"), "2024-05-01T09:30:15+02:00");
  EXPECT_EQ(read->values.at("location"), "Present");
  EXPECT_EQ(read->values.at("camera"), "Present");
  EXPECT_TRUE(read->location_elsewhere);
}

TEST(XmpTools, RewrittenPacketsPassXmllintAndExiftoolReadsThem) {
  const TempDir dir;
  const std::string fixture = read_file(exiftool_sidecar(dir));
  // The packets are views into fixture, which has to outlive the table. The last case starts from
  // an empty packet, so the rewrite must build a whole one.
  const struct {
    std::string_view packet;
    core::MetadataEdits edits;
  } cases[] = {
      {fixture, edits_of({{"title", "New & <x>"}, {"date_taken", "2024-06-01 10:00"}},
                         {"keywords", "location"})},
      {fixture, edits_of({{"artist", "Ann \"A\" O'Neil"}}, {"camera"})},
      {"", edits_of({{"keywords", "x, y"}, {"copyright", "(c) me"}}, {})},
  };
  for (const auto& c : cases) {
    const auto out = rewrite_xmp_packet(c.packet, c.edits, "in.jpg");
    ASSERT_TRUE(out) << out.error().detail;
    EXPECT_TRUE(xmllint_accepts(dir, *out)) << *out;
  }
  // Repeats the first case for a closer look. It can be dereferenced unchecked because the loop
  // has already left the test if that input failed.
  const auto out = rewrite_xmp_packet(fixture, cases[0].edits, "in.jpg");
  const auto sidecar = dir.write("out.xmp", *out);
  const auto tags = shell("exiftool -s -s -XMP-dc:Title -XMP-dc:Subject -XMP-dc:Creator "
                          "-XMP-exif:DateTimeOriginal -XMP-exif:GPSLatitude -XMP-photoshop:City " +
                          quoted(sidecar));
  ASSERT_TRUE(tags);
  // The ampersand and angle brackets must be escaped in the packet and come back unchanged.
  EXPECT_NE(tags->find("Title: New & <x>"), std::string::npos) << *tags;
  // The creators were not part of this edit and have to survive it.
  EXPECT_NE(tags->find("Creator: North, South"), std::string::npos) << *tags;
  EXPECT_NE(tags->find("DateTimeOriginal: 2024:06:01 10:00:00"), std::string::npos) << *tags;
  EXPECT_EQ(tags->find("Subject"), std::string::npos) << *tags;
  EXPECT_EQ(tags->find("GPSLatitude"), std::string::npos) << *tags;
  EXPECT_EQ(tags->find("City"), std::string::npos) << "the city goes with the location:\n" << *tags;
}

// A JPEG that exiftool accepts: markers only, no image data worth decoding.
std::string bare_jpeg() {
  // Frames a payload as a JPEG segment. The length includes its own two bytes: the 14-byte JFIF
  // payload gives 16, written as 00 10.
  const auto segment = [](unsigned char marker, std::string_view payload) {
    std::string out{'\xFF', static_cast<char>(marker), static_cast<char>((payload.size() + 2) >> 8),
                    static_cast<char>((payload.size() + 2) & 0xFF)};
    return out + std::string(payload);
  };
  // The s suffix is needed on each literal, since a plain C string would end at its first zero
  // byte.
  return "\xFF\xD8"s + segment(0xE0, "JFIF\0\1\1\0\0\1\0\1\0\0"s) +
         segment(0xC0, "\x08\0\1\0\1\1\1\x11\0"s) + segment(0xDA, "\1\1\0\0\x3F\0"s) + "\0\0\xFF\xD9"s;
}

TEST(IptcTools, ExiftoolBlockReadAndPrunedBlockSplicedBack) {
  const TempDir dir;
  const auto jpeg = dir.write("a.jpg", bare_jpeg());
  ASSERT_TRUE(shell("exiftool -q -overwrite_original -IPTC:ObjectName=T -IPTC:Keywords=a "
                    "-IPTC:Keywords=b -IPTC:Keywords=c -IPTC:By-line=Ann -IPTC:DateCreated=20240501 "
                    "-IPTC:TimeCreated=09:30:15+02:00 -IPTC:City=Paris " +
                    quoted(jpeg)));
  const std::string bytes = read_file(jpeg);
  // bare_jpeg holds no such byte pair, so the first match is the APP13 segment exiftool added.
  const std::size_t app13 = bytes.find("\xFF\xED"s);
  ASSERT_NE(app13, std::string::npos);
  const std::size_t length = (static_cast<unsigned char>(bytes[app13 + 2]) << 8) |
                             static_cast<unsigned char>(bytes[app13 + 3]);
  // A view into bytes, which must stay alive and unchanged while the payload is in use.
  const std::string_view payload = std::string_view(bytes).substr(app13 + 4, length - 2);

  // Without edits the resources are only read; the call further down passes edits and takes the
  // pruned bytes.
  const auto read = parse_photoshop_resources(payload, nullptr, jpeg);
  ASSERT_TRUE(read) << read.error().detail;
  EXPECT_EQ(read->values.at("title"), "T");
  EXPECT_EQ(read->values.at("keywords"), "a, b, c");
  EXPECT_EQ(read->values.at("artist"), "Ann");
  // IPTC stores date and time as two separate values, here joined into one.
  EXPECT_EQ(read->values.at("date_taken"), "2024-05-01T09:30:15+02:00");
  EXPECT_TRUE(read->iptc_present && read->location_elsewhere);

  // A field that is set is pruned just like one that is removed: the new title is not written to
  // IPTC, and ObjectName is expected to be gone below.
  const auto edits = edits_of({{"title", "New"}}, {"keywords"});
  const auto pruned = parse_photoshop_resources(payload, &edits, jpeg);
  ASSERT_TRUE(pruned);
  const std::size_t new_length = pruned->bytes.size() + 2;
  // The old segment takes up its length plus the two marker bytes, so the rest of the file resumes
  // at app13 + 2 + length.
  const std::string spliced = bytes.substr(0, app13) + "\xFF\xED"s +
                              static_cast<char>(new_length >> 8) +
                              static_cast<char>(new_length & 0xFF) + pruned->bytes +
                              bytes.substr(app13 + 2 + length);
  const auto out = dir.write("b.jpg", spliced);
  const auto tags = shell("exiftool -s -s -IPTC:all " + quoted(out));
  ASSERT_TRUE(tags);
  EXPECT_EQ(tags->find("ObjectName"), std::string::npos) << *tags;
  EXPECT_EQ(tags->find("Keywords"), std::string::npos) << *tags;
  EXPECT_NE(tags->find("By-line: Ann"), std::string::npos) << *tags;
  EXPECT_NE(tags->find("City: Paris"), std::string::npos) << *tags;
}

// Writes length, type, body and checksum, with both numbers big-endian: a body of 13 bytes starts
// with 00 00 00 0D. The shift is signed so that it can drop to -8 and end the loop.
std::string png_chunk(std::string_view kind, std::string_view body) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((body.size() >> shift) & 0xFF);
  std::string typed = std::string(kind) + std::string(body);
  out += typed;
  // The checksum covers the type and the body but not the length, hence the joined string.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((crc >> shift) & 0xFF);
  return out;
}

TEST(PngTextTools, ExiftoolReadsChunksFramedFromOurPayloads) {
  const TempDir dir;
  const auto author = parse_png_text("tEXt", "Author\0Old"s, kPngTextLimit, "p");
  // After the keyword and its NUL, a zTXt payload has one byte for the compression method and then
  // the zlib stream.
  const auto rights = parse_png_text("zTXt", "Copyright\0\0"s + "x\x9c\x03\0\0\0\0\1"s, kPngTextLimit, "p");
  ASSERT_TRUE(author && rights) << (author ? rights.error().detail : author.error().detail);
  const auto edits = edits_of({{"artist", "\xE6\x9D\x8E Ann"}, {"copyright", "(c) 2024"}}, {});
  const auto new_author = png_text_field_value(*author, edits, "p");
  const auto new_rights = png_text_field_value(*rights, edits, "p");
  // Two layers are tested on each result: that the call succeeded, and that it produced a chunk at
  // all.
  ASSERT_TRUE(new_author && *new_author && new_rights && *new_rights);
  EXPECT_EQ((*new_author)->kind, "iTXt");
  EXPECT_EQ((*new_rights)->kind, "zTXt");

  std::string idat_raw = "\0\0"s;  // filter byte and one grey pixel
  // compress needs room for the worst case; the buffer is cut to the size really used afterwards.
  uLongf idat_size = compressBound(2);
  std::string idat(idat_size, '\0');
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(idat.data()), &idat_size,
                     reinterpret_cast<const Bytef*>(idat_raw.data()), 2), Z_OK);
  idat.resize(idat_size);
  const std::string png = "\x89PNG\r\n\x1A\n"s + png_chunk("IHDR", "\0\0\0\1\0\0\0\1\x08\0\0\0\0"s) +
                          png_chunk((*new_author)->kind, (*new_author)->body) +
                          png_chunk((*new_rights)->kind, (*new_rights)->body) +
                          png_chunk("IDAT", idat) + png_chunk("IEND", "");
  const auto file = dir.write("t.png", png);
  // Asking for warnings as well makes exiftool report any trouble it has with the framing of the
  // chunks.
  const auto tags = shell("exiftool -s -s -PNG:Author -PNG:Copyright -Warning " + quoted(file));
  ASSERT_TRUE(tags);
  EXPECT_NE(tags->find("Author: \xE6\x9D\x8E Ann"), std::string::npos) << *tags;
  EXPECT_NE(tags->find("Copyright: (c) 2024"), std::string::npos) << *tags;
  EXPECT_EQ(tags->find("Warning"), std::string::npos) << *tags;
}

}  // namespace
}  // namespace quorvanta::engines::image_metadata
