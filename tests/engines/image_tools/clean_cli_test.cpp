// `quorvanta run tool.image.clean_for_sharing` end to end on a photo that
// exiftool loaded with GPS, camera tags, XMP, IPTC, a comment and an ICC
// profile with a description and a copyright: exiftool finds none of it in
// the copies, and the profile's description reads "RGB".
#include <gtest/gtest.h>

#include <lcms2.h>

#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

class CleanCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_image(dir_ / "photo.jpg", pattern_image(core::PixelLayout::Rgb8, 320, 240), "jpg");
    // lcms2's sRGB carries `desc` and `cprt`; its `chrm` tag is not one the
    // cleaner keeps, so a hand-trimmed profile stands in for a display profile.
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsWriteTag(profile, cmsSigChromaticityTag, nullptr);
    write_bytes(dir_ / "display.icc", save_icc_profile(profile));
    const auto tagged = run_capture(
        "cd '" + dir_.path().string() +
        "' && exiftool -q -overwrite_original -GPSLatitude=48.85 -GPSLatitudeRef=N -Make=Canon -Model=EOS "
        "-XMP:Creator=me -IPTC:Keywords=secret -Comment=hello '-ICC_Profile<=display.icc' photo.jpg && echo ok");
    ASSERT_EQ(tagged.value_or(""), "ok\n");
    original_ = file_bytes(dir_ / "photo.jpg");
  }

  TempDir dir_;
  std::vector<std::uint8_t> original_;
};

TEST_F(CleanCliTest, EveryFormatComesOutWithoutMetadata) {
  for (const char* format : {"jpg", "png", "webp", "tiff"}) {
    SCOPED_TRACE(format);
    const CliRun run = run_cli({"run", "tool.image.clean_for_sharing", "--param", "regions=[]", "--param",
                                std::string("format=") + format, "photo.jpg"},
                               dir_.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("Source metadata was not copied."), std::string::npos) << run.out;
    const std::string out = (dir_ / (std::string("photo clean.") + format)).string();
    const auto groups = run_capture("exiftool -a -G1 -s '" + out + "'");
    ASSERT_TRUE(groups.has_value());
    for (const char* leak : {"[GPS]", "[XMP", "[IPTC]", "Comment", "Canon", "[ExifIFD]", "tEXt", "Copyright"}) {
      EXPECT_EQ(groups->find(leak), std::string::npos) << leak << "\n" << *groups;
    }
    const auto description = run_capture("exiftool -s3 -ICC_Profile:ProfileDescription '" + out + "'");
    EXPECT_EQ(description.value_or(""), "RGB\n");
  }
  EXPECT_EQ(file_bytes(dir_ / "photo.jpg"), original_);
}

TEST_F(CleanCliTest, AnUnusableProfileIsRemoved) {
  // lcms2's own sRGB keeps its chromaticity tag, which the cleaner cannot vouch for.
  write_bytes(dir_ / "full.icc", srgb_profile());
  ASSERT_TRUE(run_capture("cd '" + dir_.path().string() +
                          "' && exiftool -q -overwrite_original '-ICC_Profile<=full.icc' photo.jpg"));
  const CliRun run = run_cli({"run", "tool.image.clean_for_sharing", "--param", "regions=[]", "--param", "format=png",
                              "photo.jpg"},
                             dir_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Color profile removed."), std::string::npos) << run.out;
  const auto profile = run_capture("exiftool -s3 -ICC_Profile:all '" + (dir_ / "photo clean.png").string() + "'");
  EXPECT_EQ(profile.value_or("?"), "");
}

}  // namespace
}  // namespace quorvanta::testing
