/*
 * Connects the socket itself rather than through xcb_connect, so that a duplicate can be
 * registered and the watchdog armed before the handshake blocks. On success the caller receives
 * the connection together with its disarmed watchdog.
 */
#include "platform/x11/observer_connection.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "platform/files/unique_fd.h"
#include "platform/x11/display_name.h"

namespace quorvanta::platform {
namespace {

X11GestureError open_error(std::string text) {
  return {X11GestureError::Kind::OpenDisplay, std::move(text)};
}

}  // namespace

std::expected<ObserverConnection, X11GestureError> open_observer_connection(
    const std::shared_ptr<X11SocketSlot>& slot, std::chrono::milliseconds reply_timeout,
    std::chrono::milliseconds grace) {
  auto name = display_name_from_environment();
  if (!name) return std::unexpected(open_error(name.error()));
  auto connected = connect_display(*name);
  if (!connected) return std::unexpected(open_error(connected.error()));
  UniqueFd socket = std::move(*connected);

  // Both descriptors refer to one socket, so a shutdown through the duplicate also ends xcb's
  // blocked read. The minimum of 3 keeps it off the standard streams.
  UniqueFd duplicate(::fcntl(socket.get(), F_DUPFD_CLOEXEC, 3));
  if (!duplicate) return std::unexpected(open_error(std::strerror(errno)));
  if (auto stored = slot->store(std::move(duplicate)); !stored) {
    return std::unexpected(open_error(stored.error()));
  }

  auto deadline = ReplyDeadline::start(slot, reply_timeout, grace);
  if (!deadline) {
    slot->close_socket();
    return std::unexpected(X11GestureError{X11GestureError::Kind::StartObserver, deadline.error()});
  }

  auto auth = display_auth(*name);
  // info only points into auth, which must therefore outlive the connect call.
  xcb_auth_info_t info{};
  if (auth) {
    info.namelen = static_cast<int>(auth->name.size());
    info.name = auth->name.data();
    info.datalen = static_cast<int>(auth->data.size());
    info.data = auth->data.data();
  }
  (*deadline)->arm();
  // xcb owns the descriptor from here, even when the handshake fails, hence release().
  XcbConnection conn(xcb_connect_to_fd(socket.release(), auth ? &info : nullptr));
  (*deadline)->disarm();
  if (xcb_connection_has_error(conn.get()) != 0) {
    std::string text = "X11 connection handshake failed";
    if ((*deadline)->expired()) {
      text += fmt::format(" ({} ms X reply deadline exceeded)", reply_timeout.count());
    }
    // The watchdog is stopped before the slot is emptied, as it may still use the slot.
    deadline->reset();
    slot->close_socket();
    return std::unexpected(open_error(std::move(text)));
  }
  return ObserverConnection{std::move(conn), std::move(*deadline)};
}

}  // namespace quorvanta::platform
