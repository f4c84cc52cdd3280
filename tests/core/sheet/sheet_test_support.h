// A budget with a hand-moved clock, and error matchers shared by the sheet tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/sheet/sheet_budget.h"

namespace quorvanta::core::sheet::test_support {

// Time stands still until a test moves it, so deadline checks do not depend on how fast the test
// runs.
struct TestBudget {
  std::shared_ptr<MonotonicInstant> now = std::make_shared<MonotonicInstant>();
  SheetBudget budget;

  TestBudget() {
    budget.cancellation = new_cancel_flag();
    // The lambda holds its own shared pointer and not the TestBudget, so a copied budget keeps a
    // valid clock.
    budget.clock = [now = now] { return *now; };
    budget.deadline = *now + std::chrono::seconds(60);
  }
  void cancel() { request_cancel(budget.cancellation); }
  // Lands exactly on the deadline, which already counts as passed.
  void pass_deadline() { *now = budget.deadline; }
};

template <class T>
void expect_failure(const Result<T>& result, ErrorKind kind, std::string_view detail) {
  // Returns from this helper alone; the calling test goes on.
  ASSERT_FALSE(result.has_value()) << "expected: " << detail;
  EXPECT_EQ(result.error().kind, kind) << error_text(result.error());
  EXPECT_EQ(result.error().detail, detail);
  EXPECT_EQ(result.error().operation, kSheetOperation);
}

}  // namespace quorvanta::core::sheet::test_support
