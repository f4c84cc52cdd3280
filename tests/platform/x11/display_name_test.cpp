/*
 * Checks that X display names parse into protocol, host, display and screen, and that a parsed
 * name expands into the ordered list of addresses to try. The environment reader is checked
 * through its error texts, and the gesture errors through the prefix each kind puts before its
 * detail. DISPLAY belongs to the whole process, so each step sets or clears it just before
 * reading.
 */
#include "platform/x11/display_name.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/x11/gesture_types.h"

namespace quorvanta::platform {
namespace {

TEST(DisplayName, Parses) {
  auto local = parse_display_name(":12.1");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->host, "");
  EXPECT_EQ(local->display, 12);
  EXPECT_EQ(local->screen, 1);

  auto remote = parse_display_name("tcp/example.org:3");
  ASSERT_TRUE(remote);
  EXPECT_EQ(remote->protocol, "tcp");
  EXPECT_EQ(remote->host, "example.org");
  EXPECT_EQ(remote->display, 3);

  // This path has no colon yet parses, while "nocolon" below is refused. The whole text becomes
  // the host and the only address.
  auto path = parse_display_name("/run/x/socket");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->host, "/run/x/socket");
  ASSERT_EQ(display_addresses(*path).size(), 1u);
  EXPECT_EQ(display_addresses(*path)[0].where, "/run/x/socket");

  // Once a dot is written a screen number must follow, so ":1." fails although ":1" alone would
  // name a display.
  for (const char* bad : {"", "nocolon", ":", ":x", ":1.", ":1.y", ":-1"}) {
    EXPECT_FALSE(parse_display_name(bad)) << bad;
  }
}

TEST(DisplayName, LocalDisplayTriesAbstractThenPathThenTcp) {
  auto addresses = display_addresses(*parse_display_name(":7"));
  ASSERT_EQ(addresses.size(), 3u);
  EXPECT_EQ(addresses[0].kind, DisplayAddress::Kind::AbstractUnix);
  EXPECT_EQ(addresses[1].where, "/tmp/.X11-unix/X7");
  EXPECT_EQ(addresses[2].kind, DisplayAddress::Kind::Tcp);
  // TCP display ports count up from 6000, so display 7 gives 6007.
  EXPECT_EQ(addresses[2].port, 6007);
}

TEST(DisplayName, EnvironmentFailures) {
  ::unsetenv("DISPLAY");
  EXPECT_EQ(display_name_from_environment().error(),
            "$DISPLAY variable not set and no value was provided explicitly");
  ::setenv("DISPLAY", ":0\xFF", 1);
  // The byte 0xFF cannot occur in UTF-8, so this fails before the text matters as a display name.
  EXPECT_EQ(display_name_from_environment().error(), "The value of $DISPLAY is not valid unicode");
  ::setenv("DISPLAY", "garbage", 1);
  EXPECT_EQ(display_name_from_environment().error(),
            "Unknown error while parsing a $DISPLAY address");
}

TEST(X11GestureError, DisplayTexts) {
  using Kind = X11GestureError::Kind;
  EXPECT_EQ(x11_gesture_error_text({Kind::AttachOverlay, "already attached"}),
            "Attach X11 gesture overlay: already attached");
  EXPECT_EQ(x11_gesture_error_text({Kind::OpenDisplay, "x"}), "Open X11 gesture display: x");
  EXPECT_EQ(x11_gesture_error_text({Kind::QueryWindow, "x"}), "Query X11 gesture window: x");
  EXPECT_EQ(x11_gesture_error_text({Kind::SelectXfixes, "x"}),
            "Select XFixes XdndSelection owner notifications: x");
  EXPECT_EQ(x11_gesture_error_text({Kind::StartObserver, "x"}), "Start X11 gesture observer: x");
}

}  // namespace
}  // namespace quorvanta::platform
