// `quorvanta run tool.image.compress` end to end: a rotated 3000 x 2000 JPEG
// with a colour profile meets a byte target upright, without its
// orientation tag and with its profile; an impossible target writes nothing.
#include <gtest/gtest.h>

#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

TEST(CompressCliTest, MeetsTheTargetUprightWithTheProfile) {
  TempDir dir;
  write_bytes(dir / "p.icc", srgb_profile());
  // The fixed seed makes the plasma repeatable. Orientation 6 means the stored 3000 x 2000 pixels
  // are shown turned a quarter, as 2000 x 3000. Without -overwrite_original, exiftool would leave
  // a backup file that breaks the directory listing at the end.
  ASSERT_TRUE(run_capture("cd '" + dir.path().string() +
                          "' && convert -size 3000x2000 -seed 4 plasma:fractal -blur 0x1 -quality 92 photo.jpg && "
                          "exiftool -q -overwrite_original -Orientation#=6 '-ICC_Profile<=p.icc' photo.jpg"));
  std::filesystem::remove(dir / "p.icc");
  // Read after exiftool has changed the file, since both the reported size and the final unchanged
  // check refer to these bytes.
  const auto original = file_bytes(dir / "photo.jpg");

  const CliRun run = run_cli({"run", "tool.image.compress", "--param", "target_bytes=400000", "photo.jpg"}, dir.path());
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto out = dir / "photo compressed.jpg";
  EXPECT_LE(std::filesystem::file_size(out), 400000u);
  EXPECT_NE(run.out.find("JPEG was compressed without resizing; orientation applied and ICC kept."), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("% smaller (" + std::to_string(original.size()) + " bytes → "), std::string::npos) << run.out;
  EXPECT_NE(run_capture("vipsheader '" + out.string() + "'").value_or("").find("2000x3000"), std::string::npos);
  // With -s3 a missing tag prints nothing, so empty output is the pass. The fallback "?" keeps a
  // failed command from looking like one; the profile check below falls back to empty for the same
  // reason.
  EXPECT_EQ(run_capture("exiftool -s3 -Orientation '" + out.string() + "'").value_or("?"), "");
  EXPECT_NE(run_capture("exiftool -s3 -ICC_Profile:ProfileDescription '" + out.string() + "'").value_or(""), "");
  // The first output has to go, or the listing after the failed run would contain it.
  std::filesystem::remove(out);

  const CliRun small = run_cli({"run", "tool.image.compress", "--param", "target_bytes=1000", "photo.jpg"}, dir.path());
  EXPECT_EQ(small.exit_code, 1);
  EXPECT_NE(small.err.find("That size is too small for this image without resizing."), std::string::npos) << small.err;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  // An exact listing also catches temporary or partial files left by the failed run. Iteration
  // order is unspecified, which does not matter with a single expected name.
  EXPECT_EQ(names, std::vector<std::string>{"photo.jpg"});
  EXPECT_EQ(file_bytes(dir / "photo.jpg"), original);
}

}  // namespace
}  // namespace quorvanta::testing
