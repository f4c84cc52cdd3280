// Images to PDF through the built quorvanta, with ImageMagick, exiftool and
// cjxl making the images and qpdf, poppler and img2pdf reading the results.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cli/exe/cli_process.h"
#include "tests/engines/pdf/pdf_test_support.h"

namespace quorvanta {
namespace {

using testing::quoted;
using testing::shell;

namespace fs = std::filesystem;
using testing::run_cli;

// The `&&` keeps `command` from starting when the directory can't be entered. The path sits in
// single quotes, so spaces in it are fine but a single quote in it would end the quoting early.
std::string in(const fs::path& dir, const std::string& command) { return "cd '" + dir.string() + "' && " + command; }

std::string env_library() { return "QUORVANTA_PDFIUM=" + testing::pdfium_library_path(); }

// Runs one conversion and checks the output with qpdf; answers its object 4.
std::string convert_one(const fs::path& dir, const std::string& operation, const std::string& name,
                        const std::string& output) {
  // The output name isn't passed to the program. `output` has to be the name it derives from the
  // input by itself, as photo.jpg gives photo.pdf.
  const auto run = run_cli({"run", operation, name}, dir, {env_library()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const auto check = shell(in(dir, "qpdf --check '" + output + "' 2>&1"));
  EXPECT_TRUE(check && check->find("No syntax or stream encoding errors found") != std::string::npos)
      << check.value_or("qpdf failed");
  // The fallback text makes a later search for a PDF key fail and print "unreadable". A check that
  // a key is absent would pass on it, so such a check needs a positive one on the same string
  // beside it.
  return shell(in(dir, "qpdf --show-object=4 '" + output + "'")).value_or("unreadable");
}

// Answers the whole "Page size" line of pdfinfo, so callers search it for a part or compare two
// lines as they are. Without a result both sides of such a comparison would read "unreadable",
// which is why a search for real numbers belongs with it.
std::string page_size(const fs::path& dir, const std::string& file) {
  const auto info = shell(in(dir, "pdfinfo '" + file + "' | grep 'Page size'"));
  return info.value_or("unreadable");
}

// `jpeg` with an APP2 ICC segment holding `profile` inserted after SOI.
std::string with_icc(const std::string& jpeg, const std::string& profile) {
  // A segment's length counts its own two bytes, the 14 bytes of the ICC header and the profile,
  // but not the two marker bytes. A profile of 132 bytes gives 148, written as 00 94. The field
  // has 16 bits, so the profile can't exceed 65519 bytes.
  const std::size_t length = 2 + 14 + profile.size();
  std::string segment = "\xFF\xE2";
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  // The explicit 14 is needed because the literal holds a zero byte, at which a plain conversion
  // would stop: 11 letters, the zero, then chunk number 1 of 1.
  segment += std::string("ICC_PROFILE\0\x01\x01", 14);
  segment += profile;
  return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// Builds just enough of an ICC header to name a colour space; all other bytes stay zero. `size`
// must be at least 40 to hold the "acsp" signature and below 65536, since only the low two bytes
// of the big-endian size field are written. `space` must have exactly four characters, as in "RGB
// ", or the replacement would shift the fields after it.
std::string icc_profile(std::size_t size, std::string_view space) {
  std::string profile(size, '\0');
  profile[2] = static_cast<char>(size >> 8);
  profile[3] = static_cast<char>(size & 0xFF);
  profile.replace(12, 4, "mntr");
  profile.replace(16, 4, space);
  profile.replace(20, 4, "XYZ ");
  profile.replace(36, 4, "acsp");
  return profile;
}

// The coded picture of a JPEG: its bytes from the first scan header of the
// file's own segments on (a thumbnail inside EXIF has scans of its own).
std::string scan_data(const std::string& jpeg) {
  // Offset 2 is the first segment after SOI. From there the loop hops from marker to marker
  // without looking inside a segment, which is how a thumbnail's scan is passed over.
  std::size_t at = 2;
  while (at + 4 <= jpeg.size()) {
    if (static_cast<unsigned char>(jpeg[at + 1]) == 0xDA) return jpeg.substr(at);
    // The length leaves out the two marker bytes, hence the extra 2: a segment at offset 2 with
    // length 16 puts the next one at 20. The casts keep bytes above 0x7F from turning negative in
    // the sum.
    at += 2 + ((static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]));
  }
  // Reached when the segments run out before a scan header, so an empty answer means no picture
  // was found.
  return {};
}

TEST(PdfImagesCli, JpegsGoInAsTheyAre) {
  const testing::TempDir dir;
  ASSERT_TRUE(shell(in(dir.path(), "convert -size 240x160 gradient:red-blue -quality 85 photo.jpg")));
  const std::string photo = convert_one(dir.path(), "convert.jpg.pdf", "photo.jpg", "photo.pdf");
  EXPECT_NE(photo.find("/Filter /DCTDecode"), std::string::npos) << photo;
  // The raw stream is the data before any filter is undone, so equality here means the whole JPEG
  // file was embedded byte for byte and not encoded again.
  EXPECT_EQ(shell(in(dir.path(), "qpdf --show-object=4 --raw-stream-data photo.pdf")),
            testing::read_file(dir.path() / "photo.jpg"));

  ASSERT_TRUE(shell(in(dir.path(), "convert -size 40x30 xc:cyan -colorspace CMYK adobe.jpg")));
  const std::string adobe = convert_one(dir.path(), "convert.jpg.pdf", "adobe.jpg", "adobe.pdf");
  // CMYK JPEGs with an Adobe segment hold inverted ink values. The Decode array turns each of the
  // four components round: a stored 255 is read as 0, no ink.
  EXPECT_NE(adobe.find("/ColorSpace /DeviceCMYK /Decode [ 1 0 1 0 1 0 1 0 ]"), std::string::npos) << adobe;
  // The same file without its Adobe segment.
  std::string plain = testing::read_file(dir.path() / "adobe.jpg");
  // Takes the first FF EE pair as the APP14 marker, which holds as long as no earlier segment
  // happens to contain these two bytes.
  const std::size_t app14 = plain.find("\xFF\xEE");
  ASSERT_NE(app14, std::string::npos);
  const std::size_t length = (static_cast<unsigned char>(plain[app14 + 2]) << 8) | static_cast<unsigned char>(plain[app14 + 3]);
  // The stored length doesn't count the marker, so a length of 14 means 16 bytes go.
  plain.erase(app14, 2 + length);
  dir.write("plain.jpg", plain);
  const std::string no_adobe = convert_one(dir.path(), "convert.jpg.pdf", "plain.jpg", "plain.pdf");
  // Finding the colour space first shows that the object was readable, which gives the missing
  // Decode array on the next line its meaning. Without the Adobe segment the values are taken as
  // they stand.
  EXPECT_NE(no_adobe.find("/DeviceCMYK"), std::string::npos) << no_adobe;
  EXPECT_EQ(no_adobe.find("/Decode"), std::string::npos) << no_adobe;
}

// A phone photo keeps none of its metadata (EXIF with the position, the
// phone and a thumbnail, XMP, IPTC, a comment) but its colour profile, and
// goes in coded as it was, under every orientation: the page's image
// matrix shows it as viewers show the photo, mirrored ones too.
TEST(PdfImagesCli, PhonePhotosGoInWithoutTheirMetadataUnderTheirOrientation) {
  const testing::TempDir dir;
  // Four quarters of four colours: a turn or a mirror moves them.
  ASSERT_TRUE(shell(in(dir.path(), "convert -size 120x80 xc:white -fill red -draw 'rectangle 0,0 59,39' "
                                   "-fill blue -draw 'rectangle 60,0 119,39' -fill green -draw 'rectangle 0,40 59,79' "
                                   "-quality 95 -profile /usr/share/color/icc/sRGB.icc profiled.jpg && "
                                   "convert -size 16x12 xc:gray thumb.jpg")));
  // The thumbnail option is quoted so that the shell doesn't read its `<` as a redirection. Each
  // value set here is one that the search further down looks for.
  ASSERT_TRUE(shell(in(dir.path(), "exiftool -q -overwrite_original -Make=Phonemaker -Model=PhoneModel12 "
                                   "-GPSLatitude=48.8584 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E "
                                   "-XMP:Creator=JoDoe -IPTC:City=Lyon -Comment=PrivateNote '-ThumbnailImage<=thumb.jpg' "
                                   "profiled.jpg")));
  // EXIF defines the orientations 1 to 8: four turns, each with and without a mirror.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const std::string name = "o" + std::to_string(orientation);
    // The `#` after the tag makes exiftool take the number itself instead of a description of the
    // orientation.
    ASSERT_TRUE(shell(in(dir.path(), "cp profiled.jpg " + name + ".jpg && exiftool -q -overwrite_original "
                                     "-Orientation#=" + std::to_string(orientation) + " " + name + ".jpg")));
    const auto run = run_cli({"convert", name + ".jpg", "--to", "pdf"}, dir.path(), {env_library()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("Source EXIF/XMP metadata was not copied."), std::string::npos) << run.out;
    const std::string pdf = name + ".pdf";
    EXPECT_TRUE(shell(in(dir.path(), "qpdf --check " + pdf + " >/dev/null")));
    // The picture as stored, coded as it was.
    const auto listed = shell(in(dir.path(), "pdfimages -list " + pdf + " | tail -n 1"));
    ASSERT_TRUE(listed);
    // The stored size stays 120 by 80 under every orientation, so the turn can't have been made in
    // the pixels. The "icc" column shows that the picture uses its profile, and "jpeg" that it is
    // still coded as one.
    EXPECT_NE(listed->find("image     120    80  icc     3   8  jpeg"), std::string::npos) << *listed;
    ASSERT_TRUE(shell(in(dir.path(), "qpdf --show-object=4 --raw-stream-data " + pdf + " > " + name + "-stream.jpg")));
    const std::string stream = testing::read_file(dir.path() / (name + "-stream.jpg"));
    // Only the part from the scan on is compared, because the segments before it differ once the
    // metadata is dropped.
    EXPECT_EQ(scan_data(stream), scan_data(testing::read_file(dir.path() / (name + ".jpg"))));
    // No reader finds anything of the metadata, in the file or in the picture.
    const auto found = shell(in(dir.path(), "exiftool -a -G1 -s " + pdf + " " + name + "-stream.jpg; mat2 --show " +
                                                name + "-stream.jpg"));
    ASSERT_TRUE(found);
    // Group names such as "[IFD0]" catch leftover tags whose values aren't in the list. "[XMP"
    // stays open because exiftool adds the namespace to it, as in "[XMP-dc]".
    for (const char* gone : {"GPS", "Phonemaker", "PhoneModel12", "JoDoe", "Lyon", "PrivateNote", "Thumbnail",
                             "Orientation", "[IFD0]", "[XMP", "[IPTC]"}) {
      EXPECT_EQ(found->find(gone), std::string::npos) << gone << "\n" << *found;
    }
    // This also proves that exiftool did read the files, without which the absences above would
    // say nothing.
    EXPECT_NE(found->find("[ICC_Profile]   ProfileDescription"), std::string::npos) << "the colour profile stays\n"
                                                                                   << *found;
    // Shown as viewers show the photo.
    const bool quarter = orientation >= 5;
    // Orientations 5 to 8 swap width and height, so the page is 80 by 120 points for a picture of
    // 120 by 80 pixels.
    EXPECT_NE(page_size(dir.path(), pdf).find(quarter ? "80 x 120 pts" : "120 x 80 pts"), std::string::npos)
        << page_size(dir.path(), pdf);
    // At 72 dots an inch one point becomes one pixel, so the rendered page and the upright photo
    // have the same size and can be compared pixel by pixel.
    ASSERT_TRUE(shell(in(dir.path(), "pdftoppm -r 72 -png -singlefile " + pdf + " " + name + "-page && convert " +
                                     name + ".jpg -auto-orient " + name + "-viewer.png")));
    // `compare` prints its count to stderr and exits with an error status when the images differ,
    // hence the redirection and the `|| true`. The fuzz lets small differences in colour pass.
    const auto differing = shell(in(dir.path(), "compare -metric AE -fuzz 15% " + name + "-page.png " + name +
                                                    "-viewer.png null: 2>&1 || true"));
    ASSERT_TRUE(differing);
    // The limit is 480 of 9600 pixels. A wrong turn or mirror moves whole quarters and lands far
    // above it.
    EXPECT_LT(std::atof(differing->c_str()), 120 * 80 * 0.05) << *differing;
  }
}

// Photos as phones take them, several at once, portrait ones among them:
// each goes in as it is, held one at a time, so the file is about as large
// as the photos.
TEST(PdfImagesCli, SeveralLargePhotosGoInTogether) {
  const testing::TempDir dir;
  // The noise keeps the JPEG from compressing well, since a plain gradient would be too small to
  // test large inputs.
  ASSERT_TRUE(shell(in(dir.path(), "convert -size 4000x3000 gradient:orange-navy \\( -size 4000x3000 xc:gray50 "
                                   "+noise Gaussian -colorspace gray \\) -compose overlay -composite -quality 90 "
                                   "p1.jpg && exiftool -q -overwrite_original -Model=PhoneModel12 p1.jpg")));
  std::vector<std::string> args = {"run", "tool.image.assemble_pdf"};
  std::uintmax_t photos = 0;
  for (int i = 1; i <= 8; ++i) {
    const std::string name = "p" + std::to_string(i) + ".jpg";
    if (i > 1) fs::copy_file(dir.path() / "p1.jpg", dir.path() / name);
    // p7 and p8 get orientation 6, a quarter turn, while p1 to p6 stay upright.
    if (i > 6) {
      ASSERT_TRUE(shell(in(dir.path(), "exiftool -q -overwrite_original -Orientation#=6 " + name)));
    }
    // Measured after exiftool has changed the file, so the sum matches what the program is given.
    photos += fs::file_size(dir.path() / name);
    args.push_back(name);
  }
  // Guards the test itself: the eight photos must come to more than 32 MiB, or 4 MiB each on
  // average.
  ASSERT_GT(photos, 32U << 20);
  const auto run = run_cli(args, dir.path(), {env_library()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const fs::path made = dir.path() / "p1 combined.pdf";
  // Allows two percent on top of the photos, about 670 kB for 32 MiB. Pictures stored decoded
  // would go far beyond it.
  EXPECT_LT(fs::file_size(made), photos + photos / 50);
  EXPECT_TRUE(shell("qpdf --check " + quoted(made) + " >/dev/null"));
  const auto info = shell("pdfinfo -f 1 -l 8 " + quoted(made) + " | grep 'size'");
  ASSERT_TRUE(info);
  // Pages 6 and 7 lie on either side of the change from upright to turned photos, so a size
  // applied to the wrong page shows up here.
  EXPECT_NE(info->find("Page    6 size:  4000 x 3000 pts"), std::string::npos) << *info;
  EXPECT_NE(info->find("Page    7 size:  3000 x 4000 pts"), std::string::npos) << *info;
  EXPECT_NE(info->find("Page    8 size:  3000 x 4000 pts"), std::string::npos) << *info;
  const auto listed = shell("pdfimages -list " + quoted(made) + " | grep -c ' jpeg '");
  EXPECT_EQ(listed.value_or(""), "8\n");
}

TEST(PdfImagesCli, PagesAreTheImageAtItsResolution) {
  const testing::TempDir dir;
  ASSERT_TRUE(shell(in(dir.path(), "convert -size 2480x3508 xc:white -density 300 -units PixelsPerInch a4.jpg && "
                                   "img2pdf a4.jpg -o peer.pdf")));
  convert_one(dir.path(), "convert.jpg.pdf", "a4.jpg", "a4.pdf");
  // Pixels times 72 over the resolution: 2480 * 72 / 300 = 595.2 and 3508 * 72 / 300 = 841.92.
  EXPECT_NE(page_size(dir.path(), "a4.pdf").find("595.2 x 841.92 pts"), std::string::npos)
      << page_size(dir.path(), "a4.pdf");
  EXPECT_EQ(page_size(dir.path(), "a4.pdf"), page_size(dir.path(), "peer.pdf"));

  // The file ends up with two resolutions, 300 from ImageMagick and 200 in the EXIF. The expected
  // 108 by 54 points follow from 200 (300 * 72 / 200 = 108); 300 would give 72 by 36.
  ASSERT_TRUE(shell(in(dir.path(), "convert -size 300x150 xc:gray -density 300 -units PixelsPerInch jfif.jpg && "
                                   "exiftool -q -overwrite_original -XResolution=200 -YResolution=200 "
                                   "-ResolutionUnit=inches jfif.jpg")));
  convert_one(dir.path(), "convert.jpg.pdf", "jfif.jpg", "jfif.pdf");
  EXPECT_NE(page_size(dir.path(), "jfif.pdf").find("108 x 54 pts"), std::string::npos) << page_size(dir.path(), "jfif.pdf");

  ASSERT_TRUE(shell(in(dir.path(), "convert -size 90x60 xc:orange -density 300 -units PixelsPerInch src.png && "
                                   "cjxl -q 100 src.png x.jxl >/dev/null 2>&1")));
  convert_one(dir.path(), "convert.jxl.pdf", "x.jxl", "x.pdf");
  // The source PNG had 300 dots an inch, yet the page has one point per pixel. At 300 it would be
  // 21.6 by 14.4 points.
  EXPECT_NE(page_size(dir.path(), "x.pdf").find("90 x 60 pts"), std::string::npos) << page_size(dir.path(), "x.pdf");

  // WebP and BMP carry no resolution this reads: 72 dots an inch.
  for (const std::string format : {"webp", "bmp"}) {
    ASSERT_TRUE(shell(in(dir.path(), "convert -size 30x20 xc:teal -density 300 -units PixelsPerInch y." + format)));
    convert_one(dir.path(), "convert." + format + ".pdf", "y." + format, "y.pdf");
    EXPECT_NE(page_size(dir.path(), "y.pdf").find("30 x 20 pts"), std::string::npos) << format;
    // Both formats write y.pdf, so the first one is removed to keep the second check from reading
    // it.
    fs::remove(dir.path() / "y.pdf");
  }
}

TEST(PdfImagesCli, ProfilesMustMatchTheColourSpace) {
  const testing::TempDir dir;
  ASSERT_TRUE(shell(in(dir.path(), "convert -size 20x20 xc:navy base.jpg")));
  const std::string base = testing::read_file(dir.path() / "base.jpg");
  // A hundred bytes are fewer than the 128 of an ICC header, so this profile can't be a valid one
  // for any colour space.
  dir.write("short.jpg", with_icc(base, std::string(100, 'p')));
  const auto refused = run_cli({"run", "convert.jpg.pdf", "short.jpg"}, dir.path(), {env_library()});
  EXPECT_EQ(refused.exit_code, 1);
  // A sentence: neither the operation, the error's kind nor the path.
  EXPECT_NE(refused.err.find("short.jpg: “short.jpg” carries a color profile that doesn’t fit its colors. Save it "
                             "without the profile and try again."),
            std::string::npos)
      << refused.err;
  for (const std::string& internal : {std::string("process PDF"), std::string("UnsupportedInput"), dir.path().string()}) {
    EXPECT_EQ(refused.err.find(internal), std::string::npos) << refused.err;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "short.pdf"));

  // 132 bytes are the 128-byte header and a tag count of zero, the smallest layout that can name
  // RGB.
  dir.write("rgb.jpg", with_icc(base, icc_profile(132, "RGB ")));
  const std::string image = convert_one(dir.path(), "convert.jpg.pdf", "rgb.jpg", "rgb.pdf");
  EXPECT_NE(image.find("/ColorSpace [ /ICCBased 7 0 R ]"), std::string::npos) << image;
  const auto profile = shell(in(dir.path(), "qpdf --show-object=7 rgb.pdf"));
  ASSERT_TRUE(profile);
  // The profile stream has to state its number of components, three for RGB.
  EXPECT_NE(profile->find("/N 3"), std::string::npos) << *profile;
}

TEST(PdfImagesCli, RenderedPagesMatchTheImages) {
  const testing::TempDir dir;
  // The alpha channel is present but opaque everywhere, so the page must look like the image
  // itself.
  ASSERT_TRUE(shell(in(dir.path(), "convert -size 120x80 gradient:yellow-purple -alpha set -channel A "
                                   "-evaluate set 100% +channel shade.png")));
  convert_one(dir.path(), "convert.png.pdf", "shade.png", "shade.pdf");
  ASSERT_TRUE(shell(in(dir.path(), "pdftoppm -r 72 -png -singlefile shade.pdf page")));
  const auto diff = shell(in(dir.path(), "compare -metric AE -fuzz 3% page.png shade.png null: 2>&1 || true"));
  ASSERT_TRUE(diff);
  // At most 96 of the 9600 pixels may differ by more than the fuzz; the limit is tighter than for
  // the photos because nothing here was JPEG coded.
  EXPECT_LT(std::atof(diff->c_str()), 120 * 80 * 0.01) << *diff;
}

TEST(PdfImagesCli, AssembleFollowsTheOrderAndFailsWholeOnABadInput) {
  const testing::TempDir dir;
  ASSERT_TRUE(shell(in(dir.path(), "convert -size 50x40 xc:red a.png && convert -size 30x20 xc:blue b.jpg && "
                                   "convert -size 10x10 xc:green c.gif")));
  // The order counts from zero, so [1,0] puts b.jpg first. The output is named after the first
  // page's image, not after the first argument.
  const auto run = run_cli({"run", "tool.image.assemble_pdf", "a.png", "b.jpg", "--param", "order=[1,0]"}, dir.path(),
                           {env_library()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto info = shell(in(dir.path(), "pdfinfo -f 1 -l 2 'b combined.pdf' | grep 'size'"));
  ASSERT_TRUE(info);
  EXPECT_NE(info->find("Page    1 size:  30 x 20 pts"), std::string::npos) << *info;
  EXPECT_NE(info->find("Page    2 size:  50 x 40 pts"), std::string::npos) << *info;
  // Removed so that the listings below hold only the inputs and show any file a refused run
  // leaves.
  fs::remove(dir.path() / "b combined.pdf");

  const std::string gif = testing::read_file(dir.path() / "c.gif");
  // The valid a.png comes first, so the run has to give up the whole result when the second input
  // is refused.
  const auto refused = run_cli({"run", "tool.image.assemble_pdf", "a.png", "c.gif"}, dir.path(), {env_library()});
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"a.png", "b.jpg", "c.gif"}));
  EXPECT_EQ(testing::read_file(dir.path() / "c.gif"), gif);
  // Content that is a GIF under another name reaches the engine, which
  // refuses it the same way.
  fs::copy_file(dir.path() / "c.gif", dir.path() / "d.png");
  const auto renamed = run_cli({"run", "tool.image.assemble_pdf", "a.png", "d.png"}, dir.path(), {env_library()});
  EXPECT_NE(renamed.exit_code, 0);
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"a.png", "b.jpg", "c.gif", "d.png"}));
}

}  // namespace
}  // namespace quorvanta
