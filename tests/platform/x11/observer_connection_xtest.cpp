/*
 * Checks what a start of the gesture runtime does with a display that is missing, silent or asks
 * for a cookie, and in a Wayland session. Starting reports success even when connecting fails, so
 * the outcome has to be read from the MessageLog as a gesture::Failed event, or from
 * gesture_observer_active(). The tests steer the runtime through environment variables, which the
 * whole process shares, so each one sets or unsets DISPLAY before it starts anything.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/x11/display_scale.h"
#include "platform/x11/gesture_runtime.h"
#include "platform/x11/observer_transport.h"
#include "tests/platform/x11/gesture_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::platform::test {
namespace {

class ObserverConnectionTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, and before log is destroyed, so the disconnect comes while the
  // log behind the sender still exists.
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
  // A failure to open the display carries generation 0 and session 0.
  EXPECT_EQ(failed->generation, 0u);
  EXPECT_EQ(failed->session, 0u);
}

TEST_F(ObserverConnectionTest, ServerThatNeverAnswersHitsTheReplyDeadline) {
  quorvanta::testing::TempDir dir;
  const auto path = (dir.path() / "X0").string();
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  // Zeroed, so that the strncpy below, which copies at most one byte less than the array holds,
  // leaves a terminated path.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // Nothing calls accept: the kernel completes the connection from the backlog, so the observer
  // connects and then waits for a handshake reply that never comes.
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
  // Wayland is an ordinary result here, not an error, even though DISPLAY is set as well.
  EXPECT_EQ(*attached, GestureAttach::NotX11Session);
  EXPECT_EQ(gesture_observer_send(request::Stop{}).error(), "X11 gesture observer unavailable");
  EXPECT_FALSE(gesture_observer_active());
  ::unsetenv("WAYLAND_DISPLAY");
}

}  // namespace
}  // namespace quorvanta::platform::test

namespace quorvanta::platform::test {
namespace {

// Puts a two-byte length, high byte first, before the field: the 18 characters of
// MIT-MAGIC-COOKIE-1 get 0x00 0x12. Two bytes hold lengths up to 65535.
std::string counted(const std::string& field) {
  std::string out;
  out.push_back(static_cast<char>(field.size() >> 8));
  out.push_back(static_cast<char>(field.size() & 0xFF));
  return out + field;
}

// One Xauthority entry of any address (family "wild").
std::string wild_cookie_entry(const std::string& cookie) {
  // The empty address and display number still need their zero lengths. With a 16-byte cookie the
  // entry has 2 + 2 + 2 + 20 + 18 = 44 bytes.
  return std::string("\xFF\xFF", 2) + counted("") + counted("") + counted("MIT-MAGIC-COOKIE-1") +
         counted(cookie);
}

TEST(ObserverAuthorisation, ServerThatRequiresACookieAcceptsOurs) {
  quorvanta::testing::TempDir dir;
  const std::string cookie("0123456789abcdef", 16);
  const auto file = dir.write("Xauthority", wild_cookie_entry(cookie));
  ::setenv("XAUTHORITY", file.c_str(), 1);
  quorvanta::testing::XvfbOptions options;
  // The server gets the same file that XAUTHORITY names for the clients, so both sides hold the
  // same cookie.
  options.extra_args = {"-auth", file.string()};
  quorvanta::testing::Xvfb xvfb(options);
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  ::setenv("DISPLAY", xvfb.display().c_str(), 1);
  ::setenv(std::string(kScaleOverrideVariable).c_str(), "1", 1);

  XClient client(xvfb.display());
  ASSERT_TRUE(client.ok());
  const xcb_window_t wheel = client.create_window(0, 0, 10, 10, false);
  MessageLog log;
  ASSERT_TRUE(start_x11_gesture_runtime(wheel, log.sender(), patient_options()).has_value());
  bool active = false;
  // Waits up to 1200 * 25 ms = 30 s, as the connection is made after the start has returned.
  for (int i = 0; i < 1200 && !active; ++i) {
    active = gesture_observer_active();
    if (!active) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(active) << (log.pending().empty()
                              ? std::string("no message")
                              : std::get<gesture::Failed>(log.pending()[0].event).text);
  // Ends the accepted connection, so that the next start has to open a new one and authenticate
  // again.
  gesture_observer_disconnect();

  // Without the cookie the same server turns the observer away.
  ::setenv("XAUTHORITY", (dir.path() / "missing").c_str(), 1);
  ::setenv("HOME", dir.path().c_str(), 1);
  // HOME has moved as well: the file in that directory is called Xauthority, without the leading
  // dot of the default name, so a lookup there finds no cookie.
  ASSERT_TRUE(start_x11_gesture_runtime(wheel, log.sender(), patient_options()).has_value());
  auto failed = log.wait_for_event<gesture::Failed>();
  ASSERT_TRUE(failed);
  // The server did answer, so the text has no note about the reply deadline.
  EXPECT_EQ(std::get<gesture::Failed>(failed->event).text,
            "Open X11 gesture display: X11 connection handshake failed");
  gesture_observer_disconnect();
}

}  // namespace
}  // namespace quorvanta::platform::test
