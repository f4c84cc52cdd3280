/*
 * Checks how a PDF job's budget is built from its job context and how the check and charge
 * functions turn its limits into errors. The tests change single fields of a TestBudget and move
 * its clock by hand, so no test waits for real time. The charge functions take the budget by const
 * reference and compare one figure with a limit. Cancellation comes first, then the deadline, then
 * the function's own limit, and the tables below fix that order.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/engine/engine_domain.h"
#include "core/pdf/pdf_budget.h"
#include "tests/core/pdf/pdf_test_support.h"

namespace quorvanta::core {
namespace {

using namespace std::chrono_literals;
using pdf_testing::expect_pdf_error;
using pdf_testing::kPath;
using pdf_testing::TestBudget;

// Stands at the top of the 64-bit range, so a sum or product that wraps instead of saturating
// shows up as a small number.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

TEST(PdfBudget, TakesTheJobsLimitsFlagAndRemainingTime) {
  for (const EngineDomain domain : {EngineDomain::Pdf, EngineDomain::Metadata}) {
    PlannedJob plan;
    MonotonicInstant now{100s};
    const CancelFlag flag = new_cancel_flag();
    // The clock lambda captures now by reference, so moving now later also moves the time this
    // context sees.
    JobContext context = new_job_context(plan, default_engine_limits(domain), flag, nullptr,
                                         [&] { return now; });
    // The job began at 100s with a timeout of 300s. Building the budget 40s later must give a
    // start of 140s and only 260s left, not a fresh 300s.
    now += 40s;
    const PdfBudget budget = pdf_budget_from_job(context);
    EXPECT_EQ(budget.cancel, flag);
    EXPECT_EQ(budget.input_byte_limit, 536870912U);
    EXPECT_EQ(budget.archive_input_byte_limit, 274877906944U);
    EXPECT_EQ(budget.stream_input_byte_limit, 274877906944U);
    EXPECT_EQ(budget.allocation_limit, 1073741824U);
    EXPECT_EQ(budget.max_image_side, 16384U);
    EXPECT_EQ(budget.output_byte_limit, 536870912U);
    EXPECT_EQ(budget.entry_limit, 10000U);
    EXPECT_EQ(budget.depth_limit, 128U);
    EXPECT_EQ(budget.timeout, 300s);
    EXPECT_EQ(budget.started, MonotonicInstant{140s});
    EXPECT_EQ(budget.time_left, 260s);

    // The ceilings combine a job limit with a fixed bound. Depth 128 is cut to 100, and 16 objects
    // for each of 10000 entries would be 160000, which is cut to 100000.
    EXPECT_EQ(pdf_source_read_limit(budget), 536870912U);
    EXPECT_EQ(pdf_page_count_ceiling(budget), 10000U);
    EXPECT_EQ(pdf_nesting_ceiling(budget), 100U);
    EXPECT_EQ(pdf_object_count_ceiling(budget), 100000U);

    // Every copy follows the job's one flag and keeps the same deadline.
    const PdfBudget copy = budget;
    // The flag is raised after the copy was made, so the copy can report it only by sharing the
    // flag with the job.
    ASSERT_TRUE(request_cancel(flag));
    expect_pdf_error(pdf_check_deadline(copy, kPath), ErrorKind::Cancelled, "cancellation requested");
  }
}

TEST(PdfBudget, DerivedLimitsFollowTheSmallerBoundAndSaturate) {
  TestBudget t;
  // A source is mapped, not allocated: the allocation limit does not bound it.
  t.budget.allocation_limit = 32 * 1000;
  // One thirty-second of the allocation limit would be 1000. The expected 5000 shows that the
  // input limit alone decides here.
  t.budget.input_byte_limit = 5000;
  EXPECT_EQ(pdf_source_read_limit(t.budget), 5000U);

  // With small job limits the fixed bounds no longer matter: 7 pages, 3 levels, and 16 x 7 = 112
  // objects.
  t.budget.entry_limit = 7;
  t.budget.depth_limit = 3;
  EXPECT_EQ(pdf_page_count_ceiling(t.budget), 7U);
  EXPECT_EQ(pdf_nesting_ceiling(t.budget), 3U);
  EXPECT_EQ(pdf_object_count_ceiling(t.budget), 112U);
  t.budget.entry_limit = std::uint64_t{1} << 60;  // 16 x this wraps without saturation
  // 16 x 2^60 is 2^64, which would wrap to 0 and refuse every object. Saturated, the product stays
  // above the fixed 100000, which then wins.
  EXPECT_EQ(pdf_object_count_ceiling(t.budget), 100000U);
  EXPECT_EQ(pdf_saturating_add(kMax, 1), kMax);
  EXPECT_EQ(pdf_saturating_mul(kMax / 2, 3), kMax);
}

// Cancellation wins when both conditions hold: the last row is 400s past a budget with no time
// left and still expects Cancelled.
TEST(PdfBudget, DeadlineAndCancellationAreCheckedInThatOrder) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds time_left;
    std::chrono::nanoseconds clock_moves;  // after the budget was made
    bool cancelled;
    std::optional<ErrorKind> kind;
    std::string_view detail;
  };
  // The time used must be strictly less than the time left, so 300s of 300s fails while 299s
  // passes. A clock that reads earlier than the start counts as in time.
  const Case cases[] = {
      {"within the time", 300s, 299s, false, std::nullopt, ""},
      {"clock behind the start", 300s, -5s, false, std::nullopt, ""},
      {"time used up exactly", 300s, 300s, false, ErrorKind::LimitsExceeded, "PDF job deadline exceeded"},
      {"made after the deadline", 0s, 0s, false, ErrorKind::LimitsExceeded, "PDF job deadline exceeded"},
      {"cancelled in time", 300s, 1s, true, ErrorKind::Cancelled, "cancellation requested"},
      {"cancelled and late", 0s, 400s, true, ErrorKind::Cancelled, "cancellation requested"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new budget for each row keeps a moved clock or a raised flag from reaching the next row.
    TestBudget t;
    t.budget.time_left = c.time_left;
    t.now += c.clock_moves;
    if (c.cancelled) request_cancel(t.budget.cancel);
    // The check itself and every charge start with the same two steps.
    const Result<void> results[] = {pdf_check_deadline(t.budget, kPath),
                                    pdf_charge_output_bytes(t.budget, 0, kPath),
                                    pdf_charge_allocation(t.budget, 0, kPath),
                                    pdf_charge_output_and_allocation(t.budget, 0, kPath),
                                    pdf_check_page_count(t.budget, 1, kPath)};
    // Charges of 0 bytes and a count of 1 page fit their own limits, so an error here can come
    // only from the shared cancellation and deadline steps.
    for (const Result<void>& result : results) {
      if (c.kind) {
        expect_pdf_error(result, *c.kind, c.detail);
      } else {
        EXPECT_TRUE(result) << error_text(result.error());
      }
    }
  }
}

TEST(PdfBudget, AJobWithNoCancellationFlagIsNeverCancelled) {
  TestBudget t;
  // A null flag is a valid state that means the job cannot be cancelled. The check must test for
  // it before reading the flag.
  t.budget.cancel = nullptr;
  EXPECT_TRUE(pdf_check_deadline(t.budget, kPath));
}

TEST(PdfBudget, ChargesCompareOneFigureWithTheirLimit) {
  struct Case {
    const char* name;
    std::uint64_t output_limit;
    std::uint64_t allocation_limit;
    // The three charge functions share this signature, which lets one table drive them through a
    // pointer.
    Result<void> (*charge)(const PdfBudget&, std::uint64_t, const std::filesystem::path&);
    std::uint64_t bytes;
    std::string_view failure;  // empty: passes
  };
  // Limits are inclusive. The combined charge compares the bytes with the output limit first, then
  // four times the bytes with the allocation limit: 250 bytes need 1000, so 999 fails. In the last
  // row 4 x 2^62 would wrap to 0 and pass, but saturated to kMax it exceeds kMax - 1. A 0 in the
  // other column shows that a single charge ignores that limit.
  const Case cases[] = {
      {"output at the limit", 1000, 0, pdf_charge_output_bytes, 1000, ""},
      {"output over the limit", 1000, 0, pdf_charge_output_bytes, 1001, "PDF output byte limit exceeded"},
      {"allocation at the limit", 0, 1000, pdf_charge_allocation, 1000, ""},
      {"allocation over the limit", 0, 1000, pdf_charge_allocation, 1001, "PDF allocation limit exceeded"},
      {"both within", 250, 1000, pdf_charge_output_and_allocation, 250, ""},
      {"output first", 249, 0, pdf_charge_output_and_allocation, 250, "PDF output byte limit exceeded"},
      {"four times over allocation", 250, 999, pdf_charge_output_and_allocation, 250,
       "PDF allocation limit exceeded"},
      {"four times saturates", kMax, kMax - 1, pdf_charge_output_and_allocation,
       std::uint64_t{1} << 62, "PDF allocation limit exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBudget t;
    t.budget.output_byte_limit = c.output_limit;
    t.budget.allocation_limit = c.allocation_limit;
    const Result<void> result = c.charge(t.budget, c.bytes, kPath);
    if (c.failure.empty()) {
      EXPECT_TRUE(result) << error_text(result.error());
    } else {
      expect_pdf_error(result, ErrorKind::LimitsExceeded, c.failure);
      // Running out of budget is not an input or output failure, so the error must carry no
      // io_kind.
      EXPECT_FALSE(result.error().io_kind);
    }
  }
}

TEST(PdfBudget, PageCountNeedsAPageAndStaysWithinTenThousand) {
  struct Case {
    std::uint64_t entry_limit;
    std::uint64_t pages;
    std::optional<ErrorKind> kind;
    std::string_view detail;
  };
  // Zero pages is reported as unsupported input, not as a limit. The ceiling is the smaller of the
  // entry limit and 10000, so an entry limit of 50000 still refuses 10001 pages, and a limit of 5
  // refuses 6.
  const Case cases[] = {
      {10000, 0, ErrorKind::UnsupportedInput, "PDF has no pages"},
      {10000, 1, std::nullopt, ""},
      {10000, 10000, std::nullopt, ""},
      {10000, 10001, ErrorKind::LimitsExceeded, "PDF page count limit exceeded"},
      {50000, 10001, ErrorKind::LimitsExceeded, "PDF page count limit exceeded"},
      {5, 5, std::nullopt, ""},
      {5, 6, ErrorKind::LimitsExceeded, "PDF page count limit exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.entry_limit << " / " << c.pages);
    TestBudget t;
    t.budget.entry_limit = c.entry_limit;
    const Result<void> result = pdf_check_page_count(t.budget, c.pages, kPath);
    if (c.kind) {
      expect_pdf_error(result, *c.kind, c.detail);
    } else {
      EXPECT_TRUE(result);
    }
  }
}

}  // namespace
}  // namespace quorvanta::core
