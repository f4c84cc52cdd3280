/*
 * Carries requests from any thread to the observer through one process-wide sender guarded by a
 * mutex. Calls that need an answer put a fresh reply channel into the request and wait on it after
 * the lock is released, so a slow observer delays only its caller. The active flag is a separate
 * atomic and does not gate sending.
 */
#include "platform/x11/observer_transport.h"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

namespace quorvanta::platform {
namespace {

struct ObserverSenderSlot {
  std::mutex mutex;
  std::optional<Sender<GestureRequest>> sender;
};

ObserverSenderSlot& sender_slot() {
  static ObserverSenderSlot slot;
  return slot;
}

std::atomic<bool>& active_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

// Sends a request built around a fresh reply channel and waits for the answer.
template <class Build>
GestureReply call(Build build) {
  // Each call has its own channel, so an answer that arrives after the timeout cannot be taken for
  // the reply to a later call.
  auto [reply_tx, reply_rx] = make_channel<GestureReply>();
  if (auto sent = gesture_observer_send(build(std::move(reply_tx))); !sent) {
    return std::unexpected(sent.error());
  }
  auto reply = reply_rx.recv_for(kObserverCallWait);
  if (!reply) {
    return std::unexpected(
        fmt::format("Wait for X11 gesture observer: {}", recv_error_text(reply.error())));
  }
  return std::move(*reply);
}

}  // namespace

std::expected<void, std::string> gesture_observer_send(GestureRequest request) {
  auto& slot = sender_slot();
  // Held across the send so that the sender cannot be replaced or cleared while in use.
  std::lock_guard lock(slot.mutex);
  if (!slot.sender) return std::unexpected(std::string("X11 gesture observer unavailable"));
  if (!slot.sender->send(std::move(request))) {
    return std::unexpected(fmt::format("Send X11 gesture request: {}", kSendErrorText));
  }
  return {};
}

std::expected<void, std::string> gesture_observer_call_simple(bool show) {
  auto reply = call([show](GestureReplySender tx) -> GestureRequest {
    return request::Present{show, std::move(tx)};
  });
  // Hiding still waits for its reply; only the result is ignored.
  if (!reply && show) return std::unexpected(reply.error());
  return {};
}

std::expected<std::optional<GesturePoint>, std::string> gesture_observer_call_payload(
    std::optional<GesturePoint> point) {
  if (!point) return std::optional<GesturePoint>{};
  return call([point](GestureReplySender tx) -> GestureRequest {
    return request::PositionWheel{point, std::move(tx)};
  });
}

std::expected<std::optional<GesturePoint>, std::string> gesture_observer_query_drop_pointer() {
  return call([](GestureReplySender tx) -> GestureRequest {
    return request::QueryDropPointer{std::move(tx)};
  });
}

bool gesture_observer_active() { return active_flag().load(); }

void set_gesture_observer_active(bool active) { active_flag().store(active); }

void install_gesture_observer_sender(Sender<GestureRequest> sender) {
  auto& slot = sender_slot();
  // Declared before the lock, so the previous sender is destroyed after the mutex is released.
  std::optional<Sender<GestureRequest>> old;
  std::lock_guard lock(slot.mutex);
  old = std::exchange(slot.sender, std::move(sender));
}

void clear_gesture_observer_sender() {
  auto& slot = sender_slot();
  // As in install, the old sender outlives the lock.
  std::optional<Sender<GestureRequest>> old;
  std::lock_guard lock(slot.mutex);
  old = std::exchange(slot.sender, std::nullopt);
}

}  // namespace quorvanta::platform
