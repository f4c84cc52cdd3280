// `quorvanta run tool.image.redact` end to end: the box painted and the rest
// kept (pixel probes with ImageMagick), and a refusal that writes nothing.
#include <gtest/gtest.h>

#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

// Runs the command line tool in a temporary folder on a generated picture, then reads single
// pixels of the saved copy back through ImageMagick. The region covers columns 10 to 209 and rows
// 10 to 109, and both tests start from it. Source bytes are captured before the run and compared
// at the end, so changing the input in place would fail.
const std::string kRegions = R"(regions=[{"rect":{"x":10,"y":10,"width":200,"height":100}}])";

// "r,g,b,a" of one pixel, 0 to 255, as ImageMagick reads it.
std::string probe(const std::filesystem::path& path, int x, int y) {
  const std::string p = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
  std::string format;
  for (const char* channel : {"r", "g", "b", "a"}) {
    if (!format.empty()) format += ",";
    // The fx channels run from 0 to 1. Adding 0.5 before int() rounds to the nearest level, and
    // full scale gives int(255.5) = 255.
    format += "%[fx:int(255*" + p + "." + channel + "+0.5)]";
  }
  // A failed convert reads as "?", which matches no expected colour.
  return run_capture("convert '" + path.string() + "' -format '" + format + "' info:").value_or("?");
}

TEST(RedactCliTest, PaintsTheBoxAndKeepsTheRest) {
  TempDir dir;
  write_image(dir / "photo.png", pattern_image(core::PixelLayout::Rgb8, 400, 300), "png");
  const auto original = file_bytes(dir / "photo.png");
  const CliRun run = run_cli({"run", "tool.image.redact", "--param", kRegions, "photo.png"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("The capture date, camera and location details were not copied, so the redacted copy "
                         "holds nothing of the original but its pixels."),
            std::string::npos)
      << run.out;
  const auto out = dir / "photo redacted.png";
  // Two opposite corners and an inner point: the last painted column is 10 + 200 - 1 = 209, the
  // last row 10 + 100 - 1 = 109.
  for (auto [x, y] : {std::pair{10, 10}, {209, 109}, {100, 50}}) EXPECT_EQ(probe(out, x, y), "0,0,0,255");
  // Just outside the left, right and bottom edges, then the last pixel of the image.
  for (auto [x, y] : {std::pair{9, 10}, {210, 109}, {100, 110}, {399, 299}}) {
    EXPECT_EQ(probe(out, x, y), probe(dir / "photo.png", x, y)) << x << "," << y;
  }
  EXPECT_EQ(file_bytes(dir / "photo.png"), original);
}

TEST(RedactCliTest, JpegOutputAndARectanglePastTheEdge) {
  TempDir dir;
  write_bytes(dir / "photo.jpg", jpeg_with_orientation(pattern_image(core::PixelLayout::Rgb8, 640, 480), 1));
  const auto original = file_bytes(dir / "photo.jpg");
  const CliRun run = run_cli({"run", "tool.image.redact", "--param", kRegions, "photo.jpg"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Saved as JPEG at quality 95."), std::string::npos) << run.out;
  // Only a point well inside the box is probed, because JPEG compression can smear colours near
  // its edge.
  EXPECT_EQ(probe(dir / "photo redacted.jpg", 100, 50), "0,0,0,255");
  // Removed so that the listing at the end shows what the refused run alone left behind.
  std::filesystem::remove(dir / "photo redacted.jpg");

  // 600 + 200 = 800 lies beyond the width of 640.
  const CliRun refused = run_cli(
      {"run", "tool.image.redact", "--param", R"(regions=[{"rect":{"x":600,"y":10,"width":200,"height":100}}])",
       "photo.jpg"},
      dir.path());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("regions: rectangle must be finite, positive and inside the oriented image"),
            std::string::npos)
      << refused.err;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"photo.jpg"});
  EXPECT_EQ(file_bytes(dir / "photo.jpg"), original);
}

}  // namespace
}  // namespace quorvanta::testing
