#include "platform/x11/socket_slot.h"

#include <sys/socket.h>

namespace quorvanta::platform {

void X11SocketSlot::stop_socket() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);
}

void X11SocketSlot::cut_socket() {
  std::lock_guard lock(mutex_);
  if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);
}

std::expected<void, std::string> X11SocketSlot::store(UniqueFd fd) {
  std::lock_guard lock(mutex_);
  if (stopped_) {
    ::shutdown(fd.get(), SHUT_RDWR);
    return std::unexpected(std::string("X11 observation stopped"));
  }
  fd_ = std::move(fd);
  return {};
}

void X11SocketSlot::close_socket() {
  std::lock_guard lock(mutex_);
  fd_.reset();
}

bool X11SocketSlot::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

}  // namespace quorvanta::platform
