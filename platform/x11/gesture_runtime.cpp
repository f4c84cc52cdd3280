/*
 * Starts the observer thread and keeps its handle in a slot of the calling thread. Two channels
 * link them: requests go in, and a done signal comes back so that shutdown can bound its wait. The
 * socket slot is shared by both sides, which lets the handle's destructor cut a connection the
 * observer is blocked on. Attaching checks the session, starts the thread and then queues the
 * configuration.
 */
#include "platform/x11/gesture_runtime.h"

#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "platform/x11/display_session.h"
#include "platform/x11/named_thread.h"
#include "platform/x11/observer_transport.h"

namespace quorvanta::platform {
namespace {

class GestureRuntime {
 public:
  GestureRuntime(Sender<GestureRequest> requests, Receiver<DoneSignal> done,
                 std::shared_ptr<X11SocketSlot> slot, std::thread thread)
      : requests_(std::move(requests)),
        done_(std::move(done)),
        slot_(std::move(slot)),
        thread_(std::move(thread)) {}
  GestureRuntime(const GestureRuntime&) = delete;
  GestureRuntime& operator=(const GestureRuntime&) = delete;

  ~GestureRuntime() {
    requests_.send(request::Stop{});
    // An observer that takes Stop within its next poll tears its drop proxy
    // down on a working connection (so the wheel window is left without a
    // dangling XdndProxy); only one that does not is cut off.
    if (done_.recv_for(kJoinWait)) {
      thread_.join();
      return;
    }
    slot_->stop_socket();
    join_or_detach(done_, thread_);
  }

 private:
  Sender<GestureRequest> requests_;
  Receiver<DoneSignal> done_;
  std::shared_ptr<X11SocketSlot> slot_;
  std::thread thread_;
};

// Being thread-local, it is also destroyed when its thread exits, which runs the same bounded
// shutdown as an explicit disconnect.
thread_local std::unique_ptr<GestureRuntime> runtime_slot;

}  // namespace

std::expected<void, X11GestureError> start_x11_gesture_runtime(std::uint32_t wheel_window,
                                                               GestureMessageSender app,
                                                               GestureObserverOptions options) {
  if (runtime_slot) {
    return std::unexpected(
        X11GestureError{X11GestureError::Kind::AttachOverlay, "already attached"});
  }
  auto [request_tx, request_rx] = make_channel<GestureRequest>();
  auto [done_tx, done_rx] = make_channel<DoneSignal>();
  auto slot = std::make_shared<X11SocketSlot>();
  // The process-wide slot gets a copy of the sender and the handle keeps its own, so Stop can
  // still be sent after the slot is cleared. Requests queued before the observer first receives
  // wait in the channel.
  install_gesture_observer_sender(request_tx);

  // std::function accepts only copyable callables, so the lambda shares a pointer and moves the
  // contents out when it runs, which it may do once.
  auto args = std::make_shared<GestureObserverArgs>();
  args->requests = std::move(request_rx);
  args->done = std::move(done_tx);
  args->slot = slot;
  args->app = std::move(app);
  args->wheel = wheel_window;
  args->options = std::move(options);
  auto thread = spawn_named_thread("quorvanta-x11-gesture",
                                   [args] { run_gesture_observer(std::move(*args)); });
  if (!thread) {
    return std::unexpected(X11GestureError{X11GestureError::Kind::StartObserver, thread.error()});
  }
  runtime_slot = std::make_unique<GestureRuntime>(std::move(request_tx), std::move(done_rx),
                                                  std::move(slot), std::move(*thread));
  return {};
}

void gesture_observer_disconnect() {
  // Flag and sender go first, so requests from other threads fail at once during the wait below
  // instead of queueing behind Stop.
  set_gesture_observer_active(false);
  clear_gesture_observer_sender();
  auto runtime = std::move(runtime_slot);
  runtime.reset();
}

std::expected<GestureAttach, X11GestureError> attach_x11_gesture_to_window(
    std::uint32_t wheel_window, GestureMessageSender app, std::uint64_t generation,
    TriggerConfig config, GestureObserverOptions options) {
  if (!detect_display_session()) return GestureAttach::NotX11Session;
  if (auto started = start_x11_gesture_runtime(wheel_window, std::move(app), std::move(options));
      !started) {
    return std::unexpected(started.error());
  }
  gesture_observer_send(request::Configure{generation, config});
  return GestureAttach::Attached;
}

}  // namespace quorvanta::platform
