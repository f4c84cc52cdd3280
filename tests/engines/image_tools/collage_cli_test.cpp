// `quorvanta run tool.image.collage` end to end: the published PNG read back
// with vipsheader, pngcheck and vips getpoint; the output named after the
// first image of `order`; the colour-profile note; one image refused with
// nothing written.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

// The i % 3 index relies on packed three-byte pixels with no padding at the end of a row.
core::PixelImage solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> rgb) {
  core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgb8, w, h);
  for (std::size_t i = 0; i < image.bytes().size(); ++i) image.bytes()[i] = rgb[i % 3];
  return image;
}

// Directory iteration has no fixed order, so the names are sorted to let two snapshots be
// compared. Names alone are recorded, not contents.
std::vector<std::string> folder(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename());
  std::ranges::sort(names);
  return names;
}

// A failed command is recorded and yields an empty string, so the test goes on and its own
// comparison runs on that. The caller must quote the paths it puts into the command.
std::string shell(const std::string& command) {
  const auto out = run_capture(command);
  EXPECT_TRUE(out.has_value()) << command;
  return out.value_or("");
}

class CollageCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_image(dir_ / "a.jpg", solid(640, 480, {250, 160, 0}), "jpg");
    write_image(dir_ / "b.png", solid(300, 500, {0, 128, 0}), "png");
    write_image(dir_ / "c.webp", solid(500, 500, {128, 0, 128}), "webp");
  }
  TempDir dir_;
};

TEST_F(CollageCliTest, RowsOnACanvasWithGapsCornersAndBackground) {
  const auto original = file_bytes(dir_ / "a.jpg");
  const CliRun run =
      run_cli({"run", "tool.image.collage", "--param", "layout=rows", "--param", "width=1920",
               "--param", "height=1080", "--param", "gap=10", "--param", "corners=24", "--param",
               "background=#102030", "a.jpg", "b.png", "c.webp"},
              dir_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string out = (dir_ / "a collage.png").string();
  ASSERT_TRUE(std::filesystem::exists(out)) << run.out;
  EXPECT_EQ(shell("vipsheader -f width '" + out + "'"), "1920\n");
  EXPECT_EQ(shell("vipsheader -f height '" + out + "'"), "1080\n");
  EXPECT_EQ(shell("vipsheader -f bands '" + out + "'"), "3\n");
  EXPECT_NE(shell("vipsheader -f format '" + out + "'").find("UCHAR"), std::string::npos);
  EXPECT_NE(shell("pngcheck '" + out + "' 2>&1").find("24-bit RGB"), std::string::npos);
  // The 10-pixel gap also runs along the border, so the outermost pixels show the background:
  // #102030 is 16 32 48.
  for (const char* corner : {"0 0", "1919 0", "0 1079", "1919 1079"}) {
    EXPECT_EQ(shell("vips getpoint '" + out + "' " + corner), "16 32 48 \n") << corner;
  }
  EXPECT_EQ(file_bytes(dir_ / "a.jpg"), original);
  // No working file with this prefix may stay beside the output after a successful run.
  EXPECT_EQ(std::ranges::count_if(folder(dir_.path()),
                                  [](const std::string& n) { return n.starts_with(".quorvanta"); }),
            0);
}

TEST_F(CollageCliTest, OrderNamesTheOutput) {
  // Indices count from 0, so 2 is c.webp: it comes first and names the output, although a.jpg is
  // first on the command line.
  const CliRun run =
      run_cli({"run", "tool.image.collage", "--param", "order=[2,0,1]", "a.jpg", "b.png", "c.webp"},
              dir_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "c collage.png")) << run.out;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a collage.png"));
}

TEST_F(CollageCliTest, OneImageIsRefusedAndNothingIsWritten) {
  const auto before = folder(dir_.path());
  const CliRun run = run_cli({"run", "tool.image.collage", "a.jpg"}, dir_.path());
  EXPECT_NE(run.exit_code, 0);
  EXPECT_EQ(folder(dir_.path()), before);
}

TEST_F(CollageCliTest, MixedColourProfilesGiveTheNoteAndNoProfile) {
  write_bytes(dir_ / "srgb.icc", srgb_profile());
  write_image(dir_ / "p.jpg", solid(200, 100, {200, 100, 50}), "jpg");
  write_image(dir_ / "q.jpg", solid(200, 100, {50, 100, 200}), "jpg");
  // p.jpg gets the profile and q.jpg stays without one; that mix already counts as different
  // profiles. The cd lets exiftool find srgb.icc by its bare name.
  shell("cd '" + dir_.path().string() +
        "' && exiftool -q -overwrite_original '-ICC_Profile<=srgb.icc' p.jpg");
  const CliRun mixed =
      run_cli({"run", "tool.image.collage", "--json", "p.jpg", "q.jpg"}, dir_.path());
  ASSERT_EQ(mixed.exit_code, 0) << mixed.err;
  EXPECT_NE(
      mixed.out.find("These images use different colour profiles; colours may shift slightly."),
      std::string::npos)
      << mixed.out;
  // An empty output would also lack iCCP, but shell has then already recorded a failure.
  EXPECT_EQ(shell("pngcheck -v '" + (dir_ / "p collage.png").string() + "'").find("iCCP"),
            std::string::npos);

  // Neither of these files was given a profile, so there is nothing to differ. The shorter search
  // text would also catch a reworded note.
  const CliRun plain =
      run_cli({"run", "tool.image.collage", "--json", "a.jpg", "c.webp"}, dir_.path());
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_EQ(plain.out.find("colour profiles"), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace quorvanta::testing
