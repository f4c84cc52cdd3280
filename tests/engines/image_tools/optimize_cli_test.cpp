// `quorvanta run tool.image.optimize_png` end to end at each effort: a
// smaller file with the note, accepted by pngcheck, and ImageMagick finds no
// pixel that differs from the source.
#include <gtest/gtest.h>

#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

TEST(OptimizePngCliTest, EveryEffortKeepsThePixels) {
  TempDir dir;
  // A screenshot-like picture: flat areas, text and an alpha gradient.
  ASSERT_TRUE(run_capture("cd '" + dir.path().string() +
                          "' && convert -size 480x320 xc:white -fill '#3366cc' -draw 'rectangle 10,10 200,80' "
                          "-fill black -pointsize 18 -draw \"text 20,150 'Settings and preferences'\" -depth 8 "
                          "-define png:compression-level=1 shot.png"));
  const auto original = file_bytes(dir / "shot.png");
  for (const char* effort : {"fast", "balanced", "max"}) {
    SCOPED_TRACE(effort);
    std::filesystem::remove(dir / "shot optimized.png");
    const CliRun run =
        run_cli({"run", "tool.image.optimize_png", "--param", std::string("effort=") + effort, "shot.png"}, dir.path());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("% smaller · pixels unchanged"), std::string::npos) << run.out;
    const auto out = dir / "shot optimized.png";
    EXPECT_LT(std::filesystem::file_size(out), original.size());
    EXPECT_NE(run_capture("pngcheck '" + out.string() + "'").value_or("").find("OK:"), std::string::npos);
    const auto ae = run_capture("compare -metric AE '" + (dir / "shot.png").string() + "' '" + out.string() +
                                "' null: 2>&1 || true");
    EXPECT_EQ(ae.value_or("?"), "0");
  }
  EXPECT_EQ(file_bytes(dir / "shot.png"), original);
}

}  // namespace
}  // namespace quorvanta::testing
