// Opening the gesture observer's private X11 connection: the socket is
// connected here, its duplicate registered in the X11SocketSlot, and the
// handshake runs under the reply watchdog, so a server that never answers
// cannot stall the observer. Called on the observer thread only.
#pragma once

#include <expected>
#include <memory>

#include "platform/x11/gesture_types.h"
#include "platform/x11/reply_deadline.h"
#include "platform/x11/socket_slot.h"
#include "platform/x11/xcb_util.h"

namespace quorvanta::platform {

struct ObserverConnection {
  XcbConnection conn;
  // Declared after the connection so that the watchdog stops before the
  // connection closes.
  std::unique_ptr<ReplyDeadline> deadline;
};

// Appended to a failure when the watchdog cut the connection.
inline constexpr std::string_view kReplyDeadlineSuffix = " (250 ms X reply deadline exceeded)";

std::expected<ObserverConnection, X11GestureError> open_observer_connection(
    const std::shared_ptr<X11SocketSlot>& slot,
    std::chrono::milliseconds reply_timeout = kReplyTimeout, std::chrono::milliseconds grace = {});

}  // namespace quorvanta::platform
