/*
 * Pins down the arithmetic that decides how much memory an image job needs and whether it may run.
 * The expected byte counts are worked out by hand from width, height and layout, so no image is
 * decoded. Estimates for encoding, decoding, cropping, QR analysis and PNG optimising build on the
 * raw pixel bytes, and an estimate is then held against the limits in a job context or a plain
 * byte budget. Refusal texts are compared as well, so a change of wording or rounding breaks these
 * tests.
 */
#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/job/job_context.h"
#include "engines/imagetools/budget.h"

namespace quorvanta::engines::imagetools {
namespace {

using core::PixelLayout;

core::JobContext context_with(core::EngineLimits engine = {}) {
  // Static storage keeps the empty plan alive after the call returns, so the context stays valid
  // even if it refers to the plan instead of copying it.
  static const core::PlannedJob plan;
  return core::new_job_context(plan, engine, core::new_cancel_flag(), nullptr);
}

TEST(WorkingSetTest, JpegEncodeOfAPhotoHoldsThreeCopiesAndTwoMebibytes) {
  const ImageSpec photo{4032, 3024, PixelLayout::Rgb8};
  EXPECT_EQ(imagetools_pixel_bytes(photo), 36578304U);
  const ToolEstimate estimate = imagetools_encode_working_set(photo, photo, 0, "jpg");
  // Three times 36,578,304 is 109,734,912, and 2 MiB (2,097,152) on top gives 111,832,064.
  EXPECT_EQ(estimate.bytes, 111832064U);
  EXPECT_EQ(estimate.spec, photo);
}

TEST(WorkingSetTest, EstimatesSaturateInsteadOfWrapping) {
  // The pixel count alone, (2^32 - 1) squared, still fits in 64 bits; the 16 bytes per pixel of
  // Rgba32F push it over. The multiplication by pixel size therefore has to saturate as well.
  const ImageSpec huge{4294967295U, 4294967295U, PixelLayout::Rgba32F};
  EXPECT_EQ(imagetools_pixel_bytes(huge), UINT64_MAX);
  EXPECT_EQ(imagetools_decode_working_set(huge, UINT64_MAX, 1, "png"), UINT64_MAX);
}

TEST(WorkingSetTest, ToolLayoutWidensOnlyAboveEightBits) {
  // Two-channel grey still gains colour channels but stays at 8 bits. In the other direction,
  // 32-bit float is brought down to 16 bits, so the tools work in just these two depths here.
  EXPECT_EQ(tool_working_layout({1, 1, PixelLayout::La8}), PixelLayout::Rgba8);
  EXPECT_EQ(tool_working_layout({1, 1, PixelLayout::L16}), PixelLayout::Rgba16);
  EXPECT_EQ(tool_working_layout({1, 1, PixelLayout::Rgb32F}), PixelLayout::Rgba16);
}

struct BudgetCase {
  const char* name;
  ToolEstimate estimate;
  core::EngineLimits engine;
  const char* detail;  // empty when the budget passes
};

TEST(PixelBudgetTest, RefusesMemorySidesAndMissingOutputRoom) {
  core::EngineLimits no_entry;
  no_entry.max_output_entries = 0;
  core::EngineLimits no_depth;
  no_depth.max_output_depth = 0;
  // The first two rows sit on either side of the 2^31-byte ceiling, which is inclusive. Both
  // amounts round to 2.15 GB, so only the exact byte count in the message tells them apart. The
  // side rows use tiny estimates, which shows that sides are checked apart from memory; a zero
  // side gets the same wording as one that is too long.
  const BudgetCase cases[] = {
      {"ceiling passes", {{100, 100, PixelLayout::Rgb8}, 2147483648ULL}, {}, ""},
      {"one byte more",
       {{100, 100, PixelLayout::Rgb8}, 2147483649ULL},
       {},
       "Image too large to edit: 100 × 100 px needs about 2.15 GB of working memory; the limit is 2.15 GB "
       "(2147483648 bytes)."},
      {"long side",
       {{20000, 10, PixelLayout::Rgb8}, 600000},
       {},
       "Image too large to edit: 20000 × 10 px exceeds the 16384 px dimension limit (estimated working memory "
       "600000 bytes; limit 2147483648 bytes)."},
      {"empty side",
       {{0, 10, PixelLayout::Rgb8}, 0},
       {},
       "Image too large to edit: 0 × 10 px exceeds the 16384 px dimension limit (estimated working memory 0 "
       "bytes; limit 2147483648 bytes)."},
      {"one pixel", {{1, 1, PixelLayout::L8}, 1}, {}, ""},
      {"no entry", {{1, 1, PixelLayout::L8}, 1}, no_entry, "one output file requires one entry and one level of depth"},
      {"no depth", {{1, 1, PixelLayout::L8}, 1}, no_depth, "one output file requires one entry and one level of depth"},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.name);
    const core::JobContext context = context_with(c.engine);
    const auto result = imagetools_check_pixel_budget(c.estimate, context, "/in/p.jpg");
    // An empty detail marks a row that must pass. The loop moves on at once, because a successful
    // result has no error to read.
    if (std::string_view(c.detail).empty()) {
      EXPECT_TRUE(result.has_value());
      continue;
    }
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, core::ErrorKind::LimitsExceeded);
    EXPECT_EQ(result.error().operation, "allocate image tool buffers");
    EXPECT_EQ(result.error().detail, c.detail);
    EXPECT_EQ(result.error().path, "/in/p.jpg");
  }
}

TEST(PixelBudgetTest, TheJobsSideLimitCountsWhenLower) {
  core::JobContext context = context_with();
  // The side is one pixel over this limit but far below the usual 16384, and the estimate is only
  // 10 bytes, so nothing but the job's own limit can cause the refusal.
  context.intake_limits.max_image_side = 1000;
  const auto result = imagetools_check_pixel_budget({{1001, 10, PixelLayout::Rgb8}, 10}, context, "p");
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().detail.find("exceeds the 1000 px dimension limit"), std::string::npos);
}

TEST(PngPlanTest, ThreadsFollowCoresAndBudget) {
  const ImageSpec spec{1000, 1000, PixelLayout::Rgba8};
  // g = 4,008,000; M = 4g + 16n + 36 MiB; T = 3g + 8 MiB.
  const std::uint64_t g = 4000000 + 8000;
  const std::uint64_t m = 4 * g + 16 * 1000 + 36 * kMiB;
  const std::uint64_t t = 3 * g + 8 * kMiB;
  struct Case {
    std::uint64_t cores;
    std::uint64_t budget;
    std::uint64_t threads;
  };
  // Here m is 53,796,736 and t is 20,412,608. With 8 cores and 2 GiB the count still stops at 4,
  // and an unknown core count of 0 gives one thread. The last row leaves 5 bytes after three
  // threads, which do not buy a fourth.
  for (const Case& c : {Case{8, 1ULL << 31, 4}, Case{2, 1ULL << 31, 2}, Case{0, 1ULL << 31, 1},
                        Case{8, m + t, 1}, Case{8, m + 3 * t + 5, 3}}) {
    const auto plan = png_optimize_plan(spec, 1000, "balanced", c.budget, 0, "p.png", c.cores);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->threads, c.threads);
    EXPECT_EQ(plan->bytes, m + t * c.threads);
  }
  // One byte less than a single thread needs is refused; the plan has no smaller fallback.
  const auto refused = png_optimize_plan(spec, 1000, "balanced", m + t - 1, 0, "p.png", 8);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().operation, "optimize PNG");
  EXPECT_EQ(refused.error().kind, core::ErrorKind::LimitsExceeded);
  EXPECT_EQ(refused.error().detail,
            "Image too large to optimize: 1000 × 1000 px needs about 0.07 GB of working memory with one thread; the "
            "limit is 0.07 GB (" + std::to_string(m + t - 1) + " bytes).");
}

TEST(PngPlanTest, MaxEffortTakesTheLargePartOnlyUpToTwoMillionPixels) {
  const std::uint64_t budget = 1ULL << 40;
  const auto small = png_optimize_plan({2000, 1000, PixelLayout::L8}, 0, "max", budget, 0, "p", 1);
  // One row of 2,000,001 pixels is just past the threshold. The per-thread part falls from 136 MiB
  // to 8 MiB, so the larger picture needs 60,137,407 bytes where the smaller needs 194,411,072.
  const auto large = png_optimize_plan({2000001, 1, PixelLayout::L8}, 0, "max", budget, 0, "p", 1);
  ASSERT_TRUE(small && large);
  const std::uint64_t g_small = 2000000 + 8000;
  EXPECT_EQ(small->bytes, 4 * g_small + 36 * kMiB + 3 * g_small + 136 * kMiB);
  const std::uint64_t g_large = 2000001 + 8;
  EXPECT_EQ(large->bytes, 4 * g_large + 36 * kMiB + 3 * g_large + 8 * kMiB);
}

TEST(QrWorkingSetTest, LargeSourcesAreAnalysedOnABoundedFrame) {
  const ImageSpec source{4033, 3024, PixelLayout::Rgb8};  // 12,195,792 px
  const std::uint64_t bytes = imagetools_pixel_bytes(source);
  // The source is 3,024 pixels over the frame's limit. The two bounds below prove that it is
  // scaled down, but only slightly: a frame far under 12 million pixels would fail the lower one.
  const std::uint64_t result = qr_working_set(source, "png", 0, 0);
  // The frame holds at most 12,192,768 pixels.
  EXPECT_LE(result, 68ULL * 12192768 + bytes + 48 * 4033 + 2 * kMiB);
  EXPECT_GT(result, 68ULL * 12000000 + bytes);
}

TEST(ToolEstimateTest, CropAddsTheEncodeAndSourceDecodeCosts) {
  core::PlannedJob job;
  job.operation = core::find_operation("tool.image.crop");
  core::IntakeRecord input;
  input.path = "/in/p.webp";
  input.size = 1000;
  input.format = core::FormatId("webp");
  job.inputs = {input};
  job.params.emplace("rect", core::ParamValue::of_rect({0, 0, 100, 100}));
  job.params.emplace("aspect", core::ParamValue::of_choice("free"));
  const ImageSpec source{200, 100, PixelLayout::Rgb8};
  const auto estimate = imagetools_estimate_working_set(job, source, std::nullopt, "jpg", 1ULL << 30);
  // The steps do not hold their buffers together, so the estimate is the largest peak and not a
  // sum. Decoding wins with 140,000 bytes plus 2 MiB, against 120,000 plus 2 MiB for the encode.
  ASSERT_TRUE(estimate.has_value());
  EXPECT_EQ(estimate->spec, (ImageSpec{100, 100, PixelLayout::Rgb8}));
  // crop: 60,000 + 30,000; encode: max(t, 120,000, 60,000 + 60,000) + 2 MiB;
  // a WebP source holds 60,000 + 4 x 20,000 + 2 MiB while it decodes.
  EXPECT_EQ(estimate->bytes, 140000 + 2 * kMiB);

  job.operation = core::find_operation("tool.image.remove_background");
  const auto unbuilt = imagetools_estimate_working_set(job, source, std::nullopt, "jpg", 1ULL << 30);
  ASSERT_FALSE(unbuilt.has_value());
  EXPECT_EQ(unbuilt.error().detail, "operation: unsupported image tool");
  // The job still names the unsupported operation, so this also fixes the order of the checks: a
  // missing input is reported first. With no input path to name, the error carries the
  // destination.
  job.inputs.clear();
  job.destination = "/out";
  const auto missing = imagetools_estimate_working_set(job, source, std::nullopt, "jpg", 1ULL << 30);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().detail, "input: missing image");
  EXPECT_EQ(missing.error().path, "/out");
}

}  // namespace
}  // namespace quorvanta::engines::imagetools
