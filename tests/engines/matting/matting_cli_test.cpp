// Background removal as a user runs it: the built quorvanta with the built
// vision-cli and the model scripts/setup fetched, on a generated photo-like
// picture (a shaded, textured disc on a gently graded background).
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/imaging/pixel_image.h"
#include "core/imaging/source_decoders.h"
#include "engines/matting/matting_runtime.h"
#include "tests/cli/exe/cli_process.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/engines/matting/plain_png.h"
#include "tests/support/temp_dir.h"

namespace quorvanta {
namespace {

namespace fs = std::filesystem;
using testing::run_cli;

// Drives the built executable on a generated picture and checks the cut-out, the refusals and the
// report given when the model is absent. The fixture looks for the runtime beside the executable,
// skips if it cannot be used, and otherwise writes disc.png into a work folder. Child processes
// get a separate TMPDIR, which must be empty again after each test. Folder listings taken after a
// run show exactly which files it wrote.
const fs::path kQuorvanta = QV_CLI_BINARY;
const fs::path kBin = kQuorvanta.parent_path();

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Directory iteration has no defined order, so the names are sorted to make lists comparable
  // with ==.
  std::ranges::sort(names);
  return names;
}

// 640 × 480: a red-brown disc of radius 150, lit from the upper left and
// grained, on a pale blue-grey background that brightens downwards.
core::PixelImage disc_photo() {
  constexpr std::uint32_t kWidth = 640;
  constexpr std::uint32_t kHeight = 480;
  core::PixelImage image = core::PixelImage::blank(core::PixelLayout::Rgb8, kWidth, kHeight);
  // The fixed seed repeats the same grain on every run with the same standard library.
  std::mt19937 random(7);
  std::normal_distribution<float> grain(0.0F, 8.0F);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const float dx = static_cast<float>(x) - 320.0F;
      const float dy = static_cast<float>(y) - 240.0F;
      std::array<float, 3> rgb{};
      if (dx * dx + dy * dy < 150.0F * 150.0F) {
        const float lx = dx + 50.0F;
        const float ly = dy + 50.0F;
        // The light is centred 50 pixels up and left of the disc's middle. Shade is about 0.9 at
        // the middle and would fall to about 0.02 at the lower right rim, where the lower bound
        // holds it at 0.2.
        const float shade = std::clamp(1.0F - (lx * lx + ly * ly) / (2.2F * 150.0F * 150.0F), 0.2F, 1.0F);
        // One value is added to all three channels, so the grain changes brightness rather than
        // hue.
        const float g = grain(random);
        rgb = {200.0F * shade + g, 60.0F * shade + g, 40.0F * shade + g};
      } else {
        // The float factor comes first, so 20.0F * y / kHeight is a float division; y / kHeight by
        // itself would be integer and always 0 here.
        rgb = {200.0F + 20.0F * y / kHeight, 210.0F + 15.0F * y / kHeight, 225.0F + 10.0F * x / kWidth};
      }
      for (int c = 0; c < 3; ++c) {
        // Grain can push a dark channel below 0: blue is only 40 * 0.2 = 8 at the darkest. Without
        // the clamp the cast would wrap it to a bright value.
        image.bytes()[(std::size_t{y} * kWidth + x) * 3 + c] =
            static_cast<std::uint8_t>(std::clamp(std::lround(rgb[c]), 0L, 255L));
      }
    }
  }
  return image;
}

// Fixture for tests that need the real model. A skip in SetUp keeps the test body from running,
// but TearDown is still called.
class MattingCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto location = engines::matting::locate_matting_runtime(kQuorvanta);
    // Returns before the folders exist, so a machine without the model files skips instead of
    // failing.
    if (!location.runtime) GTEST_SKIP() << engines::matting::kModelFilesMessage << " (run scripts/setup)";
    if (location.unsupported_reason) GTEST_SKIP() << *location.unsupported_reason;
    fs::create_directories(tmp);
    fs::create_directories(work);
    testing::write_image(work / "disc.png", disc_photo(), "png");
  }
  void TearDown() override {
    // After a skip there is no folder, and iterating over a missing one would throw.
    if (!fs::exists(tmp)) return;
    // Every leftover is reported as its own failure, which makes cleaning up temporary files part
    // of each test.
    for (const auto& entry : fs::directory_iterator(tmp)) ADD_FAILURE() << "left in TMPDIR: " << entry.path().filename();
  }

  testing::CliRun quorvanta(const std::vector<std::string>& args) const {
    return run_cli(args, work, {"TMPDIR=" + tmp.string()});
  }

  // Must stay ahead of tmp and work, whose initialisers call dir.path().
  testing::TempDir dir;
  fs::path tmp = dir.path() / "tmp";
  fs::path work = dir.path() / "work";
};

TEST_F(MattingCliTest, CutsTheDiscOutOfTheBackground) {
  const auto source_bytes = testing::file_bytes(work / "disc.png");
  const testing::CliRun listed = quorvanta({"operations", "--available"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("tool.image.remove_background"), std::string::npos);

  const testing::CliRun run = quorvanta({"run", "tool.image.remove_background", "disc.png", "--json"});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Processed on the CPU"), std::string::npos) << run.out;
  // The space sorts before the dot, so the new file is listed first.
  EXPECT_EQ(listing(work), (std::vector<std::string>{"disc no background.png", "disc.png"}));
  EXPECT_EQ(testing::file_bytes(work / "disc.png"), source_bytes);

  auto decoded = core::decode_image_bytes(testing::file_bytes(work / "disc no background.png"), "png",
                                          core::IntakeLimits{}, "out.png");
  ASSERT_TRUE(decoded);
  const core::PixelImage& out = decoded->pixels;
  ASSERT_EQ(out.layout, core::PixelLayout::Rgba8);
  ASSERT_EQ(out.width, 640U);
  ASSERT_EQ(out.height, 480U);
  // Returns the four channels at (x, y). The factor 640 relies on the width check above.
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    const auto at = out.bytes().begin() + (std::size_t{y} * 640 + x) * 4;
    return std::array<std::uint8_t, 4>{at[0], at[1], at[2], at[3]};
  };
  // Inside the disc (also in its dark, lower right part) the subject stays.
  for (const auto& [x, y] : {std::pair{320U, 240U}, std::pair{250U, 200U}, std::pair{400U, 300U}}) {
    // 200 rather than 255 leaves room for a soft matte. The point (400, 300) is 100 pixels from
    // the centre, where shade has dropped to about 0.41.
    EXPECT_GE(pixel(x, y)[3], 200) << x << "," << y;
  }
  // The corners are gone, colour and all.
  for (const auto& [x, y] : {std::pair{0U, 0U}, std::pair{639U, 0U}, std::pair{0U, 479U}, std::pair{639U, 479U}}) {
    // All four channels must be 0, so no background colour remains hidden under transparent
    // pixels.
    EXPECT_EQ(pixel(x, y), (std::array<std::uint8_t, 4>{0, 0, 0, 0})) << x << "," << y;
  }
}

TEST_F(MattingCliTest, RefusalsWriteNothing) {
  testing::write_bytes(work / "wide.png", testing::plain_png(16385, 1));
  // Taken after wide.png is written, so both inputs belong to the expected listing.
  const std::vector<std::string> before = listing(work);
  struct Case {
    std::vector<std::string> args;
    // Left empty when only the exit code and the unchanged folder are checked.
    std::string message;
  };
  const Case cases[] = {
      {{"run", "tool.image.remove_background", "disc.png", "--param", "format=webp"},
       "Background removal writes PNG; choose PNG"},
      {{"run", "tool.image.remove_background", "wide.png"}, ""},
  };
  for (const Case& c : cases) {
    const testing::CliRun run = quorvanta(c.args);
    EXPECT_EQ(run.exit_code, 1) << c.args[2] << ": " << run.err;
    if (!c.message.empty()) {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(listing(work), before) << c.args[2];
  }
}

TEST_F(MattingCliTest, ExecutablesCopiedWithoutTheModelSayWhatIsMissing) {
  // Linked, not copied: the executable finds its files beside the path it
  // was started from.
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin / "visioncpp" / "bin");
  std::error_code error;
  // The error_code overload reports failure instead of throwing. Hard links cannot cross file
  // systems, so that case skips.
  fs::create_hard_link(kQuorvanta, bin / "quorvanta", error);
  if (error) GTEST_SKIP() << "cannot link the executable here: " << error.message();
  fs::create_hard_link(kBin / "visioncpp" / "bin" / "vision-cli", bin / "visioncpp" / "bin" / "vision-cli", error);
  // The first link into the same folder worked, so a failure here counts as an error and not as a
  // reason to skip.
  ASSERT_FALSE(error) << error.message();

  const std::string sentence(engines::matting::kModelFilesMessage);
  // The fixture's quorvanta() starts the built executable; this test has to start the linked one,
  // so it assembles its own shell command with the same folder and TMPDIR.
  const std::string start = "cd " + testing::quoted(work) + " && TMPDIR=" + testing::quoted(tmp) + " " +
                            testing::quoted(bin / "quorvanta");
  const auto engines = testing::shell(start + " engines 2>&1");
  ASSERT_TRUE(engines);
  const std::size_t section = engines->find("birefnet-visioncpp\t");
  ASSERT_NE(section, std::string::npos) << *engines;
  // The search starts at the engine's own heading, so the same sentence printed earlier cannot
  // satisfy it.
  EXPECT_NE(engines->find("  tool.image.remove_background: " + sentence, section), std::string::npos) << *engines;
  // The echo puts the exit status into the captured text, because shell() is used here only for
  // its output.
  const auto run = testing::shell(start + " run tool.image.remove_background disc.png 2>&1; echo \"exit $?\"");
  ASSERT_TRUE(run);
  EXPECT_NE(run->find("tool.image.remove_background: unavailable"), std::string::npos) << *run;
  // An unavailable operation exits with 3, unlike the refusals above, which exit with 1.
  EXPECT_NE(run->find("exit 3"), std::string::npos) << *run;
  EXPECT_EQ(listing(work), (std::vector<std::string>{"disc.png"}));
}

}  // namespace
}  // namespace quorvanta
