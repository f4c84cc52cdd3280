/*
 * Answers drags over the wheel window and fetches the list of files they carry. install sets up
 * the proxy window, after which handle_client_message follows one session at a time through
 * state_: 2 is no session, 0 is entered and 1 is positioned. The list is requested on entering, to
 * report the dragged files, and again on the drop, to hand them over; transfer_ holds whichever
 * fetch is pending. The observer must also feed in selection and property events, owner changes
 * and the passing of time, since these finish or abandon a fetch.
 */
#include "platform/x11/xdnd_proxy.h"

#include <algorithm>
#include <cstring>

#include "core/error/result.h"
#include "platform/x11/uri_list.h"

namespace quorvanta::platform {
namespace {

constexpr std::uint32_t kPropertyLengthUnits = 262145;
constexpr std::uint32_t kTypeListUnits = 4096;

// Sends a request whose X error is of no interest: its error is discarded
// instead of arriving among the events.
void ignore_errors(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  xcb_discard_reply(c, cookie.sequence);
}

XResult checked(xcb_connection_t* c, xcb_void_cookie_t cookie) { return x_check(c, cookie); }

}  // namespace

std::expected<XdndProxy, std::string> XdndProxy::install(xcb_connection_t* c, xcb_window_t root,
                                                         xcb_window_t wheel) {
  XdndProxy proxy;
  proxy.wheel_ = wheel;
  proxy.root_ = root;
  proxy.xdnd_proxy_ = QV_TRY(x_intern(c, "XdndProxy"));
  {
    xcb_generic_error_t* error = nullptr;
    auto reply = take_reply(
        c,
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, wheel, proxy.xdnd_proxy_, XCB_ATOM_WINDOW, 0, 1), &error),
        &error);
    if (!reply) return std::unexpected(reply.error());
    // A missing property and one of another type both come back with no value, so they count as no
    // proxy and are overwritten below.
    if (xcb_get_property_value_length(reply->get()) >= 4) {
      // A proxy left by an earlier connection of ours (cut off by the reply
      // watchdog, say) names a window that went with that connection: such a
      // property is replaced, while a window that still exists is refused.
      const auto named =
          *static_cast<const xcb_window_t*>(xcb_get_property_value(reply->get()));
      xcb_generic_error_t* gone = nullptr;
      XReply<xcb_get_window_attributes_reply_t> alive(xcb_get_window_attributes_reply(
          c, xcb_get_window_attributes(c, named), &gone));
      XReply<xcb_generic_error_t> gone_owned(gone);
      // Only a BadWindow error, code 3, proves that the named window is gone. A live window,
      // another error or no answer at all makes the install fail, before any window has been
      // created.
      if (alive || !gone_owned || gone_owned->error_code != XCB_WINDOW) {
        return std::unexpected(std::string("X11 gesture window already has an XDND proxy"));
      }
    }
  }
  proxy.enter_ = QV_TRY(x_intern(c, "XdndEnter"));
  proxy.position_ = QV_TRY(x_intern(c, "XdndPosition"));
  proxy.leave_ = QV_TRY(x_intern(c, "XdndLeave"));
  proxy.drop_ = QV_TRY(x_intern(c, "XdndDrop"));
  proxy.selection_ = QV_TRY(x_intern(c, "XdndSelection"));
  proxy.uri_list_ = QV_TRY(x_intern(c, "text/uri-list"));
  proxy.type_list_ = QV_TRY(x_intern(c, "XdndTypeList"));
  proxy.status_ = QV_TRY(x_intern(c, "XdndStatus"));
  proxy.finished_ = QV_TRY(x_intern(c, "XdndFinished"));
  proxy.action_copy_ = QV_TRY(x_intern(c, "XdndActionCopy"));
  proxy.data_ = QV_TRY(x_intern(c, "_QUORVANTA_XDND_DATA"));
  proxy.incr_ = QV_TRY(x_intern(c, "INCR"));
  const xcb_atom_t xdnd_aware = QV_TRY(x_intern(c, "XdndAware"));
  const xcb_atom_t wm_state = QV_TRY(x_intern(c, "WM_STATE"));

  proxy.proxy_ = xcb_generate_id(c);
  const std::uint32_t override_redirect = 1;
  // An input-only window must have depth 0 and border width 0, or the server answers BadMatch. A
  // failure here can return directly, as there is no window or property to undo yet.
  QV_TRY(checked(c, xcb_create_window_checked(c, 0, proxy.proxy_, root, 0, 0, 1, 1, 0,
                                                XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                                XCB_CW_OVERRIDE_REDIRECT, &override_redirect)));
  // The steps sit in a lambda so that a failure in any of them reaches the single cleanup below.
  // The wheel's own property is written last: a drag source that follows it then finds a proxy
  // that already names itself in XdndProxy and carries XdndAware.
  auto advertise = [&]() -> XResult {
    const std::uint32_t version = kXdndVersion;
    const std::uint32_t state[2] = {1, 0};
    QV_TRY(checked(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, proxy.proxy_,
                                                    proxy.xdnd_proxy_, XCB_ATOM_WINDOW, 32, 1,
                                                    &proxy.proxy_)));
    QV_TRY(checked(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, proxy.proxy_,
                                                    xdnd_aware, XCB_ATOM_ATOM, 32, 1, &version)));
    QV_TRY(checked(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, proxy.proxy_,
                                                    wm_state, wm_state, 32, 2, state)));
    QV_TRY(checked(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, wheel,
                                                    proxy.xdnd_proxy_, XCB_ATOM_WINDOW, 32, 1,
                                                    &proxy.proxy_)));
    return x_flush(c);
  };
  if (auto advertised = advertise(); !advertised) {
    proxy.teardown_release_capture(c);
    return std::unexpected(advertised.error());
  }
  return proxy;
}

XResult XdndProxy::present_release_capture(xcb_connection_t* c, bool show) {
  if (!show) {
    QV_TRY(checked(c, xcb_unmap_window_checked(c, proxy_)));
    return x_flush(c);
  }
  xcb_generic_error_t* error = nullptr;
  auto geometry =
      QV_TRY(take_reply(c, xcb_get_geometry_reply(c, xcb_get_geometry(c, wheel_), &error), &error));
  auto origin = QV_TRY(take_reply(
      c, xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, wheel_, root_, 0, 0), &error),
      &error));
  // ConfigureWindow reads its values in the order of the mask bits, so this array and the mask
  // must change together. The 16-bit origin is widened with its sign: -5 is sent as 0xFFFFFFFB,
  // not as 65531. The sibling entry requires the wheel to share the proxy's parent, the root.
  const std::uint32_t values[] = {
      static_cast<std::uint32_t>(static_cast<std::int32_t>(origin->dst_x)),
      static_cast<std::uint32_t>(static_cast<std::int32_t>(origin->dst_y)),
      geometry->width,
      geometry->height,
      wheel_,
      XCB_STACK_MODE_ABOVE};
  QV_TRY(checked(c, xcb_configure_window_checked(
                          c, proxy_,
                          XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                              XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_SIBLING |
                              XCB_CONFIG_WINDOW_STACK_MODE,
                          values)));
  QV_TRY(checked(c, xcb_map_window_checked(c, proxy_)));
  return x_flush(c);
}

void XdndProxy::send_client_message(xcb_connection_t* c, xcb_window_t to, xcb_atom_t type,
                                    std::array<std::uint32_t, 5> data) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.sequence = 0;
  event.window = to;
  event.type = type;
  std::copy(data.begin(), data.end(), event.data.data32);
  // With an empty event mask the server delivers the event to the client that created the
  // destination window. The source may have exited by now, so an error is dropped rather than
  // failing the observer.
  ignore_errors(c, xcb_send_event_checked(c, 0, to, XCB_EVENT_MASK_NO_EVENT,
                                          reinterpret_cast<const char*>(&event)));
}

void XdndProxy::forward_to_wheel(xcb_connection_t* c, const xcb_client_message_event_t& event) {
  char bytes[32];
  static_assert(sizeof(event) == 32);
  std::memcpy(bytes, &event, sizeof(bytes));
  ignore_errors(c, xcb_send_event_checked(c, 0, wheel_, XCB_EVENT_MASK_NO_EVENT, bytes));
}

XResult XdndProxy::handle_client_message(const xcb_client_message_event_t& event,
                                         XdndContext& context) {
  xcb_connection_t* c = context.c;
  const bool ours = event.window == wheel_ || event.window == proxy_;
  const xcb_atom_t type = event.type;
  const bool xdnd_type =
      type == enter_ || type == position_ || type == leave_ || type == drop_;
  if (!ours || !xdnd_type || event.format != 32) {
    forward_to_wheel(c, event);
    return x_flush(c);
  }
  const auto& data = event.data.data32;
  if (type == enter_) {
    // A second enter is ignored while a session is open, and also after a drop whose XdndFinished
    // is still owed, because handle_enter would give up that transfer and so refuse the earlier
    // drop.
    if (state_ != 2 || finish_pending()) return {};
    const xcb_window_t owner = QV_TRY(x_selection_owner(c, selection_));
    if (owner != data[0]) return {};
    // The top byte of data[1] holds the protocol version: 0x05000001 gives 5, and its lowest bit
    // says that the types are in XdndTypeList.
    const std::uint8_t version = static_cast<std::uint8_t>(data[1] >> 24);
    if (data[0] == 0 || version < 3 || version > 5) return {};
    source_ = data[0];
    target_ = event.window;
    version_ = version;
    state_ = 0;
    QV_TRY(handle_enter(event, context));
    return x_flush(c);
  }
  if (state_ == 2) return {};
  // Later messages count when they name the recorded source and address the same window as its
  // enter, be it the wheel or the proxy; others go to the wheel.
  if (data[0] != source_ || event.window != target_) {
    forward_to_wheel(c, event);
    return x_flush(c);
  }
  if (type == position_) {
    state_ = 1;
    // Bit 0 of the second word accepts the drop and bit 1 asks for further positions, so it is 3
    // with the copy action when accepted and 2 with no action otherwise.
    send_client_message(c, source_, status_,
                        {event.window, static_cast<std::uint32_t>(accepted_) + 2, 0, 0,
                         accepted_ ? action_copy_ : 0});
  } else if (type == leave_) {
    state_ = 2;
    accepted_ = false;
    give_up(c);
  } else {
    state_ = 2;
    QV_TRY(handle_drop(event, context));
  }
  return x_flush(c);
}

std::expected<bool, std::string> XdndProxy::offers_uri_list(
    xcb_connection_t* c, const xcb_client_message_event_t& event) {
  const auto& data = event.data.data32;
  if ((data[1] & 1) == 0) {
    return data[2] == uri_list_ || data[3] == uri_list_ || data[4] == uri_list_;
  }
  xcb_generic_error_t* error = nullptr;
  auto reply = take_reply(
      c,
      xcb_get_property_reply(
          c, xcb_get_property(c, 0, data[0], type_list_, XCB_ATOM_ATOM, 0, kTypeListUnits), &error),
      &error);
  if (!reply) {
    // A source that vanished, or answers with an error, offers nothing; only
    // a broken connection fails the observer.
    if (xcb_connection_has_error(c) != 0) return std::unexpected(reply.error());
    return false;
  }
  const auto* r = reply->get();
  // A list longer than 4096 atoms leaves bytes_after nonzero and counts as offering nothing, even
  // if text/uri-list was in the part read.
  if (r->type != XCB_ATOM_ATOM || r->format != 32 || r->bytes_after != 0) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
  const auto count = static_cast<std::size_t>(xcb_get_property_value_length(r)) / 4;
  return std::find(atoms, atoms + count, uri_list_) != atoms + count;
}

XResult XdndProxy::handle_enter(const xcb_client_message_event_t& event, XdndContext& context) {
  give_up(context.c);
  accepted_ = QV_TRY(offers_uri_list(context.c, event));
  if (accepted_) {
    WheelDropInfo info;
    info.snapshot = wheel_layout_snapshot();
    QV_TRY(start_transfer(context, std::move(info), XCB_CURRENT_TIME, false));
  }
  return {};
}

XResult XdndProxy::handle_drop(const xcb_client_message_event_t& event, XdndContext& context) {
  xcb_connection_t* c = context.c;
  WheelDropInfo info;
  info.snapshot = wheel_layout_snapshot();
  xcb_generic_error_t* error = nullptr;
  auto pointer = QV_TRY(
      take_reply(c, xcb_query_pointer_reply(c, xcb_query_pointer(c, root_), &error), &error));
  // The drop point is where the pointer is now, not the last XdndPosition. It is divided by the
  // scale, so root x 300 at scale 2 becomes 150. Without a layout snapshot, or with the pointer on
  // another screen, the drop has no position and is refused below.
  if (pointer->same_screen && info.snapshot) {
    info.has_position = true;
    info.x = pointer->root_x / context.scale;
    info.y = pointer->root_y / context.scale;
  }
  // Ends a fetch still pending from the enter, which owes no finish, before start_transfer
  // overwrites transfer_; its requestor window would otherwise stay behind.
  give_up(c);
  bool started = false;
  if (accepted_ && info.has_position) {
    const xcb_window_t owner = QV_TRY(x_selection_owner(c, selection_));
    if (owner == source_) {
      QV_TRY(start_transfer(context, std::move(info), event.data.data32[2], true));
      started = true;
    }
  }
  // A drop that starts no transfer is refused at once; after a started one, complete_transfer or
  // give_up sends the XdndFinished.
  if (!started) send_client_message(c, source_, finished_, {event.window, 0, 0, 0, 0});
  accepted_ = false;
  return {};
}

XResult XdndProxy::start_transfer(XdndContext& context, WheelDropInfo info, xcb_timestamp_t time,
                                  bool owes_finish) {
  xcb_connection_t* c = context.c;
  // The requestor lives inside the proxy: Qt's drag source (and others that
  // follow it) answers a request only from the drop target or a window below
  // it, and refuses one from any other window with property None.
  const xcb_window_t requestor = xcb_generate_id(c);
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  QV_TRY(checked(c, xcb_create_window_checked(c, 0, requestor, proxy_, 0, 0, 1, 1, 0,
                                                XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                                XCB_CW_EVENT_MASK, &mask)));
  XdndTransfer transfer;
  transfer.info = std::move(info);
  transfer.started = context.now;
  transfer.source = source_;
  transfer.target = target_;
  transfer.version = version_;
  transfer.requestor = requestor;
  transfer.owes_finish = owes_finish;
  transfer_ = std::move(transfer);
  // The new requestor window of each transfer lets handle_transfer_event tell a late answer to an
  // abandoned request from the current one. The conversion's own error is dropped, so a request
  // that gets no answer is ended by check_transfer_age.
  ignore_errors(c, xcb_convert_selection_checked(c, requestor, selection_, uri_list_, data_, time));
  return {};
}

void XdndProxy::give_up(xcb_connection_t* c) {
  if (!transfer_) return;
  XdndTransfer transfer = std::move(*transfer_);
  transfer_.reset();
  ignore_errors(c, xcb_destroy_window_checked(c, transfer.requestor));
  if (transfer.owes_finish) {
    send_client_message(c, transfer.source, finished_, {transfer.target, 0, 0, 0, 0});
  }
}

XResult XdndProxy::handle_transfer_event(const xcb_generic_event_t& event, XdndContext& context) {
  if (!transfer_) return {};
  // The top bit marks events made with SendEvent, as a SelectionNotify from a source is: 159
  // becomes 31.
  const std::uint8_t kind = event.response_type & 0x7F;
  if (kind == XCB_SELECTION_NOTIFY) {
    const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
    if (notify.requestor != transfer_->requestor || notify.selection != selection_) return {};
    if (notify.target != uri_list_ || transfer_->incremental) return {};
    if (notify.property != data_) {
      give_up(context.c);
      return x_flush(context.c);
    }
    return read_transfer(context, true);
  }
  if (kind == XCB_PROPERTY_NOTIFY) {
    const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
    // Deleting the property in read_transfer raises a notification as well, with the state
    // Deleted, which must not be taken for a new INCR chunk. Before INCR has begun,
    // SelectionNotify triggers the read instead.
    if (notify.window != transfer_->requestor || notify.atom != data_ ||
        notify.state != XCB_PROPERTY_NEW_VALUE || !transfer_->incremental) {
      return {};
    }
    return read_transfer(context, false);
  }
  return {};
}

XResult XdndProxy::read_transfer(XdndContext& context, bool first) {
  xcb_connection_t* c = context.c;
  const xcb_window_t owner = QV_TRY(x_selection_owner(c, selection_));
  if (owner != transfer_->source) {
    give_up(c);
    return x_flush(c);
  }
  xcb_generic_error_t* error = nullptr;
  // Reading also deletes the property. For an INCR transfer the deletion is the signal for the
  // source to write the next chunk; the server skips it while bytes_after is nonzero.
  auto reply = QV_TRY(take_reply(
      c,
      xcb_get_property_reply(c,
                             xcb_get_property(c, 1, transfer_->requestor, data_,
                                              XCB_GET_PROPERTY_TYPE_ANY, 0, kPropertyLengthUnits),
                             &error),
      &error));
  const auto* r = reply.get();
  const auto length = static_cast<std::size_t>(xcb_get_property_value_length(r));
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(r));
  if (first && r->type == incr_) {
    std::uint32_t announced = 0;
    if (r->format == 32 && r->bytes_after == 0 && length == 4) {
      std::memcpy(&announced, bytes, 4);
    }
    // An INCR value announces a lower bound of the total size in one 32-bit word. A size above the
    // byte limit is given up before any chunk is read.
    if (r->format != 32 || r->bytes_after != 0 || length != 4 || announced >= kUriListByteLimit + 1) {
      give_up(c);
    } else {
      transfer_->incremental = true;
    }
    return x_flush(c);
  }
  // The buffer never holds more than the limit, because a longer chunk is refused below, so this
  // subtraction cannot wrap.
  const std::size_t room = kUriListByteLimit - transfer_->buffer.size();
  if (r->type != uri_list_ || r->format != 8 || r->bytes_after != 0 || length > room) {
    give_up(c);
    return x_flush(c);
  }
  transfer_->buffer.append(bytes, length);
  // A direct transfer is complete after one read; an INCR transfer ends with an empty chunk.
  if (!(transfer_->incremental && length > 0)) complete_transfer(context);
  return x_flush(c);
}

void XdndProxy::complete_transfer(XdndContext& context) {
  xcb_connection_t* c = context.c;
  XdndTransfer transfer = std::move(*transfer_);
  transfer_.reset();
  auto paths = parse_uri_list(transfer.buffer);
  bool accepted_drop = false;
  if (!transfer.owes_finish) {
    if (paths) {
      std::vector<std::uint64_t> words;
      if (transfer.info.snapshot) words = transfer.info.snapshot->words;
      context.emit(gesture::DraggedFiles{std::move(*paths), std::move(words)});
    } else {
      // A list that cannot be parsed turns the session's acceptance off: later positions are
      // answered with a refusal, and a drop starts no transfer.
      accepted_ = false;
    }
  } else if (paths && transfer.info.has_position) {
    if (auto dropped = wheel_drop_handoff(std::move(*paths), transfer.info)) {
      context.emit(std::move(*dropped));
      accepted_drop = true;
    }
  }
  ignore_errors(c, xcb_destroy_window_checked(c, transfer.requestor));
  if (transfer.owes_finish) {
    // XdndFinished carries the success bit and the action since version 5. A version 4 source gets
    // zeros there even when the files were handed over.
    const bool accept = accepted_drop && transfer.version >= 5;
    send_client_message(c, transfer.source, finished_,
                        {transfer.target, accept ? 1u : 0u, accept ? action_copy_ : 0u, 0, 0});
  }
}

XResult XdndProxy::selection_owner_changed(XdndContext& context) {
  xcb_window_t expected = 0;
  // During a session the owner must be the entered source. After a drop state_ is already 2, so
  // the pending transfer names the source to compare with.
  if (state_ != 2) {
    expected = source_;
  } else if (transfer_) {
    expected = transfer_->source;
  } else {
    return {};
  }
  const xcb_window_t owner = QV_TRY(x_selection_owner(context.c, selection_));
  if (owner == expected) return {};
  state_ = 2;
  accepted_ = false;
  give_up(context.c);
  return x_flush(context.c);
}

XResult XdndProxy::check_transfer_age(XdndContext& context) {
  if (!transfer_) return {};
  // The cast cuts fractions off: 1.9 s counts as 1 and goes on, 2.0 s is given up. The age runs
  // from the request and chunks do not renew it, so a slow INCR transfer is cut off as well.
  const auto age =
      std::chrono::duration_cast<std::chrono::seconds>(context.now - transfer_->started);
  if (age < kTransferAgeLimit) return {};
  give_up(context.c);
  return x_flush(context.c);
}

void XdndProxy::teardown_release_capture(xcb_connection_t* c) {
  give_up(c);
  // The wheel stops naming the proxy before the proxy is destroyed, so a source is not led to a
  // window that is already gone.
  const auto removed = xcb_delete_property_checked(c, wheel_, xdnd_proxy_);
  if (proxy_ != 0) ignore_errors(c, xcb_destroy_window_checked(c, proxy_));
  proxy_ = 0;
  // Waits until the server has carried the requests out: a connection that
  // closes right after a flush can lose what the server had not read yet,
  // which would leave the wheel pointing at a proxy that no longer exists.
  XReply<xcb_generic_error_t> ignored(xcb_request_check(c, removed));
}

}  // namespace quorvanta::platform
