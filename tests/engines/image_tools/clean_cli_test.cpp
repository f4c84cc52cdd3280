// `quorvanta run tool.image.clean_for_sharing` end to end on a photo that
// exiftool loaded with GPS, camera tags, XMP, IPTC, a comment and an ICC
// profile with a description and a copyright: exiftool finds none of it in
// the copies, and the profile's description reads "RGB".
#include <gtest/gtest.h>

#include <lcms2.h>

#include "core/imaging/source_decoders.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

// GoogleTest builds a new fixture for each test, so the photo is made and tagged again every time
// and no test sees another's output files.
class CleanCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_image(dir_ / "photo.jpg", pattern_image(core::PixelLayout::Rgb8, 320, 240), "jpg");
    // lcms2's sRGB carries `desc` and `cprt`; its `chrm` tag is not one the
    // cleaner keeps, so a hand-trimmed profile stands in for a display profile.
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    // Writing a null pointer deletes the tag in lcms2. With it left in, the whole profile would be
    // dropped, and the check for the "RGB" description would have nothing to read.
    cmsWriteTag(profile, cmsSigChromaticityTag, nullptr);
    write_bytes(dir_ / "display.icc", save_icc_profile(profile));
    // The quotes around the ICC argument stop the shell from taking "<" as a redirection. "echo
    // ok" runs only if exiftool succeeded, and -overwrite_original prevents a backup copy beside
    // the photo.
    const auto tagged = run_capture(
        "cd '" + dir_.path().string() +
        "' && exiftool -q -overwrite_original -GPSLatitude=48.85 -GPSLatitudeRef=N -Make=Canon -Model=EOS "
        "-XMP:Creator=me -IPTC:Keywords=secret -Comment=hello '-ICC_Profile<=display.icc' photo.jpg && echo ok");
    // A fatal failure in SetUp skips the test body, so no test can pass on a photo that was never
    // tagged.
    ASSERT_EQ(tagged.value_or(""), "ok\n");
    // Read after tagging, so the later comparison covers the metadata as well as the pixels.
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
    // -a keeps duplicate tags and -G1 prints the specific group in brackets. XMP groups carry a
    // suffix, as in [XMP-dc], which is why that search string has no closing bracket.
    const auto groups = run_capture("exiftool -a -G1 -s '" + out + "'");
    ASSERT_TRUE(groups.has_value());
    for (const char* leak : {"[GPS]", "[XMP", "[IPTC]", "Comment", "Canon", "[ExifIFD]", "tEXt", "Copyright"}) {
      EXPECT_EQ(groups->find(leak), std::string::npos) << leak << "\n" << *groups;
    }
    // -s3 prints the bare value. This proves that a profile is still embedded, which the search
    // for leaks alone would not show.
    const auto description = run_capture("exiftool -s3 -ICC_Profile:ProfileDescription '" + out + "'");
    EXPECT_EQ(description.value_or(""), "RGB\n");
  }
  // The tool must write a copy and leave the source untouched, byte for byte.
  EXPECT_EQ(file_bytes(dir_ / "photo.jpg"), original_);
}

// ASSERT macros need a void function, so a failed decode is recorded with EXPECT and an empty
// image is returned. Callers then see a zero size. Converting to Rgb8 gives them three bytes per
// pixel whatever the file held.
core::PixelImage rgb_of(const std::filesystem::path& path, std::string_view format) {
  auto decoded = core::decode_image_bytes(file_bytes(path), format, core::IntakeLimits{}, path);
  EXPECT_TRUE(decoded.has_value()) << path;
  return decoded ? core::convert_layout(decoded->pixels, core::PixelLayout::Rgb8) : core::PixelImage{};
}

// The help offers an empty regions list; leaving the list out means the same.
TEST_F(CleanCliTest, TheJsonNamesTheFormatWithOrWithoutRegions) {
  for (const char* format : {"jpg", "png", "webp", "tiff"}) {
    // The order matters for the names below. The first run takes "photo clean.jpg", so the second
    // finds it in use and writes "photo clean 2.jpg". Each format has its own extension and starts
    // afresh.
    for (const bool regions : {false, true}) {
      SCOPED_TRACE(std::string(format) + (regions ? " with an empty regions list" : " without regions"));
      std::vector<std::string> args = {"run", "tool.image.clean_for_sharing", "--json", "--param",
                                       std::string("format=") + format, "photo.jpg"};
      // Position 2 is right after the tool name, so the extra pair lands before --json.
      if (regions) args.insert(args.begin() + 2, {"--param", "regions=[]"});
      const CliRun run = run_cli(args, dir_.path());
      ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
      EXPECT_NE(run.out.find(std::string("\"format\": \"") + format + "\""), std::string::npos) << run.out;
      const std::string out = (dir_ / (std::string("photo clean") + (regions ? " 2." : ".") + format)).string();
      // exiftool derives this extension from the content, not the file name, so a JPEG merely
      // named .png would be caught. It reports "tif" for TIFF.
      EXPECT_EQ(run_capture("exiftool -s3 -FileTypeExtension '" + out + "'").value_or(""),
                std::string(format == std::string("jpg") ? "jpg" : format == std::string("tiff") ? "tif" : format) +
                    "\n");
    }
  }
}

TEST_F(CleanCliTest, AMultiPageTiffIsRefusedRatherThanCutToItsFirstPage) {
  ASSERT_TRUE(run_capture("cd '" + dir_.path().string() +
                          "' && convert -size 32x24 xc:red xc:blue -compress none pages.tif && echo ok"));
  // tiffinfo prints one such heading per page. Counting two makes sure that the refusal below is
  // tested on a real multi-page file.
  ASSERT_EQ(run_capture("tiffinfo '" + (dir_ / "pages.tif").string() + "' 2>/dev/null | grep -c 'TIFF Directory'")
                .value_or(""),
            "2\n");
  // Compared again after the run, to show that a refused job leaves no output or temporary file
  // behind.
  const auto listing = dir_.listing();
  const CliRun run = run_cli({"run", "tool.image.clean_for_sharing", "pages.tif"}, dir_.path());
  EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
  EXPECT_NE((run.out + run.err).find("Clean for sharing cannot safely preserve every page of a multi-page TIFF yet."),
            std::string::npos)
      << run.out << run.err;
  EXPECT_EQ(dir_.listing(), listing);
}

TEST_F(CleanCliTest, APngWithBytesAfterItsEndIsCleanedWithoutThem) {
  write_image(dir_ / "base.png", pattern_image(core::PixelLayout::Rgb8, 64, 48), "png");
  std::vector<std::uint8_t> bytes = file_bytes(dir_ / "base.png");
  // The picture is complete before these bytes, so a decoder that stops at IEND would not notice
  // them.
  for (const char c : std::string_view("appended by an uploader")) bytes.push_back(static_cast<std::uint8_t>(c));
  write_bytes(dir_ / "tail.png", bytes);
  const CliRun run = run_cli({"run", "tool.image.clean_for_sharing", "tail.png"}, dir_.path());
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Data after the end of the PNG image was left out."), std::string::npos) << run.out;
  const std::string out = (dir_ / "tail clean.png").string();
  EXPECT_TRUE(run_capture("pngcheck -q '" + out + "' && echo ok").has_value());
  // The "?" fallback keeps a failed command from looking like empty output; only a run that
  // printed nothing passes.
  EXPECT_EQ(run_capture("exiftool -s3 -Warning '" + out + "'").value_or("?"), "");
  // Only the amount of pixel data is checked: 64 x 48 x 3 is 9,216 bytes.
  EXPECT_EQ(rgb_of(out, "png").bytes().size(), std::size_t{64} * 48 * 3);
}

TEST_F(CleanCliTest, AnUnusableProfileIsRemoved) {
  // lcms2's own sRGB keeps its chromaticity tag, which the cleaner cannot vouch for.
  write_bytes(dir_ / "full.icc", srgb_profile());
  // This replaces the trimmed profile that SetUp embedded; the chromaticity tag is what makes the
  // difference.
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

// Mean CIEDE2000 difference of two 8-bit sRGB pictures of one size (lcms2).
double mean_delta_e(const core::PixelImage& a, const core::PixelImage& b) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  // Lab values are kept as doubles, in the layout of cmsCIELab, so small differences are not lost
  // to rounding before they are measured.
  cmsHTRANSFORM to_lab = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  const std::size_t pixels = std::size_t{a.width} * a.height;
  std::vector<cmsCIELab> la(pixels), lb(pixels);
  cmsDoTransform(to_lab, a.bytes().data(), la.data(), static_cast<cmsUInt32Number>(pixels));
  cmsDoTransform(to_lab, b.bytes().data(), lb.data(), static_cast<cmsUInt32Number>(pixels));
  cmsDeleteTransform(to_lab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  double sum = 0;
  // The three ones are the weights for lightness, chroma and hue, all left neutral.
  for (std::size_t i = 0; i < pixels; ++i) sum += cmsCIE2000DeltaE(&la[i], &lb[i], 1, 1, 1);
  return sum / static_cast<double>(pixels);
}


TEST_F(CleanCliTest, AWideGamutPhotoKeepsItsColoursWhenItsProfileGoes) {
  // An Adobe RGB (1998) photo (icc-profiles-free): the cleaner cannot vouch
  // for the profile, so the copy is converted to sRGB before it loses it;
  // vips icc_transform makes the sRGB reference.
  ASSERT_TRUE(run_capture("cd '" + dir_.path().string() +
                          "' && convert -size 160x120 plasma:red-green -seed 5 -blur 0x2 -profile "
                          "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc -quality 98 wide.jpg && "
                          "vips icc_transform wide.jpg reference.png srgb && echo ok"));
  // PNG is lossless, so the output adds no compression error to the colour difference measured
  // below.
  const CliRun run = run_cli({"run", "tool.image.clean_for_sharing", "--param", "regions=[]", "--param", "format=png",
                              "wide.jpg"},
                             dir_.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Color profile removed."), std::string::npos) << run.out;
  EXPECT_EQ(run_capture("exiftool -s3 -ICC_Profile:all '" + (dir_ / "wide clean.png").string() + "'").value_or("?"),
            "");
  const core::PixelImage cleaned = rgb_of(dir_ / "wide clean.png", "png");
  const core::PixelImage reference = rgb_of(dir_ / "reference.png", "png");
  // Checked before the comparison, which would otherwise read past the end of a smaller reference.
  ASSERT_EQ(std::pair(cleaned.width, cleaned.height), std::pair(reference.width, reference.height));
  EXPECT_LT(mean_delta_e(cleaned, reference), 1.0);
  // Without the conversion the colours would be the Adobe RGB numbers read as sRGB.
  EXPECT_GT(mean_delta_e(rgb_of(dir_ / "wide.jpg", "jpg"), reference), 2.0);
}


}  // namespace
}  // namespace quorvanta::testing
