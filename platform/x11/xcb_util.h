// Small RAII and error helpers over xcb, shared by the gesture observer, the
// drop target and the shelf queries. A connection is used by one thread.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace quorvanta::platform {

struct XcbConnectionCloser {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XcbConnection = std::unique_ptr<xcb_connection_t, XcbConnectionCloser>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XReply = std::unique_ptr<T, FreeDeleter>;

using XResult = std::expected<void, std::string>;

// "X11 error 3 (BadWindow) on request 14.0, resource 0x1200005"
std::string x_error_text(const xcb_generic_error_t& error);

// The text of a broken connection, or empty when it is intact.
std::string x_connection_error_text(xcb_connection_t* c);

// Takes a reply out of xcb: the reply, the X error's text, or the
// connection's failure.
template <class R>
std::expected<XReply<R>, std::string> take_reply(xcb_connection_t* c, R* reply,
                                                 xcb_generic_error_t** error) {
  XReply<R> owned(reply);
  if (*error != nullptr) {
    XReply<xcb_generic_error_t> owned_error(*error);
    *error = nullptr;
    return std::unexpected(x_error_text(*owned_error));
  }
  if (!owned) return std::unexpected(x_connection_error_text(c));
  return owned;
}

// Waits for a checked request's outcome.
XResult x_check(xcb_connection_t* c, xcb_void_cookie_t cookie);

// Sends queued requests; fails only when the connection is broken.
XResult x_flush(xcb_connection_t* c);

// Interns an atom, creating it when missing.
std::expected<xcb_atom_t, std::string> x_intern(xcb_connection_t* c, std::string_view name);

// The owner of a selection (XCB_NONE when there is none).
std::expected<xcb_window_t, std::string> x_selection_owner(xcb_connection_t* c, xcb_atom_t selection);

}  // namespace quorvanta::platform
