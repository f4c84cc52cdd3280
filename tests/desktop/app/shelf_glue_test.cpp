// The shelf inside the application: its window slot follows the shelf, its
// messages come back wrapped, and what it asks for (the main window's
// inputs, reveals, drop feedback, a notice) is carried out.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "desktop/app/shelf_glue.h"

namespace quorvanta::desktop::app {
namespace {

using testing::AppTest;
using A = ui::Action<Message>;
using WE = ui::WindowEvent;
namespace sm = shelf::message;

class ShelfGlue : public AppTest {
 protected:
  ShelfGlue() { app_->shelf.placement_hooks = shelf::PlacementHooks{}; }
};

TEST_F(ShelfGlue, FloatingFilesOpensTheShelfWhoseMessagesComeBackWrapped) {
  const AppTask task = app_shelf_add_files(*app_, {"/d/a.png", "/d/b.png"});
  ASSERT_TRUE(app_->shelf_window);
  EXPECT_EQ(app_->shelf_window, app_->shelf.window);
  const auto* open = task.find<A::OpenWindow>();
  ASSERT_NE(open, nullptr);
  ASSERT_TRUE(open->on_opened);
  EXPECT_EQ(open->on_opened(open->id), Message(msg::Shelf{sm::Opened{open->id}}));
  // Its window's events and keys reach it.
  handle(msg::WindowEventMsg{*app_->shelf_window, WE{WE::Type::FileDropped, "/d/c.png"}});
  EXPECT_EQ(app_->shelf.items.size(), 3u);
  handle(msg::KeyPressed{*app_->shelf_window, ui::Key::of(ui::Key::Named::Escape), 0});
  EXPECT_FALSE(app_->shelf_window);
  EXPECT_EQ(app_->shelf.items.size(), 3u);
}

TEST_F(ShelfGlue, OpenInQuorvantaGivesTheMainWindowTheSelection) {
  app_shelf_add_files(*app_, {"/d/a.png", "/d/b.png"});
  app_->shelf.selection = {1};
  const AppTask task = handle(msg::Shelf{sm::Action{shelf::ShelfAction::OpenInApp, 0}});
  // The main window takes the file in: it is read for the selection.
  EXPECT_TRUE(app_->panel.inspecting);
  EXPECT_EQ(task.count<A::Perform>(), 1u);
  EXPECT_TRUE(app_->shelf.requests.empty());
}

TEST_F(ShelfGlue, RevealRunsInTheBackground) {
  app_shelf_add_files(*app_, {"/d/a.png"});
  app_->shelf.selection = {0};
  const AppTask task = handle(msg::Shelf{sm::Action{shelf::ShelfAction::Reveal, 0}});
  bool reveal = false;
  for (const A& a : task.actions()) {
    if (const auto* p = std::get_if<A::Perform>(&a.value)) reveal = reveal || p->label == "reveal paths";
  }
  EXPECT_TRUE(reveal);
}

TEST_F(ShelfGlue, ADropOnTheShelfPlaysTheDropFeedbackAndAFailureIsANotice) {
  app_->prefs.haptic_feedback = true;
  app_->prefs.sound_effects = true;
  app_->settings_ui.feedback_queue.emplace();
  app_shelf_add_files(*app_, {"/d/a.png"});
  handle(msg::WindowEventMsg{*app_->shelf_window, WE{WE::Type::FileHovered, "/d/b.png"}});
  handle(msg::WindowEventMsg{*app_->shelf_window, WE{WE::Type::FileDropped, "/d/b.png"}});
  EXPECT_EQ(app_->settings_ui.feedback_queue->size(), 2u);

  handle(msg::Shelf{sm::TaskDone{"Clipboard service unavailable"}});
  ASSERT_TRUE(app_->hud.notice);
  EXPECT_EQ(app_->hud.notice->status, "Clipboard service unavailable");
}

}  // namespace
}  // namespace quorvanta::desktop::app
