#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/x11/gesture_runtime.h"
#include "platform/x11/display_scale.h"
#include "platform/x11/observer_transport.h"
#include "tests/platform/x11/gesture_fixture.h"

namespace quorvanta::platform::test {
namespace {

using GestureObserverTest = GestureFixture;

bool is_ended(const GestureMessage& m, std::uint8_t reason) {
  auto* ended = std::get_if<gesture::Ended>(&m.event);
  return ended != nullptr && ended->reason == reason;
}

TEST_F(GestureObserverTest, ForeignDragStartsAndEndsHeldBack) {
  attach();
  start_foreign_drag(300, 200);
  auto started = log.wait_for_event<gesture::Started>();
  ASSERT_TRUE(started) << "no Started";
  EXPECT_EQ(started->session, 1u);
  EXPECT_EQ(started->generation, 0u);

  client->button(false);
  sync_observer();
  // The end is held back until 250 ms have passed on the observer's clock.
  EXPECT_EQ(log.count_pending<gesture::Ended>(), 0);
  clock.advance(std::chrono::milliseconds(249));
  sync_observer();
  EXPECT_EQ(log.count_pending<gesture::Ended>(), 0);

  auto ended = log.wait_for([](const GestureMessage& m) { return is_ended(m, 2); }, advancing(50));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->session, 1u);
}

TEST_F(GestureObserverTest, PressModeRingsAtThePointer) {
  attach();
  start_foreign_drag(321, 234);
  ASSERT_TRUE(log.wait_for_event<gesture::Started>());
  client->key(kShiftL, true);
  auto ring = log.wait_for_event<gesture::ModifierRing>();
  ASSERT_TRUE(ring);
  EXPECT_EQ(std::get<gesture::ModifierRing>(ring->event), (gesture::ModifierRing{321, 234, 0}));
  client->key(kShiftL, false);
  client->key(kAltL, true);
  ring = log.wait_for_event<gesture::ModifierRing>();
  ASSERT_TRUE(ring);
  EXPECT_EQ(std::get<gesture::ModifierRing>(ring->event).ring, 2);
  client->key(kAltL, false);
}

TEST_F(GestureObserverTest, TapModeRingsOnReleaseWithinTheLimit) {
  attach();
  configure(1, TriggerConfig{{1, 1, 0, 1, 2}});
  start_foreign_drag(50, 60);
  auto started = log.wait_for_event<gesture::Started>();
  ASSERT_TRUE(started);
  EXPECT_EQ(started->generation, 1u);

  // A tap held for longer than 400 ms on the observer's clock chooses nothing.
  client->key(kControlL, true);
  sync_observer();
  clock.advance(std::chrono::milliseconds(401));
  client->key(kControlL, false);
  sync_observer();
  EXPECT_EQ(log.count_pending<gesture::ModifierRing>(), 0);

  client->key(kControlL, true);
  sync_observer();
  EXPECT_EQ(log.count_pending<gesture::ModifierRing>(), 0);  // not on press in tap mode
  client->key(kControlL, false);
  auto ring = log.wait_for_event<gesture::ModifierRing>();
  ASSERT_TRUE(ring);
  EXPECT_EQ(std::get<gesture::ModifierRing>(ring->event), (gesture::ModifierRing{50, 60, 1}));
  EXPECT_EQ(ring->generation, 1u);
}

TEST_F(GestureObserverTest, OwnerReplacedEndsAndStartsAtOnce) {
  attach();
  start_foreign_drag(10, 10);
  ASSERT_TRUE(log.wait_for_event<gesture::Started>());
  const xcb_window_t second = client->create_window(0, 0, 1, 1, false);
  client->take_selection(second, client->atom("XdndSelection"));
  auto restarted = log.wait_for_event<gesture::Started>();
  ASSERT_TRUE(restarted);
  EXPECT_EQ(restarted->session, 2u);
  // The first drag's end came at once, just before the new start.
  auto history = log.history();
  ASSERT_GE(history.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<gesture::Started>(history[history.size() - 3].event));
  EXPECT_TRUE(is_ended(history[history.size() - 2], 4));
  EXPECT_EQ(history[history.size() - 2].session, 1u);  // the end is the first drag's
  EXPECT_TRUE(std::holds_alternative<gesture::Started>(history.back().event));
  client->button(false);
}

// The button let go and the next drag begun before the end was sent (a quick
// hand, or a loaded machine): the end still speaks of the drag it ends, so
// that the application takes the wheel of that drag down.
TEST_F(GestureObserverTest, AnEndHeldBackWhenTheNextDragBeginsKeepsItsSession) {
  attach();
  start_foreign_drag(300, 200);
  ASSERT_TRUE(log.wait_for_event<gesture::Started>());
  client->button(false);
  sync_observer();
  ASSERT_EQ(log.count_pending<gesture::Ended>(), 0);  // held back: the clock stands still

  start_foreign_drag(320, 220);
  auto ended = log.wait_for([](const GestureMessage& m) { return is_ended(m, 2); });
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->session, 1u);
  auto started = log.wait_for_event<gesture::Started>();
  ASSERT_TRUE(started);
  EXPECT_EQ(started->session, 2u);
  client->button(false);
}

TEST_F(GestureObserverTest, OwnerGoneEndsWithReasonFourHeldBack) {
  attach();
  start_foreign_drag(10, 10);
  ASSERT_TRUE(log.wait_for_event<gesture::Started>());
  xcb_set_selection_owner(client->c(), XCB_NONE, client->atom("XdndSelection"), XCB_CURRENT_TIME);
  client->sync();
  sync_observer();
  EXPECT_EQ(log.count_pending<gesture::Ended>(), 0);
  EXPECT_TRUE(log.wait_for([](const GestureMessage& m) { return is_ended(m, 4); }, advancing(50)));
  client->button(false);
}

TEST_F(GestureObserverTest, DragOlderThanSixtySecondsEnds) {
  attach();
  start_foreign_drag(10, 10);
  ASSERT_TRUE(log.wait_for_event<gesture::Started>());
  clock.advance(std::chrono::seconds(61));
  auto ended = log.wait_for([](const GestureMessage& m) { return is_ended(m, 5); });
  ASSERT_TRUE(ended);
  client->button(false);
}

TEST_F(GestureObserverTest, NewerConfigurationForgetsTheDrag) {
  attach();
  configure(3, TriggerConfig{});
  start_foreign_drag(10, 10);
  ASSERT_TRUE(log.wait_for_event<gesture::Started>());
  configure(2, TriggerConfig{{1, 1, 0, 1, 2}});  // older: ignored
  client->key(kShiftL, true);
  auto ring = log.wait_for_event<gesture::ModifierRing>();
  ASSERT_TRUE(ring);  // still press mode
  EXPECT_EQ(ring->generation, 3u);
  client->key(kShiftL, false);

  configure(4, TriggerConfig{});
  client->button(false);
  sync_observer();
  clock.advance(std::chrono::seconds(1));
  sync_observer();
  EXPECT_EQ(log.count_pending<gesture::Ended>(), 0);  // the forgotten drag has no end

  // The count goes on: the application opens a wheel only for a session
  // later than the last it saw, and the next drag's end speaks of it.
  start_foreign_drag(20, 20);
  auto next = log.wait_for_event<gesture::Started>();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->session, 2u);
  EXPECT_EQ(next->generation, 4u);
  client->button(false);
  auto ended = log.wait_for([](const GestureMessage& m) { return is_ended(m, 2); }, advancing(50));
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->session, 2u);
}

struct ScaleSource {
  const char* name;
  const char* override_value;
  const char* resources;
};

class WheelPlacementTest : public GestureFixture,
                           public ::testing::WithParamInterface<ScaleSource> {};

TEST_P(WheelPlacementTest, PositionsTheWheelByMonitorScale) {
  const std::string variable(kScaleOverrideVariable);
  if (GetParam().override_value) {
    ::setenv(variable.c_str(), GetParam().override_value, 1);
  } else {
    ::unsetenv(variable.c_str());
  }
  if (GetParam().resources) {
    client->set_text_property(client->root(), "RESOURCE_MANAGER", XCB_ATOM_STRING,
                              GetParam().resources);
  }
  attach();
  client->move_pointer(640, 512);
  ASSERT_TRUE(gesture_observer_call_payload(GesturePoint{1000, 600}).has_value());
  auto g = client->geometry(wheel);
  // Around the point the wheel would span (564, 164) to (1436, 1204); kept on
  // the 1280 × 1024 screen it moves left to 1280 - 872 and, taller than the
  // screen, starts at its top.
  EXPECT_EQ(g.x, 408);
  EXPECT_EQ(g.y, 0);
  EXPECT_EQ(g.width, 872);
  EXPECT_EQ(g.height, 1040);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, WheelPlacementTest,
    ::testing::Values(ScaleSource{"override", "2", nullptr},
                      ScaleSource{"resource_database", nullptr, "Xft.antialias: 1\nXft.dpi: 192\n"},
                      ScaleSource{"override_beats_resources", "2", "Xft.dpi: 96\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GestureObserverTest, UnreadableOverrideStopsThePlacement) {
  ::setenv(std::string(kScaleOverrideVariable).c_str(), "large", 1);
  attach();
  auto placed = gesture_observer_call_payload(GesturePoint{10, 10});
  ASSERT_FALSE(placed.has_value());
  EXPECT_EQ(placed.error(),
            "Position X11 wheel: Invalid " + std::string(kScaleOverrideVariable));
}

TEST_F(GestureObserverTest, PresentsAndReportsThePointerOverTheWheel) {
  attach();
  ASSERT_TRUE(gesture_observer_call_payload(GesturePoint{400, 400}).has_value());
  xcb_map_window(client->c(), wheel);
  client->sync();
  ASSERT_TRUE(gesture_observer_call_simple(true).has_value());
  client->move_pointer(300, 250);
  auto pointer = gesture_observer_query_drop_pointer();
  ASSERT_TRUE(pointer.has_value()) << pointer.error();
  ASSERT_TRUE(pointer->has_value());
  // The wheel sits at (400 - 218, 400 - 218) = (182, 182).
  EXPECT_EQ(**pointer, (GesturePoint{118, 68}));

  start_foreign_drag(310, 260);
  ASSERT_TRUE(log.wait_for_event<gesture::Started>());
  auto pointer_event = log.wait_for_event<gesture::Pointer>();
  ASSERT_TRUE(pointer_event);
  EXPECT_EQ(std::get<gesture::Pointer>(pointer_event->event), (gesture::Pointer{128, 78}));
  client->button(false);
}

// A source speaks to the window under the pointer only when the pointer
// moves: the wheel shown under a resting pointer moves it one pixel and back,
// so the source (here a client holding the pointer grab, as a source does)
// sees motion, and the pointer ends where it was.
TEST_F(GestureObserverTest, AWheelShownUnderARestingPointerMakesTheSourceLookAgain) {
  attach();
  xcb_map_window(client->c(), wheel);
  client->sync();
  start_foreign_drag(300, 200);
  ASSERT_TRUE(log.wait_for_event<gesture::Started>());
  XClient source(xvfb->display());
  const xcb_window_t grab = source.create_window(0, 0, 8, 8, true);
  source.sync();
  xcb_generic_error_t* error = nullptr;
  auto grabbed = XReply<xcb_grab_pointer_reply_t>(xcb_grab_pointer_reply(
      source.c(),
      xcb_grab_pointer(source.c(), 0, grab, XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_RELEASE,
                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
      &error));
  ASSERT_TRUE(grabbed && grabbed->status == XCB_GRAB_STATUS_SUCCESS);

  ASSERT_TRUE(gesture_observer_call_simple(true).has_value());
  bool moved = false;
  for (int i = 0; i < 20 && !moved; ++i) {
    auto event = source.next_event(std::chrono::milliseconds(100));
    moved = event && (event->response_type & 0x7F) == XCB_MOTION_NOTIFY;
  }
  EXPECT_TRUE(moved);
  auto pointer = XReply<xcb_query_pointer_reply_t>(
      xcb_query_pointer_reply(source.c(), xcb_query_pointer(source.c(), source.root()), nullptr));
  ASSERT_TRUE(pointer);
  EXPECT_EQ(pointer->root_x, 300);
  EXPECT_EQ(pointer->root_y, 200);
  xcb_ungrab_pointer(source.c(), XCB_CURRENT_TIME);
  source.sync();
  client->button(false);
}

// The interface thread unmaps the wheel on its own connection just before
// it asks for the hide; a wheel that stays mapped fails that request and ends
// the drag under way, and the observer goes on for the next one.
TEST_F(GestureObserverTest, HidingAMappedWheelEndsOnlyTheDrag) {
  attach();
  xcb_map_window(client->c(), wheel);
  client->sync();
  start_foreign_drag(300, 200);
  ASSERT_TRUE(log.wait_for_event<gesture::Started>());
  // Hiding reports success to the caller even though the request failed.
  EXPECT_TRUE(gesture_observer_call_simple(false).has_value());
  auto ended = log.wait_for(
      [](const GestureMessage& m) { return is_ended(m, kEndedObserverFault); });
  ASSERT_TRUE(ended);
  EXPECT_TRUE(gesture_observer_active());
  EXPECT_EQ(log.count_pending<gesture::Failed>(), 0);

  client->button(false);
  xcb_unmap_window(client->c(), wheel);
  client->sync();
  EXPECT_TRUE(gesture_observer_call_simple(false).has_value());
  start_foreign_drag(310, 210);
  auto started = log.wait_for_event<gesture::Started>();
  ASSERT_TRUE(started);
  EXPECT_EQ(started->session, 2u);
  client->button(false);
}

// A connection that fails mid-drag (here cut as the reply watchdog cuts it)
// ends that drag; the observer connects again and the next drag is seen.
TEST_F(GestureObserverTest, FailedConnectionEndsTheDragAndReconnects) {
  auto cut = std::make_shared<std::atomic<bool>>(false);
  auto options = patient_options(clock.clock());
  options.inject_fault = [cut] { return cut->exchange(false); };
  ASSERT_TRUE(start_x11_gesture_runtime(wheel, log.sender(), options).has_value());
  for (int i = 0; i < 1200 && !gesture_observer_active(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(gesture_observer_active());
  start_foreign_drag(300, 200);
  ASSERT_TRUE(log.wait_for_event<gesture::Started>());

  cut->store(true);
  auto ended = log.wait_for(
      [](const GestureMessage& m) { return is_ended(m, kEndedConnectionLost); });
  ASSERT_TRUE(ended);
  client->button(false);
  client->sync();

  // While it reconnects, requests are answered with a failure at once.
  bool answered = false;
  for (int i = 0; i < 1200 && !answered; ++i) {
    answered = gesture_observer_query_drop_pointer().has_value();
    if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(answered) << "the observer did not connect again";
  start_foreign_drag(320, 220);
  auto started = log.wait_for_event<gesture::Started>();
  client->button(false);
  ASSERT_TRUE(started) << "no drag seen after the reconnection";
  EXPECT_EQ(started->session, 2u);
  EXPECT_TRUE(gesture_observer_active());
  EXPECT_EQ(log.count_pending<gesture::Failed>(), 0);
  for (const auto& m : log.history()) {
    EXPECT_FALSE(std::holds_alternative<gesture::Failed>(m.event));
  }
}

// A drag still held when the connection comes back is found again, as a new
// drag, and Shift opens its wheel; an end held back when the connection
// failed is sent, not lost.
TEST_F(GestureObserverTest, DragHeldThroughALostConnectionIsFoundAgain) {
  auto cut = std::make_shared<std::atomic<bool>>(false);
  auto options = patient_options(clock.clock());
  options.inject_fault = [cut] { return cut->exchange(false); };
  ASSERT_TRUE(start_x11_gesture_runtime(wheel, log.sender(), options).has_value());
  for (int i = 0; i < 1200 && !gesture_observer_active(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(gesture_observer_active());
  start_foreign_drag(300, 200);
  ASSERT_TRUE(log.wait_for_event<gesture::Started>());
  client->button(false);
  sync_observer();
  ASSERT_EQ(log.count_pending<gesture::Ended>(), 0);  // held back
  client->button(true);
  cut->store(true);
  auto ended = log.wait_for([](const GestureMessage& m) { return is_ended(m, 2); });
  ASSERT_TRUE(ended) << "the end held back was lost with the connection";
  EXPECT_EQ(ended->session, 1u);

  auto again = log.wait_for_event<gesture::Started>();
  ASSERT_TRUE(again) << "the drag under way was not found after the reconnection";
  EXPECT_EQ(again->session, 2u);
  client->key(kShiftL, true);
  auto ring = log.wait_for_event<gesture::ModifierRing>();
  client->key(kShiftL, false);
  client->button(false);
  ASSERT_TRUE(ring);
  EXPECT_EQ(ring->session, 2u);
}

TEST_F(GestureObserverTest, SecondAttachOnTheSameThreadFails) {
  attach();
  auto again = start_x11_gesture_runtime(wheel, log.sender());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(x11_gesture_error_text(again.error()), "Attach X11 gesture overlay: already attached");
}

TEST_F(GestureObserverTest, WindowWithAProxyAlreadyCannotBeAttached) {
  const xcb_window_t other = client->create_window(0, 0, 1, 1, false);
  client->set_property(wheel, client->atom("XdndProxy"), XCB_ATOM_WINDOW, 32, &other, 1);
  auto started = start_x11_gesture_runtime(wheel, log.sender(), patient_options());
  ASSERT_TRUE(started.has_value());
  auto failed = log.wait_for_event<gesture::Failed>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(std::get<gesture::Failed>(failed->event).text,
            "Attach X11 gesture overlay: Install X11 gesture release capture: X11 gesture "
            "window already has an XDND proxy");
}

TEST_F(GestureObserverTest, MissingWindowFailsTheQuery) {
  auto started = start_x11_gesture_runtime(0x3fffff, log.sender(), patient_options());
  ASSERT_TRUE(started.has_value());
  auto failed = log.wait_for_event<gesture::Failed>();
  ASSERT_TRUE(failed);
  EXPECT_TRUE(std::get<gesture::Failed>(failed->event).text.starts_with("Query X11 gesture window: "));
}

TEST_F(GestureObserverTest, StopTearsTheDropProxyDown) {
  attach();
  ASSERT_TRUE(gesture_observer_send(request::Stop{}).has_value());
  for (int i = 0; i < 1200 && gesture_observer_active(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_FALSE(gesture_observer_active());
  // The property that pointed drops at the proxy goes once the server has
  // read the observer's last requests.
  auto proxy_property_length = [this] {
    XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        client->c(),
        xcb_get_property(client->c(), 0, wheel, client->atom("XdndProxy"), XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    return reply ? xcb_get_property_value_length(reply.get()) : -1;
  };
  for (int i = 0; i < 1200 && proxy_property_length() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_EQ(proxy_property_length(), 0);
  EXPECT_EQ(log.count_pending<gesture::Failed>(), 0);
}

TEST_F(GestureObserverTest, DisconnectLeavesNothingToTalkTo) {
  attach();
  gesture_observer_disconnect();
  EXPECT_FALSE(gesture_observer_active());
  EXPECT_EQ(gesture_observer_send(request::Stop{}).error(), "X11 gesture observer unavailable");
  gesture_observer_disconnect();  // nothing attached: nothing happens
}

class TwoScreenTest : public GestureFixture {
 protected:
  testing::XvfbOptions xvfb_options() override {
    testing::XvfbOptions options;
    options.screens = {"800x600x24", "800x600x24"};
    return options;
  }
};

TEST_F(TwoScreenTest, PointerOnAnotherScreenFailsOnlyThePlacement) {
  attach();
  client->move_pointer(100, 100, 1);
  auto placed = gesture_observer_call_payload(GesturePoint{10, 10});
  ASSERT_FALSE(placed.has_value());
  EXPECT_EQ(placed.error(), "Position X11 wheel: Drag pointer is on another X11 screen");
  // The placement failed, the observer did not: it goes on answering.
  EXPECT_TRUE(gesture_observer_active());
  auto pointer = gesture_observer_query_drop_pointer();
  EXPECT_TRUE(pointer.has_value()) << pointer.error();
  EXPECT_EQ(log.count_pending<gesture::Failed>(), 0);
}

class WheelNearTheEdgeTest : public GestureFixture {
 protected:
  quorvanta::testing::XvfbOptions xvfb_options() override {
    quorvanta::testing::XvfbOptions options;
    options.screens = {"1920x1080x24"};
    return options;
  }
};

// Opened near a corner, the wheel is moved onto the screen (and into the
// work area a window manager publishes), and the caller learns where it went.
TEST_F(WheelNearTheEdgeTest, LiesWhollyInTheWorkArea) {
  attach();
  client->move_pointer(1850, 1000);
  auto placed = gesture_observer_call_payload(GesturePoint{1850, 1000});
  ASSERT_TRUE(placed.has_value()) << placed.error();
  ASSERT_TRUE(placed->has_value());
  auto g = client->geometry(wheel);
  EXPECT_EQ(g.x, 1920 - 436);
  EXPECT_EQ(g.y, 1080 - 520);
  EXPECT_EQ(**placed, (GesturePoint{1920 - 436, 1080 - 520}));

  // A panel along the bottom: the work area ends 40 px above the screen's edge.
  const std::uint32_t area[] = {0, 0, 1920, 1040};
  client->set_property(client->root(), client->atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 32, area,
                       4);
  placed = gesture_observer_call_payload(GesturePoint{1850, 1000});
  ASSERT_TRUE(placed.has_value()) << placed.error();
  g = client->geometry(wheel);
  EXPECT_EQ(g.y, 1040 - 520);
  EXPECT_EQ(g.x + g.width, 1920);
}

}  // namespace
}  // namespace quorvanta::platform::test
