// The body of the drag-gesture observer thread `quorvanta-x11-gesture`: it
// opens its own X11 connection, watches the owner of XdndSelection through
// XFIXES, polls the pointer while a drag is under way, answers requests, and
// reports gesture events to the application. Everything here runs on that
// one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/x11/channel.h"
#include "platform/x11/gesture_types.h"
#include "platform/x11/reply_deadline.h"
#include "platform/x11/socket_slot.h"

namespace quorvanta::platform {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct GestureObserverOptions {
  // The observer's notion of now: drag age, tap timing, held-back ends and
  // transfer age follow it. Empty means the steady clock.
  MonotonicClock clock;
  // How long the watchdog lets the observer wait for the X server.
  std::chrono::milliseconds reply_timeout = kReplyTimeout;
  // Consulted once per loop turn; when it answers true the connection is cut
  // as a failing X server would cut it (tests of the recovery use it).
  std::function<bool()> inject_fault;
};

// How often the loop wakes while a drag is under way; with none it sleeps
// until the X server or the application has something for it. Until the
// wheel is up it looks three times as often, so that a key pressed for the
// wheel is seen within a few milliseconds (the pointer's modifiers are only
// known by asking).
inline constexpr std::chrono::milliseconds kObserverPollInterval{15};
inline constexpr std::chrono::milliseconds kObserverKeyPollInterval{5};
inline constexpr std::uint64_t kHeldEndDelayMs = 250;

struct GestureObserverArgs {
  Receiver<GestureRequest> requests;
  Sender<DoneSignal> done;
  std::shared_ptr<X11SocketSlot> slot;
  GestureMessageSender app;
  std::uint32_t wheel = 0;
  GestureObserverOptions options;
};

void run_gesture_observer(GestureObserverArgs args);

}  // namespace quorvanta::platform
