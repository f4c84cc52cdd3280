// The wheel window's XDND drop target ("gesture release capture"): an
// invisible input-only proxy window that the wheel's XdndProxy property points
// at, the XDND session it answers (versions 3 to 5, text/uri-list, copy), and
// the ICCCM selection transfers (INCR included) that fetch the dragged list.
//
// Used only on the gesture observer's thread, on its connection.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "platform/x11/gesture_types.h"
#include "platform/x11/wheel_handoff.h"
#include "platform/x11/xcb_util.h"

namespace quorvanta::platform {

inline constexpr std::uint32_t kXdndVersion = 5;
inline constexpr std::chrono::seconds kTransferAgeLimit{2};

// What the drop target needs from the observer for one call.
struct XdndContext {
  xcb_connection_t* c = nullptr;
  std::chrono::steady_clock::time_point now;
  double scale = 1.0;
  std::function<void(GestureEvent)> emit;
};

struct XdndTransfer {
  WheelDropInfo info;
  std::string buffer;
  std::chrono::steady_clock::time_point started;
  xcb_window_t source = 0;
  xcb_window_t target = 0;
  std::uint8_t version = 0;
  xcb_window_t requestor = 0;
  bool owes_finish = false;
  bool incremental = false;
};

class XdndProxy {
 public:
  // Creates and advertises the proxy for `wheel`. Fails with
  // "X11 gesture window already has an XDND proxy" or the failing request's
  // error; nothing stays behind on failure.
  static std::expected<XdndProxy, std::string> install(xcb_connection_t* c, xcb_window_t root,
                                                       xcb_window_t wheel);

  // Lays the proxy over the wheel (show) or unmaps it.
  XResult present_release_capture(xcb_connection_t* c, bool show);

  // Handles a ClientMessage sent to the proxy or the wheel.
  XResult handle_client_message(const xcb_client_message_event_t& event, XdndContext& context);

  // Handles SelectionNotify and PropertyNotify of a pending transfer.
  XResult handle_transfer_event(const xcb_generic_event_t& event, XdndContext& context);

  // Called for every change of the drag selection's owner.
  XResult selection_owner_changed(XdndContext& context);

  // Gives up a transfer pending for 2 s or more.
  XResult check_transfer_age(XdndContext& context);

  // Removes the proxy and any transfer, waiting for the server to have done
  // so (run it under the reply deadline); errors are not reported.
  void teardown_release_capture(xcb_connection_t* c);

  // Whether a pending transfer still owes the source an XdndFinished.
  bool finish_pending() const { return transfer_ && transfer_->owes_finish; }
  // Whether a drag source has entered the wheel (or its list is being fetched).
  bool in_session() const { return state_ != 2 || transfer_.has_value(); }
  // Whether a transfer of the dragged list is under way.
  bool transfer_pending() const { return transfer_.has_value(); }
  xcb_window_t proxy_window() const { return proxy_; }
  xcb_atom_t data_atom() const { return data_; }

 private:
  XResult handle_enter(const xcb_client_message_event_t& event, XdndContext& context);
  XResult handle_drop(const xcb_client_message_event_t& event, XdndContext& context);
  XResult start_transfer(XdndContext& context, WheelDropInfo info, xcb_timestamp_t time,
                         bool owes_finish);
  void give_up(xcb_connection_t* c);
  XResult read_transfer(XdndContext& context, bool first);
  void complete_transfer(XdndContext& context);
  void send_client_message(xcb_connection_t* c, xcb_window_t to, xcb_atom_t type,
                           std::array<std::uint32_t, 5> data);
  void forward_to_wheel(xcb_connection_t* c, const xcb_client_message_event_t& event);
  std::expected<bool, std::string> offers_uri_list(xcb_connection_t* c,
                                                   const xcb_client_message_event_t& event);

  xcb_atom_t enter_ = 0, position_ = 0, leave_ = 0, drop_ = 0;
  xcb_window_t wheel_ = 0, proxy_ = 0, root_ = 0;
  xcb_window_t source_ = 0, target_ = 0;
  std::uint8_t version_ = 0;
  std::uint8_t state_ = 2;
  xcb_atom_t xdnd_proxy_ = 0, selection_ = 0, uri_list_ = 0, type_list_ = 0, status_ = 0,
             finished_ = 0, action_copy_ = 0, data_ = 0, incr_ = 0;
  bool accepted_ = false;
  std::optional<XdndTransfer> transfer_;
};

}  // namespace quorvanta::platform
