// How other threads reach the gesture observer: the process-wide sender of
// its request channel, request-reply calls with a 600 ms wait, and the
// process-wide flag that says whether the observation loop runs.
//
// Thread-safe. The sender slot's lock is held only while a request is queued
// or the sender replaced, never while waiting.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "platform/x11/channel.h"
#include "platform/x11/gesture_types.h"

namespace quorvanta::platform {

inline constexpr std::chrono::milliseconds kObserverCallWait{600};

// Queues a request for the observer. Fails with
// "X11 gesture observer unavailable" when none is attached, or
// "Send X11 gesture request: ..." when its thread is gone.
std::expected<void, std::string> gesture_observer_send(GestureRequest request);

// Shows (true) or hides (false) the wheel. Failures of hiding are dropped.
std::expected<void, std::string> gesture_observer_call_simple(bool show);

// Places the wheel around `point` (root pixels), inside the work area of the
// pointer's monitor; answers where its top-left corner went (root logical
// units). Nothing to do without a point.
std::expected<std::optional<GesturePoint>, std::string> gesture_observer_call_payload(
    std::optional<GesturePoint> point);

// The pointer over the wheel in logical units, when it is on the wheel's
// screen.
std::expected<std::optional<GesturePoint>, std::string> gesture_observer_query_drop_pointer();

// Whether the observer's loop is running.
bool gesture_observer_active();

// Used by the runtime and the observer thread.
void set_gesture_observer_active(bool active);
void install_gesture_observer_sender(Sender<GestureRequest> sender);
void clear_gesture_observer_sender();

}  // namespace quorvanta::platform
