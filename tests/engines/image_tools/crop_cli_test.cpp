// `quorvanta run tool.image.crop` end to end: the published file read back
// with vipsheader and exiftool, and refusals that leave the folder as it was.
#include <gtest/gtest.h>

#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

// The rectangle is exactly 16:9 and ends at x 1700 and y 950, inside the 2000 x 1200 photo. It is
// passed as one argument, so the JSON needs no shell quoting.
const std::string kRect = R"(rect={"x":100,"y":50,"width":1600,"height":900})";

// The framework builds a new fixture for each test, so each starts in a folder holding only
// photo.jpg and may compare the whole listing.
class CropCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A 2000 x 1200 JPEG photo with an EXIF block.
    const auto jpeg = jpeg_with_orientation(pattern_image(core::PixelLayout::Rgb8, 2000, 1200), 1);
    write_bytes(dir_ / "photo.jpg", jpeg);
    original_ = file_bytes(dir_ / "photo.jpg");
  }

  // The input is named relative to the fixture's folder, which works because the command runs
  // there.
  CliRun crop(std::vector<std::string> extra, const std::string& rect = kRect) {
    std::vector<std::string> args = {"run", "tool.image.crop", "--param", rect};
    for (auto& arg : extra) args.push_back(std::move(arg));
    args.push_back("photo.jpg");
    return run_cli(args, dir_.path());
  }

  TempDir dir_;
  std::vector<std::uint8_t> original_;
};

TEST_F(CropCliTest, WritesTheScaledCutWithoutMetadata) {
  // 800 is half the cut's width of 1600, so the height follows as 450.
  const CliRun run = crop({"--param", "aspect=wide", "--param", "width=800"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Saved as JPEG at quality 95."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("The capture date, camera and location details were not copied, so nothing of what was "
                         "cut away stays in the copy's details."),
            std::string::npos)
      << run.out;
  // The copy is written beside the source, with " cropped" added to its stem.
  const auto out = dir_ / "photo cropped.jpg";
  ASSERT_TRUE(std::filesystem::exists(out));
  const auto header = run_capture("vipsheader '" + out.string() + "'");
  ASSERT_TRUE(header.has_value());
  EXPECT_NE(header->find("800x450"), std::string::npos) << *header;
  // With only these two groups asked for, exiftool prints nothing when neither is present. The
  // source was given an EXIF block, so empty output shows that it was dropped.
  const auto tags = run_capture("exiftool -s -EXIF:all -XMP:all '" + out.string() + "'");
  ASSERT_TRUE(tags.has_value());
  EXPECT_EQ(*tags, "");
  EXPECT_EQ(file_bytes(dir_ / "photo.jpg"), original_);
}

TEST_F(CropCliTest, RefusalsWriteNothingAndLeaveTheSource) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string rect;
    const char* message;
  };
  // The first rectangle ends at 1900 + 200 = 2100, 100 px past the edge. The second lies inside
  // the photo but is 1600 x 900, far from square.
  const Case cases[] = {
      {"rectangle past the edge", {}, R"(rect={"x":1900,"y":0,"width":200,"height":100})",
       "rect: rectangle must be finite, positive and inside the oriented image"},
      {"aspect mismatch", {"--param", "aspect=square"}, kRect, "rect: does not match aspect ratio within 1 px"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = crop(c.args, c.rect);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The exact listing rules out a partial or temporary file left behind as well as a finished
    // one.
    EXPECT_EQ(dir_.listing(), std::vector<std::string>{"photo.jpg"});
    EXPECT_EQ(file_bytes(dir_ / "photo.jpg"), original_);
  }
}

}  // namespace
}  // namespace quorvanta::testing
