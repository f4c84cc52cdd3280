// A private Xvfb with a wheel window and the gesture observer attached to it,
// driven by a manual clock, with the application's messages collected.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/x11/gesture_runtime.h"
#include "platform/x11/gesture_types.h"
#include "tests/support/x_client.h"
#include "tests/support/xvfb.h"

namespace quorvanta::platform::test {

// The observer's clock: stands still until a test moves it.
class ManualClock {
 public:
  MonotonicClock clock() {
    auto offset = offset_;
    const auto base = std::chrono::steady_clock::now();
    return [offset, base] { return base + std::chrono::milliseconds(offset->load()); };
  }
  void advance(std::chrono::milliseconds by) { offset_->fetch_add(by.count()); }

 private:
  std::shared_ptr<std::atomic<std::int64_t>> offset_ =
      std::make_shared<std::atomic<std::int64_t>>(0);
};

// Observer options for tests: a busy test machine can stall any thread for a
// while, and the watchdog must not mistake that for a server that stopped
// answering.
inline GestureObserverOptions patient_options(MonotonicClock clock = {}) {
  return {.clock = std::move(clock), .reply_timeout = std::chrono::milliseconds(60000), .inject_fault = {}};
}

// Collects what the observer sends to the application.
class MessageLog {
 public:
  GestureMessageSender sender();
  // The first message not yet taken that matches, within a bounded wait;
  // `each_round` runs between checks (to move a clock, for example).
  std::optional<GestureMessage> wait_for(const std::function<bool(const GestureMessage&)>& match,
                                         const std::function<void()>& each_round = {});
  template <class E>
  std::optional<GestureMessage> wait_for_event(const std::function<void()>& each_round = {}) {
    return wait_for([](const GestureMessage& m) { return std::holds_alternative<E>(m.event); },
                    each_round);
  }
  // Messages not yet taken, leaving them in place.
  std::vector<GestureMessage> pending();
  template <class E>
  int count_pending() {
    int n = 0;
    for (const auto& m : pending()) n += std::holds_alternative<E>(m.event) ? 1 : 0;
    return n;
  }
  void clear();
  // Every message received so far, in order, taken or not.
  std::vector<GestureMessage> history();

 private:
  struct State {
    std::mutex mutex;
    std::vector<GestureMessage> messages;
    std::vector<GestureMessage> history;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class GestureFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Attaches the observer to the wheel window and waits until it observes.
  void attach();
  // Returns once the observer has run a whole loop iteration (pointer poll
  // included) after everything the test did before.
  void sync_observer();
  void configure(std::uint64_t generation, TriggerConfig config);
  // Starts a foreign drag: button 1 held at (x, y), XdndSelection taken.
  void start_foreign_drag(int x, int y);
  // Moves the observer's clock on by `ms` on every round of a wait.
  std::function<void()> advancing(int ms) {
    return [this, ms] { clock.advance(std::chrono::milliseconds(ms)); };
  }

  virtual testing::XvfbOptions xvfb_options() { return {}; }

  std::unique_ptr<testing::Xvfb> xvfb;
  std::unique_ptr<XClient> client;
  xcb_window_t wheel = 0;
  xcb_window_t drag_owner = 0;  // the window that took the selection for the latest drag
  ManualClock clock;
  MessageLog log;
};

}  // namespace quorvanta::platform::test
