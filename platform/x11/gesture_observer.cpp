#include "platform/x11/gesture_observer.h"

#include <xcb/xfixes.h>

#include <optional>
#include <string>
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

class Observer {
 public:
  Observer(GestureObserverArgs& args, ObserverConnection connection)
      : args_(args), connection_(std::move(connection)), c_(connection_.conn.get()) {
    clock_ = args.options.clock ? args.options.clock : [] { return std::chrono::steady_clock::now(); };
    wheel_ = args.wheel;
  }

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
    deadline().disarm();
    return {};
  }

  // Runs until Stop or a failure; the failure's text when there was one.
  std::optional<std::string> observe() {
    loop_start_ = clock_();
    std::optional<std::string> failure;
    for (;;) {
      auto received = args_.requests.recv_for(kObserverPollInterval);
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
        failure = iteration.error();
        break;
      }
      deadline().disarm();
    }
    if (proxy_) proxy_->teardown_release_capture(c_);
    deadline().disarm();
    return failure;
  }

  bool expired() const { return connection_.deadline->expired(); }
  std::uint64_t generation() const { return generation_; }
  std::uint64_t session() const { return tracker_.session; }

 private:
  ReplyDeadline& deadline() { return *connection_.deadline; }

  std::uint64_t now_ms() const {
    const auto elapsed = clock_() - loop_start_;
    if (elapsed.count() <= 0) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }

  void emit(GestureEvent event) {
    args_.app(GestureMessage{std::move(event), generation_, tracker_.session});
  }

  XdndContext context() {
    return XdndContext{c_, clock_(), scale_, [this](GestureEvent event) { emit(std::move(event)); }};
  }

  // ---- requests ----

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
    if (auto* configure = std::get_if<request::Configure>(&request)) {
      if (configure->generation > generation_) {
        tracker_ = DragTracker{};
        held_end_.reset();
        generation_ = configure->generation;
        config_ = configure->config;
      }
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
        return std::unexpected(std::string("X11 drop pointer failed or timed out"));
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
    return std::unexpected(std::string(loop_text));
  }

  XResult show_wheel() {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    QV_TRY(x_check(c_, xcb_configure_window_checked(c_, wheel_, XCB_CONFIG_WINDOW_STACK_MODE, &above)));
    QV_TRY(x_flush(c_));
    QV_TRY(proxy_->present_release_capture(c_, true));
    presented_ = true;
    return {};
  }

  XResult hide_wheel() {
    xcb_generic_error_t* error = nullptr;
    auto attributes = QV_TRY(take_reply(
        c_, xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, wheel_), &error),
        &error));
    if (attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
      return std::unexpected(std::string("wheel window is still viewable"));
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
    {
      auto ctx = context();
      QV_TRY(proxy_->check_transfer_age(ctx));
    }
    QV_TRY(drain_events());
    if (tracker_.dragging()) QV_TRY(poll_pointer());
    if (held_end_ && now_ms() - held_at_ >= kHeldEndDelayMs && !proxy_->finish_pending()) {
      emit(*held_end_);
      held_end_.reset();
    }
    return {};
  }

  void hold_end(gesture::Ended ended) {
    held_end_ = ended;
    held_at_ = now_ms();
  }

  XResult drain_events() {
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
    auto events = tracker_.owner_changed(owner, event.selection_timestamp, pointer->mask, config_,
                                         now_ms());
    for (auto& produced : events) {
      if (std::holds_alternative<gesture::Started>(produced)) {
        if (held_end_) {
          emit(*held_end_);
          held_end_.reset();
        }
        emit(std::move(produced));
      } else if (auto* ended = std::get_if<gesture::Ended>(&produced); ended && owner == 0) {
        hold_end(*ended);
      } else {
        emit(std::move(produced));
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
  ObserverConnection connection_;
  xcb_connection_t* c_;
  MonotonicClock clock_;
  std::chrono::steady_clock::time_point loop_start_;
  std::optional<XdndProxy> proxy_;
  double scale_ = 1.0;
  xcb_window_t root_ = 0;
  xcb_window_t wheel_ = 0;
  xcb_atom_t xdnd_selection_ = 0;
  std::uint8_t xfixes_first_event_ = 0;
  bool presented_ = false;
  std::uint64_t generation_ = 0;
  TriggerConfig config_;
  DragTracker tracker_;
  std::optional<gesture::Ended> held_end_;
  std::uint64_t held_at_ = 0;
  ProtocolErrorLog protocol_errors_;
};

}  // namespace

void run_gesture_observer(GestureObserverArgs args) {
  auto send_failed = [&](std::string text, std::uint64_t generation, std::uint64_t session) {
    args.app(GestureMessage{gesture::Failed{std::move(text)}, generation, session});
  };
  {
    auto connection = open_observer_connection(args.slot, args.options.reply_timeout);
    if (!connection) {
      send_failed(x11_gesture_error_text(connection.error()), 0, 0);
    } else {
      Observer observer(args, std::move(*connection));
      if (auto started = observer.start(); !started) {
        send_failed(x11_gesture_error_text(started.error()), 0, 0);
      } else {
        set_gesture_observer_active(true);
        auto failure = observer.observe();
        set_gesture_observer_active(false);
        if (failure) {
          send_failed(fmt::format("Observe X11 drag selection and pointer: {}{}", *failure,
                                  observer.expired() ? kReplyDeadlineSuffix : std::string_view{}),
                      observer.generation(), observer.session());
        }
      }
    }
  }
  args.done.send(DoneSignal{});
}

}  // namespace quorvanta::platform
