#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/x11/gesture_runtime.h"
#include "platform/x11/observer_transport.h"
#include "tests/platform/x11/gesture_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::platform::test {
namespace {

class ObserverConnectionTest : public ::testing::Test {
 protected:
  void TearDown() override { gesture_observer_disconnect(); }
  MessageLog log;
};

TEST_F(ObserverConnectionTest, UnsetDisplayFailsTheStart) {
  ::unsetenv("DISPLAY");
  ASSERT_TRUE(start_x11_gesture_runtime(1, log.sender()).has_value());
  auto failed = log.wait_for_event<gesture::Failed>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(std::get<gesture::Failed>(failed->event).text,
            "Open X11 gesture display: $DISPLAY variable not set and no value was provided "
            "explicitly");
  EXPECT_EQ(failed->generation, 0u);
  EXPECT_EQ(failed->session, 0u);
}

TEST_F(ObserverConnectionTest, ServerThatNeverAnswersHitsTheReplyDeadline) {
  quorvanta::testing::TempDir dir;
  const auto path = (dir.path() / "X0").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ::setenv("DISPLAY", path.c_str(), 1);

  ASSERT_TRUE(start_x11_gesture_runtime(1, log.sender()).has_value());
  auto failed = log.wait_for_event<gesture::Failed>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(std::get<gesture::Failed>(failed->event).text,
            "Open X11 gesture display: X11 connection handshake failed (250 ms X reply deadline "
            "exceeded)");
  gesture_observer_disconnect();
  ::close(listener);
}

TEST_F(ObserverConnectionTest, NothingListeningFailsToConnect) {
  quorvanta::testing::TempDir dir;
  ::setenv("DISPLAY", (dir.path() / "none").c_str(), 1);
  ASSERT_TRUE(start_x11_gesture_runtime(1, log.sender()).has_value());
  auto failed = log.wait_for_event<gesture::Failed>();
  ASSERT_TRUE(failed);
  EXPECT_TRUE(std::get<gesture::Failed>(failed->event).text.starts_with("Open X11 gesture display: "));
}

TEST_F(ObserverConnectionTest, WaylandSessionLeavesTheObserverOff) {
  ::setenv("DISPLAY", ":0", 1);
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  auto attached = attach_x11_gesture_to_window(1, log.sender(), 1, TriggerConfig{});
  ASSERT_TRUE(attached.has_value());
  EXPECT_EQ(*attached, GestureAttach::NotX11Session);
  EXPECT_EQ(gesture_observer_send(request::Stop{}).error(), "X11 gesture observer unavailable");
  EXPECT_FALSE(gesture_observer_active());
  ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace quorvanta::platform::test
