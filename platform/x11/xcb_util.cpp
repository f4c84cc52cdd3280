/*
 * Turns the outcomes of xcb calls into std::expected values whose error is a readable text. An X
 * error, which concerns one request, is described by x_error_text, and the failure of the
 * connection as a whole by x_connection_error_text. x_check, x_intern and x_selection_owner wait
 * for the server's answer and release replies and errors through XReply, so callers get plain
 * values with nothing to free.
 */
#include "platform/x11/xcb_util.h"

#include <fmt/format.h>

namespace quorvanta::platform {
namespace {

std::string_view core_error_name(std::uint8_t code) {
  static constexpr std::string_view names[] = {
      "Success",      "BadRequest", "BadValue",  "BadWindow",         "BadPixmap",
      "BadAtom",      "BadCursor",  "BadFont",   "BadMatch",          "BadDrawable",
      "BadAccess",    "BadAlloc",   "BadColor",  "BadGC",             "BadIDChoice",
      "BadName",      "BadLength",  "BadImplementation"};
  // Codes 0 to 17 index the table, so its order must follow the core protocol's numbering: 3 gives
  // BadWindow, while 18 or 130 falls past the end and reads as an extension error.
  return code < std::size(names) ? names[code] : "extension error";
}

}  // namespace

std::string x_error_text(const xcb_generic_error_t& error) {
  return fmt::format("X11 error {} ({}) on request {}.{}, resource {:#x}", error.error_code,
                     core_error_name(error.error_code), error.major_code, error.minor_code,
                     error.resource_id);
}

std::string x_connection_error_text(xcb_connection_t* c) {
  switch (xcb_connection_has_error(c)) {
    // An intact connection gets a text too, because take_reply comes here when a request yielded
    // neither a reply nor an error.
    case 0:
      return "X11 request got no reply";
    case XCB_CONN_ERROR:
      return "X11 connection broken (socket, pipe or stream error)";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return "X11 extension not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "X11 connection out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      return "X11 request length exceeded";
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "X11 display name could not be parsed";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "X11 server has no such screen";
    default:
      return "X11 connection failed";
  }
}

XResult x_check(xcb_connection_t* c, xcb_void_cookie_t cookie) {
  XReply<xcb_generic_error_t> error(xcb_request_check(c, cookie));
  if (error) return std::unexpected(x_error_text(*error));
  // xcb_request_check returns null for a request that succeeded and also when the connection
  // broke, so a null result counts as success only after this second test.
  if (xcb_connection_has_error(c) != 0) return std::unexpected(x_connection_error_text(c));
  return {};
}

XResult x_flush(xcb_connection_t* c) {
  if (xcb_flush(c) <= 0) return std::unexpected(x_connection_error_text(c));
  return {};
}

std::expected<xcb_atom_t, std::string> x_intern(xcb_connection_t* c, std::string_view name) {
  xcb_generic_error_t* error = nullptr;
  auto reply = take_reply(
      c,
      xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), &error),
      &error);
  if (!reply) return std::unexpected(reply.error());
  return (*reply)->atom;
}

std::expected<xcb_window_t, std::string> x_selection_owner(xcb_connection_t* c,
                                                           xcb_atom_t selection) {
  xcb_generic_error_t* error = nullptr;
  auto reply = take_reply(
      c, xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), &error), &error);
  if (!reply) return std::unexpected(reply.error());
  return (*reply)->owner;
}

}  // namespace quorvanta::platform
