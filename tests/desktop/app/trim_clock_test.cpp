// The trim clock: it runs while a timeline waits for its frame, and each
// tick reaches the timeline that is due.
#include <gtest/gtest.h>

#include "desktop/app/subscriptions.h"
#include "desktop/editor/timeline/trim.h"
#include "tests/desktop/app/app_fixture.h"

namespace quorvanta::desktop::app {
namespace {

bool has_trim_clock(const App& app) {
  for (const auto& sub : app_subscription(app)) {
    if (sub.identity == "trim-clock") return true;
  }
  return false;
}

class TrimClock : public testing::AppTest {};

TEST_F(TrimClock, RunsOnlyWhileATimelineHasAFrameDue) {
  const WindowId trim = WindowId::unique();
  app_->editors[trim].trim = editor::media_timeline_new(false);
  EXPECT_FALSE(has_trim_clock(*app_)) << "nothing loaded, nothing due";
  app_->editors[trim].trim->frame_deadline = editor::TimelineClock::now();
  EXPECT_TRUE(has_trim_clock(*app_));
  // A tick past the deadline clears it; with no media no frame is asked for.
  (void)handle(msg::EditorFrame{*app_->editors[trim].trim->frame_deadline + std::chrono::milliseconds(1)});
  EXPECT_FALSE(app_->editors[trim].trim->frame_deadline);
  EXPECT_FALSE(has_trim_clock(*app_));
}

}  // namespace
}  // namespace quorvanta::desktop::app
