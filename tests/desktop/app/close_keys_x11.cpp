// The real program on its own display: Escape and Ctrl+W close the settings
// window, and the main window stays.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/support/desktop_driver.h"

namespace quorvanta::testing {
namespace {

using namespace std::chrono_literals;

// Starts the desktop binary, sends it real key events and judges the result by the titles of the
// windows on the display. Each round opens the settings with Ctrl+comma, closes them with one of
// the two keys, and checks that the main window is still listed. The second round relies on the
// first having closed its window, since both look for the same title.
bool shown(DesktopDriver& d, std::string_view title) {
  const auto windows = d.windows();
  return std::any_of(windows.begin(), windows.end(), [&](const DesktopWindow& w) { return w.title == title; });
}

bool gone_soon(DesktopDriver& d, std::string_view title) {
  return d.wait_until([&] { return !shown(d, title); });
}

TEST(CloseKeysX11, EscapeAndCtrlWCloseTheSettingsWindow) {
  DesktopDriver d({.program = QV_DESKTOP_BINARY});
  ASSERT_TRUE(d.ok()) << d.error();
  auto main = d.wait_for_window("Quorvanta");
  ASSERT_TRUE(main) << main.error();
  struct Case {
    std::uint32_t keysym;
    std::vector<Modifier> held;
  };
  for (const Case& c : {Case{XK_Escape, {}}, Case{XK_w, {Modifier::Ctrl}}}) {
    d.focus(*main);
    d.press_key(XK_comma, {Modifier::Ctrl});
    auto settings = d.wait_for_window("Quorvanta Settings");
    ASSERT_TRUE(settings) << settings.error() << d.log();
    d.settle(*settings);
    // The main window had the focus for Ctrl+comma; the closing key has to go to the settings
    // window instead.
    d.focus(*settings);
    d.press_key(c.keysym, c.held);
    EXPECT_TRUE(gone_soon(d, "Quorvanta Settings")) << c.keysym;
    EXPECT_TRUE(shown(d, "Quorvanta"));
  }
}

}  // namespace
}  // namespace quorvanta::testing
