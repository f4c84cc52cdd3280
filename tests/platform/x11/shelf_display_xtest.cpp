/*
 * Checks how the shelf finds its monitors, scale, work area and pointer position on a real X
 * server. The fixture starts a fresh Xvfb for each test, and its client plays the window manager
 * and settings daemon by writing properties that the shelf functions then read over a connection
 * of their own. The first argument of open_shelf_display and shelf_work_area decides where the
 * scale comes from: true takes the number passed in, false looks it up in the override variable,
 * XSETTINGS or the resource database. Sizes of monitors stay in pixels, while work areas and
 * pointer positions come out divided by the scale.
 */
#include "platform/x11/shelf_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/x11/display_scale.h"
#include "tests/support/x_client.h"
#include "tests/platform/x11/xsettings_bytes.h"
#include "tests/support/xvfb.h"

namespace quorvanta::platform::test {
namespace {

class ShelfDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb = std::make_unique<testing::Xvfb>();
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can use xvfb and
    // client without checking them.
    ASSERT_TRUE(xvfb->ok()) << xvfb->error();
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("XDG_SESSION_TYPE");
    ::unsetenv(variable.c_str());
    client = std::make_unique<XClient>(xvfb->display());
    ASSERT_TRUE(client->ok());
  }

  // The environment outlives the fixture, and an override left behind would decide the scale in
  // later tests.
  void TearDown() override { ::unsetenv(variable.c_str()); }

  // Readers find the settings through the owner of the _XSETTINGS_S0 selection, so the property
  // has to sit on the window that owns it. The same atom serves as the property's name and its
  // type.
  void publish_xsettings(const std::vector<std::uint8_t>& bytes) {
    const xcb_window_t manager = client->create_window(0, 0, 1, 1, false);
    client->take_selection(manager, client->atom("_XSETTINGS_S0"));
    const xcb_atom_t settings = client->atom("_XSETTINGS_SETTINGS");
    client->set_property(manager, settings, settings, 8, bytes.data(),
                         static_cast<std::uint32_t>(bytes.size()));
  }

  // Format 32 counts values, not bytes, so the length is the number of elements.
  void set_cardinals(const std::string& name, const std::vector<std::uint32_t>& values) {
    client->set_property(client->root(), client->atom(name), XCB_ATOM_CARDINAL, 32, values.data(),
                         static_cast<std::uint32_t>(values.size()));
  }

  double only_monitor_scale() {
    auto display = open_shelf_display(false, 1.0);
    EXPECT_TRUE(display.has_value()) << (display ? "" : display.error());
    // No test expects -1.0, so a display that didn't open, or one without exactly one monitor,
    // fails the caller's comparison.
    if (!display || display->monitors.size() != 1) return -1.0;
    return display->monitors[0].scale;
  }

  // Kept as a std::string because setenv and unsetenv need a terminated name.
  const std::string variable{kScaleOverrideVariable};
  std::unique_ptr<testing::Xvfb> xvfb;
  std::unique_ptr<XClient> client;
};

TEST_F(ShelfDisplayTest, ListsTheMonitorWithTheGivenScale) {
  auto display = open_shelf_display(true, 1.5);
  ASSERT_TRUE(display.has_value()) << display.error();
  ASSERT_EQ(display->monitors.size(), 1u);
  // The scale is only recorded: width and height remain the 1280 by 1024 pixels of the screen.
  EXPECT_EQ(display->monitors[0], (MonitorRect{0, 0, 1280, 1024, 1.5}));
  EXPECT_EQ(display->root, client->root());
}

TEST_F(ShelfDisplayTest, XsettingsBeatsTheResourceDatabase) {
  // 144 dpi over the usual 96 gives the 1.5 below.
  client->set_text_property(client->root(), "RESOURCE_MANAGER", XCB_ATOM_STRING,
                            "Xft.dpi:\t144\n");
  EXPECT_EQ(only_monitor_scale(), 1.5);
  // Xft/DPI counts in 1024ths: 196608 / 1024 = 192 dpi, and 192 / 96 = 2.0. The resource still
  // says 144, so 2.0 shows which source wins.
  publish_xsettings(XsettingsBuilder().integer("Xft/DPI", 196608).bytes());
  EXPECT_EQ(only_monitor_scale(), 2.0);
}

TEST_F(ShelfDisplayTest, ScaleOverride) {
  client->set_text_property(client->root(), "RESOURCE_MANAGER", XCB_ATOM_STRING, "Xft.dpi: 144\n");
  ::setenv(variable.c_str(), "2.5", 1);
  EXPECT_EQ(only_monitor_scale(), 2.5);
  ::setenv(variable.c_str(), "RANDR", 1);  // not "randr": an unreadable number
  // The result is 1.0 and not the 1.5 of Xft.dpi: an override that can't be read still keeps the
  // resource out.
  EXPECT_EQ(only_monitor_scale(), 1.0);
  ::setenv(variable.c_str(), "0", 1);
  // Zero can be read as a number but not used as a scale, so it is an error, and the work area and
  // pointer calls below give nothing either.
  auto display = open_shelf_display(false, 1.0);
  ASSERT_FALSE(display.has_value());
  EXPECT_EQ(display.error(), "invalid X11 scale");
  EXPECT_FALSE(shelf_work_area(false, 1.0, 0, 0).has_value());
  EXPECT_FALSE(shelf_pointer_position().has_value());
}

TEST_F(ShelfDisplayTest, WorkAreaOfTheCurrentDesktop) {
  // Without a work area: the whole monitor in logical units.
  auto whole = shelf_work_area(true, 2.0, 10, 10);
  ASSERT_TRUE(whole);
  // 1280 / 2 = 640 and 1024 / 2 = 512.
  EXPECT_EQ(*whole, (ShelfRect{0, 0, 640, 512}));

  // Four values for each desktop: x, y, width, height. Desktop 1 takes the second group, so a 40
  // pixel panel at the top gives y = 40 / 2 = 20 and height 984 / 2 = 492.
  set_cardinals("_NET_WORKAREA", {0, 0, 1280, 1024, 0, 40, 1280, 984});
  set_cardinals("_NET_CURRENT_DESKTOP", {1});
  auto second = shelf_work_area(true, 2.0, 10, 10);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (ShelfRect{0, 20, 640, 492}));

  // The area starts at x = 2000, right of the 1280 pixel monitor. Without an overlap there is no
  // result, and no fallback to the whole monitor.
  set_cardinals("_NET_WORKAREA", {2000, 0, 500, 500});
  set_cardinals("_NET_CURRENT_DESKTOP", {0});
  EXPECT_FALSE(shelf_work_area(true, 2.0, 10, 10).has_value());
}

TEST_F(ShelfDisplayTest, PointerPositionInMixedCoordinates) {
  publish_xsettings(XsettingsBuilder().integer("Xft/DPI", 196608).bytes());
  client->move_pointer(640, 512);
  auto pointer = shelf_pointer_position();
  ASSERT_TRUE(pointer);
  // The scale of 2.0 from XSETTINGS halves the pixel position: 640 / 2 = 320 and 512 / 2 = 256.
  EXPECT_EQ(*pointer, (ShelfPoint{320, 256}));
}

TEST_F(ShelfDisplayTest, OversizedPropertyIsRefused) {
  const xcb_atom_t type = client->atom("_XSETTINGS_SETTINGS");
  // One byte over the limit of 1048576. The pop_back below brings it to exactly the limit, which
  // is still accepted.
  std::string big(1048577, 'x');
  client->set_property(client->root(), client->atom("_QUORVANTA_TEST_BIG"), type, 8, big.data(),
                       static_cast<std::uint32_t>(big.size()));
  auto display = open_shelf_display(true, 1.0);
  ASSERT_TRUE(display.has_value());
  auto read = read_bounded_property(display->conn.get(), display->root, "_QUORVANTA_TEST_BIG", type);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "invalid or oversized X11 settings property");
  big.pop_back();
  client->set_property(client->root(), client->atom("_QUORVANTA_TEST_BIG"), type, 8, big.data(),
                       static_cast<std::uint32_t>(big.size()));
  read = read_bounded_property(display->conn.get(), display->root, "_QUORVANTA_TEST_BIG", type);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), 1048576u);
  // Another type than the one asked for is refused as well.
  EXPECT_FALSE(
      read_bounded_property(display->conn.get(), display->root, "_QUORVANTA_TEST_BIG", XCB_ATOM_STRING)
          .has_value());
}

TEST_F(ShelfDisplayTest, WaylandSessionOpensNothing) {
  ::setenv("WAYLAND_DISPLAY", "", 1);
  // The Xvfb is running and DISPLAY names it, yet a set WAYLAND_DISPLAY is enough to refuse.
  EXPECT_FALSE(open_shelf_display(true, 1.0).has_value());
  ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace quorvanta::platform::test
