// Escape and Ctrl+W close every window that can be closed on its own; the
// main window is left out, since closing it quits the program.
#include <gtest/gtest.h>

#include "app_fixture.h"

namespace quorvanta::desktop::app {
namespace {

using testing::AppTest;
using testing::ch;
using A = ui::Action<Message>;

// Feeds key presses straight into the update and checks both halves of closing: the returned task
// carries a CloseWindow action for that window, and the window's state is gone from the
// application. A parameterised test runs each kind of window through both keys. Separate tests
// cover the exceptions, which are a pending confirmation that takes the first Escape, and the main
// window, which neither key closes. No real window is opened, since the state alone decides.
enum class Kind { Checksums, Duplicates, Shelf, Settings, Editor };

struct CloseCase {
  const char* name;
  Kind kind;
  bool ctrl_w;  // Ctrl+W, else Escape
};

class CloseKeyTest : public AppTest, public ::testing::WithParamInterface<CloseCase> {
 protected:
  // Puts just enough state in place for the update to know the window. For the maps, operator[]
  // creates the entry under the fresh id; the shelf and the settings come with ids of their own
  // from the fixture's helpers, and the fresh one goes unused.
  WindowId open(Kind kind) {
    const WindowId id = WindowId::unique();
    switch (kind) {
      case Kind::Checksums: app_->checksum_windows[id].selection = {"/a/1.txt"}; return id;
      case Kind::Duplicates: app_->duplicates_windows[id].folder_count = 1; return id;
      case Kind::Shelf: return open_shelf();
      case Kind::Settings: return open_settings();
      case Kind::Editor: app_->editors[id].source_name = "photo.png"; return id;  // a crop editor
    }
    return id;
  }
  bool still_open(Kind kind, WindowId id) const {
    switch (kind) {
      case Kind::Checksums: return app_->checksum_windows.contains(id);
      case Kind::Duplicates: return app_->duplicates_windows.contains(id);
      case Kind::Shelf: return app_->shelf.window.has_value();
      case Kind::Settings: return app_->settings_window.has_value();
      case Kind::Editor: return app_->editors.contains(id);
    }
    // Reached only by a value outside the enum; answering true makes the test's EXPECT_FALSE fail
    // instead of passing unnoticed.
    return true;
  }
};

TEST_P(CloseKeyTest, ClosesTheWindow) {
  const CloseCase& c = GetParam();
  const WindowId id = open(c.kind);
  const ui::Key key = c.ctrl_w ? ch("w") : ui::Key::of(ui::Key::Named::Escape);
  // The modifier has to match the key: a w comes with Ctrl held, Escape with no modifier at all.
  const AppTask task = handle(msg::KeyPressed{id, key, c.ctrl_w ? ui::kCtrl : 0u});
  const auto* closed = task.find<A::CloseWindow>();
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(closed->id, id);
  EXPECT_FALSE(still_open(c.kind, id));
  EXPECT_TRUE(app_->main_window.has_value());
}

// The case name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryWindow, CloseKeyTest,
    ::testing::Values(CloseCase{"checksums_escape", Kind::Checksums, false},
                      CloseCase{"checksums_ctrl_w", Kind::Checksums, true},
                      CloseCase{"duplicates_escape", Kind::Duplicates, false},
                      CloseCase{"duplicates_ctrl_w", Kind::Duplicates, true},
                      CloseCase{"shelf_escape", Kind::Shelf, false},
                      CloseCase{"shelf_ctrl_w", Kind::Shelf, true},
                      CloseCase{"settings_escape", Kind::Settings, false},
                      CloseCase{"settings_ctrl_w", Kind::Settings, true},
                      CloseCase{"editor_escape", Kind::Editor, false},
                      CloseCase{"editor_ctrl_w", Kind::Editor, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppTest, EscapeInDuplicatesFirstLeavesTheConfirmation) {
  const WindowId id = WindowId::unique();
  // The entry is created with the confirmation already showing, so the first Escape only clears
  // the flag and must leave the entry in the map.
  app_->duplicates_windows[id].confirm_trash = true;
  const AppTask task = handle(msg::KeyPressed{id, ui::Key::of(ui::Key::Named::Escape), 0});
  EXPECT_EQ(task.count<A::CloseWindow>(), 0u);
  ASSERT_TRUE(app_->duplicates_windows.contains(id));
  EXPECT_FALSE(app_->duplicates_windows.at(id).confirm_trash);
  // The next Escape has nothing left to leave and closes the window.
  EXPECT_EQ(handle(msg::KeyPressed{id, ui::Key::of(ui::Key::Named::Escape), 0}).count<A::CloseWindow>(), 1u);
  EXPECT_FALSE(app_->duplicates_windows.contains(id));
}

TEST_F(AppTest, CloseKeysLeaveTheMainWindowOpen) {
  for (const ui::Key& key : {ui::Key::of(ui::Key::Named::Escape), ch("w")}) {
    const AppTask task = handle(msg::KeyPressed{main(), key, key.named == ui::Key::Named::Escape ? 0u : ui::kCtrl});
    EXPECT_EQ(task.count<A::CloseWindow>(), 0u);
    // A quit could also begin without a CloseWindow action, so the shutdown flag is checked as
    // well.
    EXPECT_FALSE(app_->shutting_down);
  }
}

}  // namespace
}  // namespace quorvanta::desktop::app
