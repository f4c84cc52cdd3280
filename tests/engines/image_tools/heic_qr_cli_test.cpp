// HEIC, AVIF and QR reading through the built quorvanta executable, checked
// against Debian's own tools: heif-enc, heif-convert and heif-info
// (libheif-examples), avifenc and avifdec (libavif-bin), qrencode, and
// ImageMagick's convert and compare for the pictures and their PSNR.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

// Runs a shell command in `dir`; its standard output, or none when it failed.
std::optional<std::string> shell(const TempDir& dir, const std::string& command) {
  return run_capture("cd '" + dir.path().string() + "' && " + command);
}

// ImageMagick's PSNR of two pictures (colour and alpha), in dB; identical
// pictures give a large value.
double psnr(const TempDir& dir, const std::string& a, const std::string& b) {
  const auto out = shell(dir, "compare -metric PSNR '" + a + "' '" + b + "' null: 2>&1; true");
  if (!out || out->empty()) return 0;
  if (out->starts_with("inf")) return 1000;
  return std::atof(out->c_str());
}

std::string size_of(const TempDir& dir, const std::string& file) {
  return shell(dir, "identify -format '%wx%h' '" + file + "'[0]").value_or("");
}

// A photograph-like picture: smooth colour fields with a sharp mark in the
// top left corner, so that a turn shows.
void make_photo(const TempDir& dir) {
  ASSERT_TRUE(shell(dir, "convert -size 320x240 plasma:fractal -seed 7 -blur 0x3 -fill white "
                         "-draw 'rectangle 0,0 40,30' photo.png && echo made")
                  .has_value());
}

TEST(HeicCliTest, HeicAndAvifSourcesConvertLikeTheirReferenceDecoders) {
  TempDir dir;
  make_photo(dir);
  // A JPEG with EXIF orientation 6 made into HEIC (heif-enc keeps the EXIF
  // block and writes no irot), one with alpha (10 bits: a 16-bit PNG), and
  // AVIF at 8 and 10 bits.
  ASSERT_TRUE(shell(dir, "convert photo.png -quality 95 turned.jpg && exiftool -q -overwrite_original "
                         "-Orientation#=6 -n turned.jpg && heif-enc -q 90 turned.jpg -o turned.heic >/dev/null && "
                         "convert photo.png \\( -size 320x240 gradient:white-black \\) -alpha off -compose CopyOpacity "
                         "-composite -depth 16 alpha.png && heif-enc -q 90 alpha.png -o alpha.heic >/dev/null && "
                         "avifenc -d 8 photo.png eight.avif >/dev/null && avifenc -d 10 photo.png ten.avif >/dev/null "
                         "&& echo made")
                  .has_value());
  ASSERT_TRUE(shell(dir, "heif-convert turned.heic turned-ref.png >/dev/null && heif-convert alpha.heic alpha-ref.png "
                         ">/dev/null && avifdec eight.avif eight-ref.png >/dev/null && avifdec ten.avif ten-ref.png "
                         ">/dev/null && echo made")
                  .has_value());
  struct Case {
    const char* source;
    const char* target;
    const char* reference;
    double min_psnr;  // 0: lossy target, only the size is compared
  };
  const Case cases[] = {
      {"turned.heic", "png", "turned-ref.png", 45},  {"turned.heic", "tiff", "turned-ref.png", 45},
      {"turned.heic", "webp", "turned-ref.png", 45}, {"turned.heic", "bmp", "turned-ref.png", 45},
      {"turned.heic", "jpg", "turned-ref.png", 0},   {"turned.heic", "avif", "turned-ref.png", 0},
      {"alpha.heic", "png", "alpha-ref.png", 45},    {"eight.avif", "png", "eight-ref.png", 45},
      {"ten.avif", "png", "ten-ref.png", 45},        {"ten.avif", "heic", "ten-ref.png", 0},
      {"turned.heic", "pdf", "turned-ref.png", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.target);
    const std::string stem = std::string(c.source).substr(0, std::string(c.source).find('.'));
    const std::string output = stem + "." + c.target;
    std::filesystem::remove(dir / output);
    const CliRun run = run_cli({"convert", c.source, "--to", c.target}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    ASSERT_TRUE(std::filesystem::exists(dir / output)) << run.out;
    // As heif-convert shows it: EXIF orientation is not applied on top of irot/imir.
    if (std::string_view(c.target) == "pdf") {
      const auto info = shell(dir, "pdfinfo " + output);
      ASSERT_TRUE(info.has_value());
      EXPECT_NE(info->find("Page size:       320 x 240 pts"), std::string::npos) << *info;
      EXPECT_NE(info->find("Pages:           1"), std::string::npos) << *info;
      continue;
    }
    EXPECT_EQ(size_of(dir, output), size_of(dir, c.reference));
    if (c.min_psnr > 0) {
      EXPECT_GE(psnr(dir, output, c.reference), c.min_psnr);
    }
  }
}

TEST(HeicCliTest, PngToHeicIsReadByHeifInfo) {
  TempDir dir;
  make_photo(dir);
  const CliRun run = run_cli({"convert", "photo.png", "--to", "heic"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const auto info = shell(dir, "heif-info photo.heic");
  ASSERT_TRUE(info.has_value());
  EXPECT_NE(info->find("image: 320x240"), std::string::npos) << *info;
  ASSERT_TRUE(shell(dir, "heif-convert photo.heic back.png >/dev/null && echo made").has_value());
  EXPECT_GE(psnr(dir, "photo.png", "back.png"), 35);
}

TEST(HeicCliTest, ACutHeicFailsClearlyAndWritesNothing) {
  TempDir dir;
  make_photo(dir);
  ASSERT_TRUE(shell(dir, "heif-enc -q 80 photo.png -o whole.heic >/dev/null && head -c $(( $(stat -c %s whole.heic) "
                         "/ 2 )) whole.heic > cut.heic && rm whole.heic photo.png && echo made")
                  .has_value());
  const std::vector<std::uint8_t> before = file_bytes(dir / "cut.heic");
  const CliRun run = run_cli({"convert", "cut.heic", "--to", "png"}, dir.path());
  EXPECT_NE(run.exit_code, 0);
  EXPECT_NE(run.err.find("Cannot read this HEIC image: "), std::string::npos) << run.err;
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"cut.heic"});
  EXPECT_EQ(file_bytes(dir / "cut.heic"), before);
}

TEST(QrCliTest, ACodeInAPhotoIsReadAndAPhotoWithoutOneSaysSo) {
  TempDir dir;
  make_photo(dir);
  // The code turned by 10 degrees and scaled by 1.4 inside the photo.
  ASSERT_TRUE(shell(dir, "qrencode -s 4 -o code.png 'https://example.org/menu?table=12' && convert -size 640x480 "
                         "plasma:fractal -seed 3 -blur 0x3 \\( code.png -background white -rotate 10 -resize 140% \\) "
                         "-gravity center -composite framed.png && echo made")
                  .has_value());
  // The clipboard needs a display: a private Xvfb for this one run.
  const auto read = shell(dir, "xvfb-run -a '" + std::string(QV_CLI_BINARY) +
                                   "' run tool.image.decode_qr framed.png 2>&1");
  ASSERT_TRUE(read.has_value());
  EXPECT_NE(read->find("Read codes: https://example.org/menu?table=12"), std::string::npos) << *read;
  const CliRun none = run_cli({"run", "tool.image.decode_qr", "photo.png"}, dir.path());
  EXPECT_NE(none.exit_code, 0);
  EXPECT_NE(none.err.find("No QR code or barcode was found in this image."), std::string::npos) << none.err;
  const std::vector<std::string> files = {"code.png", "framed.png", "photo.png"};
  EXPECT_EQ(dir.listing(), files);
}

TEST(QrCliTest, WithoutADisplayTheCodesArePrintedAndTheMissingClipboardIsANote) {
  TempDir dir;
  ASSERT_TRUE(shell(dir, "qrencode -s 6 -o code.png 'WIFI:S:Cafe;T:WPA;P:secret42;;' && convert -size 480x360 "
                         "plasma:fractal -seed 5 -blur 0x3 code.png -gravity center -composite -quality 90 "
                         "photo_qr.jpg && rm code.png && echo made")
                  .has_value());
  const auto read = shell(dir, "env -u DISPLAY -u WAYLAND_DISPLAY '" + std::string(QV_CLI_BINARY) +
                                   "' run tool.image.decode_qr photo_qr.jpg 2>&1; echo \"exit $?\"");
  ASSERT_TRUE(read.has_value());
  EXPECT_NE(read->find("exit 0\n"), std::string::npos) << *read;
  EXPECT_NE(read->find("Read codes: WIFI:S:Cafe;T:WPA;P:secret42;;"), std::string::npos) << *read;
  EXPECT_NE(read->find("The codes were not copied to the clipboard: No clipboard is available in this session"),
            std::string::npos)
      << *read;
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"photo_qr.jpg"});
}

TEST(HeicCliTest, TheOperationsListShowsWhatTheBuildShips) {
  TempDir dir;
  const CliRun engines = run_cli({"engines"}, dir.path());
  EXPECT_NE(engines.out.find("libheif "), std::string::npos) << engines.out;
  EXPECT_EQ(engines.out.find("ImageIO"), std::string::npos) << engines.out;
  const CliRun listing = run_cli({"operations", "--available"}, dir.path());
  ASSERT_EQ(listing.exit_code, 0);
  for (const char* id : {"convert.heic.jpg", "convert.avif.png", "convert.png.heic", "convert.avif.heic",
                         "convert.heic.pdf", "convert.heic.svg", "convert.avif.svg",
                         "convert.heic.txt", "tool.image.decode_qr"}) {
    EXPECT_NE(listing.out.find(std::string(id) + "\t"), std::string::npos) << id;
  }
}

}  // namespace
}  // namespace quorvanta::testing
