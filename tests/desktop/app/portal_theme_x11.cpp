// The real main window with the "System" theme on a session whose settings
// portal prefers dark: it opens dark, though the toolkit's palette on the
// display is light, then turns light when the portal says so, while it runs.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <thread>

#include "quorvanta_test_paths.h"
#include "tests/desktop/app/fake_portal.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

using namespace std::chrono_literals;

std::filesystem::path shot_path(const std::string& name) {
  return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / ("app-" + name + ".png");
}

// Shots of the window until one shows `dark` (or light) as the theme does;
// the last shot's problem after 10 s, none once it does.
std::optional<std::string> shows(DesktopDriver& desktop, const DesktopWindow& window, bool dark,
                                 const std::string& name) {
  std::optional<std::string> problem = "no shot taken";
  for (int i = 0; i < 50 && problem; ++i) {
    if (i > 0) std::this_thread::sleep_for(200ms);
    desktop.settle(window);
    const auto shot = shot_path(name);
    if (const auto saved = desktop.screenshot(window, shot); !saved) return saved.error();
    problem = shot_appearance_problem(shot, dark);
  }
  return problem;
}

TEST(PortalTheme, TheSystemThemeFollowsTheSettingsPortal) {
  int argc = 1;
  char name[] = "portal_theme_x11";
  char* argv[] = {name, nullptr};
  std::unique_ptr<QCoreApplication> app;
  if (QCoreApplication::instance() == nullptr) app = std::make_unique<QCoreApplication>(argc, argv);

  const SessionBus session;
  FakeSettingsPortal portal(session, 1);
  ASSERT_TRUE(portal.ok()) << portal.error();
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY,
                         .settings = R"({"appearance": "system", "show_progress": false})",
                         .environment = {"DBUS_SESSION_BUS_ADDRESS=" + session.address().toStdString()}});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  const auto window = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(window) << window.error() << desktop.log();
  EXPECT_EQ(shows(desktop, *window, true, "portal-prefers-dark"), std::nullopt) << desktop.log();

  ASSERT_TRUE(portal.change(QStringLiteral("color-scheme"), 2));
  EXPECT_EQ(shows(desktop, *window, false, "portal-prefers-light"), std::nullopt) << desktop.log();

  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
}

}  // namespace
}  // namespace quorvanta::testing
