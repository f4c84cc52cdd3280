// Same-format compression: the JPEG quality search against an injected
// encoder, the byte target, and the outcomes per format through the engine.
#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "engines/imagetools/compress_tool.h"
#include "engines/imagetools/lib.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::imagetools {
namespace {

using core::ParamValue;
using core::PixelLayout;

// The search tries quality 40 first and gives up at once if that is too big. Otherwise it bisects
// 41 to 95, rounding the midpoint down: (41 + 95) / 2 = 68, then 82 if 68 fits or 54 if not. Those
// 55 values need at most six probes, seven with the first.
TEST(JpegQualitySearchTest, TriesAtMostSevenQualities) {
  struct Case {
    const char* name;
    std::uint64_t target;
    std::vector<int> tried;
    // The quality whose bytes must come back, not the last one tried: with target 4099 the last
    // probe is 41, but 40 is kept.
    int kept;  // 0: refused
  };
  // The injected encoder's size is 100 x quality bytes.
  const Case cases[] = {
      {"all fit", 100000, {40, 68, 82, 89, 92, 94, 95}, 95},
      {"none fit", 4099, {40, 68, 54, 47, 43, 41}, 40},
      {"too small", 3999, {40}, 0},
      {"in between", 7000, {40, 68, 82, 75, 71, 69, 70}, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::PlannedJob plan;
    core::JobContext job = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    std::vector<int> tried;
    auto result = jpeg_quality_search(
        c.target,
        [&](std::uint8_t q) -> core::Result<std::vector<std::uint8_t>> {
          tried.push_back(q);
          // Each byte holds the quality itself, so the first byte of the result tells which
          // attempt was kept.
          return std::vector<std::uint8_t>(std::size_t{q} * 100, q);
        },
        job, "/p.jpg");
    // Comparing the whole list checks the order and the number of encodes, not just the outcome.
    EXPECT_EQ(tried, c.tried);
    if (c.kept == 0) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().detail, "That size is too small for this image without resizing.");
    } else {
      ASSERT_TRUE(result);
      EXPECT_EQ(result->front(), c.kept);
    }
  }
}

TEST(CompressTargetTest, ParametersGiveTheTarget) {
  core::ParamMap both;
  both.emplace("target_bytes", ParamValue::of_int(10));
  both.emplace("reduction_percent", ParamValue::of_float(10));
  EXPECT_EQ(compress_target(both, 1000, "/p").error().detail,
            "target_bytes: choose target_bytes or reduction_percent, not both");
  core::ParamMap none;
  // Without a parameter the target is half the source size, rounded down: 1001 gives 500.
  EXPECT_EQ(*compress_target(none, 1001, "/p"), 500u);
  // The percentage is what to take away, not what to keep: 25 percent of 1000 leaves 750, and 100
  // percent leaves a target of 0.
  for (const auto& [r, t] : {std::pair{0.0, 1000u}, {100.0, 0u}, {25.0, 750u}}) {
    core::ParamMap reduction;
    reduction.emplace("reduction_percent", ParamValue::of_float(r));
    EXPECT_EQ(*compress_target(reduction, 1000, "/p"), t);
  }
}

// The notes are copied out because the job context that collects them ends with compress().
struct Compressed {
  core::Result<core::EngineOutput> output;
  std::vector<std::string> notes;
};

// Runs one input through the whole engine and, on success, also runs the validator that came with
// the staged file, so an outcome counts as good only if the output passes its own check.
Compressed compress(const std::filesystem::path& path, std::string_view format, core::ParamMap params) {
  core::PlannedJob plan;
  plan.inputs = {testing::pin(path, format)};
  plan.destination = path.parent_path();
  plan.operation = core::find_operation("tool.image.compress");
  plan.params = std::move(params);
  core::JobContext job = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  // The engine has to run before the notes are read, since it adds them to the context while it
  // works.
  Compressed result{ImageToolsEngine().engine_run(plan, job), {}};
  for (const auto& note : job.job_notes) result.notes.push_back(note.message);
  if (result.output) {
    // Both std::get calls throw if the engine returned another kind of output or validator, which
    // fails the test.
    const auto& staged = std::get<core::StagedFileOutput>(*result.output).file;
    const auto& custom = std::get<core::CustomValidator>(staged.validator);
    const auto valid = custom.validator->validate(staged.file.fd(), staged.file.path(), job.intake_limits, {});
    EXPECT_TRUE(valid) << valid.error().detail;
  }
  return result;
}

TEST(CompressToolTest, OutcomesPerFormat) {
  // The flat picture is grey widened to RGB, so it has at most 256 colours and can also gain from
  // a palette.
  testing::TempDir dir;
  // A flat PNG written without compression shrinks; a lossless WebP of noise does not.
  const core::PixelImage flat = core::convert_layout(testing::pattern_image(PixelLayout::L8, 200, 100), PixelLayout::Rgb8);
  // The uncompressed PNG is made in a directory of its own and only its bytes are carried over, so
  // no intermediate files land beside the test inputs.
  testing::write_bytes(dir / "flat.png", [&] {
    testing::TempDir s;
    testing::write_image(s / "f.png", flat, "png");
    EXPECT_TRUE(testing::run_capture("cd '" + s.path().string() +
                                     "' && convert f.png -define png:compression-level=0 g.png"));
    return testing::file_bytes(s / "g.png");
  }());
  testing::write_image(dir / "photo.jpg", testing::pattern_image(PixelLayout::Rgb8, 300, 200), "jpg");
  ASSERT_TRUE(testing::run_capture("cd '" + dir.path().string() +
                                   "' && convert -size 64x64 xc: +noise Random -define webp:lossless=true noise.webp"));
  core::ParamMap r0, r100, none;
  r0.emplace("reduction_percent", ParamValue::of_float(0));
  r100.emplace("reduction_percent", ParamValue::of_float(100));
  struct Case {
    const char* name;
    const char* file;
    std::string_view format;
    core::ParamMap params;
    // When this is not empty the run must fail with exactly this text, and the note is not looked
    // at.
    std::string failure;
    std::string note;  // a note that must be present
  };
  // A target of 0 bytes is only a goal for lossless PNG, which succeeds and reports its result,
  // while JPEG refuses the same target. The expected notes are fragments because the sizes in them
  // depend on the encoder. The HEIC case pins a PNG file under the format "heic", and the refusal
  // expected is the one for that format.
  const Case cases[] = {
      {"PNG at 100 percent", "flat.png", "png", r100, "", "Lossless PNG; target 0 bytes is a goal, result "},
      {"PNG without a parameter", "flat.png", "png", none, "", "% smaller ("},
      {"JPEG at 100 percent", "photo.jpg", "jpg", r100, "That size is too small for this image without resizing.", ""},
      {"JPEG at 0 percent", "photo.jpg", "jpg", r0, "", "JPEG was compressed without resizing; orientation applied and ICC kept."},
      {"WebP that does not shrink", "noise.webp", "webp", none,
       "This WebP is already compressed. Smaller lossy WebP is not available yet.", ""},
      {"HEIC", "flat.png", "heic", none, "HEIC compression is not available yet.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Compressed result = compress(dir / c.file, c.format, c.params);
    if (!c.failure.empty()) {
      ASSERT_FALSE(result.output);
      EXPECT_EQ(result.output.error().detail, c.failure);
      continue;
    }
    ASSERT_TRUE(result.output) << result.output.error().detail;
    EXPECT_TRUE(std::any_of(result.notes.begin(), result.notes.end(),
                            [&](const std::string& n) { return n.find(c.note) != std::string::npos; }));
  }
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
