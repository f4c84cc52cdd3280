// The slot that keeps a duplicate of the gesture observer's X11 socket, so
// that another thread (the reply watchdog, or the thread that stops the
// observer) can cut the connection off without ever reading or writing on it.
//
// Shared by reference count; every operation takes the slot's own lock, which
// is never held while waiting for anything else.
#pragma once

#include <chrono>
#include <expected>
#include <mutex>
#include <string>

#include "platform/files/unique_fd.h"

namespace quorvanta::platform {

class X11SocketSlot {
 public:
  X11SocketSlot() = default;
  X11SocketSlot(const X11SocketSlot&) = delete;
  X11SocketSlot& operator=(const X11SocketSlot&) = delete;

  // Marks the slot stopped and shuts the stored socket down in both
  // directions. Stopped is final.
  void stop_socket();

  // Shuts the stored socket down without stopping the slot: the connection
  // it duplicates fails at once, and a new connection may be stored later
  // (the reply watchdog cuts a connection this way).
  void cut_socket();

  // Takes ownership of `fd`. When the slot is already stopped the socket is
  // shut down, closed, and "X11 observation stopped" returned; an earlier
  // descriptor is closed.
  std::expected<void, std::string> store(UniqueFd fd);

  // Closes the stored descriptor (when the connection it duplicates failed).
  void close_socket();

  // Waits at most `within` for the server to send something on the stored
  // socket, or for `wake` (when not -1) to poll readable: true when the
  // socket has data nobody has read yet. Reads nothing, and holds the lock
  // only to duplicate the descriptor.
  bool server_spoke(std::chrono::milliseconds within, int wake = -1) const;

  bool stopped() const;

 private:
  mutable std::mutex mutex_;
  UniqueFd fd_;
  bool stopped_ = false;
};

}  // namespace quorvanta::platform
