// `quorvanta run tool.image.palette` end to end: the PNG card's swatches
// hold exactly the reported colours (sampled with vips), listed colours, the
// SVG card read by xmllint and rsvg-convert, and refusals that write nothing.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <lcms2.h>

#include "quorvanta_test_paths.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

// "r g b" of one pixel as vips reads it.
std::string vips_pixel(const std::filesystem::path& path, int x, int y) {
  // A command that fails gives "?", which matches no expected colour, so the test fails at its
  // comparison with the value printed.
  std::string out = run_capture(fmt::format("vips getpoint '{}' {} {}", path.string(), x, y)).value_or("?");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string header(const std::filesystem::path& path, const char* field) {
  std::string out = run_capture(fmt::format("vipsheader -f {} '{}'", field, path.string())).value_or("?");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Sorted, because a directory iterator gives no fixed order and the test compares the whole list.
std::vector<std::string> entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The shares are 40% red (80 of 200 columns), 30% green (60 columns), 21% blue (60 columns by 70
// rows) and 9% yellow (60 columns by 30 rows). No two are equal, which is what makes the reported
// order predictable.
core::PixelImage quarters() {
  // Four flat colours in unequal parts, so the order is fixed by the shares.
  core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgb8, 200, 100);
  for (std::uint32_t y = 0; y < 100; ++y) {
    for (std::uint32_t x = 0; x < 200; ++x) {
      std::uint8_t* p = &image.bytes()[(std::size_t{y} * 200 + x) * 3];
      const std::array<std::uint8_t, 3> c = x < 80 ? std::array<std::uint8_t, 3>{200, 30, 30}
                                           : x < 140 ? std::array<std::uint8_t, 3>{30, 160, 60}
                                           : y < 70 ? std::array<std::uint8_t, 3>{20, 40, 200}
                                                    : std::array<std::uint8_t, 3>{240, 220, 40};
      std::copy(c.begin(), c.end(), p);
    }
  }
  return image;
}

TEST(PaletteCliTest, PngCardShowsTheReportedColours) {
  TempDir dir;
  write_image(dir / "photo.png", quarters(), "png");
  const CliRun run = run_cli({"run", "tool.image.palette", "--json", "photo.png"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto card = dir / "photo colors.png";
  EXPECT_EQ(header(card, "width"), "1200");
  // The photo adds its own 100 rows to the 395 of the rest of the card.
  EXPECT_EQ(header(card, "height"), std::to_string(100 + 395));
  const std::size_t at = run.out.find("Colors: ");
  ASSERT_NE(at, std::string::npos) << run.out;
  // The text after "Colors: " (8 characters) runs to the next double quote, which closes the JSON
  // string that holds the note.
  const std::string colours = run.out.substr(at + 8, run.out.find('"', at) - at - 8);
  // In order of share, and exact: 200 30 30 is C8 1E 1E. Flat areas must come back without
  // rounding or averaging.
  EXPECT_EQ(colours, "#C81E1E, #1EA03C, #1428C8, #F0DC28");
  // Swatch centres, four colours: width 264, x = 48 + 280 i; top = 100 + 80.
  const std::vector<std::string> expected = {"200 30 30", "30 160 60", "20 40 200", "240 220 40"};
  // For four colours the samples lie at x = 180, 460, 740 and 1020, all at y = 280.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(vips_pixel(card, 48 + 280 * i + 132, 180 + 100), expected[i]) << i;
  // A photo 200 wide centred on a card of 1200 starts at x = 500, with its top at 48. The corner
  // pixel is white since the rounding cuts it off. The next sample, 40 to the right and 50 down,
  // falls in the red part.
  EXPECT_EQ(vips_pixel(card, 500, 48), "255 255 255");  // the photo's rounded corner
  EXPECT_EQ(vips_pixel(card, 540, 98), "200 30 30");
}

TEST(PaletteCliTest, ListedColoursAndRefusals) {
  TempDir dir;
  write_image(dir / "photo.png", quarters(), "png");
  const CliRun run = run_cli({"run", "tool.image.palette", "--param", "colors=#ff0000, #00FF00", "--param",
                              "include_photo=false", "photo.png"},
                             dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Colors: #FF0000, #00FF00"), std::string::npos) << run.out;
  // Without the photo the card is 132 lower than the 495 above: the photo's 100 rows and 32 more.
  // The swatches move up by the same amount, from 180 to 48.
  EXPECT_EQ(header(dir / "photo colors.png", "height"), "363");
  EXPECT_EQ(vips_pixel(dir / "photo colors.png", 48 + 100, 148), "255 0 0");
  // Two swatches are 560 apart: 544 wide with the same gap of 16 as between four. Both samples lie
  // 100 pixels inside their swatch.
  EXPECT_EQ(vips_pixel(dir / "photo colors.png", 48 + 560 + 100, 148), "0 255 0");

  core::PixelImage clear = core::PixelImage::blank(core::PixelLayout::Rgba8, 40, 30);
  write_image(dir / "clear.png", clear, "png");
  const CliRun refused = run_cli({"run", "tool.image.palette", "clear.png"}, dir.path());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("image: This image has no visible pixels"), std::string::npos) << refused.err;
  // No "clear colors.png" may appear. The check has to come before the next run, which does write
  // that card.
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"clear.png", "photo colors.png", "photo.png"}));
  // The same invisible picture is accepted when the colours are listed, as none has to be found in
  // its pixels.
  const CliRun listed = run_cli({"run", "tool.image.palette", "--param", "colors=#102030", "clear.png"}, dir.path());
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(run_cli({"operations", "--available"}, dir.path()).out.find("tool.image.palette"), std::string::npos);
}

TEST(PaletteCliTest, AnUnusableProfileIsNamedBeforeTheColours) {
  TempDir dir;
  write_bytes(dir / "photo.jpg", jpeg_with_orientation(quarters(), 1));
  // A grey profile cannot describe RGB pixels.
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  write_bytes(dir / "grey.icc", save_icc_profile(cmsCreateGrayProfile(cmsD50_xyY(), gamma)));
  cmsFreeToneCurve(gamma);
  // The `<=` form makes exiftool read the tag's value from the file, which embeds the profile.
  // With -q it prints nothing on success, so the echoed "ok" is what tells success from failure.
  ASSERT_TRUE(run_capture("cd '" + dir.path().string() +
                          "' && exiftool -q -overwrite_original '-ICC_Profile<=grey.icc' photo.jpg && echo ok")
                  .value_or("")
                  .starts_with("ok"));
  const CliRun run = run_cli({"run", "tool.image.palette", "photo.jpg"}, dir.path());
  // An unusable profile doesn't stop the run; it is reported in a note, and the colours are still
  // found.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::size_t profile = run.out.find("Color profile not used");
  ASSERT_NE(profile, std::string::npos) << run.out;
  // The warning must precede the colours, so a reader meets it before the values it concerns.
  EXPECT_LT(profile, run.out.find("Colors: "));
}

// The golden card was written by this tool from `quarters()` (four colours,
// no photo) and checked with xmllint and rsvg-convert; any change to the
// layout or the label metrics shows up here byte for byte.
TEST(PaletteCliTest, SvgCardsReadByOtherTools) {
  TempDir dir;
  write_image(dir / "photo.png", quarters(), "png");
  const CliRun plain = run_cli(
      {"run", "tool.image.palette", "--param", "format=svg", "--param", "include_photo=false", "photo.png"},
      dir.path());
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  const auto card = dir / "photo colors.svg";
  // Compared byte for byte, so an intended change of the layout needs a new fixture file, checked
  // again with the tools below.
  EXPECT_EQ(read_file(card),
            read_file(std::filesystem::path(QV_SOURCE_DIR) / "tests/fixtures/image_tools/colour_card_four.svg"));
  EXPECT_TRUE(run_capture("xmllint --noout '" + card.string() + "' && echo ok").value_or("").starts_with("ok"));
  ASSERT_TRUE(run_capture("rsvg-convert '" + card.string() + "' -o '" + (dir / "r.png").string() + "' && echo ok")
                  .value_or("")
                  .starts_with("ok"));
  EXPECT_EQ(header(dir / "r.png", "width"), "1200");
  EXPECT_EQ(header(dir / "r.png", "height"), "363");
  // vips prints a fourth number if the rendered PNG has an alpha channel, so the comparison takes
  // the first 9 characters, the length of "200 30 30".
  EXPECT_EQ(vips_pixel(dir / "r.png", 48 + 132, 148).substr(0, 9), "200 30 30");
  // The loop below makes a card of the same name for "photo", so the one without the photo has to
  // go first.
  std::filesystem::remove(card);

  // An opaque photo is embedded as JPEG, one with transparency as PNG.
  core::PixelImage translucent = core::convert_layout(quarters(), core::PixelLayout::Rgba8);
  // Byte 3 is the alpha of the first pixel. One pixel that isn't opaque is enough to rule out
  // JPEG, which has no alpha channel.
  translucent.bytes()[3] = 10;
  write_image(dir / "clear.png", translucent, "png");
  for (const auto& [name, mime] : {std::pair{"photo", "image/jpeg"}, std::pair{"clear", "image/png"}}) {
    const CliRun run = run_cli({"run", "tool.image.palette", "--param", "format=svg", std::string(name) + ".png"},
                               dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto svg = dir / (std::string(name) + " colors.svg");
    // Looks for the start of the data URI, so it proves the declared type; the rendering after it
    // shows that the card with the embedded picture can be read.
    EXPECT_NE(read_file(svg).find(std::string("xlink:href=\"data:") + mime + ";base64,"), std::string::npos) << name;
    EXPECT_TRUE(run_capture("rsvg-convert '" + svg.string() + "' -o '" + (dir / "r.png").string() + "' && echo ok")
                    .value_or("")
                    .starts_with("ok"));
    EXPECT_EQ(header(dir / "r.png", "height"), std::to_string(100 + 395));
  }
}

}  // namespace
}  // namespace quorvanta::testing
