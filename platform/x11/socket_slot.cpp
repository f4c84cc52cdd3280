#include "platform/x11/socket_slot.h"

#include <sys/socket.h>
#include <unistd.h>

namespace quorvanta::platform {

X11SocketSlot::~X11SocketSlot() {
  if (fd_ >= 0) ::close(fd_);
}

void X11SocketSlot::stop_socket() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

std::expected<void, std::string> X11SocketSlot::store(int fd) {
  std::lock_guard lock(mutex_);
  if (stopped_) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    return std::unexpected(std::string("X11 observation stopped"));
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return {};
}

void X11SocketSlot::close_socket() {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool X11SocketSlot::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

}  // namespace quorvanta::platform
