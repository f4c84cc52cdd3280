// PDF metadata editing through the built quorvanta, with qpdf, pdfinfo and
// exiftool reading the results: the rewritten trailer, the fields, removal of
// everything but attachments, and failures that leave nothing behind.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/cli/exe/cli_process.h"
#include "tests/engines/pdf/pdf_metadata_fixtures.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

using testing::quoted;
using testing::shell;

namespace fs = std::filesystem;
namespace qt = quorvanta::testing;
using testing::run_cli;

// Opened in binary mode because callers compare the bytes. A file that can't be opened gives an
// empty string, not an error.
std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Answers an empty string when the text is found and a message otherwise, so a failed comparison
// with "" prints the whole text searched. An empty `needle` is found in every text.
std::string contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos ? "" : "missing \"" + needle + "\" in:\n" + haystack;
}

// A one-page PDF whose Info was replaced by an incremental update.
std::string updated_pdf() {
  // The page fixture takes the object numbers 1 to 5, so whatever is pushed next becomes object 6.
  // The numbers in the trailer and in references depend on this order.
  auto objects = qt::page_objects(1);
  objects.push_back("<< /Title (First) /Producer (Hand) >>");  // 6
  const std::string base = qt::pdf_from_objects(objects, "/Info 6 0 R");
  // The update adds object 7 and points /Info at it, while object 6 with the old title stays in
  // the bytes. The new Info has an author and no producer, so a reader that used the old one would
  // be noticed.
  return qt::append_update(base, 6, {"<< /Title (Second) /Author (Ann) >>"}, "/Info 7 0 R");
}

TEST(PdfMetadataCli, EditedCopyIsAFullRewriteWithTheNewFields) {
  const qt::TempDir dir;
  dir.write("report.pdf", updated_pdf());
  // The second source keeps objects in compressed streams, which also needs a cross-reference
  // stream, so the loop covers both ways a PDF can be laid out.
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) + " && qpdf --object-streams=generate report.pdf packed.pdf"));
  for (const std::string stem : {"report", "packed"}) {
    const fs::path source = dir.path() / (stem + ".pdf");
    const std::string before = read_all(source);
    // Only the title and the creation date are set. The author isn't mentioned and must come
    // through from the source.
    const auto run = run_cli({"run", "tool.pdf.edit_metadata", source.filename().string(), "--param",
                              R"(set={"title":"Q3 report","creation_date":"2024-05-01"})"},
                             dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const fs::path edited = dir.path() / (stem + " edited.pdf");
    ASSERT_TRUE(fs::exists(edited)) << run.out;
    struct stat status {};
    ASSERT_EQ(::stat(edited.c_str(), &status), 0);
    // The copy takes its source's mode as a new file would under the umask.
    struct stat source_status {};
    ASSERT_EQ(::stat(source.c_str(), &source_status), 0);
    // POSIX offers no plain way to read the umask, so it is set to zero and put back at once. It
    // belongs to the whole process: a file created between the two calls would get too wide a
    // mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 a source of mode 0666 gives 0644, and one of 0644 stays 0644.
    EXPECT_EQ(status.st_mode & 0777, source_status.st_mode & 0777 & ~mask);
    EXPECT_EQ(read_all(source), before);

    const auto info = shell("pdfinfo -isodates " + quoted(edited));
    ASSERT_TRUE(info);
    EXPECT_EQ(contains(*info, "Title:           Q3 report\n"), "");
    // Ann stands only in the updated Info, so this shows that the latest revision was read and its
    // untouched fields kept.
    EXPECT_EQ(contains(*info, "Author:          Ann\n"), "");
    // A date without a time becomes midnight. The text stops before the time zone, so the zone
    // isn't part of the check.
    EXPECT_EQ(contains(*info, "CreationDate:    2024-05-01T00:00:00"), "");
    EXPECT_EQ(shell("exiftool -s3 -PDF:Title " + quoted(edited)).value_or("?"), "Q3 report\n");
    EXPECT_TRUE(shell("qpdf --check " + quoted(edited) + " >/dev/null"));
    const auto trailer = shell("qpdf --show-object=trailer " + quoted(edited));
    ASSERT_TRUE(trailer);
    EXPECT_EQ(contains(*trailer, "/Info "), "");
    // An incremental update links to the earlier cross-reference section through /Prev. Without it
    // the copy is one complete revision and no longer leads to the first title.
    EXPECT_EQ(trailer->find("/Prev"), std::string::npos) << *trailer;
    EXPECT_EQ(trailer->find("/XRefStm"), std::string::npos) << *trailer;
  }
}

TEST(PdfMetadataCli, RemoveAllLeavesAttachmentsAsTheyWere) {
  const qt::TempDir dir;
  // The metadata sits in four places: XMP on the catalog (6), XMP on the page (7), private
  // application data on the page, and the Info (8). The objects must be pushed in this order to
  // match the references.
  auto objects = qt::page_objects(1, "/Metadata 6 0 R", {"/Metadata 7 0 R /PieceInfo << /A << /Private (p) >> >>"});
  objects.push_back(qt::stream_object("/Type /Metadata /Subtype /XML", "<x:xmpmeta/>"));  // 6
  objects.push_back(qt::stream_object("/Type /Metadata /Subtype /XML", "<page/>"));       // 7
  objects.push_back("<< /Title (Old) /Custom (c) >>");                                    // 8
  dir.write("plain.pdf", qt::pdf_from_objects(objects, "/Info 8 0 R /ID [<0102> <0304>]"));
  // The line break and the control bytes would show any change made to the attachment as text.
  const std::string attached = "attached\nbytes \x01\x02\x03 end";
  dir.write("notes.txt", attached);
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) + " && qpdf plain.pdf --add-attachment notes.txt -- a.pdf"));
  // With the loose files gone, the attachment read back later can come only from the PDF.
  fs::remove(dir.path() / "plain.pdf");
  fs::remove(dir.path() / "notes.txt");

  const auto run = run_cli({"run", "tool.pdf.edit_metadata", "a.pdf", "--param", "remove_all=true"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(contains(run.out, "XMP metadata was removed so it matches the new fields; PDF/A conformance may no "
                              "longer hold."),
            "");
  EXPECT_EQ(contains(run.out, "Files attached inside the PDF are kept as they are."), "");
  const fs::path edited = dir.path() / "a edited.pdf";
  const auto trailer = shell("qpdf --show-object=trailer " + quoted(edited));
  ASSERT_TRUE(trailer);
  EXPECT_EQ(trailer->find("/Info"), std::string::npos) << *trailer;
  // The source was given an /ID on purpose, since removing everything covers the file identifier
  // as well as the Info.
  EXPECT_EQ(trailer->find("/ID"), std::string::npos) << *trailer;
  // Turning off compression and object streams brings every dictionary into plain sight, so that
  // `strings` can find a leftover key inside what was a packed object.
  const auto dump = shell("qpdf --qdf --object-streams=disable " + quoted(edited) + " - | strings");
  ASSERT_TRUE(dump);
  EXPECT_EQ(dump->find("/Metadata"), std::string::npos);
  EXPECT_EQ(dump->find("/PieceInfo"), std::string::npos);
  // Compared with the bytes kept in memory, zero tolerance for a changed or shortened attachment.
  EXPECT_EQ(shell("qpdf --show-attachment=notes.txt " + quoted(edited)).value_or("?"), attached);
  EXPECT_TRUE(shell("qpdf --check " + quoted(edited) + " >/dev/null"));

  // A file without XMP gets no XMP note.
  const auto title = run_cli({"run", "tool.pdf.edit_metadata", "a edited.pdf", "--param", R"(set={"title":"T"})"},
                             dir.path());
  // The input is the already edited copy, whose XMP is gone, so the result carries "edited" twice
  // in its name.
  ASSERT_EQ(title.exit_code, 0) << title.err;
  EXPECT_EQ(title.out.find("XMP metadata was removed"), std::string::npos) << title.out;
  EXPECT_EQ(shell("exiftool -s3 -PDF:Title " + quoted(dir.path() / "a edited edited.pdf")).value_or("?"), "T\n");
}

// Photoshop's image resources as it keeps them with a page it saved: IPTC
// (by-line and city) and EXIF (artist and camera make) beside the Info.
std::string photoshop_resources() {
  // Builds one resource block: the signature, a two-byte id, an empty name, a four-byte big-endian
  // size and the data.
  const auto resource = [](std::uint16_t id, std::string data) {
    std::string out = "8BIM";
    out += static_cast<char>(id >> 8);
    out += static_cast<char>(id & 0xFF);
    out += std::string(2, '\0');  // empty name, padded
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((data.size() >> shift) & 0xFF);
    // The padding comes after the size was written, so the size tells the true length and the
    // filler byte only brings the next block to an even offset.
    if (data.size() % 2 != 0) data += '\0';
    return out + data;
  };
  // One IPTC dataset: the 1C tag marker, record 2, the dataset number and a two-byte length. The
  // high length byte is fixed at zero, so a value must stay below 256 bytes.
  const auto dataset = [](unsigned char number, const std::string& value) {
    return std::string{'\x1C', '\x02', static_cast<char>(number), '\0', static_cast<char>(value.size())} + value;
  };
  const std::string iptc = dataset(80, "Jane Q Private") + dataset(90, "Privateville");
  // A big-endian TIFF block: IFD0 with Make and Artist, values after it.
  std::string exif = std::string("MM\0\x2A\0\0\0\x08", 8) + std::string("\0\x02", 2);
  // One directory entry takes 12 bytes: tag, type 2 for text, count and offset, all big-endian.
  // Text longer than four bytes doesn't fit in the entry and is reached through the offset.
  const auto entry = [](std::uint16_t tag, std::uint32_t count, std::uint32_t offset) {
    std::string out{static_cast<char>(tag >> 8), static_cast<char>(tag & 0xFF), '\0', '\x02'};
    for (const std::uint32_t v : {count, offset}) {
      for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
    }
    return out;
  };
  // The closing zero is part of a TIFF text and of its count, so the 10 letters here count as 11.
  const std::string make = std::string("PrivateCam") + '\0';
  const std::string artist = std::string("Jane Q Private") + '\0';
  // The values start after the 8-byte header, the 2-byte entry count, two entries of 12 bytes and
  // the 4-byte link to a next directory: 38. The make lies at 38 and the artist 11 bytes on, at
  // 49.
  const std::uint32_t values = 8 + 2 + 2 * 12 + 4;
  // TIFF wants the entries in ascending tag order, so 271 comes before 315.
  exif += entry(271, static_cast<std::uint32_t>(make.size()), values);
  exif += entry(315, static_cast<std::uint32_t>(artist.size()), values + static_cast<std::uint32_t>(make.size()));
  // The four zero bytes say that no other directory follows. Leaving them out would shift both
  // values away from their offsets.
  exif += std::string(4, '\0') + make + artist;
  return resource(0x0404, iptc) + resource(0x0422, exif);
}

TEST(PdfMetadataCli, RemovingTheAuthorReachesThePagesPhotoshopData) {
  const qt::TempDir dir;
  auto objects = qt::page_objects(1, "",
                                  {"/PieceInfo << /AdobePhotoshop << /LastModified (D:20240101) /Private << "
                                   "/ImageResources 6 0 R >> >> >>"});
  objects.push_back(qt::stream_object("", photoshop_resources()));  // 6
  objects.push_back("<< /Author (Jane Q Private) /Title (Harbour) >>");  // 7
  dir.write("scan.pdf", qt::pdf_from_objects(objects, "/Info 7 0 R"));
  // Reading the source first makes sure exiftool can see the planted data at all; otherwise the
  // absences checked after the edit would prove nothing.
  const auto before = shell("exiftool -a -G1 -s " + quoted(dir.path() / "scan.pdf"));
  ASSERT_TRUE(before);
  for (const char* held : {"By-line", "Privateville", "PrivateCam", "Artist"}) {
    ASSERT_EQ(contains(*before, held), "") << "the fixture holds what Photoshop keeps";
  }

  // Only the author is named for removal, yet the city and the camera make must go too, because
  // the application data is dropped whole and not edited field by field.
  const auto run = run_cli({"run", "tool.pdf.edit_metadata", "scan.pdf", "--param", R"(remove=["author"])", "--json"},
                           dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(contains(run.out, "Application data kept with the pages, which held its own copy of the metadata, was "
                              "removed."),
            "");
  const fs::path edited = dir.path() / "scan edited.pdf";
  const auto after = shell("exiftool -a -G1 -s " + quoted(edited));
  ASSERT_TRUE(after);
  for (const char* gone : {"Jane Q Private", "Privateville", "PrivateCam", "By-line", "Artist"}) {
    EXPECT_EQ(after->find(gone), std::string::npos) << gone << " in:\n" << *after;
  }
  // The title wasn't named, so it has to survive the edit.
  EXPECT_EQ(contains(*after, "Harbour"), "");
  const auto cleaned = shell("mat2 -s " + quoted(edited));
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(cleaned->find("Jane Q Private"), std::string::npos) << *cleaned;
  EXPECT_TRUE(shell("qpdf --check " + quoted(edited) + " >/dev/null"));
  // The page's own text is still there. `tr` strips the form feed and line breaks that pdftotext
  // puts around it.
  EXPECT_EQ(shell("pdftotext " + quoted(edited) + " - | tr -d '\\f\\n'").value_or("?"), "Page 1");
}

// A page drawing a JPEG that keeps its camera's EXIF, with an XMP stream of
// its own on the picture.
TEST(PdfMetadataCli, APicturesOwnMetadataIsNamedAndItsXmpGoes) {
  const qt::TempDir dir;
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) +
                    " && convert -size 16x12 xc:green photo.jpg && exiftool -q -overwrite_original -Make=PrivateCam "
                    "photo.jpg"));
  const std::string jpeg = read_all(dir.path() / "photo.jpg");
  // The picture becomes object 6 and its XMP stream object 7, so the order of the two pushes below
  // matters.
  auto objects = qt::page_objects(1, "", {"/Resources << /XObject << /Im1 6 0 R >> >>"});
  objects.push_back(qt::stream_object("/Type /XObject /Subtype /Image /Width 16 /Height 12 /ColorSpace /DeviceRGB "
                                      "/BitsPerComponent 8 /Filter /DCTDecode /Metadata 7 0 R",
                                      jpeg));                                                      // 6
  objects.push_back(qt::stream_object("/Type /Metadata /Subtype /XML", "<x:xmpmeta>Jane</x:xmpmeta>"));  // 7
  dir.write("album.pdf", qt::pdf_from_objects(objects));
  const auto run =
      run_cli({"run", "tool.pdf.edit_metadata", "album.pdf", "--param", R"(set={"title":"Album"})", "--json"},
              dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  // The camera data lies inside the coded JPEG, which this edit leaves alone, so the user is told
  // about it. The XMP stream is an object of the PDF and can be removed.
  EXPECT_EQ(contains(run.out, "Pictures inside the PDF keep metadata of their own, such as camera data; this edit "
                              "does not change them."),
            "");
  EXPECT_EQ(contains(run.out, "XMP metadata was removed so it matches the new fields"), "");
  const fs::path edited = dir.path() / "album edited.pdf";
  const auto picture = shell("qpdf --show-object=6 " + quoted(edited));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->find("/Metadata"), std::string::npos) << *picture;
  // Shows that object 6 is still the picture after the rewrite, so the missing /Metadata was
  // looked for in the right object.
  EXPECT_NE(picture->find("/DCTDecode"), std::string::npos) << *picture;
  EXPECT_TRUE(shell("qpdf --check " + quoted(edited) + " >/dev/null"));
  EXPECT_EQ(shell("exiftool -s3 -PDF:Title " + quoted(edited)).value_or("?"), "Album\n");
}

TEST(PdfMetadataCli, RefusalsWriteNothing) {
  const qt::TempDir dir;
  dir.write("report.pdf", updated_pdf());
  dir.write("fake.pdf", "this is not a PDF at all");
  const std::string before = read_all(dir.path() / "report.pdf");
  struct Case {
    std::string file;
    std::string param;
    int exit_code;
    std::string text;
  };
  // A bad value for a known field ends with 1, an unknown field name with 2. The last case has no
  // text to look for, so only its exit code and the untouched directory count.
  const Case cases[] = {
      {"report.pdf", R"(set={"modification_date":"2024-13-01"})", 1, "Invalid metadata date"},
      {"report.pdf", R"(set={"colour":"red"})", 2,
       "Supported names: title, author, subject, keywords, creator, producer, creation_date, modification_date"},
      {"fake.pdf", R"(set={"title":"T"})", 1, ""},
  };
  for (const Case& c : cases) {
    const auto run = run_cli({"run", "tool.pdf.edit_metadata", c.file, "--param", c.param}, dir.path());
    EXPECT_EQ(run.exit_code, c.exit_code) << c.param << "\n" << run.out << run.err;
    EXPECT_EQ(contains(run.out + run.err, c.text), "") << c.param;
    // Checked after each case, so a stray output is blamed on the run that left it.
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"fake.pdf", "report.pdf"})) << c.param;
  }
  EXPECT_EQ(read_all(dir.path() / "report.pdf"), before);
}

TEST(PdfMetadataCli, EngineAndOperationAreListed) {
  const qt::TempDir dir;
  const auto engines = run_cli({"engines"}, dir.path());
  ASSERT_EQ(engines.exit_code, 0) << engines.err;
  // The text ends after the engine's name, so the check doesn't depend on what is printed behind
  // it.
  EXPECT_EQ(contains(engines.out, "PDF metadata: qpdf "), "");
  const auto operations = run_cli({"operations", "--available"}, dir.path());
  ASSERT_EQ(operations.exit_code, 0) << operations.err;
  EXPECT_EQ(contains(operations.out, "tool.pdf.edit_metadata"), "");
}

}  // namespace
}  // namespace quorvanta
