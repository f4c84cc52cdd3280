#include "platform/x11/gesture_observer.h"

#include <poll.h>
#include <xcb/xfixes.h>

#include <array>
#include <cerrno>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/error/result.h"
#include "platform/x11/drag_tracker.h"
#include "platform/x11/observer_connection.h"
#include "platform/x11/observer_transport.h"
#include "platform/x11/protocol_errors.h"
#include "platform/x11/shelf_display.h"
#include "platform/x11/wheel_placement.h"
#include "platform/x11/xdnd_proxy.h"

namespace quorvanta::platform {
namespace {

enum class Flow { Continue, Stop };

// What requests hear while the observer has no connection.
constexpr std::string_view kReconnectingText = "X11 gesture observer is reconnecting";
// How often, and how far apart, hiding checks that the wheel was unmapped.
constexpr int kUnmapChecks = 10;
constexpr std::chrono::milliseconds kUnmapCheckPause{10};

class Observer {
 public:
  explicit Observer(GestureObserverArgs& args) : args_(args) {
    clock_ = args.options.clock ? args.options.clock : [] { return std::chrono::steady_clock::now(); };
    wheel_ = args.wheel;
    loop_start_ = clock_();
  }

  // Opens the private connection and runs the start-up sequence on it.
  std::expected<void, X11GestureError> connect() {
    // A turn of the observer may outlast the deadline on a loaded machine
    // while its replies come in time: a server is cut only once it is
    // silent for one more deadline.
    auto connection =
        open_observer_connection(args_.slot, args_.options.reply_timeout, args_.options.reply_timeout);
    if (!connection) return std::unexpected(connection.error());
    connection_ = std::move(*connection);
    c_ = connection_->conn.get();
    if (auto started = start(); !started) {
      drop_connection();
      return started;
    }
    return {};
  }

  // Runs until Stop (nothing) or until the connection fails (its text).
  // A failure that leaves the connection working ends the drag under way
  // and the observation goes on.
  std::optional<std::string> observe() {
    std::optional<std::string> failure;
    for (;;) {
      auto received = wait_for_request();
      deadline().arm();
      if (!received && received.error() == RecvError::Disconnected) break;
      if (received) {
        auto flow = handle_request(std::move(*received));
        if (!flow) {
          failure = flow.error();
          break;
        }
        if (*flow == Flow::Stop) break;
      }
      if (auto iteration = iterate(); !iteration) {
        if (connection_lost()) {
          failure = iteration.error();
          break;
        }
        end_gesture(kEndedObserverFault);
      }
      deadline().disarm();
    }
    if (!failure && proxy_) proxy_->teardown_release_capture(c_);
    deadline().disarm();
    return failure;
  }

  enum class Reconnected { Yes, Stopped, No };

  // After the connection failed: ends the drag under way and connects
  // again, a few times with growing pauses, answering requests meanwhile.
  Reconnected reconnect() {
    end_gesture(kEndedConnectionLost);
    expired_ = connection_ && connection_->deadline->expired();
    drop_connection();
    for (const auto pause : kReconnectPauses) {
      if (!wait_out(pause)) return Reconnected::Stopped;
      if (connect()) return Reconnected::Yes;
    }
    return Reconnected::No;
  }

  // Whether the watchdog cut the last connection off.
  bool expired() const { return expired_; }
  std::uint64_t generation() const { return generation_; }
  std::uint64_t session() const { return tracker_.session; }

 private:
  static constexpr std::array<std::chrono::milliseconds, 3> kReconnectPauses{
      std::chrono::milliseconds(100), std::chrono::milliseconds(400),
      std::chrono::milliseconds(1600)};

  std::expected<void, X11GestureError> start() {
    auto fail = [](X11GestureError::Kind kind, std::string text) {
      return std::unexpected(X11GestureError{kind, std::move(text)});
    };
    deadline().arm();
    xcb_generic_error_t* error = nullptr;
    auto geometry =
        take_reply(c_, xcb_get_geometry_reply(c_, xcb_get_geometry(c_, wheel_), &error), &error);
    if (!geometry) return fail(X11GestureError::Kind::QueryWindow, geometry.error());
    root_ = (*geometry)->root;

    const auto* xfixes = xcb_get_extension_data(c_, &xcb_xfixes_id);
    if (xfixes == nullptr || !xfixes->present) {
      return fail(X11GestureError::Kind::SelectXfixes, "XFIXES extension is not available");
    }
    xfixes_first_event_ = xfixes->first_event;
    auto version = take_reply(
        c_, xcb_xfixes_query_version_reply(c_, xcb_xfixes_query_version(c_, 5, 0), &error), &error);
    if (!version) return fail(X11GestureError::Kind::SelectXfixes, version.error());
    auto selection = x_intern(c_, "XdndSelection");
    if (!selection) return fail(X11GestureError::Kind::SelectXfixes, selection.error());
    xdnd_selection_ = *selection;
    auto selected = x_check(c_, xcb_xfixes_select_selection_input_checked(c_, root_, xdnd_selection_, 7));
    if (!selected) return fail(X11GestureError::Kind::SelectXfixes, selected.error());

    auto proxy = XdndProxy::install(c_, root_, wheel_);
    if (!proxy) {
      return fail(X11GestureError::Kind::AttachOverlay,
                  fmt::format("Install X11 gesture release capture: {}", proxy.error()));
    }
    proxy_ = std::move(*proxy);
    scale_ = 1.0;
    presented_ = false;

    // A drag that began while no connection watched (the last one was cut
    // off mid-drag, say) has no owner change left to be seen by: it is
    // looked for once, so that its wheel still opens.
    auto owner = x_selection_owner(c_, xdnd_selection_);
    if (!owner) return fail(X11GestureError::Kind::SelectXfixes, owner.error());
    auto pointer =
        take_reply(c_, xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), &error), &error);
    if (!pointer) return fail(X11GestureError::Kind::QueryWindow, pointer.error());
    for (auto& produced : tracker_.found_under_way(*owner, (*pointer)->mask, config_, now_ms())) {
      emit(std::move(produced));
    }
    deadline().disarm();
    return {};
  }

  void drop_connection() {
    queued_event_ = XReply<xcb_generic_event_t>();
    proxy_.reset();
    connection_.reset();
    c_ = nullptr;
    presented_ = false;
  }

  bool connection_lost() const {
    return c_ == nullptr || xcb_connection_has_error(c_) != 0 ||
           connection_->deadline->expired();
  }

  // Ends the drag under way, if any, with `reason`; an end held back is sent
  // at once (dropping it would leave the application's wheel up for good).
  void end_gesture(std::uint8_t reason) {
    send_held_end();
    if (!tracker_.dragging()) return;
    tracker_.state = kNoDrag;
    emit(gesture::Ended{reason});
  }

  // While a drag, a held-back end or a transfer is under way the loop wakes
  // every 15 ms (5 ms during a drag whose wheel is not up yet) to poll the
  // pointer and keep time. Otherwise nothing can happen without the X server
  // or the application saying so, and the thread sleeps until one of them
  // does.
  bool busy() const {
    return tracker_.dragging() || held_end_.has_value() || (proxy_ && proxy_->transfer_pending());
  }

  std::chrono::milliseconds poll_interval() const {
    return tracker_.dragging() && !presented_ ? kObserverKeyPollInterval : kObserverPollInterval;
  }

  std::expected<GestureRequest, RecvError> wait_for_request() {
    if (busy()) return args_.requests.recv_for(poll_interval());
    auto waiting = args_.requests.try_recv();
    if (waiting || waiting.error() == RecvError::Disconnected) return waiting;
    const int wake = args_.requests.wake_descriptor();
    if (wake < 0) return args_.requests.recv_for(kObserverPollInterval);
    // An event read off the socket while waiting for a reply (during the
    // start-up, say) sits in the library's queue, where polling the socket
    // would never see it: the next turn handles it first.
    queued_event_ = XReply<xcb_generic_event_t>(xcb_poll_for_queued_event(c_));
    if (queued_event_) return std::unexpected(RecvError::Timeout);
    std::array<pollfd, 2> fds{pollfd{xcb_get_file_descriptor(c_), POLLIN, 0},
                              pollfd{wake, POLLIN, 0}};
    while (::poll(fds.data(), fds.size(), -1) < 0 && errno == EINTR) {
    }
    return args_.requests.try_recv();
  }

  // Sleeps for `pause` while no connection is open, answering requests;
  // false when the observer is to stop.
  bool wait_out(std::chrono::milliseconds pause) {
    const auto until = std::chrono::steady_clock::now() + pause;
    for (;;) {
      auto received = args_.requests.recv_until(until);
      if (!received) return received.error() != RecvError::Disconnected;
      if (std::holds_alternative<request::Stop>(*received)) return false;
      std::visit(
          [&](auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, request::Configure>) {
              configure(r);
            } else if constexpr (!std::is_same_v<R, request::Stop>) {
              r.reply.send(std::unexpected(std::string(kReconnectingText)));
            }
          },
          *received);
    }
  }

  ReplyDeadline& deadline() { return *connection_->deadline; }

  std::uint64_t now_ms() const {
    const auto elapsed = clock_() - loop_start_;
    if (elapsed.count() <= 0) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }

  void emit(GestureEvent event) { emit(std::move(event), tracker_.session); }
  // An end is told with the session of the drag it ends, which is not the
  // current one once the next drag has begun.
  void emit(GestureEvent event, std::uint64_t session) {
    args_.app(GestureMessage{std::move(event), generation_, session});
  }

  XdndContext context() {
    return XdndContext{c_, clock_(), scale_, [this](GestureEvent event) { emit(std::move(event)); }};
  }

  // ---- requests ----

  void configure(const request::Configure& request) {
    if (request.generation > generation_) {
      // The drag under way is forgotten, but the session count goes on: the
      // application takes a drag as new only when its count is higher than
      // the last one it saw, so counting from 0 again would hide the wheel
      // of as many drags as came before.
      const std::uint64_t session = tracker_.session;
      tracker_ = DragTracker{};
      tracker_.session = session;
      held_end_.reset();
      generation_ = request.generation;
      config_ = request.config;
    }
  }

  std::expected<Flow, std::string> handle_request(GestureRequest request) {
    if (auto* position = std::get_if<request::PositionWheel>(&request)) {
      if (!position->point) return answer(position->reply, {}, "", "");
      auto placed = place_wheel(*position->point);
      if (!placed) {
        return answer(position->reply, std::unexpected(placed.error()), "Position X11 wheel: ",
                      "X11 presentation failed or timed out");
      }
      position->reply.send(std::optional<GesturePoint>(*placed));
      return Flow::Continue;
    }
    if (auto* configure_request = std::get_if<request::Configure>(&request)) {
      configure(*configure_request);
      return Flow::Continue;
    }
    if (auto* present = std::get_if<request::Present>(&request)) {
      XResult done = present->show ? show_wheel() : hide_wheel();
      return answer(present->reply, done, "Finish X11 wheel visibility: ",
                    "X11 visibility failed or timed out");
    }
    if (auto* query = std::get_if<request::QueryDropPointer>(&request)) {
      auto pointer = pointer_over_wheel();
      if (!pointer) {
        query->reply.send(
            std::unexpected(fmt::format("Query X11 drop pointer: {}", pointer.error())));
        return after_failed_request("X11 drop pointer failed or timed out");
      }
      query->reply.send(*pointer);
      return Flow::Continue;
    }
    return Flow::Stop;
  }

  std::expected<Flow, std::string> answer(const GestureReplySender& reply, const XResult& done,
                                          std::string_view prefix, std::string_view loop_text) {
    if (done) {
      reply.send(std::optional<GesturePoint>{});
      return Flow::Continue;
    }
    reply.send(std::unexpected(fmt::format("{}{}", prefix, done.error())));
    return after_failed_request(loop_text);
  }

  // A request failed and was answered so: on a broken connection the
  // observation stops with `loop_text`; otherwise only the drag under way ends.
  std::expected<Flow, std::string> after_failed_request(std::string_view loop_text) {
    if (connection_lost()) return std::unexpected(std::string(loop_text));
    end_gesture(kEndedObserverFault);
    return Flow::Continue;
  }

  XResult show_wheel() {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    QV_TRY(x_check(c_, xcb_configure_window_checked(c_, wheel_, XCB_CONFIG_WINDOW_STACK_MODE, &above)));
    QV_TRY(x_flush(c_));
    QV_TRY(proxy_->present_release_capture(c_, true));
    presented_ = true;
    if (tracker_.dragging() && !proxy_->in_session()) QV_TRY(nudge_pointer());
    return {};
  }

  // A drag source tells the window under the pointer about the drag only
  // when the pointer moves, so a wheel shown under a resting hand would wait
  // for the next move before its files are asked for. One pixel away and back
  // makes the source look again, and the pointer ends where it was.
  XResult nudge_pointer() {
    xcb_generic_error_t* error = nullptr;
    auto pointer = QV_TRY(
        take_reply(c_, xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), &error), &error));
    const std::int16_t step = pointer->root_x > 0 ? -1 : 1;
    xcb_warp_pointer(c_, XCB_NONE, XCB_NONE, 0, 0, 0, 0, step, 0);
    xcb_warp_pointer(c_, XCB_NONE, XCB_NONE, 0, 0, 0, 0, static_cast<std::int16_t>(-step), 0);
    return x_flush(c_);
  }

  XResult hide_wheel() {
    // The interface thread unmaps the wheel on its own connection just
    // before it asks; the server may not have seen that yet.
    for (int attempt = 0;; ++attempt) {
      xcb_generic_error_t* error = nullptr;
      auto attributes = QV_TRY(take_reply(
          c_, xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, wheel_), &error),
          &error));
      if (attributes->map_state != XCB_MAP_STATE_VIEWABLE) break;
      if (attempt == kUnmapChecks) {
        return std::unexpected(std::string("wheel window is still viewable"));
      }
      std::this_thread::sleep_for(kUnmapCheckPause);
      deadline().arm();
    }
    QV_TRY(x_flush(c_));
    QV_TRY(proxy_->present_release_capture(c_, false));
    presented_ = false;
    return {};
  }

  std::expected<std::optional<GesturePoint>, std::string> pointer_over_wheel() {
    xcb_generic_error_t* error = nullptr;
    auto pointer = QV_TRY(
        take_reply(c_, xcb_query_pointer_reply(c_, xcb_query_pointer(c_, wheel_), &error), &error));
    if (!pointer->same_screen) return std::optional<GesturePoint>{};
    return GesturePoint{pointer->win_x / scale_, pointer->win_y / scale_};
  }

  // Places the wheel around `point`, wholly inside the work area of the
  // pointer's monitor; answers the wheel's top-left corner in logical units.
  std::expected<GesturePoint, std::string> place_wheel(GesturePoint point) {
    auto monitors = QV_TRY(observer_monitors(c_, root_));
    xcb_generic_error_t* error = nullptr;
    auto pointer = QV_TRY(
        take_reply(c_, xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), &error), &error));
    if (!pointer->same_screen) {
      return std::unexpected(std::string("Drag pointer is on another X11 screen"));
    }
    const auto* monitor = monitor_under(monitors, pointer->root_x, pointer->root_y);
    if (monitor == nullptr) {
      return std::unexpected(std::string("No RandR output under the drag pointer"));
    }
    const auto work_area = QV_TRY(read_current_work_area(c_, root_));
    const MonitorRect area = work_area_pixels_on_monitor(*monitor, work_area).value_or(*monitor);
    const WheelGeometry g = clamp_wheel_geometry(wheel_geometry(point, monitor->scale), area);
    const std::uint32_t values[] = {static_cast<std::uint32_t>(g.x), static_cast<std::uint32_t>(g.y),
                                    g.width, g.height};
    QV_TRY(x_check(c_, xcb_configure_window_checked(
                           c_, wheel_,
                           XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                               XCB_CONFIG_WINDOW_HEIGHT,
                           values)));
    QV_TRY(x_flush(c_));
    if (presented_) QV_TRY(proxy_->present_release_capture(c_, true));
    scale_ = monitor->scale;
    return GesturePoint{g.x / scale_, g.y / scale_};
  }

  // ---- one loop iteration after the request ----

  XResult iterate() {
    if (args_.options.inject_fault && args_.options.inject_fault()) args_.slot->cut_socket();
    {
      auto ctx = context();
      QV_TRY(proxy_->check_transfer_age(ctx));
    }
    QV_TRY(drain_events());
    if (tracker_.dragging()) QV_TRY(poll_pointer());
    if (held_end_ && now_ms() - held_at_ >= kHeldEndDelayMs && !proxy_->finish_pending()) {
      send_held_end();
    }
    return {};
  }

  void hold_end(gesture::Ended ended) { hold_end(ended, tracker_.session); }
  void hold_end(gesture::Ended ended, std::uint64_t session) {
    held_end_ = HeldEnd{ended, session};
    held_at_ = now_ms();
  }

  void send_held_end() {
    if (!held_end_) return;
    emit(held_end_->ended, held_end_->session);
    held_end_.reset();
  }

  XResult drain_events() {
    if (queued_event_) {
      const XReply<xcb_generic_event_t> first = std::move(queued_event_);
      queued_event_ = XReply<xcb_generic_event_t>();
      QV_TRY(handle_event(*first));
    }
    for (;;) {
      XReply<xcb_generic_event_t> event(xcb_poll_for_event(c_));
      if (!event) {
        if (xcb_connection_has_error(c_) != 0) return std::unexpected(x_connection_error_text(c_));
        return {};
      }
      QV_TRY(handle_event(*event));
    }
  }

  XResult handle_event(const xcb_generic_event_t& event) {
    const std::uint8_t kind = event.response_type & 0x7F;
    if (event.response_type == 0) {
      if (auto text = protocol_errors_.report(reinterpret_cast<const xcb_generic_error_t&>(event))) {
        emit(gesture::ProtocolError{std::move(*text)});
      }
      return {};
    }
    if (kind == XCB_CLIENT_MESSAGE) {
      auto ctx = context();
      return proxy_->handle_client_message(
          reinterpret_cast<const xcb_client_message_event_t&>(event), ctx);
    }
    if (kind == XCB_SELECTION_NOTIFY || kind == XCB_PROPERTY_NOTIFY) {
      auto ctx = context();
      return proxy_->handle_transfer_event(event, ctx);
    }
    if (kind == xfixes_first_event_ + XCB_XFIXES_SELECTION_NOTIFY) {
      return selection_notify(reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event));
    }
    return {};
  }

  XResult selection_notify(const xcb_xfixes_selection_notify_event_t& event) {
    if (event.selection != xdnd_selection_) return {};
    {
      auto ctx = context();
      QV_TRY(proxy_->selection_owner_changed(ctx));
    }
    xcb_generic_error_t* error = nullptr;
    auto pointer = QV_TRY(
        take_reply(c_, xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), &error), &error));
    const xcb_window_t owner =
        event.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER ? event.owner : 0;
    if (presented_ && owner == 0 && tracker_.dragging()) QV_TRY(report_pointer());
    // What ends here is the drag the tracker knew before the change.
    const std::uint64_t ending = tracker_.session;
    auto events = tracker_.owner_changed(owner, event.selection_timestamp, pointer->mask, config_,
                                         now_ms());
    for (auto& produced : events) {
      if (std::holds_alternative<gesture::Started>(produced)) {
        send_held_end();
        emit(std::move(produced));
      } else if (auto* ended = std::get_if<gesture::Ended>(&produced); ended && owner == 0) {
        hold_end(*ended, ending);
      } else {
        emit(std::move(produced), ending);
      }
    }
    return {};
  }

  XResult report_pointer() {
    auto point = QV_TRY(pointer_over_wheel());
    if (point) emit(gesture::Pointer{point->x, point->y});
    return {};
  }

  XResult poll_pointer() {
    xcb_generic_error_t* error = nullptr;
    auto pointer = QV_TRY(
        take_reply(c_, xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), &error), &error));
    if (presented_) QV_TRY(report_pointer());
    const std::uint64_t now = now_ms();
    if (now - tracker_.started_at < kDragAgeLimitMs) {
      for (auto& produced : tracker_.pointer_update(now, pointer->mask, pointer->root_x,
                                                    pointer->root_y)) {
        if (auto* ended = std::get_if<gesture::Ended>(&produced)) {
          hold_end(*ended);
        } else {
          emit(std::move(produced));
        }
      }
    } else {
      tracker_.state = kNoDrag;
      emit(gesture::Ended{kEndedTooOld});
    }
    return {};
  }

  GestureObserverArgs& args_;
  std::optional<ObserverConnection> connection_;
  xcb_connection_t* c_ = nullptr;
  bool expired_ = false;
  MonotonicClock clock_;
  std::chrono::steady_clock::time_point loop_start_;
  std::optional<XdndProxy> proxy_;
  XReply<xcb_generic_event_t> queued_event_;
  double scale_ = 1.0;
  xcb_window_t root_ = 0;
  xcb_window_t wheel_ = 0;
  xcb_atom_t xdnd_selection_ = 0;
  std::uint8_t xfixes_first_event_ = 0;
  bool presented_ = false;
  std::uint64_t generation_ = 0;
  TriggerConfig config_;
  DragTracker tracker_;
  struct HeldEnd {
    gesture::Ended ended;
    std::uint64_t session = 0;
  };
  std::optional<HeldEnd> held_end_;
  std::uint64_t held_at_ = 0;
  ProtocolErrorLog protocol_errors_;
};

}  // namespace

void run_gesture_observer(GestureObserverArgs args) {
  auto send_failed = [&](std::string text, std::uint64_t generation, std::uint64_t session) {
    args.app(GestureMessage{gesture::Failed{std::move(text)}, generation, session});
  };
  {
    Observer observer(args);
    if (auto started = observer.connect(); !started) {
      send_failed(x11_gesture_error_text(started.error()), 0, 0);
    } else {
      set_gesture_observer_active(true);
      // A connection that fails (a reply that came too late on a loaded
      // machine, a request that broke it) costs the drag under way, not the
      // session: the observer connects again and goes on. Only when it
      // cannot does the application hear of it, once.
      for (;;) {
        auto failure = observer.observe();
        if (!failure) break;
        const auto again = observer.reconnect();
        if (again == Observer::Reconnected::Yes) continue;
        if (again == Observer::Reconnected::No) {
          send_failed(fmt::format("Observe X11 drag selection and pointer: {}{}", *failure,
                                  observer.expired() ? kReplyDeadlineSuffix : std::string_view{}),
                      observer.generation(), observer.session());
        }
        break;
      }
      set_gesture_observer_active(false);
    }
  }
  args.done.send(DoneSignal{});
}

}  // namespace quorvanta::platform
