// "apple-vision" on Linux: it serves nothing and says why, a run checks and
// loads the photo and then ends with the platform's answer; the mask path
// after that is tested directly with synthetic masks.
#include <gtest/gtest.h>

#include <cmath>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/pixel_image.h"
#include "engines/vision/apple_vision_engine.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/engines/matting/plain_png.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::vision {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;
using core::PixelImage;
using core::PixelLayout;
using platform::BackgroundRemovalError;

// Checks the background removal engine on a system without Apple's Vision framework, and the parts
// of its path that need no framework. The fixture writes a small PNG, pins it as an intake record
// and runs the engine on a plan built around it, so the refusals come from the real entry point.
// Error translation and mask application are called directly with made-up values. Expected texts
// are compared whole, so a change of wording in the engine has to be made here as well.
TEST(AppleVisionEngine, OnLinuxItNotesThatItNeedsMacos) {
  const AppleVisionEngine engine;
  EXPECT_EQ(engine.engine_id(), "apple-vision");
  EXPECT_EQ(engine.engine_domain(), core::EngineDomain::ImageTools);
  const core::EngineDescriptor descriptor = engine.engine_describe();
  EXPECT_EQ(descriptor.display, "Apple Vision (offline subject masks)");
  EXPECT_TRUE(descriptor.operations.empty());
  EXPECT_EQ(descriptor.notes, (std::map<std::string, std::string, std::less<>>{
                                  {"tool.image.remove_background", "Background removal needs macOS 12 or later."}}));
}

// The area decides, not the longer side: 100000 × 1 is left alone, while 6000 × 4000 shrinks to
// 4276 × 2851, about 12.19 million pixels, with its 3:2 shape kept. 4000 × 3000 is exactly 12
// million and passes unchanged.
TEST(SubjectAnalysisSize, LargePhotosAreAnalysedAtTwelveMegapixels) {
  EXPECT_EQ(subject_analysis_size(6000, 4000), std::make_pair(4276U, 2851U));
  EXPECT_EQ(subject_analysis_size(4000, 3000), std::make_pair(4000U, 3000U));
  EXPECT_EQ(subject_analysis_size(100000, 1), std::make_pair(100000U, 1U));
  EXPECT_EQ(subject_analysis_size(16384, 16384), std::make_pair(3491U, 3491U));
}

// Holds the temporary directory with the photo and builds a complete plan for each run, so a test
// names only the inputs, parameters or operation it wants to vary.
class AppleVisionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::quorvanta::testing::write_image(dir.path() / "photo.png", PixelImage::blank(PixelLayout::Rgb8, 40, 30), "png");
  }
  core::IntakeRecord photo() const { return ::quorvanta::testing::pin(dir.path() / "photo.png", "png"); }

  // The defaults describe a valid request, with one operation name and no parameters. The
  // temporary directory is also the destination, which is why it turns up as the error path when
  // there is no input to name.
  core::Result<core::EngineOutput> run(std::vector<core::IntakeRecord> inputs, core::ParamMap params = {},
                                       std::string_view operation = "tool.image.remove_background") const {
    core::PlannedJob plan;
    plan.inputs = std::move(inputs);
    plan.destination = dir.path();
    plan.operation = core::find_operation(operation);
    plan.params = std::move(params);
    // The wide test image has a side of 16385, which this value lets through.
    plan.limits.max_image_side = 20000;  // so that the engine's own side limit is met first
    core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    return AppleVisionEngine().engine_run(plan, context);
  }

  ::quorvanta::testing::TempDir dir;
};

// The rows also fix the order of the checks: a JPG output or an oversized photo is refused for its
// own reason, although the platform could not have done the work anyway. Only requests that pass
// those checks, such as PNG or WEBP output, get the macOS sentence.
TEST_F(AppleVisionRunTest, RunsEndWithTheirSentences) {
  const fs::path input = dir.path() / "photo.png";
  ::quorvanta::testing::write_bytes(dir.path() / "wide.png", ::quorvanta::testing::plain_png(16385, 1));
  // One pixel high, so the file is tiny in area and only the length of its side can be the cause
  // of the refusal.
  const core::IntakeRecord wide = ::quorvanta::testing::pin(dir.path() / "wide.png", "png");
  // Builds a map holding just the output format; rows with an empty map leave the choice of format
  // to the engine.
  const auto params = [](std::string format) {
    core::ParamMap map;
    map.emplace("format", core::ParamValue::of_choice(std::move(format)));
    return map;
  };
  // The expected path is that of the first input, or the destination directory when the input list
  // is empty.
  struct Case {
    std::string name;
    std::vector<core::IntakeRecord> inputs;
    core::ParamMap params;
    std::string operation;
    ErrorKind kind;
    fs::path path;
    std::string detail;
  };
  const Case cases[] = {
      {"valid png", {photo()}, {}, "tool.image.remove_background", ErrorKind::UnsupportedConversion, input,
       "Background removal needs macOS 12 or later."},
      {"webp output", {photo()}, params("webp"), "tool.image.remove_background", ErrorKind::UnsupportedConversion,
       input, "Background removal needs macOS 12 or later."},
      {"no input", {}, {}, "tool.image.remove_background", ErrorKind::InvalidOptions, dir.path(), "select one image"},
      {"two inputs", {photo(), photo()}, {}, "tool.image.remove_background", ErrorKind::UnsupportedConversion, input,
       "select one supported image"},
      {"other operation", {photo()}, {}, "tool.image.crop", ErrorKind::UnsupportedConversion, input,
       "select one supported image"},
      {"jpg output", {photo()}, params("jpg"), "tool.image.remove_background", ErrorKind::InvalidOptions, input,
       "choose PNG, WEBP, TIFF or HEIC"},
      {"too wide", {wide}, {}, "tool.image.remove_background", ErrorKind::LimitsExceeded, dir.path() / "wide.png",
       "background removal exceeds job limits: image dimensions"},
  };
  for (const Case& c : cases) {
    auto output = run(c.inputs, c.params, c.operation);
    // Stops the test here, because the lines below read the error, which exists only when the run
    // has failed.
    ASSERT_FALSE(output) << c.name;
    EXPECT_EQ(output.error().kind, c.kind) << c.name;
    EXPECT_EQ(output.error().operation, "remove background") << c.name;
    EXPECT_EQ(output.error().path, c.path) << c.name;
    EXPECT_EQ(output.error().detail, c.detail) << c.name;
  }
}

// Two refusals are possible for this record, and the test shows which one wins. With a matching
// record the run gets as far as decoding and is told that HEIC needs macOS; with a stale record
// the source check answers first.
TEST_F(AppleVisionRunTest, AHeicSourceThatChangedIsRefusedBeforeReading) {
  core::IntakeRecord heic = photo();
  // Only the label changes; the bytes on disk are still the PNG, which is enough because the run
  // ends before any HEIC decoding.
  heic.format = core::FormatId("heic");
  auto unchanged = run({heic});
  ASSERT_FALSE(unchanged);
  EXPECT_EQ(unchanged.error().operation, "decode HEIC for background removal");
  EXPECT_EQ(unchanged.error().detail, "HEIC requires macOS ImageIO; choose PNG or JPEG on this OS");

  // The file itself is not touched. A recorded size one byte off is already a mismatch with what
  // is on disk.
  heic.size += 1;
  auto changed = run({heic});
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().kind, ErrorKind::SourceChanged);
  EXPECT_EQ(changed.error().operation, "check HEIC source");
  EXPECT_EQ(changed.error().detail, "source changed since intake; add it again");
}

// The two "not found" answers put the file name without its directory into the sentence, and the
// name with a space shows that it is used as it stands. For job limits and backend failures the
// text carried by the error follows the colon.
TEST(BackgroundRemovalError, EachAnswerBecomesItsJobError) {
  using Kind = BackgroundRemovalError::Kind;
  const fs::path input = "/photos/beach day.png";
  struct Case {
    BackgroundRemovalError error;
    ErrorKind kind;
    std::string detail;
  };
  const Case cases[] = {
      {{Kind::NoPerson, {}}, ErrorKind::UnsupportedInput,
       "Couldn\u2019t find a person in beach day.png. Try a photo with a person in front."},
      {{Kind::NoSubject, {}}, ErrorKind::UnsupportedInput,
       "Couldn\u2019t find a subject in beach day.png. Try a photo with a clear subject in front."},
      {{Kind::NeedsNewerSystem, {}}, ErrorKind::UnsupportedConversion, "Background removal needs macOS 12 or later."},
      {{Kind::JobLimitsExceeded, "pixel working set"}, ErrorKind::LimitsExceeded,
       "background removal exceeds job limits: pixel working set"},
      {{Kind::BackendFailed, "boom"}, ErrorKind::UnsupportedInput, "Apple Vision background removal failed: boom"},
  };
  for (const Case& c : cases) {
    const core::Error error = background_removal_error(c.error, input);
    EXPECT_EQ(error.kind, c.kind) << c.detail;
    EXPECT_EQ(error.operation, "remove background");
    EXPECT_EQ(error.path, input);
    EXPECT_EQ(error.detail, c.detail);
    // None of these answers stems from a file operation, so no I/O kind may be set.
    EXPECT_FALSE(error.io_kind);
  }
}

// Covers both pixel depths, and the rule that colour is cleared only where the alpha ends at zero;
// partly transparent pixels keep their colour values.
TEST(ApplySubjectMask, MultipliesAlphaAndBlackensWhatBecomesTransparent) {
  ::quorvanta::testing::TestJob job;
  PixelImage working = PixelImage::blank(PixelLayout::Rgba8, 4, 1);
  working.bytes() = {10, 20, 30, 255, 10, 20, 30, 255, 10, 20, 30, 128, 10, 20, 30, 255};
  // Two mask samples over four pixels: positions -0.25, 0.25, 0.75, 1.25.
  ASSERT_TRUE(apply_subject_mask(working, std::vector<float>{0.0F, 1.0F}, 2, 1, job.context(), "/p.png"));
  // Positions outside the samples take the nearest one, so the coverage is 0, 0.25, 0.75 and 1.
  // The alphas follow by rounding: 255 × 0.25 = 63.75 gives 64, and the third pixel, which started
  // at 128, gives 128 × 0.75 = 96.
  EXPECT_EQ(working.bytes(), (std::vector<std::uint8_t>{0, 0, 0, 0, 10, 20, 30, 64, 10, 20, 30, 96, 10, 20, 30, 255}));

  PixelImage wide = PixelImage::blank(PixelLayout::Rgba16, 1, 1);
  wide.words() = {1000, 2000, 3000, 65535};
  ASSERT_TRUE(apply_subject_mask(wide, std::vector<float>{0.5F}, 1, 1, job.context(), "/p.png"));
  // Half of 65535 is 32767.5, which rounds up to 32768. The result is worked out at 16 bits, and
  // the colours stay as they were.
  EXPECT_EQ(wide.words(), (std::vector<std::uint16_t>{1000, 2000, 3000, 32768}));
}

// Refusals fall into four groups: a sample count that does not fit the stated size, samples
// outside 0 to 1 or not a number, too little of the picture covered, and a pixel layout without
// alpha. An empty mask of 0 × 0 is refused even though its count agrees with its size.
TEST(ApplySubjectMask, RefusesMasksItCannotUse) {
  ::quorvanta::testing::TestJob job;
  struct Case {
    std::vector<float> mask;
    std::uint32_t width, height;
    PixelLayout layout;
    ErrorKind kind;
    std::string detail;
  };
  const std::string failed = "Apple Vision background removal failed: ";
  std::vector<float> faint(4000, 0.49F);
  // A sample counts as subject from 0.5 upwards, so the 0.49 values add nothing however many there
  // are.
  faint[0] = 0.5F;  // one of 4000 is not the two needed
  // Differs from the faint mask in one sample, which places the two masks on either side of the
  // threshold.
  std::vector<float> enough = faint;
  enough[1] = 0.5F;
  const Case cases[] = {
      {{1.0F, 1.0F, 1.0F}, 2, 2, PixelLayout::Rgba8, ErrorKind::UnsupportedInput, failed + "mask dimensions disagree with source"},
      {{}, 0, 0, PixelLayout::Rgba8, ErrorKind::UnsupportedInput, failed + "mask dimensions disagree with source"},
      {{1.0F, 1.5F}, 2, 1, PixelLayout::Rgba8, ErrorKind::UnsupportedInput, failed + "invalid mask coverage"},
      {{1.0F, std::nanf("")}, 2, 1, PixelLayout::Rgba8, ErrorKind::UnsupportedInput, failed + "invalid mask coverage"},
      {{0.2F, 0.4F}, 2, 1, PixelLayout::Rgba8, ErrorKind::UnsupportedInput,
       "Couldn\u2019t find a subject in p.png. Try a photo with a clear subject in front."},
      {faint, 4000, 1, PixelLayout::Rgba8, ErrorKind::UnsupportedInput,
       "Couldn\u2019t find a subject in p.png. Try a photo with a clear subject in front."},
      {{1.0F}, 1, 1, PixelLayout::Rgb8, ErrorKind::UnsupportedInput, failed + "invalid working precision"},
  };
  for (const Case& c : cases) {
    // A new picture for each row, so nothing done to one can affect the next. Its 3 × 3 size
    // matches none of the masks, since a mask is stretched over the picture and need not share its
    // size.
    PixelImage working = PixelImage::blank(c.layout, 3, 3);
    auto applied = apply_subject_mask(working, c.mask, c.width, c.height, job.context(), "/p.png");
    ASSERT_FALSE(applied) << c.detail;
    EXPECT_EQ(applied.error().kind, c.kind) << c.detail;
    EXPECT_EQ(applied.error().detail, c.detail);
  }
  // The accepted counterpart: two samples of 0.5 among 4000 are enough, and a 4000 × 1 mask is
  // applied to a 3 × 3 picture.
  PixelImage working = PixelImage::blank(PixelLayout::Rgba8, 3, 3);
  EXPECT_TRUE(apply_subject_mask(working, enough, 4000, 1, job.context(), "/p.png"));
}

}  // namespace
}  // namespace quorvanta::engines::vision
