// Launch at login over the autostart entry, under a private XDG_CONFIG_HOME:
// On writes a valid entry and Off removes it; another program's entry of
// that name is never touched and its refusal is the error text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/settings/autostart_login_item.h"
#include "desktop/settings/settings_update.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::settings {
namespace {

using quorvanta::testing::TempDir;

class LoginItemTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so config_ already has its path here. The old value
  // is copied because setenv may invalidate the pointer from getenv, and saved_ stays empty when
  // the variable was not set at all.
  LoginItemTest() {
    const char* before = std::getenv("XDG_CONFIG_HOME");
    if (before) saved_ = before;
    ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
  }
  // Tells an unset variable from an empty one: the first is unset again, the second is set back to
  // "". This body runs before config_ is destroyed, so the variable stops naming the directory
  // first.
  ~LoginItemTest() override {
    if (saved_) ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }
  std::filesystem::path entry() const { return config_.path() / "autostart/quorvanta.desktop"; }

  TempDir config_;
  std::optional<std::string> saved_;
  // Built before the constructor body redirects XDG_CONFIG_HOME, so the tests rely on the service
  // looking the directory up when it is called, not when it is made.
  AutostartLoginItemService service_{std::filesystem::path("/opt/quorvanta/bin/quorvanta-desktop")};
};

TEST_F(LoginItemTest, OnWritesAValidEntryAndOffRemovesIt) {
  EXPECT_EQ(service_.login_item_status(), jobs::LoginItemStatus::Off);
  ASSERT_TRUE(service_.login_item_set(1));
  ASSERT_TRUE(std::filesystem::exists(entry()));
  EXPECT_EQ(service_.login_item_status(), jobs::LoginItemStatus::On);
  const auto validated = quorvanta::testing::run_command("desktop-file-validate " + quorvanta::testing::quoted(entry()));
  EXPECT_EQ(validated.status, 0) << validated.output;
  EXPECT_NE(quorvanta::testing::read_file(entry()).find("/opt/quorvanta/bin/quorvanta-desktop"), std::string::npos);

  ASSERT_TRUE(service_.login_item_set(0));
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_EQ(service_.login_item_status(), jobs::LoginItemStatus::Off);
}

TEST_F(LoginItemTest, AForeignEntryIsLeftAsItIsAndItsRefusalIsTheText) {
  std::filesystem::create_directories(entry().parent_path());
  const std::string foreign = "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/true\n";
  config_.write("autostart/quorvanta.desktop", foreign);
  // Tries On and then Off against the same file. The status stays Off although a file of that name
  // exists, because the entry belongs to another program.
  for (const std::uint8_t request : {1, 0}) {
    const auto answer = service_.login_item_set(request);
    ASSERT_FALSE(answer) << int(request);
    EXPECT_TRUE(answer.error().starts_with(request ? "Enable launch at login (" : "Disable launch at login ("))
        << answer.error();
    EXPECT_EQ(quorvanta::testing::read_file(entry()), foreign);
    EXPECT_EQ(service_.login_item_status(), jobs::LoginItemStatus::Off);
  }
}

// The toggle's messages through the window's update and its background task.
TEST_F(LoginItemTest, TheToggleWritesAndRemovesTheEntry) {
  SettingsWindowState state;
  state.login_service = std::make_shared<AutostartLoginItemService>(std::filesystem::path("/usr/bin/quorvanta-desktop"));
  persist::SettingsRecord prefs = persist::default_settings();
  // The update only returns the work; the lambda runs it in place and hands the resulting message
  // to a second update, which brings the answer into state. ASSERT_NE leaves just the lambda,
  // which must therefore return void.
  auto toggle = [&](bool on) {
    SettingsEnv env{prefs, true, false, nullptr, {}, {}};
    const SettingsStep started = settings_update(state, env, msg::SetLaunchAtLogin{on});
    // work points into started.task, so started has to stay alive until the work has run.
    const auto* work = started.task.find<ui::Action<Message>::Perform>();
    ASSERT_NE(work, nullptr);
    settings_update(state, env, work->work());
  };
  toggle(true);
  EXPECT_TRUE(std::filesystem::exists(entry()));
  EXPECT_EQ(state.login_status, jobs::LoginItemStatus::On);
  EXPECT_FALSE(state.login_error);
  toggle(false);
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_EQ(state.login_status, jobs::LoginItemStatus::Off);
}

}  // namespace
}  // namespace quorvanta::desktop::settings
