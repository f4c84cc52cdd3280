// When the desktop checks for an X11 display before Qt starts, and what it
// says when there is none.
#include "desktop/app/display_check.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace quorvanta::desktop::app {
namespace {

// Runs the display check against a made-up environment and a made-up connection attempt, so no
// real display or variable matters. Each case states the message expected, or none, and also
// whether a connection may be tried at all. With the offscreen platform or only a Wayland display
// the attempt must not be made, while asking for xcb brings it back even when WAYLAND_DISPLAY is
// set.
TEST(MissingDisplayText, ChecksOnlyWhereQtWouldUseX11) {
  const struct {
    std::map<std::string, std::string> env;
    bool reachable;
    bool connect_tried;
    const char* expected;  // nullptr: the desktop starts
  } cases[] = {
      {{{"DISPLAY", ":0"}}, true, true, nullptr},
      {{{"DISPLAY", ":7"}}, false, true,
       "quorvanta-desktop: the X11 display \":7\" cannot be opened; the desktop needs a graphical session. "
       "The command-line tool quorvanta works without a display."},
      {{}, false, true,
       "quorvanta-desktop: no X11 display is set (DISPLAY is empty); the desktop needs a graphical session. "
       "The command-line tool quorvanta works without a display."},
      {{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false, true,
       "quorvanta-desktop: no X11 display is set (DISPLAY is empty); the desktop needs a graphical session. "
       "The command-line tool quorvanta works without a display."},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, false, false, nullptr},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, false, false, nullptr},
  };
  for (const auto& c : cases) {
    bool tried = false;
    // Answers like the C getenv, with null for an unset name. The pointer stays valid because the
    // map in the case outlives the call.
    const auto getenv = [&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    const auto text = missing_display_text(getenv, [&] {
      tried = true;
      return c.reachable;
    });
    EXPECT_EQ(tried, c.connect_tried);
    if (c.expected) {
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, c.expected);
    } else {
      // The text is printed only on failure, when it is known to be there.
      EXPECT_FALSE(text) << *text;
    }
  }
}

}  // namespace
}  // namespace quorvanta::desktop::app
