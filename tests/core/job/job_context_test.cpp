/*
 * Exercises the state a running job carries: its context, cancel flag, deadline, stage reports,
 * default limits and primary input. A stage report first passes the deadline check, which looks at
 * cancellation before the clock, and only then reaches the sink. The fixture drives all of this
 * without waiting, because the context reads time through a callback over `now_`. The plan, clock
 * and sink are shared between fixture and context, so a test can change or read them after the
 * context is built.
 */
#include "core/job/job_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "tests/support/temp_dir.h"

namespace quorvanta::core {
namespace {

using std::chrono::seconds;

// Keeps reports in order of arrival, so tests can check both the values and that nothing was sent.
struct RecordingSink : ProgressSink {
  std::vector<std::pair<JobStage, float>> reports;
  void report(JobStage stage, float fraction) override { reports.emplace_back(stage, fraction); }
};

// A context over a plan with one input, a fake clock and a recording sink.
class JobContextTest : public ::testing::Test {
 protected:
  // The members are already initialised when this body runs, so the context can be built from
  // them. The clock callback captures `this` and reads `now_` at each call, which is how `advance`
  // takes effect later.
  JobContextTest() {
    IntakeRecord input;
    input.path = dir_ / "photo.jpg";
    plan_.inputs.push_back(input);
    plan_.destination = dir_.path();
    context_ =
        new_job_context(plan_, EngineLimits{}, new_cancel_flag(), sink_, [this] { return now_; });
  }

  void advance(std::chrono::nanoseconds by) { now_ += by; }

  testing::TempDir dir_;
  // The context goes on reading this plan after it is built, so the plan is declared earlier and
  // thus destroyed later than `context_`.
  PlannedJob plan_;
  MonotonicInstant now_{seconds(1000)};
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  JobContext context_;
};

TEST_F(JobContextTest, ContextReadsDestinationIdentityAndLimits) {
  ASSERT_TRUE(context_.destination_identity.has_value());
  EXPECT_EQ(context_.started, now_);
  EXPECT_EQ(context_.intake_limits, IntakeLimits{});
  // A destination that does not exist leaves the identity empty instead of failing the
  // construction. This call also shows that a null sink is accepted.
  plan_.destination = dir_ / "missing";
  EXPECT_FALSE(new_job_context(plan_, EngineLimits{}, new_cancel_flag(), nullptr)
                   .destination_identity.has_value());
}

TEST_F(JobContextTest, DeadlineFailsWhenTheLimitHasExactlyElapsed) {
  // The limit itself counts as expired: one nanosecond short of 300 seconds still passes with 1 ns
  // left, and exactly 300 seconds fails.
  advance(seconds(300) - std::chrono::nanoseconds(1));
  EXPECT_TRUE(check_job_deadline(context_).has_value());
  EXPECT_EQ(job_time_remaining(context_), std::chrono::nanoseconds(1));
  advance(std::chrono::nanoseconds(1));
  auto result = check_job_deadline(context_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(result.error().operation, "check job deadline");
  EXPECT_EQ(result.error().detail, "wall-clock timeout");
  EXPECT_EQ(result.error().path, dir_ / "photo.jpg");
  // At 305 seconds the remainder is held at zero and does not go to minus five.
  advance(seconds(5));
  EXPECT_EQ(job_time_remaining(context_), std::chrono::nanoseconds::zero());
}

TEST_F(JobContextTest, ClockBeforeStartCountsAsNoTimeSpent) {
  // With the clock 10 seconds before the start, the remaining time is the full 300 seconds, not
  // 310.
  now_ -= seconds(10);
  EXPECT_TRUE(check_job_deadline(context_).has_value());
  EXPECT_EQ(job_time_remaining(context_), seconds(300));
}

TEST_F(JobContextTest, CancellationIsCheckedBeforeTheClock) {
  // 400 seconds is past the 300 second limit, so both failures apply and the error shows which one
  // is tested first.
  advance(seconds(400));
  ASSERT_TRUE(request_cancel(context_.cancel));
  auto result = check_job_deadline(context_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(result.error().operation, "cancel conversion");
  EXPECT_EQ(result.error().detail, "cancellation requested");
}

TEST_F(JobContextTest, JobWithoutInputsReportsAnEmptyPath) {
  // Cleared after the context was built, yet the error path comes out empty, so the path is looked
  // up in the plan at the time of the error.
  plan_.inputs.clear();
  ASSERT_TRUE(request_cancel(context_.cancel));
  auto result = job_report_stage(context_, JobStage::Decode);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().path, std::filesystem::path());
  EXPECT_TRUE(sink_->reports.empty());
}

// Decode alone would report 0.15, but after Transform's 0.40 it is raised to 0.40. Commit succeeds
// without a report, and an unknown stage value repeats the last fraction, 0.50.
TEST_F(JobContextTest, ReportedFractionsNeverDecrease) {
  ASSERT_TRUE(job_report_stage(context_, JobStage::Transform));
  ASSERT_TRUE(job_report_stage(context_, JobStage::Decode));
  ASSERT_TRUE(job_report_stage(context_, JobStage::Encode));
  ASSERT_TRUE(job_report_stage(context_, JobStage::Commit));  // reported by the runner
  ASSERT_TRUE(job_report_stage(context_, static_cast<JobStage>(9)));
  std::vector<std::pair<JobStage, float>> expected{{JobStage::Transform, 0.40F},
                                                   {JobStage::Decode, 0.40F},
                                                   {JobStage::Encode, 0.50F},
                                                   {static_cast<JobStage>(9), 0.50F}};
  EXPECT_EQ(sink_->reports, expected);
}

TEST_F(JobContextTest, EngineProgressAboveAStageFractionIsReportedAgain) {
  // Stands for progress already reported beyond the stage's own fraction: 0.3 is above Decode's
  // 0.15, so 0.3 is sent.
  context_.last_fraction = 0.3F;
  ASSERT_TRUE(job_report_stage(context_, JobStage::Decode));
  ASSERT_EQ(sink_->reports.size(), 1U);
  EXPECT_FLOAT_EQ(sink_->reports[0].second, 0.3F);
  // NaN compares false with every number, so it must not take part in the maximum; the stage falls
  // back to its own 0.15.
  context_.last_fraction = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(job_report_stage(context_, JobStage::Decode));
  EXPECT_FLOAT_EQ(sink_->reports[1].second, 0.15F);
}

TEST_F(JobContextTest, DeadlineStopsStageReports) {
  advance(seconds(301));
  EXPECT_FALSE(job_report_stage(context_, JobStage::Encode));
  EXPECT_TRUE(sink_->reports.empty());
}

TEST(CancelFlagTest, StatesAndTheirErrors) {
  struct Case {
    CancelState state;
    // Empty means that the check passes in this state.
    std::optional<ErrorKind> kind;
    std::string_view operation;
    std::string_view detail;
  };
  const std::vector<Case> cases{
      {CancelState::Running, std::nullopt, "", ""},
      {CancelState::Requested, ErrorKind::Cancelled, "cancel conversion", "cancellation requested"},
      {CancelState::Committed, ErrorKind::InvalidTransition, "start conversion",
       "token is single-use"},
      {CancelState::Finished, ErrorKind::InvalidTransition, "start conversion",
       "token is single-use"},
  };
  for (const auto& c : cases) {
    CancelFlag flag = new_cancel_flag();
    // Stored directly, because this test is about how each state is read and not about how a flag
    // gets there.
    flag->store(c.state);
    auto result = check_cancel_flag(flag, "/x");
    ASSERT_EQ(result.has_value(), !c.kind.has_value());
    if (!c.kind) continue;
    EXPECT_EQ(result.error().kind, *c.kind);
    EXPECT_EQ(result.error().operation, c.operation);
    EXPECT_EQ(result.error().detail, c.detail);
    EXPECT_EQ(result.error().path, "/x");
  }
}

TEST(CancelFlagTest, CommitAndCancelRequestExcludeEachOther) {
  CancelFlag committed = new_cancel_flag();
  ASSERT_TRUE(commit_cancel_flag(committed, "/x"));
  EXPECT_FALSE(request_cancel(committed));
  EXPECT_EQ(committed->load(), CancelState::Committed);

  CancelFlag cancelled = new_cancel_flag();
  ASSERT_TRUE(request_cancel(cancelled));
  // Losing to a cancel has its own operation and detail here, different from what
  // `check_cancel_flag` gives for a requested cancel.
  auto result = commit_cancel_flag(cancelled, "/x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(result.error().operation, "commit conversion");
  EXPECT_EQ(result.error().detail, "cancellation won before commit");
}

// Two hundred rounds give the threads varied interleavings. The inequality fails if both sides win
// and also if neither does.
TEST(CancelFlagTest, ExactlyOneOfARacingCancelAndCommitWins) {
  for (int round = 0; round < 200; ++round) {
    CancelFlag flag = new_cancel_flag();
    bool cancelled = false;
    bool committed = false;
    std::thread canceller([&] { cancelled = request_cancel(flag); });
    committed = commit_cancel_flag(flag, "/x").has_value();
    // The join must come before `cancelled` is read: it makes the other thread's write visible, so
    // a plain bool is enough.
    canceller.join();
    EXPECT_NE(cancelled, committed);
  }
}

TEST(EngineLimitsTest, DefaultsByDomain) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  struct Case {
    int domain;
    std::int64_t seconds;
    std::uint64_t depth, entries, bytes;
  };
  // 512ull << 20 is 512 MiB, and 4398046511104 is 2 to the power 42, or 4 TiB. Domain 42 gets the
  // same limits as domain 0.
  const std::vector<Case> cases{
      {0, 300, 128, 10000, 512ull << 20},      {1, 300, 128, 10000, 512ull << 20},
      {2, 86400, 128, 10000, 256 * kGiB},      {3, 300, 128, 10000, 512ull << 20},
      {6, 86400, 128, 1000000, 256 * kGiB},    {8, 300, 128, 10000, 512ull << 20},
      {9, 86400, 256, 1000000, 4398046511104}, {42, 300, 128, 10000, 512ull << 20},
  };
  for (const auto& c : cases) {
    EngineLimits limits = default_engine_limits(static_cast<EngineDomain>(c.domain));
    EXPECT_EQ(limits.wall_clock_limit, seconds(c.seconds)) << c.domain;
    EXPECT_EQ(limits.max_output_depth, c.depth) << c.domain;
    EXPECT_EQ(limits.max_output_entries, c.entries) << c.domain;
    EXPECT_EQ(limits.max_output_bytes, c.bytes) << c.domain;
  }
}

TEST(PlannedJobTest, PrimaryInputFollowsOrderForMergingOperations) {
  OperationRecord merge;
  merge.arity = arity_at_least(2);
  OperationRecord each;
  each.arity = arity_each();
  PlannedJob job;
  for (const char* name : {"/a", "/b", "/c"}) {
    IntakeRecord input;
    input.path = name;
    job.inputs.push_back(input);
  }
  // The first entry, 2, is a zero-based index, so the merge starts with "/c". With the `each`
  // arity the same parameter has no effect and "/a" stays first.
  job.params.emplace("order", ParamValue::of_order({2, 0, 1}));
  job.operation = &merge;
  EXPECT_EQ(job_primary_input(job).path, "/c");
  job.operation = &each;
  EXPECT_EQ(job_primary_input(job).path, "/a");
}

}  // namespace
}  // namespace quorvanta::core
