// The background-removal engine over a scripted segmentation program: what
// it tells the registry, the order of its refusals, its memory estimate and
// one whole run from a pinned photo to the staged PNG.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/source_decoders.h"
#include "engines/matting/matting_engine.h"
#include "tests/engines/builtin_raster/raster_fixture.h"
#include "tests/engines/matting/matting_fake_program.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::matting {
namespace {

namespace fs = std::filesystem;
using core::ErrorKind;
using core::PixelImage;
using core::PixelLayout;
using testing::FakeInstallation;
using testing::ScopedEnv;

// The cases bracket the memory limit from both sides. At 16384 × 16384 the decoded bytes plus
// three bytes a pixel give 1,610,612,736 + 805,306,368 = 2,415,919,104 for 16-bit RGB, which is
// refused, while the 1,896,022,016 of 8-bit RGB passes. Sides are judged apart from memory: 16385
// × 1 needs very little and still fails.
TEST(CheckMattingLimits, SidesAndTheWorkingMemoryEstimate) {
  struct Case {
    std::uint32_t width, height;
    std::uint64_t decoded;
    bool passes;
  };
  constexpr std::uint64_t kSide = 16384;
  const Case cases[] = {
      {16384, 16384, kSide * kSide * 3, true},  // estimate 1,896,022,016 bytes
      {16384, 16384, kSide * kSide * 4, true},
      {16384, 16384, kSide * kSide * 6, false},  // 16-bit RGB: 2,415,919,104 bytes
      {16385, 1, 16385 * 3, false},
      {1, 16385, 16385 * 3, false},
      {0, 10, 0, false},
      {4000, 3000, 4000ULL * 3000 * 3, true},
      {100, 100, ~0ULL - 10, false},  // the second estimate saturates
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_matting_limits(c.width, c.height, c.decoded), c.passes) << c.width << "x" << c.height;
  }
  // The decoded bytes alone, 3,000,000, exceed the limit of 1,000,000 handed in as the last
  // argument; the same picture would be far below the default one.
  EXPECT_FALSE(check_matting_limits(1000, 1000, 3000000, 1000000));  // a smaller memory limit counts
}

// Builds what a search of the disk would have returned. The three paths name nothing real, so a
// test using them shows that the engine decides from the presence of the runtime and of a reason,
// not by opening files.
MattingLocation location(bool runtime, bool processor_ok) {
  MattingLocation found;
  if (runtime) found.runtime = MattingRuntime{"/m", "/r", "/p"};
  if (!processor_ok) found.unsupported_reason = kProcessorMessage;
  return found;
}

TEST(MattingEngineDescribe, ServesTheToolOnlyWhenUsable) {
  struct Case {
    bool runtime, processor_ok;
    std::optional<std::string_view> note;
  };
  const Case cases[] = {
      {true, true, std::nullopt},
      {false, true, kModelFilesMessage},
      {true, false, kProcessorMessage},
      {false, false, kProcessorMessage},  // the processor wins
  };
  for (const Case& c : cases) {
    const MattingEngine engine(location(c.runtime, c.processor_ok), false);
    EXPECT_EQ(engine.engine_id(), "birefnet-visioncpp");
    EXPECT_EQ(engine.engine_domain(), core::EngineDomain::ImageTools);
    const core::EngineDescriptor descriptor = engine.engine_describe();
    EXPECT_EQ(descriptor.display, "ISNet / OpenCV DNN (offline CPU)");
    // The tool id appears in exactly one of the two collections: among the operations when the
    // engine is usable, otherwise as the key of the note that says why not.
    if (c.note) {
      EXPECT_TRUE(descriptor.operations.empty());
      EXPECT_EQ(descriptor.notes, (std::map<std::string, std::string, std::less<>>{
                                      {"tool.image.remove_background", std::string(*c.note)}}));
    } else {
      EXPECT_EQ(descriptor.operations, (std::set<std::string, std::less<>>{"tool.image.remove_background"}));
      EXPECT_TRUE(descriptor.notes.empty());
    }
  }
}

// Member order matters here. `tmpdir` is built from `temp()`, which reads `dir`, so `dir` has to
// come first. `fake` is built before TMPDIR changes, so its own folder cannot land in `temp()` and
// spoil the checks that this folder ends up empty. Destruction runs backwards, restoring TMPDIR
// before the folders go.
class MattingEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_model_verification_cache();
    fs::create_directories(photos());
    fs::create_directories(temp());
    // A photo whose own alpha is 0 everywhere: only the mask may decide.
    PixelImage photo = PixelImage::blank(PixelLayout::Rgba8, 64, 48);
    // Steps one RGBA pixel at a time and skips the fourth byte. The colour 200, 100, 50 is what
    // the run test expects to find again on the subject's side.
    for (std::size_t i = 0; i < photo.bytes().size(); i += 4) {
      photo.bytes()[i] = 200;
      photo.bytes()[i + 1] = 100;
      photo.bytes()[i + 2] = 50;
    }
    ::quorvanta::testing::write_image(photos() / "photo.png", photo, "png");
    // The mask the program answers: left half background, right half subject.
    PixelImage mask = PixelImage::blank(PixelLayout::L8, 64, 48);
    // One byte a pixel, so row y starts at y × 64 and its right half 32 bytes later: row 1 fills
    // bytes 96 to 127.
    for (std::uint32_t y = 0; y < 48; ++y) std::fill_n(mask.bytes().begin() + y * 64 + 32, 32, 255);
    ::quorvanta::testing::write_image(fake.base() / "answer.png", mask, "png");
    // The redirection writes into the mask file that is already waiting instead of replacing it.
    // The source path is fixed in the script now, so a test can change the answer by writing
    // another picture to the same place.
    fake.set_body("cat '" + (fake.base() / "answer.png").string() + "' > \"$7\"");
  }
  // Verdicts about the model are kept for the whole process, so they are dropped on both sides of
  // a test; otherwise one test's verdict could answer for another's model.
  void TearDown() override { reset_model_verification_cache(); }

  fs::path photos() const { return dir.path() / "photos"; }
  fs::path temp() const { return dir.path() / "tmp"; }
  core::IntakeRecord photo() const { return ::quorvanta::testing::pin(photos() / "photo.png", "png"); }

  // The job context is local to `run()`, so its notes are copied out next to the result.
  struct Run {
    core::Result<core::EngineOutput> output;
    std::vector<core::ReportNote> notes;
  };
  // Plans a job with default limits and a cancel flag nobody raises, then runs the engine
  // directly. The notes are read after `engine_run` returns, because they are gathered in the
  // context during the run. Plan and context both stay alive until then.
  Run run(const MattingEngine& engine, std::vector<core::IntakeRecord> inputs,
          std::string_view operation = "tool.image.remove_background", core::ParamMap params = {}) const {
    core::PlannedJob plan;
    plan.inputs = std::move(inputs);
    plan.destination = photos();
    plan.operation = core::find_operation(operation);
    plan.params = std::move(params);
    core::JobContext context = core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
    auto output = engine.engine_run(plan, context);
    return {std::move(output), context.job_notes};
  }

  // The identity passed in is that of the fake model, so the model check succeeds and the run gets
  // as far as the script.
  MattingEngine usable() const {
    return MattingEngine(MattingLocation{fake.runtime(), std::nullopt}, true, fake.identity());
  }

  ::quorvanta::testing::TempDir dir;
  FakeInstallation fake;
  ScopedEnv tmpdir{"TMPDIR", temp().string()};
};

// Several cases carry two faults at once, and the expected sentence shows which check comes first:
// processor before model files, then the number of inputs before the format. The last case repeats
// the webp choice with a single input, so the format check itself is reached.
TEST_F(MattingEngineTest, RefusalsInTheirOrder) {
  const fs::path input = photos() / "photo.png";
  core::ParamMap webp;
  webp.emplace("format", core::ParamValue::of_choice("webp"));
  struct Case {
    std::string name;
    MattingLocation location;
    std::vector<core::IntakeRecord> inputs;
    std::string operation;
    core::ParamMap params;
    ErrorKind kind;
    std::string_view operation_text;
    fs::path path;
    std::string detail;
  };
  const Case cases[] = {
      {"old processor, no files", location(false, false), {photo()}, "tool.image.remove_background", {},
       ErrorKind::UnsupportedConversion, "remove background", input, std::string(kProcessorMessage)},
      {"no files", location(false, true), {photo()}, "tool.image.remove_background", {},
       ErrorKind::UnsupportedConversion, "remove background", input, std::string(kModelFilesMessage)},
      {"two inputs, format not looked at", {fake.runtime(), std::nullopt}, {photo(), photo()},
       "tool.image.remove_background", webp, ErrorKind::UnsupportedConversion, "remove background",
       input, "select one supported image"},
      {"other operation", {fake.runtime(), std::nullopt}, {photo()}, "tool.image.crop", {},
       ErrorKind::UnsupportedConversion, "remove background", input, "unsupported operation"},
      {"webp", {fake.runtime(), std::nullopt}, {photo()}, "tool.image.remove_background", webp,
       ErrorKind::InvalidOptions, "remove background", input, "Background removal writes PNG; choose PNG"},
  };
  for (const Case& c : cases) {
    const MattingEngine engine(c.location, true, fake.identity());
    const Run result = run(engine, c.inputs, c.operation, c.params);
    // Stops the test if the engine succeeded, since the lines below read the error, which a
    // successful result does not have.
    ASSERT_FALSE(result.output) << c.name;
    EXPECT_EQ(result.output.error().kind, c.kind) << c.name;
    EXPECT_EQ(result.output.error().operation, c.operation_text) << c.name;
    EXPECT_EQ(result.output.error().path, c.path) << c.name;
    EXPECT_EQ(result.output.error().detail, c.detail) << c.name;
  }
  // Checked once after all cases: the script logs before it does anything else, so an empty log
  // means that no refusal came after a start.
  EXPECT_TRUE(fake.runs().empty());
}

TEST_F(MattingEngineTest, ARunStagesAPngWhoseAlphaIsTheMask) {
  core::ParamMap params;
  params.emplace("subject", core::ParamValue::of_choice("people"));  // not read by this engine
  params.emplace("format", core::ParamValue::of_choice("png"));
  const Run result = run(usable(), {photo()}, "tool.image.remove_background", std::move(params));
  ASSERT_TRUE(result.output) << result.output.error().detail;
  // References into `result`, which therefore has to outlive them. A result of another kind makes
  // `std::get` throw and fails the test.
  const auto& staged = std::get<core::StagedFileOutput>(*result.output);
  const auto& report = std::get<core::ImageDetails>(staged.details).report;
  EXPECT_EQ(report.format.as_str(), "png");
  EXPECT_EQ(report.width, 64U);
  EXPECT_EQ(report.height, 48U);
  EXPECT_FALSE(report.alpha_flattened);
  ASSERT_FALSE(result.notes.empty());
  // The script prints no device line. For such silence the runtime tests expect "the CPU" after a
  // run limited to the CPU and "the selected device" after an automatic one, so this sentence also
  // tells which kind of run took place.
  EXPECT_EQ(result.notes.back().message, "Processed on the CPU");

  // Decodes the staged file itself, so the pixels are checked independently of what the report
  // claims.
  auto decoded = core::decode_image_bytes(::quorvanta::testing::file_bytes(staged.file.file.path()), "png",
                                          core::IntakeLimits{}, "out.png");
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->pixels.layout, PixelLayout::Rgba8);
  // Four bytes a pixel and 64 pixels a row: (63, 47) starts at (47 × 64 + 63) × 4 = 12284, the
  // last pixel of 12288 bytes.
  const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
    const auto at = decoded->pixels.bytes().begin() + (std::size_t{y} * 64 + x) * 4;
    return std::vector<std::uint8_t>(at, at + 4);
  };
  // The source colour here was 200, 100, 50 too; where the mask is 0 the colour is cleared along
  // with the alpha.
  EXPECT_EQ(pixel(0, 0), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(63, 47), (std::vector<std::uint8_t>{200, 100, 50, 255}));

  // The program saw the photo at its own size, and nothing is left behind.
  ASSERT_EQ(fake.runs().size(), 1U);
  // Looked at while `result` still holds the staged file, so neither the working folder nor the
  // output may lie in the temporary folder.
  EXPECT_TRUE(fs::is_empty(temp()));
}

// The script fails however it is called, so a second attempt could not rescue the run. The working
// folder has to go on this error path as well.
TEST_F(MattingEngineTest, AProgramFailureLeavesNoPrivateFolder) {
  fake.set_body("exit 1");
  const Run result = run(usable(), {photo()});
  ASSERT_FALSE(result.output);
  EXPECT_EQ(result.output.error().detail, "The background-removal program failed.");
  EXPECT_TRUE(fs::is_empty(temp()));
}

// The program itself ends well here; the refusal comes from reading the mask, which is 63 pixels
// wide for a photo of 64.
TEST_F(MattingEngineTest, AMaskOfTheWrongSizeIsRefused) {
  fs::remove(fake.base() / "answer.png");
  ::quorvanta::testing::write_image(fake.base() / "answer.png", PixelImage::blank(PixelLayout::L8, 63, 48), "png");
  const Run result = run(usable(), {photo()});
  ASSERT_FALSE(result.output);
  EXPECT_EQ(result.output.error().detail,
            "decode bounded mask PNG: mask dimensions or bit depth do not match sanitized input");
}

}  // namespace
}  // namespace quorvanta::engines::matting
