// tool.image.edit_metadata through the built quorvanta on files that hold a
// field's data in more than one store: maker notes and vendor segments,
// IPTC and XMP places, a drone's XMP position, EXIF's other capture times,
// ImageMagick's PNG profiles, UTF-16 XMP, a JPEG's further pictures and a PNG
// with bytes after its end. exiftool and mat2 read every copy.
#include <zlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/exe/cli_process.h"
#include "tests/engines/image_metadata/exif_block_builder.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::ascii_entry;
using testing::BlockBuilder;
using testing::bytes_entry;
using testing::pointer_entry;
using testing::quoted;
using testing::read_file;
using testing::run_cli;
using testing::shell;
using testing::TempDir;
using testing::TestEntry;

// Checks that removing or replacing a field clears each copy of it, wherever a picture keeps one.
// The helpers build JPEG segments, PNG chunks and an EXIF block by hand and splice them into
// pictures made by ImageMagick and exiftool. Most tests first prove that the fixture really holds
// the data, then run the program, and then search the edited copy with outside tools or as raw
// bytes. Fields that were not named in the request must still be there, and notes in the JSON
// output must tell the user about data that was dropped or kept beyond it.
std::string segment(unsigned char marker, std::string_view body) {
  const std::size_t length = body.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                     static_cast<char>(length & 0xFF)} +
         std::string(body);
}

// Type 5 is TIFF's RATIONAL, a numerator and a denominator of 32 bits each, so parts must have an
// even length. Six numbers make a count of 3 and 24 bytes of value. The bytes are big-endian to
// suit the block built in camera_exif.
TestEntry rational_entry(std::uint16_t tag, std::vector<std::uint32_t> parts) {
  BlockBuilder be(false);
  std::string value;
  for (const std::uint32_t part : parts) value += be.u32(part);
  return {tag, 5, static_cast<std::uint32_t>(parts.size() / 2), value, {}, {}, {}};
}

// The EXIF block of a camera that writes a Casio-style maker note (its
// hometown city inside), serial numbers and an image id, three capture times
// and a GPS position with its time stamp.
std::string camera_exif() {
  BlockBuilder be(false);
  // A directory with one entry of type 2 and count 4. "Oslo" has exactly four bytes and so sits in
  // the entry's value field without an offset; the last zero says that no further directory
  // follows.
  const std::string maker_note = "QVC\0\0\0"s + be.u16(1) + be.u16(0x3006) + be.u16(2) + be.u32(4) + "Oslo" + be.u32(0);
  // The pointer entries name their target by its place in this list: 1 is the Exif directory, 2
  // the GPS directory. Reordering the three directories means changing those numbers too. The
  // latitude is 59 degrees 54 minutes, the same 59.9 that the XMP position uses.
  return BlockBuilder(false).build({
      {{ascii_entry(271, "CASIO COMPUTER CO.,LTD."), ascii_entry(272, "EX-Z1"), ascii_entry(316, "JANE-LAPTOP"),
        pointer_entry(34665, 1), pointer_entry(34853, 2)}},
      {{ascii_entry(36867, "2020:01:02 03:04:05"), ascii_entry(36868, "2020:01:02 03:04:05"),
        bytes_entry(37500, maker_note), ascii_entry(37521, "42"), ascii_entry(42016, "0123456789abcdef"),
        ascii_entry(42033, "SN-998877")}},
      {{ascii_entry(1, "N"), rational_entry(2, {59, 1, 54, 1, 0, 1}), rational_entry(7, {3, 1, 4, 1, 5, 1}),
        ascii_entry(29, "2020:01:02")}},
  });
}

// Vendor segments as an action camera, a thermal camera and an older
// compact write them.
std::string vendor_segments() {
  // The header ends in the item size 1 and the count 0x0E, which is 14, the length of the serial
  // number; two zeros pad it to a multiple of four. The count byte is a separate character because
  // a hex escape directly before "C3141..." would swallow those digits.
  std::string gpmf = "CASNc\x01"s + '\0' + '\x0E' + "C3141324507466" + std::string(2, '\0');
  return segment(0xE6, "GoPro\0"s + gpmf) + segment(0xE1, "FLIR\0\x01\0\0FFF\0"s + std::string(60, '\0')) +
         segment(0xEC, "[picture info]\r\nType=Camera\r\nSerialNo=PI-55555\r\nTimeDate=2020-01-02 03:04:05\r\n");
}

// A photo made by ImageMagick, given IPTC and XMP places (a drone's position
// among them) by exiftool, then the camera's EXIF and vendor segments.
fs::path camera_photo(const TempDir& dir) {
  // exiftool adds its data first and the handmade segments are spliced in last, so that exiftool
  // never rewrites them.
  const fs::path photo = dir / "photo.jpg";
  EXPECT_TRUE(shell("convert -size 64x48 gradient:red-blue " + quoted(photo) +
                    " && exiftool -q -overwrite_original -IPTC:City=Privateville -IPTC:Sub-location=Elm "
                    "-IPTC:Country-PrimaryLocationName=Narnia -XMP-photoshop:City=Privateville "
                    "-XMP-drone-dji:GPSLatitude=59.9 -XMP-drone-dji:GPSLongitude=10.7 " +
                    quoted(photo)));
  const std::string jpeg = read_file(photo);
  // Everything goes in right after the two SOI bytes, ahead of the segments already there. The
  // file is replaced under the same name.
  dir.write("photo.jpg", jpeg.substr(0, 2) + segment(0xE1, "Exif\0\0"s + camera_exif()) + vendor_segments() +
                             jpeg.substr(2));
  return photo;
}

std::string png_chunk(std::string_view kind, std::string_view body) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((body.size() >> shift) & 0xFF);
  const std::string framed = std::string(kind) + std::string(body);
  // Computed over type and body together. For an empty IEND chunk this is the fixed value AE 42 60
  // 82 that ends a PNG file.
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(framed.data()), static_cast<uInt>(framed.size()));
  out += framed;
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((crc >> shift) & 0xFF);
  return out;
}

// An EXIF block as ImageMagick keeps it in a PNG text chunk: "Raw profile
// type exif", the bytes in hexadecimal after a description and their count.
std::string raw_exif_profile_chunk(std::string_view exif) {
  const std::string count = std::to_string(exif.size());
  // The byte count is right-aligned to eight columns: 512 becomes five spaces and "512". More than
  // eight digits would make the padding length wrap around.
  std::string text = "\nexif\n" + std::string(8 - count.size(), ' ') + count;
  for (std::size_t i = 0; i < exif.size(); ++i) {
    // Breaks the line before every 36th byte, which gives 72 hexadecimal digits a line.
    if (i % 36 == 0) text += '\n';
    constexpr char kDigits[] = "0123456789abcdef";
    // High half first, so 0xE1 becomes "e1". The cast keeps a negative char from producing an
    // index outside the digits.
    text += kDigits[static_cast<unsigned char>(exif[i]) >> 4];
    text += kDigits[static_cast<unsigned char>(exif[i]) & 0x0F];
  }
  return png_chunk("tEXt", "Raw profile type exif\0"s + text + "\n");
}

// Picks the messages out with a text search instead of a JSON parser. It relies on exactly one
// space after the colon and on messages without quotation marks, since the next one ends the text.
std::vector<std::string> notes_of(const std::string& json) {
  std::vector<std::string> out;
  for (std::size_t at = json.find("\"message\": \""); at != std::string::npos;
       at = json.find("\"message\": \"", at + 1)) {
    // Twelve is the length of the search text, up to and including the opening quotation mark of
    // the value.
    const std::size_t begin = at + 12;
    out.push_back(json.substr(begin, json.find('"', begin) - begin));
  }
  return out;
}

TEST(ImageMetadataRemoval, EachGroupLeavesNoCopyInAnyStore) {
  const TempDir dir;
  const fs::path photo = camera_photo(dir);
  const auto before = shell("exiftool -a -G1 -s " + quoted(photo));
  ASSERT_TRUE(before);
  // Without this check the search for leftovers below could pass merely because the fixture never
  // held the data, or because exiftool could not read it.
  for (const char* held : {"[Casio]", "HometownCity", "[GoPro]", "[PictureInfo]", "[XMP-drone-dji]", "GPSPosition",
                           "HostComputer", "ImageUniqueID", "SubSecTimeOriginal", "GPSDateStamp", "[IPTC] "}) {
    ASSERT_NE(before->find(held), std::string::npos) << "exiftool reads the fixture's " << held << ":\n" << *before;
  }
  const std::string maker_note_removed =
      "Camera maker data was removed too, since it can hold the place and time of the photo.";
  // Names in square brackets are exiftool's group labels, the others are tags. The maker note goes
  // in all three cases, but only the location and date cases expect a note about it, as it is
  // camera data to begin with.
  const struct {
    std::string group;
    std::vector<std::string> gone;
    std::vector<std::string> kept;
    std::vector<std::string> notes;
  } cases[] = {
      {"camera",
       {"Make", "Model", "HostComputer", "ImageUniqueID", "SerialNumber", "[Casio]", "HometownCity", "[GoPro]",
        "CameraSerialNumber", "[PictureInfo]", "SerialNo"},
       {"DateTimeOriginal", "GPSLatitude", "Sub-location", "[XMP-drone-dji]"},
       {}},
      {"location",
       {"[GPS]", "GPSPosition", "City", "Sub-location", "Country-PrimaryLocationName", "[XMP-drone-dji]",
        "HometownCity", "[GoPro]", "[PictureInfo]"},
       {"Make", "DateTimeOriginal", "ImageUniqueID"},
       {maker_note_removed}},
      {"date_taken",
       {"DateTimeOriginal", "CreateDate", "SubSecTimeOriginal", "GPSTimeStamp", "GPSDateStamp", "GPSDateTime",
        "[PictureInfo]"},
       {"Make", "GPSLatitude", "GPSPosition", "Sub-location"},
       {maker_note_removed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    // Each case writes to a directory of its own, so the result has the same name each time and
    // never gets a number.
    const fs::path out = dir / c.group;
    fs::create_directory(out);
    const auto run = run_cli({"run", "tool.image.edit_metadata", "--param", "remove=[\"" + c.group + "\"]", "--out-dir",
                              out.string(), "--json", "photo.jpg"},
                             dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    // Compares the full list, so an extra or repeated note fails as well as a missing one.
    EXPECT_EQ(notes_of(run.out), c.notes) << run.out;
    EXPECT_NE(run.out.find("\"format\": \"jpg\""), std::string::npos) << run.out;
    const fs::path edited = out / "photo edited.jpg";
    const auto exiftool = shell("exiftool -a -G1 -s " + quoted(edited));
    const auto mat2 = shell("mat2 -s " + quoted(edited));
    ASSERT_TRUE(exiftool && mat2);
    for (const std::string& tag : c.gone) {
      EXPECT_EQ(exiftool->find(tag), std::string::npos) << tag << " in exiftool's view:\n" << *exiftool;
      // The bracketed labels exist only in exiftool's output, so they are not looked for in
      // mat2's.
      if (!tag.starts_with("[")) {
        EXPECT_EQ(mat2->find(tag + ":"), std::string::npos) << tag << " in mat2's:\n" << *mat2;
      }
    }
    for (const std::string& tag : c.kept) EXPECT_NE(exiftool->find(tag), std::string::npos) << tag << " kept";
    // This segment has to go whichever group is removed. It is searched in the raw bytes, with its
    // NUL, and not through a tool's view.
    EXPECT_EQ(read_file(edited).find("FLIR\0"s), std::string::npos);
  }
}

// A JPEG holding a second picture after its own end, as multi-picture files
// do, with an application segment between the index and the picture data.
TEST(ImageMetadataRemoval, FurtherPicturesKeepTheirPlaceAndAreNamedInANote) {
  const TempDir dir;
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) +
                    " && convert -size 64x48 gradient:red-blue base.jpg && convert -size 16x12 xc:green second.jpg"));
  const std::string base = read_file(dir / "base.jpg");
  const std::string second = read_file(dir / "second.jpg");
  BlockBuilder le;
  // Builds the index segment with one 16-byte record per picture: attributes, size, offset and two
  // unused 16-bit numbers. The first picture's offset is 0. All numbers have a fixed width, so the
  // segment is equally long whatever sizes are passed in.
  const auto index = [&](std::uint32_t primary_size, std::uint32_t second_offset) {
    std::string entries = le.u32(0x20030000) + le.u32(primary_size) + le.u32(0) + le.u16(0) + le.u16(0) +
                          le.u32(0x00020002) + le.u32(static_cast<std::uint32_t>(second.size())) +
                          le.u32(second_offset) + le.u16(0) + le.u16(0);
    return segment(0xE2, "MPF\0"s + le.build({{{bytes_entry(0xB000, "0100"), testing::long_entry(0xB001, {2}),
                                                 bytes_entry(0xB002, entries)}}}));
  };
  const std::string vendor = segment(0xEC, "[picture info]\r\nSerialNo=PI-55555\r\n");
  // The index's TIFF header starts 8 bytes into its segment, after SOI.
  const std::size_t primary_size = 2 + index(0, 0).size() + vendor.size() + base.size() - 2;
  // Offsets count from the index's TIFF header, which lies at byte 2 + 8 = 10 of the file. If the
  // first picture took 1000 bytes, the second would start at byte 1000 and be entered as 990.
  const std::string file = base.substr(0, 2) + index(static_cast<std::uint32_t>(primary_size),
                                                     static_cast<std::uint32_t>(primary_size - 10)) +
                           vendor + base.substr(2) + second;
  dir.write("pair.jpg", file);
  // Proves that the handmade index is right before the edit is judged by it.
  ASSERT_EQ(shell("exiftool -b -MPImage2 " + quoted(dir / "pair.jpg")).value_or(""), second);

  const auto run = run_cli({"run", "tool.image.edit_metadata", "--param", R"(remove=["camera"])", "--json", "pair.jpg"},
                           dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(notes_of(run.out), (std::vector<std::string>{
                                   "Data stored after the picture, such as extra pictures or a video, was kept as it "
                                   "is, with any metadata of its own. Remove all metadata to clear it."}));
  const fs::path edited = dir / "pair edited.jpg";
  EXPECT_EQ(read_file(edited).find("PI-55555"), std::string::npos);
  // Dropping the vendor segment moves the second picture closer to the index, so this only works
  // if the stored offset was adjusted. The picture itself must be unchanged.
  EXPECT_EQ(shell("exiftool -b -MPImage2 " + quoted(edited)).value_or(""), second);
  const auto warnings = shell("exiftool -validate -warning -s3 " + quoted(edited));
  // A stale size or offset in the index would show up as a warning that names MPImage.
  EXPECT_EQ(warnings.value_or("?").find("MPImage"), std::string::npos);
}

TEST(ImageMetadataRemoval, TiffNamesOfTheMachineGoWithTheCamera) {
  const TempDir dir;
  const fs::path scan = dir / "scan.tif";
  ASSERT_TRUE(shell("convert -size 32x24 gradient:red-blue -compress none " + quoted(scan) +
                    " && exiftool -q -overwrite_original -Make=Scanny -HostComputer=JANE-LAPTOP "
                    "-DocumentName=Payslip -PageName=Front -Artist=Ann " +
                    quoted(scan)));
  const auto run = run_cli({"run", "tool.image.edit_metadata", "--param", R"(remove=["camera"])", "scan.tif"},
                           dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const auto tags = shell("exiftool -a -G1 -s " + quoted(dir / "scan edited.tiff"));
  ASSERT_TRUE(tags);
  // Document and page names count as camera data here, just like the host computer. The values are
  // searched along with the tag names, so a copy under another tag is caught too.
  for (const char* gone : {"Make", "HostComputer", "DocumentName", "PageName", "JANE-LAPTOP", "Payslip"}) {
    EXPECT_EQ(tags->find(gone), std::string::npos) << gone << " in:\n" << *tags;
  }
  // The artist belongs to a different field and must survive.
  EXPECT_NE(tags->find("Artist"), std::string::npos) << *tags;
  EXPECT_TRUE(shell("tiffinfo " + quoted(dir / "scan edited.tiff") + " >/dev/null 2>&1"));
}

// exiftool keeps IPTC in a PNG as ImageMagick does, in a "Raw profile type
// iptc" text chunk; ImageMagick also copies EXIF properties into "exif:..."
// text chunks.
TEST(ImageMetadataRemoval, PngProfilesAreEditedLikeTheJpegStores) {
  const TempDir dir;
  // Two ways for the data to get into a PNG: exiftool writes IPTC straight into plain.png, while
  // for camera.png it tags a JPEG that ImageMagick then converts.
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) +
                    " && convert -size 32x32 xc:green plain.png"
                    " && exiftool -q -overwrite_original '-IPTC:By-line=Jane Q Private' -IPTC:Keywords=private "
                    "plain.png 2>/dev/null"
                    " && convert -size 32x24 gradient:red-blue camera.jpg"
                    " && exiftool -q -overwrite_original -Make=Nikon -GPSLatitude=59.9 -GPSLatitudeRef=N "
                    "-IPTC:City=Privateville camera.jpg && convert camera.jpg camera.png"));
  // The cases below only mean something if the tools really stored the data as text chunks, so
  // that is checked first.
  ASSERT_NE(read_file(dir / "plain.png").find("Raw profile type iptc"), std::string::npos);
  ASSERT_NE(read_file(dir / "camera.png").find("Raw profile type iptc"), std::string::npos);
  ASSERT_NE(read_file(dir / "camera.png").find("exif:GPSLatitude"), std::string::npos);
  const std::string plain = read_file(dir / "plain.png");
  // A chunk begins with its four-byte length, ahead of the type name. Going back four bytes puts
  // the new chunk between two whole chunks.
  const std::size_t data = plain.find("IDAT") - 4;
  // The profile text holds the block with its "Exif" signature in front, as in a JPEG segment.
  const std::string profile = raw_exif_profile_chunk("Exif\0\0"s + camera_exif());
  dir.write("raw.png", plain.substr(0, data) + profile + plain.substr(data));
  const auto raw = shell("exiftool -a -G1 -s " + quoted(dir / "raw.png"));
  ASSERT_NE(raw.value_or("").find("HostComputer"), std::string::npos);
  // In the first case new values replace old IPTC ones: they are expected as Creator and Subject,
  // and the old texts must be gone from both tools' views. The padding in the expected lines is
  // exiftool's own.
  const struct {
    std::string file;
    std::string param;
    std::string edited;
    std::vector<std::string> gone;
    std::vector<std::string> present;
  } cases[] = {
      {"plain.png", R"(set={"artist":"Ann","keywords":"harbour, boat"})", "plain edited.png",
       {"Jane Q Private", "private"},
       {"Creator                         : Ann", "Subject                         : harbour, boat"}},
      {"camera.png", R"(remove=["location"])", "camera edited.png",
       {"[GPS]", "GPSLatitude", "City", "Privateville"}, {"Make"}},
      {"raw.png", R"(remove=["camera"])", "raw edited.png",
       {"Make", "HostComputer", "JANE-LAPTOP", "HometownCity", "SerialNumber"}, {"DateTimeOriginal", "GPSLatitude"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto run = run_cli({"run", "tool.image.edit_metadata", "--param", c.param, c.file}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const fs::path edited = dir / c.edited;
    const auto exiftool = shell("exiftool -a -G1 -s " + quoted(edited));
    const auto mat2 = shell("mat2 -s " + quoted(edited));
    ASSERT_TRUE(exiftool && mat2);
    for (const std::string& text : c.gone) {
      EXPECT_EQ(exiftool->find(text), std::string::npos) << text << " in exiftool's view:\n" << *exiftool;
      // The text is searched anywhere in mat2's output, as a value may be listed under a name
      // other than exiftool's.
      EXPECT_EQ(mat2->find(text), std::string::npos) << text << " in mat2's:\n" << *mat2;
    }
    for (const std::string& text : c.present) EXPECT_NE(exiftool->find(text), std::string::npos) << text;
    EXPECT_TRUE(shell("pngcheck -q " + quoted(edited)));
  }
}

// ExifTool's own test picture keeps its XMP in UTF-16, as the XMP standard
// allows: a packet of that form, spliced into a plain JPEG.
TEST(ImageMetadataRemoval, KeywordsAreSetInAUtf16Packet) {
  const TempDir dir;
  ASSERT_TRUE(shell("convert -size 32x24 gradient:red-blue " + quoted(dir / "base.jpg")));
  const std::string packet =
      "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description about='' "
      "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:subject><rdf:Bag><rdf:li>old</rdf:li></rdf:Bag>"
      "</dc:subject></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
  // Turns the packet into big-endian UTF-16 by putting a zero byte before each character, so "x"
  // becomes 00 78. That holds only for ASCII; the byte order mark is the single exception and is
  // replaced by its two-byte form.
  std::string utf16;
  for (std::size_t i = 0; i < packet.size(); ++i) {
    if (packet.compare(i, 3, "\xEF\xBB\xBF") == 0) {
      utf16 += "\xFE\xFF";
      // Together with the loop's own step this passes over the three bytes of the UTF-8 mark.
      i += 2;
    } else {
      utf16 += '\0';
      utf16 += packet[i];
    }
  }
  const std::string base = read_file(dir / "base.jpg");
  // The signature is the same as for a UTF-8 packet and ends in a NUL, which the s suffix keeps in
  // the string.
  dir.write("utf16.jpg", base.substr(0, 2) + segment(0xE1, "http://ns.adobe.com/xap/1.0/\0"s + utf16) + base.substr(2));
  // Makes sure exiftool understands the packet before the program is asked to edit it.
  ASSERT_EQ(shell("exiftool -s3 -XMP:Subject " + quoted(dir / "utf16.jpg")).value_or(""), "old\n");
  const auto run = run_cli({"run", "tool.image.edit_metadata", "--param", R"(set={"keywords":"keyword 1, keyword 2"})",
                            "utf16.jpg"},
                           dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(shell("exiftool -s3 -XMP:Subject " + quoted(dir / "utf16 edited.jpg")).value_or(""),
            "keyword 1, keyword 2\n");
}

TEST(ImageMetadataRemoval, APngWithBytesAfterItsEndIsEditedWithoutThem) {
  const TempDir dir;
  ASSERT_TRUE(shell("convert -size 32x24 gradient:red-blue " + quoted(dir / "base.png")));
  dir.write("tail.png", read_file(dir / "base.png") + "trailing bytes from an old uploader");
  // The order counts: both cases edit the same file, and the second result is numbered 2 because
  // the first one already exists.
  const struct {
    std::string param;
    std::string edited;
  } cases[] = {{R"(set={"title":"Harbour"})", "tail edited.png"}, {"remove_all=true", "tail edited 2.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    const auto run = run_cli({"run", "tool.image.edit_metadata", "--param", c.param, "--json", "tail.png"}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Data after the end of the PNG image was left out."), std::string::npos) << run.out;
    const std::string edited = read_file(dir / c.edited);
    EXPECT_EQ(edited.find("trailing bytes"), std::string::npos);
    // Nothing may follow the IEND chunk, so the file has to end with its type and checksum.
    EXPECT_TRUE(edited.ends_with("IEND\xAE\x42\x60\x82"s));
    EXPECT_TRUE(shell("pngcheck -q " + quoted(dir / c.edited)));
  }
  // Losing the tail must not cost the edit itself: the title asked for in the first case is there.
  EXPECT_EQ(shell("exiftool -s3 -XMP:Title " + quoted(dir / "tail edited.png")).value_or(""), "Harbour\n");
}

}  // namespace
}  // namespace quorvanta
