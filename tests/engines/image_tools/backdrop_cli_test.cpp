// `quorvanta run tool.image.add_background` and the fit tool's blurred pad
// end to end, read back with vipsheader, vips and exiftool; refusals that
// leave the folder as it was.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

// Soft gradients with a disc: compresses like a photo.
core::PixelImage photo_like(std::uint32_t w, std::uint32_t h, core::PixelLayout layout = core::PixelLayout::Rgb8) {
  core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgb8, w, h);
  auto& b = image.bytes();
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = (std::size_t{y} * w + x) * 3;
      const double dx = x - w * 0.5;
      const double dy = y - h * 0.5;
      const bool disc = dx * dx + dy * dy < (h * 0.3) * (h * 0.3);
      b[i] = static_cast<std::uint8_t>(disc ? 230 : 100 + x * 100 / w);
      b[i + 1] = static_cast<std::uint8_t>(disc ? 200 : 120 + y * 100 / h);
      b[i + 2] = static_cast<std::uint8_t>(disc ? 60 : 150);
    }
  }
  return layout == core::PixelLayout::Rgb8 ? image : core::convert_layout(image, layout);
}

std::array<double, 3> point(const std::filesystem::path& file, int x, int y) {
  const auto text = run_capture("vips getpoint '" + file.string() + "' " + std::to_string(x) + " " + std::to_string(y));
  EXPECT_TRUE(text.has_value());
  std::istringstream in(text.value_or(""));
  std::array<double, 3> v{};
  in >> v[0] >> v[1] >> v[2];
  return v;
}

TEST(BackdropCliTest, GradientSpacingAspectCornersAndShadow) {
  TempDir dir;
  write_image(dir / "photo.jpg", photo_like(400, 300), "jpg");
  const auto original = file_bytes(dir / "photo.jpg");
  const CliRun run = run_cli({"run", "tool.image.add_background", "--param", "mode=gradient", "--param",
                              "color=#FF0000", "--param", "gradient_end=#0000FF", "--param", "spacing=40", "--param",
                              "aspect_ratio=1.0", "--param", "corners=24", "--param", "shadow=50", "photo.jpg"},
                             dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto out = dir / "photo with background.jpg";
  EXPECT_EQ(run_capture("vipsheader -f width '" + out.string() + "'"), "480\n");
  EXPECT_EQ(run_capture("vipsheader -f height '" + out.string() + "'"), "480\n");
  EXPECT_EQ(run_capture("exiftool -s3 -ImageWidth -ImageHeight '" + out.string() + "'"), "480\n480\n");
  // Above the photo (it sits at 40, 90): red at the left edge, blue at the right.
  const auto left = point(out, 0, 20);
  const auto right = point(out, 479, 20);
  EXPECT_GT(left[0], 240);
  EXPECT_LT(left[2], 15);
  EXPECT_LT(right[0], 15);
  EXPECT_GT(right[2], 240);
  // The shadow falls downwards: just below the photo is darker than just above.
  const auto above = point(out, 240, 86);
  const auto below = point(out, 240, 393);
  EXPECT_LT(below[0] + below[2], above[0] + above[2] - 10);
  // A rounded corner shows the background where the square photo would be.
  const auto corner = point(out, 40, 90);
  EXPECT_GT(corner[0] + corner[2], 180);
  EXPECT_LT(corner[1], 40);
  EXPECT_EQ(file_bytes(dir / "photo.jpg"), original);
}

TEST(BackdropCliTest, PictureBackgroundKeepsSixteenBits) {
  TempDir dir;
  write_image(dir / "photo.jpg", photo_like(300, 200), "jpg");
  write_image(dir / "bg.png", photo_like(900, 300, core::PixelLayout::Rgb16), "png");
  const CliRun run = run_cli({"run", "tool.image.add_background", "--param", "mode=image", "--param",
                              "image=" + (dir / "bg.png").string(), "--param", "blur=10", "--param", "spacing=20",
                              "--param", "format=png", "photo.jpg"},
                             dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto out = dir / "photo with background.png";
  EXPECT_EQ(run_capture("exiftool -s3 -BitDepth -ImageWidth -ImageHeight '" + out.string() + "'"), "16\n340\n240\n");
  // The centred crop of the background (425 x 300 from x 237, scaled by
  // 0.8): canvas column 40 shows background column 287, whose red is
  // 100 + 287 / 9 (the whole picture squeezed in would show column 106).
  const auto behind = point(out, 40, 10);
  EXPECT_NEAR(behind[0] / 257.0, 131.9, 2.0);
  EXPECT_NEAR(behind[2] / 257.0, 150.0, 2.0);
}

TEST(BackdropCliTest, BlurredPadOfTheFitTool) {
  TempDir dir;
  write_image(dir / "wide.jpg", photo_like(1000, 500), "jpg");
  const CliRun run = run_cli({"run", "tool.image.fit", "--param", "fit=pad", "--param", "pad=blur", "--param",
                              "width=500", "--param", "height=500", "wide.jpg"},
                             dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto out = dir / "wide fitted.jpg";
  EXPECT_EQ(run_capture("vipsheader -f width '" + out.string() + "'"), "500\n");
  EXPECT_EQ(run_capture("vipsheader -f height '" + out.string() + "'"), "500\n");
  // Above the fitted picture lies the blurred disc of the centred part, not white.
  const auto pad = point(out, 250, 100);
  EXPECT_GT(pad[0], 150);
  EXPECT_LT(pad[2], 140);
}

TEST(BackdropCliTest, RefusalsWriteNothingAndLeaveTheSources) {
  TempDir dir;
  write_image(dir / "photo.jpg", photo_like(200, 100), "jpg");
  write_bytes(dir / "broken.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13});
  const auto original = file_bytes(dir / "photo.jpg");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit;
    const char* message;
  };
  const std::string broken = "image=" + (dir / "broken.png").string();
  const Case cases[] = {
      {"no picture", {"run", "tool.image.add_background", "--param", "mode=image", "photo.jpg"}, 1,
       "image: required in image mode"},
      {"broken picture",
       {"run", "tool.image.add_background", "--param", "mode=image", "--param", broken, "photo.jpg"}, 1,
       "broken.png"},
      {"canvas past the side limit",
       {"run", "tool.image.add_background", "--param", "spacing=16384", "photo.jpg"}, 1, "photo.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliRun run = run_cli(c.args, dir.path());
    EXPECT_EQ(run.exit_code, c.exit) << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"broken.png", "photo.jpg"}));
    EXPECT_EQ(file_bytes(dir / "photo.jpg"), original);
  }
  const CliRun listed = run_cli({"operations", "--available"}, dir.path());
  EXPECT_NE(listed.out.find("tool.image.add_background"), std::string::npos);
}

}  // namespace
}  // namespace quorvanta::testing
