/*
 * Runs two session detectors over the same environments and compares their answers. Each case
 * fixes four variables, then expects one result from detect_display_session and another from
 * shelf_detect_display_session. The two disagree on purpose in some rows: the shelf goes by
 * whether DISPLAY and WAYLAND_DISPLAY are set, even to nothing, and takes no notice of
 * WAYLAND_SOCKET.
 */
#include "platform/x11/display_session.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvanta::platform {
namespace {

struct SessionCase {
  const char* name;
  const char* display;
  const char* wayland_display;
  const char* wayland_socket;
  const char* session_type;
  bool x11;
  bool shelf;
};

// Null removes the variable and "" sets it empty; the cases depend on that difference.
void set_or_unset(const char* name, const char* value) {
  if (value == nullptr) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value, 1);
  }
}

class DisplaySessionTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(DisplaySessionTest, DetectsX11Sessions) {
  const auto& c = GetParam();
  // All four are written for every case, so nothing carries over from the previous case or the
  // surrounding desktop.
  set_or_unset("DISPLAY", c.display);
  set_or_unset("WAYLAND_DISPLAY", c.wayland_display);
  set_or_unset("WAYLAND_SOCKET", c.wayland_socket);
  set_or_unset("XDG_SESSION_TYPE", c.session_type);
  EXPECT_EQ(detect_display_session(), c.x11);
  EXPECT_EQ(shelf_detect_display_session(), c.shelf);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, DisplaySessionTest,
    ::testing::Values(
        SessionCase{"plain_x11", ":0", nullptr, nullptr, "x11", true, true},
        SessionCase{"session_type_wayland_any_case", ":0", nullptr, nullptr, "Wayland", false,
                    false},
        SessionCase{"empty_wayland_display", ":0", "", nullptr, nullptr, true, false},
        SessionCase{"wayland_display", ":0", "wayland-0", nullptr, "x11", false, false},
        SessionCase{"wayland_socket", ":0", nullptr, "5", nullptr, false, true},
        SessionCase{"empty_display", "", nullptr, nullptr, nullptr, false, true},
        SessionCase{"no_display", nullptr, nullptr, nullptr, nullptr, false, false},
        SessionCase{"invalid_session_text", ":0", nullptr, nullptr, "\xFF", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvanta::platform
