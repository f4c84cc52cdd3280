// A window module's task carried into another message type: messages of
// background work, emits, calls, window openings and widget operations pass
// through the wrapper; window and widget actions stay as they are.
#include <gtest/gtest.h>

#include <string>

#include "desktop/ui/task_convert.h"

namespace quorvanta::desktop::ui {
namespace {

using In = Task<int>;
using Out = Task<std::string>;
using AO = Action<std::string>;

// Gives both a message and a scroll request, so the conversion has to wrap the first and pass the
// second through unchanged.
class Answering final : public WidgetOperation<int> {
 public:
  OperationOutcome<int> finish() override { return {7, ScrollRequest{"list", 0, 12}}; }
};

TEST(TaskConvert, EveryMessageIsWrappedAndEveryActionKept) {
  const WindowId w = WindowId::unique();
  // Each source of a message has its own number, so a result such as "m4" shows both that the
  // wrapper ran and which callback it wrapped. A refused task has a separate callback from its
  // work and needs wrapping too.
  In in = In::batch({In::perform("work", [] { return 1; }, [](std::string) { return 2; }), In::dispatch(3),
                     In::of(Action<int>::Call{"call", []() -> std::optional<int> { return 4; }}),
                     In::open_window(w, WindowSettings{}, [](WindowId) { return 5; }), In::close_window(w),
                     In::resize_window(w, 280, 304), In::focus_window(w), In::of(Action<int>::ShowWindow{w, true}),
                     In::focus_widget("a"), In::scroll_to("list", 0, 64), In::operate(std::make_shared<Answering>()),
                     In::exit()});
  const Out out = convert_task<std::string>(std::move(in), [](int m) { return "m" + std::to_string(m); });
  // One for each entry of the batch: nothing is dropped, merged or added.
  ASSERT_EQ(out.actions().size(), 12u);
  // The batch holds one action of each kind, so a lookup by type can only mean that one.
  const auto* perform = out.find<AO::Perform>();
  ASSERT_NE(perform, nullptr);
  EXPECT_EQ(perform->label, "work");
  // The converted callbacks are called directly here; no runner, thread or window is involved.
  EXPECT_EQ(perform->work(), "m1");
  EXPECT_EQ(perform->refused("busy"), "m2");
  EXPECT_EQ(out.find<AO::Emit>()->message, "m3");
  EXPECT_EQ(out.find<AO::Call>()->call(), "m4");
  EXPECT_EQ(out.find<AO::OpenWindow>()->on_opened(w), "m5");
  EXPECT_EQ(out.find<AO::CloseWindow>()->id, w);
  EXPECT_EQ(out.find<AO::ResizeWindow>()->height, 304);
  EXPECT_EQ(out.find<AO::FocusWindow>()->id, w);
  EXPECT_TRUE(out.find<AO::ShowWindow>()->visible);
  EXPECT_EQ(out.find<AO::FocusWidget>()->widget_id, "a");
  EXPECT_EQ(out.find<AO::ScrollTo>()->y, 64);
  const OperationOutcome<std::string> outcome = out.find<AO::Operate>()->operation->finish();
  EXPECT_EQ(outcome.message, "m7");
  ASSERT_TRUE(outcome.scroll);
  EXPECT_EQ(outcome.scroll->y, 12);
  EXPECT_NE(out.find<AO::Exit>(), nullptr);
}

}  // namespace
}  // namespace quorvanta::desktop::ui
