// The program's secondary windows on a desktop with a window manager: the
// settings window opened from a main window pushed down to the bottom of the
// screen lies wholly inside the work area, as near the main window's centre
// as that allows, and is transient for the main window.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quorvanta_test_paths.h"
#include "tests/desktop/driver/window_geometry.h"
#include "tests/support/desktop_driver.h"
#include "tests/support/shell.h"
#include "tests/support/window_shot.h"

namespace quorvanta::testing {
namespace {

using namespace std::chrono_literals;

std::filesystem::path shot_path(const std::string& name) {
  return std::filesystem::path(QV_TEST_BINARY_DIR) / "test-shots" / ("driver-" + name + ".png");
}

using Box = ScreenBox;

std::string hex(std::uint32_t window) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", window);
  return text;
}

// The window with the frame the window manager draws around it.
std::optional<Box> frame_box(const DesktopDriver& d, std::uint32_t window) {
  const auto inner = inner_box(d, window);
  const auto extents = xprop_numbers(d, "-id " + std::to_string(window), "_NET_FRAME_EXTENTS");
  if (!inner || extents.size() != 4) return std::nullopt;
  return Box{inner->x - static_cast<int>(extents[0]), inner->y - static_cast<int>(extents[2]),
             inner->width + static_cast<int>(extents[0] + extents[1]),
             inner->height + static_cast<int>(extents[2] + extents[3])};
}

std::optional<std::uint32_t> transient_for(const DesktopDriver& d, std::uint32_t window) {
  const auto v = xprop_numbers(d, "-id " + std::to_string(window), "WM_TRANSIENT_FOR");
  if (v.size() != 1) return std::nullopt;
  return static_cast<std::uint32_t>(v[0]);
}

class SecondaryWindows : public ::testing::TestWithParam<std::string> {};

TEST_P(SecondaryWindows, SettingsOverAMainWindowAtTheBottomStayInsideTheWorkAreaAndAreTransient) {
  const std::string appearance = GetParam();
  DesktopDriver desktop({.program = QV_DESKTOP_BINARY,
                         .settings = R"({"appearance": ")" + appearance + R"("})",
                         .window_manager = true});
  ASSERT_TRUE(desktop.ok()) << desktop.error();
  auto main = desktop.wait_for_window("Quorvanta", WindowSize{1060, 820});
  ASSERT_TRUE(main) << main.error();
  const auto area = work_area(desktop);
  ASSERT_TRUE(area) << "openbox publishes a work area";

  // By its title bar, down until most of it hangs below the screen.
  const auto start = inner_box(desktop, main->id);
  ASSERT_TRUE(start);
  const int down = area->bottom() - 160 - start->y;
  const auto moved = desktop.drag_window_by(*main, 300, -6, 0, down);
  ASSERT_TRUE(moved) << moved.error();
  std::optional<Box> parent;
  ASSERT_TRUE(wait_until([&] {
    parent = frame_box(desktop, main->id);
    return parent && parent->bottom() > area->bottom() + 400;
  })) << "the main window did not move down";

  desktop.focus(*main);
  desktop.press_key(XK_comma, {Modifier::Ctrl});
  const auto settings = desktop.wait_for_window("Quorvanta Settings", WindowSize{760, 560});
  ASSERT_TRUE(settings) << settings.error();
  std::optional<Box> frame;
  ASSERT_TRUE(wait_until([&] { return (frame = frame_box(desktop, settings->id)).has_value(); }));

  EXPECT_GE(frame->x, area->x);
  EXPECT_GE(frame->y, area->y);
  EXPECT_LE(frame->right(), area->right());
  EXPECT_LE(frame->bottom(), area->bottom()) << "the settings window reaches below the work area";
  // Centred on the main window across, pushed up against the bottom edge.
  const int centred_x = parent->x + (parent->width - frame->width) / 2;
  EXPECT_NEAR(frame->x, std::clamp(centred_x, area->x, area->right() - frame->width), 1);
  EXPECT_EQ(frame->bottom(), area->bottom());
  EXPECT_EQ(transient_for(desktop, settings->id), main->id)
      << "WM_TRANSIENT_FOR of " << hex(settings->id) << ", main window " << hex(main->id);

  desktop.settle(*settings);
  const auto shot = shot_path("settings-placed-" + appearance);
  ASSERT_TRUE(desktop.screenshot(*settings, shot));
  EXPECT_EQ(shot_appearance_problem(shot, appearance == "dark"), std::nullopt);

  const auto status = desktop.stop();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, 0) << desktop.log();
}

INSTANTIATE_TEST_SUITE_P(Appearances, SecondaryWindows, ::testing::Values("light", "dark"));

}  // namespace
}  // namespace quorvanta::testing
