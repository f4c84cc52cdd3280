#include "tests/platform/x11/gesture_fixture.h"

#include <cstdlib>
#include <thread>

#include "platform/x11/display_scale.h"
#include "platform/x11/observer_transport.h"

namespace quorvanta::platform::test {

constexpr int kWaitRounds = 1200;  // 1200 × 25 ms: a generous bound, never a timing claim
constexpr auto kRound = std::chrono::milliseconds(25);

GestureMessageSender MessageLog::sender() {
  auto state = state_;
  return [state](GestureMessage message) {
    std::lock_guard lock(state->mutex);
    state->history.push_back(message);
    state->messages.push_back(std::move(message));
    return true;
  };
}

std::optional<GestureMessage> MessageLog::wait_for(
    const std::function<bool(const GestureMessage&)>& match,
    const std::function<void()>& each_round) {
  for (int round = 0; round < kWaitRounds; ++round) {
    {
      std::lock_guard lock(state_->mutex);
      for (auto it = state_->messages.begin(); it != state_->messages.end(); ++it) {
        if (match(*it)) {
          GestureMessage found = std::move(*it);
          state_->messages.erase(state_->messages.begin(), it + 1);
          return found;
        }
      }
    }
    if (each_round) each_round();
    std::this_thread::sleep_for(kRound);
  }
  return std::nullopt;
}

std::vector<GestureMessage> MessageLog::pending() {
  std::lock_guard lock(state_->mutex);
  return state_->messages;
}

std::vector<GestureMessage> MessageLog::history() {
  std::lock_guard lock(state_->mutex);
  return state_->history;
}

void MessageLog::clear() {
  std::lock_guard lock(state_->mutex);
  state_->messages.clear();
}

void GestureFixture::SetUp() {
  xvfb = std::make_unique<testing::Xvfb>(xvfb_options());
  ASSERT_TRUE(xvfb->ok()) << xvfb->error();
  ::setenv("DISPLAY", xvfb->display().c_str(), 1);
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("WAYLAND_SOCKET");
  ::unsetenv("XDG_SESSION_TYPE");
  ::unsetenv("XAUTHORITY");
  // Xvfb's screen reports about 100 dpi; tests that place the wheel by
  // another scale set their own.
  ::setenv(std::string(kScaleOverrideVariable).c_str(), "1", 1);
  client = std::make_unique<XClient>(xvfb->display());
  ASSERT_TRUE(client->ok());
  wheel = client->create_window(100, 100, 436, 520, false);
}

void GestureFixture::TearDown() {
  gesture_observer_disconnect();
  publish_wheel_layout_snapshot(std::nullopt);
  client.reset();
  xvfb.reset();
}

void GestureFixture::attach() {
  auto started = start_x11_gesture_runtime(wheel, log.sender(), patient_options(clock.clock()));
  ASSERT_TRUE(started.has_value()) << x11_gesture_error_text(started.error());
  for (int round = 0; round < kWaitRounds && !gesture_observer_active(); ++round) {
    std::this_thread::sleep_for(kRound);
  }
  ASSERT_TRUE(gesture_observer_active()) << (log.pending().empty() ? "" : "observer failed");
}

void GestureFixture::sync_observer() {
  client->sync();
  for (int call = 0; call < 2; ++call) {
    // A late answer is only discarded, so asking again is safe on a busy machine.
    auto answered = gesture_observer_query_drop_pointer();
    for (int retry = 0; retry < 20 && !answered; ++retry) {
      answered = gesture_observer_query_drop_pointer();
    }
    ASSERT_TRUE(answered.has_value()) << answered.error();
  }
}

void GestureFixture::configure(std::uint64_t generation, TriggerConfig config) {
  ASSERT_TRUE(gesture_observer_send(request::Configure{generation, config}).has_value());
  // Requests are taken in order: once a later one is answered, the
  // configuration is in force.
  sync_observer();
}

void GestureFixture::start_foreign_drag(int x, int y) {
  client->move_pointer(x, y);
  client->button(true);
  // A real source takes the selection at its button press's time, so two of
  // its drags never share a timestamp. Taken at the server's current time,
  // two drags close together can, and the observer rightly takes a second
  // notice of one owner at one time for the same drag: each drag here has a
  // window of its own.
  drag_owner = client->create_window(0, 0, 1, 1, false);
  client->take_selection(drag_owner, client->atom("XdndSelection"));
}

}  // namespace quorvanta::platform::test
