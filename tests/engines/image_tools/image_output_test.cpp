// Output writing and validation: the bounded in-memory writer's limit, and
// the validator's refusals of a staged file that changed, grew, shrank or
// holds other pixels, its cancellation, and the pixel comparison across
// layouts. Nothing of a refused output stays in the folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "core/catalog/operation_catalog.h"
#include "core/imaging/image_encoders.h"
#include "engines/imagetools/codec.h"
#include "engines/imagetools/image_output.h"
#include "tests/core/imaging/imaging_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::imagetools {
namespace {

using core::PixelLayout;

// Members are initialised in declaration order, and job(make()) needs dir and plan to exist
// already, so job has to stay last. The input photo.png is only named and never written, which is
// why an empty listing() proves that no staged file is left.
struct OutputJob {
  testing::TempDir dir;
  core::PlannedJob plan;
  core::JobContext job;
  OutputJob() : job(make()) {}
  core::JobContext make() {
    core::IntakeRecord input;
    input.path = dir / "photo.png";
    plan.inputs.push_back(input);
    plan.destination = dir.path();
    plan.operation = core::find_operation("tool.image.clean_for_sharing");
    return core::new_job_context(plan, core::EngineLimits{}, core::new_cancel_flag(), nullptr);
  }
  const core::IntakeRecord& input() const { return plan.inputs.front(); }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
    return names;
  }
};

core::PixelImage rgb(std::uint32_t w, std::uint32_t h) { return testing::pattern_image(PixelLayout::Rgb8, w, h); }

// Encodes under the limits of the job in `o`. A failed encode is recorded and yields an empty
// vector, so the calling test goes on; the error text is read only in that case.
std::vector<std::uint8_t> png_bytes(OutputJob& o, const core::PixelImage& image) {
  auto bytes = imagetools_limited_write(o.job, o.input().path, [&](core::BufferedOutput& out) -> core::Result<void> {
    QV_TRY(core::encode_png(out, image, {}, o.input().path));
    return {};
  });
  EXPECT_TRUE(bytes) << bytes.error().detail;
  return bytes ? *bytes : std::vector<std::uint8_t>{};
}

// Runs the validator carried by the output itself, on the descriptor of the staged file. Because
// staging and validating are separate calls, a test can tamper with the file or cancel the job in
// between. std::get throws if the output holds another kind of validator.
core::Result<void> validate(const core::StagedFileOutput& output, const core::JobContext& job) {
  const auto& custom = std::get<core::CustomValidator>(output.file.validator);
  return custom.validator->validate(output.file.file.fd(), output.file.file.path(), job.intake_limits, {});
}

TEST(ImageOutputTest, TheBoundedWriterTakesExactlyItsLimit) {
  OutputJob o;
  o.job.intake_limits.max_decode_alloc_bytes = 8 * 100000;  // an eighth: 100,000 bytes
  // 1 GiB, far above the 100,000 bytes allowed by the allocation limit, so that the smaller bound
  // is the one that decides.
  o.job.engine_limits.max_output_bytes = 1 << 30;
  for (std::size_t size : {std::size_t{100000}, std::size_t{100001}}) {
    SCOPED_TRACE(size);
    const std::vector<std::uint8_t> data(size, 7);
    auto written = imagetools_limited_write(o.job, "/p.png", [&](core::BufferedOutput& out) -> core::Result<void> {
      // The callback turns the failed write into a core error, and the limit's own wording must
      // still be found in the detail that reaches the caller.
      if (auto ok = out.write_all(data); !ok) {
        return std::unexpected(core::error_from_io("encode image", "/p.png", std::move(ok).error(), true));
      }
      return {};
    });
    if (size == 100000) {
      ASSERT_TRUE(written);
      EXPECT_EQ(written->size(), size);
    } else {
      ASSERT_FALSE(written);
      EXPECT_NE(written.error().detail.find("encoded image exceeds byte/allocation limit"), std::string::npos)
          << written.error().detail;
    }
  }
}

TEST(ImageOutputTest, AnUnchangedOutputPassesAndReportsItsParticulars) {
  OutputJob o;
  const core::PixelImage image = rgb(40, 30);
  // The two flags after the bytes switch on the lossless pixel comparison and the metadata check.
  // Both are on here, so an untouched file has to pass the strictest combination.
  auto output = write_image_output(o.input(), {image, std::nullopt, "png", 0, false}, png_bytes(o, image), true, true,
                                   o.job);
  ASSERT_TRUE(output) << output.error().detail;
  const auto& report = std::get<core::ImageDetails>(output->details).report;
  EXPECT_EQ(report.width, 40u);
  EXPECT_EQ(report.icc, core::IccStatus::None);
  EXPECT_TRUE(validate(*output, o.job)) << validate(*output, o.job).error().detail;
}

TEST(ImageOutputTest, ChangedGrownOrCutFilesAreRefused) {
  struct Case {
    const char* name;
    // Gets the staged file's descriptor and its length before the change. ASSERT_* needs a
    // function returning void and leaves only the lambda when it fails.
    std::function<void(int fd, std::size_t size)> tamper;
    std::string operation;
    // Empty means that the text is not compared and the operation alone identifies the refusal.
    std::string detail;
  };
  // For a file of 1000 bytes the cases overwrite the byte at offset 500 and keep the length, write
  // one byte at offset 1000 to make 1001, or truncate to 990.
  const Case cases[] = {
      {"a byte changed",
       [](int fd, std::size_t size) { ASSERT_EQ(::pwrite(fd, "x", 1, static_cast<off_t>(size / 2)), 1); },
       "process image tool", "encoded image changed before publication"},
      {"a byte added", [](int fd, std::size_t size) { ASSERT_EQ(::pwrite(fd, "x", 1, static_cast<off_t>(size)), 1); },
       "process image tool", "encoded image length changed"},
      {"cut short", [](int fd, std::size_t size) { ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size - 10)), 0); },
       "validate image bytes", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputJob o;
    const core::PixelImage image = rgb(200, 300);
    const std::vector<std::uint8_t> bytes = png_bytes(o, image);
    // Both flags are off, so neither the pixel comparison nor the metadata check can be the one
    // that refuses the file.
    auto output = write_image_output(o.input(), {image, std::nullopt, "png", 0, false}, bytes, false, false, o.job);
    ASSERT_TRUE(output);
    c.tamper(output->file.file.fd(), bytes.size());
    const auto result = validate(*output, o.job);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().operation, c.operation);
    if (!c.detail.empty()) {
      EXPECT_EQ(result.error().detail, c.detail);
    }
    // Assigning an error destroys the staged output held until now, and its file goes with it. The
    // folder can be checked only after this step.
    output = std::unexpected(core::Error{});  // the framework drops a refused output
    EXPECT_TRUE(o.listing().empty());
  }
}

TEST(ImageOutputTest, LosslessOutputsMustKeepEverySample) {
  OutputJob o;
  const core::PixelImage image = rgb(20, 10);
  core::PixelImage off = image;
  // A row takes 20 * 3 = 60 bytes, so offset 307 is row 5, byte 7: the green sample of pixel 2.
  // Flipping its lowest bit makes the smallest possible difference.
  off.bytes()[5 * 60 + 7] ^= 1;
  // The file encodes `image` while the expected pixels are `off`. Staging does not compare them,
  // so the write succeeds and the difference shows only in validate().
  auto changed = write_image_output(o.input(), {off, std::nullopt, "png", 0, false}, png_bytes(o, image), true, false,
                                    o.job);
  ASSERT_TRUE(changed);
  const auto refused = validate(*changed, o.job);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "lossless output pixels changed");
  // The same pixels decoded as RGBA are compared through 16-bit RGBA rows.
  const core::PixelImage rgba = core::convert_layout(image, PixelLayout::Rgba8);
  // The file has an alpha channel that the expected picture lacks. The comparison has to accept
  // the alpha added by convert_layout and still compare the colours.
  auto widened = write_image_output(o.input(), {image, std::nullopt, "png", 0, false}, png_bytes(o, rgba), true, false,
                                    o.job);
  ASSERT_TRUE(widened);
  EXPECT_TRUE(validate(*widened, o.job));
  // A lossy output with other pixels but the right size passes.
  auto lossy = write_image_output(o.input(), {off, std::nullopt, "png", 0, false}, png_bytes(o, image), false, false,
                                  o.job);
  ASSERT_TRUE(lossy);
  EXPECT_TRUE(validate(*lossy, o.job));
  // Another size never passes.
  auto resized = write_image_output(o.input(), {rgb(21, 10), std::nullopt, "png", 0, false}, png_bytes(o, image), false,
                                    false, o.job);
  ASSERT_TRUE(resized);
  EXPECT_EQ(validate(*resized, o.job).error().detail, "output dimensions changed");
}

TEST(ImageOutputTest, CancellationAndTheCleanCheck) {
  OutputJob o;
  const core::PixelImage image = rgb(20, 10);
  auto output = write_image_output(o.input(), {image, std::nullopt, "png", 0, false}, png_bytes(o, image), true, false,
                                   o.job);
  ASSERT_TRUE(output);
  // Requested after staging, on a file that would otherwise pass, so the refusal can come from the
  // cancellation alone.
  core::request_cancel(o.job.cancel);
  const auto cancelled = validate(*output, o.job);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, core::ErrorKind::Cancelled);
  EXPECT_EQ(cancelled.error().operation, "validate image output");
  EXPECT_EQ(cancelled.error().detail, "cancellation requested");

  // A second job is needed because the cancel flag of the first one is already set.
  OutputJob clean;
  std::vector<std::uint8_t> bytes = png_bytes(clean, image);
  // A tEXt chunk before IEND: the metadata check refuses it.
  const std::uint8_t text_chunk[] = {0, 0, 0, 1, 't', 'E', 'X', 't', 'a', 0, 0, 0, 0};
  // IEND has no data and takes 12 bytes: length, type and CRC of 4 each. Inserting at end - 12
  // therefore puts the new chunk directly before it.
  bytes.insert(bytes.end() - 12, std::begin(text_chunk), std::end(text_chunk));
  auto leaky = write_image_output(clean.input(), {image, std::nullopt, "png", 0, false}, bytes, false, true, clean.job);
  ASSERT_TRUE(leaky);
  EXPECT_EQ(validate(*leaky, clean.job).error().detail, "Metadata remains or cannot be verified; refusing publication.");
}

TEST(ImageOutputTest, AnOversizedEncodingIsNotStaged) {
  OutputJob o;
  o.job.engine_limits.max_output_bytes = 10;
  // Eleven zero bytes are no PNG, but only their number matters: 11 against a limit of 10. The
  // refusal comes from write_image_output itself, before any validator runs.
  auto output = write_image_output(o.input(), {rgb(2, 2), std::nullopt, "png", 0, false},
                                   std::vector<std::uint8_t>(11, 0), false, false, o.job);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().detail, "encoded image exceeds output limit");
  EXPECT_TRUE(o.listing().empty());
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
