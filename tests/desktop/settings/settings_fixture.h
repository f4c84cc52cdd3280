// A settings window state with the application's settings record beside it,
// and helpers to feed it messages and keys the way the shell does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desktop/settings/settings_keys.h"
#include "desktop/settings/settings_update.h"
#include "desktop/settings/settings_view.h"

namespace quorvanta::desktop::settings::testing {

using A = ui::Action<Message>;

class SettingsTest : public ::testing::Test {
 protected:
  SettingsEnv env() {
    SettingsEnv e{prefs_, show_progress_, wheels_, &engines_, {}, dialogs_};
    e.hand_to_pool = [this](const core::EngineRegistry& handed) { handed_.push_back(handed); };
    return e;
  }
  SettingsStep send(Message m) {
    SettingsEnv e = env();
    return settings_update(state_, e, std::move(m));
  }
  SettingsStep key(ui::Key::Named named, std::uint32_t modifiers = 0) {
    SettingsEnv e = env();
    return settings_on_event(state_, e, ui::Key::of(named), modifiers);
  }
  SettingsStep character(const char* text) {
    SettingsEnv e = env();
    return settings_on_event(state_, e, ui::Key::character(text), 0);
  }
  SettingsStep modifiers(std::uint32_t held) {
    SettingsEnv e = env();
    return settings_on_modifiers_changed(state_, e, held);
  }
  SettingsView view() { return settings_view(SettingsViewInput{state_, prefs_, show_progress_, wheels_, look::app_palette(1, 0)}); }

  // The widget id a task focuses, or "" when it focuses none.
  static std::string focused_widget(const SettingsTask& task) {
    const auto* f = task.find<A::FocusWidget>();
    return f ? f->widget_id : std::string();
  }

  // Runs the task's one background work and hands its answer back.
  SettingsStep run_background(const SettingsTask& task) {
    const auto* perform = task.find<A::Perform>();
    EXPECT_NE(perform, nullptr);
    if (perform == nullptr) return {};
    return send(perform->work());
  }

  SettingsWindowState state_;
  persist::SettingsRecord prefs_ = persist::default_settings();
  bool show_progress_ = true;
  bool wheels_ = true;
  std::shared_ptr<const core::EngineRegistry> engines_;
  std::vector<core::EngineRegistry> handed_;
  dialogs::DialogFacility dialogs_;
};

}  // namespace quorvanta::desktop::settings::testing
