/*
 * Runs the widget operations without any widgets: a test plays the tree walk itself, reporting
 * scrollables, containers and focusables by id, and then asks finish() for the outcome. The order
 * of these calls is part of what is tested, because an operation keeps what it has been told so
 * far. An outcome without a scroll or a message means there is nothing to do or no answer.
 */
#include "desktop/ui/operations.h"

#include <gtest/gtest.h>

namespace quorvanta::desktop::ui {
namespace {

TEST(RevealOperation, ScrollsOnlyWhenTheTargetIsOutOfView) {
  struct Case {
    // target_y is where the row appears in the window, and translation is how far the page is
    // already scrolled. The container is reported before scrolling, hence the sum of the two
    // below. With 380 and 100 the row ends at 430, 30 below the page's end at 400, so the offset
    // becomes 130. With 40 and 0 it would be -60 and is held at 0.
    double target_y, translation;
    std::optional<double> offset;
  };
  // The page shows y 100..400 of the window; the target is 50 high.
  for (const Case& c : {Case{200, 0, std::nullopt}, Case{380, 0, 30}, Case{380, 100, 130}, Case{60, 100, 60},
                        Case{40, 100, 40}, Case{40, 0, 0}}) {
    auto op = settings_page_reveal<int>("row");
    op->scrollable("settings-page", Rect{0, 100, 500, 300}, Point{0, c.translation});
    op->container("row", Rect{0, c.target_y + c.translation, 500, 50});
    const auto outcome = op->finish();
    if (!c.offset) {
      EXPECT_FALSE(outcome.scroll) << c.target_y;
    } else {
      ASSERT_TRUE(outcome.scroll) << c.target_y;
      EXPECT_EQ(outcome.scroll->widget_id, "settings-page");
      EXPECT_DOUBLE_EQ(outcome.scroll->y, *c.offset) << c.target_y;
    }
  }
  auto missing = settings_page_reveal<int>("gone");
  missing->scrollable("settings-page", Rect{0, 100, 500, 300}, Point{});
  EXPECT_FALSE(missing->finish().scroll);
}

TEST(FocusOperations, AnswerOnlyForTheirTargets) {
  FocusCheckOperation<std::string> check("field", [](bool f) { return f ? std::string("yes") : std::string("no"); });
  check.focusable("other", true);
  // A report about another widget gives no answer at all, which differs from the answer "no".
  EXPECT_FALSE(check.finish().message);
  check.focusable("field", false);
  check.focusable("field", true);  // the first answer stays
  EXPECT_EQ(check.finish().message, "no");

  FocusedCandidateOperation<std::string> candidates(
      {"a", "b"}, [](std::optional<std::string> id) { return id.value_or("none"); });
  candidates.focusable("a", true);
  candidates.focusable("c", true);
  candidates.focusable("b", true);
  EXPECT_EQ(candidates.finish().message, "b");
}

TEST(ResultsScrollOperation, NeedsTheListBeforeTheRow) {
  ResultsScrollOperation<int> op("hud-result-JobId(1)");
  op.container("hud-result-JobId(1)", Rect{0, 300, 10, 10});
  op.scrollable("hud-results", Rect{0, 100, 10, 10}, Point{});
  // The row came before its list, so there was no viewport to measure it against, and it is not
  // remembered for later.
  EXPECT_FALSE(op.finish().scroll);
  op.container("hud-result-JobId(1)", Rect{0, 300, 10, 10});
  // The row at 300 is brought to the list's top at 100, which gives an offset of 200.
  EXPECT_EQ(op.finish().scroll, (ScrollRequest{"hud-results", 0, 200}));
}

}  // namespace
}  // namespace quorvanta::desktop::ui
