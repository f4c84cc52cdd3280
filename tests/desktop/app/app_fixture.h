// An App with a stand-in pool and no settings file, and helpers to feed it
// messages the way the loop does.
#pragma once

#include <gtest/gtest.h>

#include "desktop/app/app_state.h"
#include "desktop/app/update.h"

namespace quorvanta::desktop::app::testing {

class AppTest : public ::testing::Test {
 protected:
  AppTest()
      : pool_(std::make_shared<StandInJobPool>(1)),
        stop_(std::make_shared<std::atomic<bool>>(false)),
        app_(app_new(pool_, stop_, ui::Sender<Message>(), WindowId::unique(), std::nullopt)) {}

  AppTask handle(Message m) { return app_handle_message(*app_, std::move(m)); }
  WindowId main() const { return *app_->main_window; }
  WindowId open_settings() {
    handle(msg::OpenSettings{});
    return *app_->settings_window;
  }
  WindowId open_shelf() {
    app_->shelf.window = WindowId::unique();
    app_->shelf_window = app_->shelf.window;
    return *app_->shelf_window;
  }

  std::shared_ptr<StandInJobPool> pool_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::unique_ptr<App> app_;
};

inline ui::Key ch(const char* text) { return ui::Key::character(text); }

}  // namespace quorvanta::desktop::app::testing
