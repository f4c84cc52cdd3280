// The redaction editor's parameter maps run through `quorvanta run` as
// they are: a drawn box comes out black and nothing else changes (compared
// with ImageMagick), the clean copy keeps no GPS, camera or XMP (exiftool),
// and a box outside the picture writes nothing.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "desktop/editor/redaction/redact_message.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::editor::redact {
namespace {

using quorvanta::testing::run_capture;
using quorvanta::testing::run_cli;

// The map as command-line parameters; rectangles only, as drawn here.
std::vector<std::string> cli_params(const core::ParamMap& params) {
  // Turns each map entry into a --param key=value pair. Regions become a JSON list, so the box
  // drawn below is passed as [{"rect":{"x":10,"y":10,"width":50,"height":20}}]; colours become
  // #RRGGBB and numbers plain text. A value of none of the kinds tested here goes out with nothing
  // after the equals sign.
  std::vector<std::string> args;
  for (const auto& [key, value] : params) {
    std::string text;
    if (const auto* regions = value.as_regions()) {
      for (const RedactRegion& r : *regions) {
        if (!text.empty()) text += ",";
        text += fmt::format(R"({{"rect":{{"x":{},"y":{},"width":{},"height":{}}}}})", r.rect.x, r.rect.y,
                            r.rect.width, r.rect.height);
      }
      // Wrapped after the loop, so an empty region list is sent as [] and not as an empty value.
      text = "[" + text + "]";
    } else if (const auto color = value.as_color()) {
      text = fmt::format("#{:02X}{:02X}{:02X}", color->red, color->green, color->blue);
    } else if (const auto number = value.as_float()) {
      text = fmt::format("{}", *number);
    } else if (const auto* word = value.as_any_text()) {
      text = *word;
    }
    args.push_back("--param");
    args.push_back(key + "=" + text);
  }
  return args;
}

// Takes the state by value, so the caller's copy stays undrawn. Corners (10, 10) and (60, 30) give
// a box 50 wide and 20 high. The size 120 × 80 has to match the test pictures, because drawing is
// held to the size passed here.
core::ParamMap drawn_box(RedactState state) {
  redact_update(state, DrawFromTo{{10, 10}, {60, 30}}, 120, 80);
  redact_update(state, Release{}, 120, 80);
  return redact_operation_params(state);
}

std::vector<std::string> run_args(std::string_view operation, const core::ParamMap& params, const char* input) {
  std::vector<std::string> args{"run", std::string(operation)};
  for (std::string& a : cli_params(params)) args.push_back(std::move(a));
  args.push_back(input);
  return args;
}

TEST(RedactMapsCli, PlainMapPaintsTheBoxBlackAndKeepsEveryOtherPixel) {
  quorvanta::testing::TempDir dir;
  quorvanta::testing::write_image(dir / "photo.png", quorvanta::testing::pattern_image(core::PixelLayout::Rgb8, 120, 80),
                                  "png");
  const core::ParamMap params = drawn_box(RedactState{});
  const auto run = run_cli(run_args("tool.image.redact", params, "photo.png"), dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string d = dir.path().string();
  // The original with the same box painted by ImageMagick is the expected copy.
  const auto same = run_capture("cd '" + d +
                                "' && convert photo.png -fill black -draw 'rectangle 10,10 59,29' expected.png && "
                                "compare -metric AE expected.png 'photo redacted.png' null: 2>&1");
  // ImageMagick's rectangle includes both corners, so 10,10 to 59,29 covers the same 50 × 20
  // pixels. The count of differing pixels is printed on stderr, hence the redirect in the command.
  EXPECT_EQ(same.value_or("?"), "0");
  // compare exits with 1 when the pictures differ, as they must here, so the trailing true lets
  // the command end in success. The count reaches 1000 only if no pixel in the box was black
  // beforehand.
  const auto changed = run_capture("cd '" + d + "' && compare -metric AE photo.png 'photo redacted.png' null: 2>&1; true");
  EXPECT_EQ(changed.value_or("?"), "1000");  // the 50 × 20 box
}

TEST(RedactMapsCli, CleanMapBlacksTheBoxAndDropsLocationCameraAndXmp) {
  quorvanta::testing::TempDir dir;
  quorvanta::testing::write_image(dir / "photo.jpg", quorvanta::testing::pattern_image(core::PixelLayout::Rgb8, 120, 80),
                                  "jpg");
  const std::string d = dir.path().string();
  // The tags have to be in the picture first, or the search for leaks would prove nothing. The
  // echo runs only when exiftool succeeded.
  ASSERT_EQ(run_capture("cd '" + d +
                        "' && exiftool -q -overwrite_original -GPSLatitude=48.85 -GPSLatitudeRef=N -Model=EOS "
                        "-XMP:Creator=me photo.jpg && echo ok")
                .value_or(""),
            "ok\n");
  // All six categories are on. The blur chosen for faces does not carry over to a drawn box, which
  // stays solid.
  core::ParamMap params = drawn_box(redact_state_new({true, true, true, true, true, true}, RedactStyle::Blur));
  params.insert_or_assign("format", core::ParamValue::of_choice("source"));  // as the editor saves it
  const auto run = run_cli(run_args("tool.image.clean_for_sharing", params, "photo.jpg"), dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto tags = run_capture("exiftool -a -G1 -s '" + d + "/photo clean.jpg'");
  ASSERT_TRUE(tags);
  // The XMP group is left unclosed because exiftool's -G1 names carry a suffix, such as [XMP-dc].
  for (const char* leak : {"[GPS]", "Model", "[XMP"}) EXPECT_EQ(tags->find(leak), std::string::npos) << leak;
  // Inside the box (away from JPEG's edge ringing) every channel stays dark.
  const auto darkest = run_capture("convert '" + d + "/photo clean.jpg' -crop 46x16+12+12 +repage -format "
                                   "'%[fx:int(255*maxima)]' info:");
  // The crop covers x 12 to 57 and y 12 to 27, two pixels in from each side of the box. The
  // maximum runs from 0 to 1, so the number is the brightest channel value on a scale of 0 to 255;
  // a command that gives no output counts as 255 and fails the check.
  EXPECT_LE(std::stoi(darkest.value_or("255")), 24);
}

TEST(RedactMapsCli, ABoxOutsideThePictureIsRefusedAndNothingWritten) {
  quorvanta::testing::TempDir dir;
  quorvanta::testing::write_image(dir / "photo.png", quorvanta::testing::pattern_image(core::PixelLayout::Rgb8, 120, 80),
                                  "png");
  RedactState state;
  RedactRegion outside;
  // Placed in the list directly, since a drag through redact_update is held to the picture. The
  // box begins at x 200 while the picture is 120 wide, so no part of it overlaps.
  outside.rect = core::ParamRect{200, 10, 50, 20};
  state.regions.push_back(outside);
  const auto run = run_cli(run_args("tool.image.redact", redact_operation_params(state), "photo.png"), dir.path());
  EXPECT_NE(run.exit_code, 0);
  // The exit code alone would not show whether a picture was left behind, so the output name is
  // checked too.
  EXPECT_FALSE(std::filesystem::exists(dir / "photo redacted.png"));
}

}  // namespace
}  // namespace quorvanta::desktop::editor::redact
