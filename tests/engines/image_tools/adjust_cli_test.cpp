// `quorvanta run tool.image.adjust_colors` end to end: reproducible output
// and refusals that leave the folder as it was.
#include <gtest/gtest.h>

#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::testing {
namespace {

TEST(AdjustCliTest, TwoRunsGiveTheSameBytes) {
  TempDir dir;
  write_image(dir / "photo.png", pattern_image(core::PixelLayout::Rgb8, 300, 200), "png");
  // Grain adds noise to the picture, so equal bytes across two separate processes show that the
  // noise does not depend on the run.
  const std::vector<std::string> args = {"run", "tool.image.adjust_colors", "--param", "exposure=50",
                                         "--param", "grain=30", "photo.png"};
  ASSERT_EQ(run_cli(args, dir.path()).exit_code, 0);
  const auto first = file_bytes(dir / "photo adjusted.png");
  // Frees the output name, so the second run writes to the same path and the comparison cannot
  // pick up the first run's file.
  std::filesystem::remove(dir / "photo adjusted.png");
  const CliRun again = run_cli(args, dir.path());
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(file_bytes(dir / "photo adjusted.png"), first);
  // Rules out a run that merely copies its source.
  EXPECT_NE(first, file_bytes(dir / "photo.png"));
}

TEST(AdjustCliTest, RefusalsWriteNothingAndLeaveTheSource) {
  TempDir dir;
  write_image(dir / "photo.png", pattern_image(core::PixelLayout::Rgb8, 64, 64), "png");
  // Ends right after the IHDR chunk name, so the file begins like a PNG but has no image data to
  // decode.
  write_bytes(dir / "broken.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
  const auto original = file_bytes(dir / "photo.png");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit;
    const char* message;
  };
  // A bad parameter value exits with 2 and an unreadable source with 1; the message has to name
  // the parameter or the file.
  const Case cases[] = {
      {"out of range", {"--param", "exposure=150", "photo.png"}, 2, "exposure"},
      {"truncated source", {"--param", "exposure=10", "broken.png"}, 1, "broken.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"run", "tool.image.adjust_colors"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = run_cli(args, dir.path());
    EXPECT_EQ(run.exit_code, c.exit) << run.out << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Comparing the full listing also catches partial or temporary files. Both cases share the
    // folder, so leftovers from the first would fail the second as well.
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"broken.png", "photo.png"}));
    EXPECT_EQ(file_bytes(dir / "photo.png"), original);
  }
}

}  // namespace
}  // namespace quorvanta::testing
