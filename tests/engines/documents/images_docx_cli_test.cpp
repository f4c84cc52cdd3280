// Pictures into Word through the built quorvanta, read back by the outside
// tools: unzip for the picture part, exiftool for what the re-encoded JPEG
// carries, python-docx (Debian's, under /usr/bin/python3) for the inline
// picture and LibreOffice for opening the document at all. Two inputs make
// two jobs on the command line; the engine's refusal of a job with two is
// tested in images_to_word_test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/exe/cli_process.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::quoted;
using testing::run_cli;
using testing::shell;

void expect_only(const testing::TempDir& dir, const std::vector<std::string>& names) {
  // The whole listing is compared, so `names` has to be complete and in the order the listing
  // returns, and any stray file fails the test.
  EXPECT_EQ(dir.listing(), names);
}

TEST(ImagesDocxCli, PngBecomesALandscapeWordDocument) {
  const testing::TempDir dir;
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) + " && convert -size 1000x800 gradient:red-blue chart.png").has_value());
  const auto operations = run_cli({"operations", "--available"}, dir.path());
  EXPECT_NE(operations.out.find("convert.png.docx\t"), std::string::npos);
  EXPECT_NE(operations.out.find("convert.jpg.docx\t"), std::string::npos);

  // Read before the run, so that the comparison below can show the source was left untouched.
  const std::string before = testing::read_file(dir / "chart.png");
  const auto run = run_cli({"run", "convert.png.docx", "chart.png"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // This check has to come before the LibreOffice step, which adds its profile and a pdf folder to
  // the same directory.
  expect_only(dir, {"chart.docx", "chart.png"});
  EXPECT_EQ(testing::read_file(dir / "chart.png"), before);
  const fs::path docx = dir / "chart.docx";
  const auto document = shell("unzip -p " + quoted(docx) + " word/document.xml");
  ASSERT_TRUE(document.has_value());
  // At 9525 EMU per pixel the picture would be 9525000 by 7620000, taller than the landscape page,
  // so it is scaled down. The ratio stays 5 to 4, as in 1000 by 800.
  EXPECT_NE(document->find("<wp:extent cx=\"7634287\" cy=\"6107430\"/>"), std::string::npos);
  EXPECT_NE(document->find("<w:pgSz w:w=\"16838\" w:h=\"11906\" w:orient=\"landscape\"/>"), std::string::npos);
  // unzip reads square brackets as a wildcard set, so the opening one is escaped; the single
  // quotes keep the backslash from the shell.
  const auto types = shell("unzip -p " + quoted(docx) + " '\\[Content_Types].xml'");
  ASSERT_TRUE(types.has_value());
  EXPECT_NE(types->find("<Default Extension=\"png\" ContentType=\"image/png\"/>"), std::string::npos);
  const auto shapes = shell("/usr/bin/python3 -c 'import docx, sys; d = docx.Document(sys.argv[1]); "
                            "print(len(d.inline_shapes), d.inline_shapes[0].width, d.inline_shapes[0].height)' " +
                            quoted(docx));
  ASSERT_TRUE(shapes.has_value()) << "python3-docx";
  EXPECT_EQ(*shapes, "1 7634287 6107430\n");
  // A profile of its own keeps LibreOffice away from the user's settings and from an instance that
  // is already running.
  const fs::path profile = dir / "lo-profile";
  // grep prints how many lines say that there is exactly one page, so "1" also shows that the
  // picture did not push a second page into being.
  const auto opened = shell("cd " + quoted(dir.path()) + " && soffice -env:UserInstallation=file://" +
                            profile.string() + " --headless --convert-to pdf --outdir pdf chart.docx >/dev/null 2>&1 && "
                            "pdfinfo pdf/chart.pdf | grep -c '^Pages: *1$'");
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(*opened, "1\n");
}

TEST(ImagesDocxCli, JpegIsKeptOrReencodedUpright) {
  const testing::TempDir dir;
  // The turned copy gets a colour profile and orientation 6, which asks viewers to rotate it by a
  // quarter turn; -n lets exiftool take the bare number.
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) +
                    " && convert -size 400x200 plasma:fractal -seed 7 photo.jpg"
                    " && convert photo.jpg -profile /usr/share/color/icc/sRGB.icc turned.jpg"
                    " && exiftool -q -overwrite_original -Orientation=6 -n turned.jpg")
                  .has_value());
  const auto kept = run_cli({"run", "convert.jpg.docx", "photo.jpg"}, dir.path());
  ASSERT_EQ(kept.exit_code, 0) << kept.err;
  // cmp compares byte for byte, so an upright JPEG must be embedded without being encoded again.
  EXPECT_TRUE(shell("unzip -p " + quoted(dir / "photo.docx") + " word/media/image1.jpeg | cmp - " +
                    quoted(dir / "photo.jpg"))
                  .has_value());

  const auto turned = run_cli({"run", "convert.jpg.docx", "turned.jpg"}, dir.path());
  ASSERT_EQ(turned.exit_code, 0) << turned.err;
  EXPECT_NE((turned.out + turned.err).find("Source EXIF/XMP metadata was not copied."), std::string::npos)
      << turned.out << turned.err;
  const fs::path docx = dir / "turned.docx";
  ASSERT_TRUE(shell("unzip -p " + quoted(docx) + " word/media/image1.jpeg > " + quoted(dir / "embedded.jpg")).has_value());
  // With three -s options exiftool prints bare values and nothing for missing tags. Three lines
  // therefore mean that no EXIF is left, the profile survived, and 400 by 200 became 200 by 400.
  const auto tags = shell("exiftool -s -s -s -EXIF:all -ICC_Profile:ProfileDescription -ImageWidth -ImageHeight " +
                          quoted(dir / "embedded.jpg"));
  ASSERT_TRUE(tags.has_value());
  EXPECT_EQ(*tags, "sRGB\n200\n400\n");
  const auto document = shell("unzip -p " + quoted(docx) + " word/document.xml");
  ASSERT_TRUE(document.has_value());
  // 200 and 400 pixels at 9525 EMU each: the size follows the turned picture, not the stored one,
  // and so does the page.
  EXPECT_NE(document->find("<wp:extent cx=\"1905000\" cy=\"3810000\"/>"), std::string::npos);
  EXPECT_NE(document->find("w:orient=\"portrait\""), std::string::npos);
}

TEST(ImagesDocxCli, RefusalsPublishNothing) {
  const testing::TempDir dir;
  // The first 2000 bytes keep the PNG signature and header, so the file still looks like a picture
  // and fails only when its data runs out.
  ASSERT_TRUE(shell("cd " + quoted(dir.path()) +
                    " && convert -size 300x300 plasma:fractal whole.png && head -c 2000 whole.png > cut.png"
                    " && mkdir folder")
                  .has_value());
  const auto cut = run_cli({"run", "convert.png.docx", "cut.png"}, dir.path());
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_NE(cut.err.find("cut.png"), std::string::npos) << cut.err;
  const auto folder = run_cli({"run", "convert.png.docx", "folder"}, dir.path());
  EXPECT_NE(folder.exit_code, 0);
  // Neither refusal may leave a document or a temporary file; the folder is checked separately
  // because this listing shows only its name.
  expect_only(dir, {"cut.png", "folder", "whole.png"});
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

}  // namespace
}  // namespace quorvanta
