#include "platform/x11/socket_slot.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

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

bool X11SocketSlot::server_spoke(std::chrono::milliseconds within, int wake) const {
  UniqueFd watched;
  {
    std::lock_guard lock(mutex_);
    if (!fd_ || stopped_) return false;
    watched = UniqueFd(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 3));
  }
  if (!watched) return false;
  std::array<pollfd, 2> fds{pollfd{watched.get(), POLLIN, 0}, pollfd{wake, POLLIN, 0}};
  const nfds_t count = wake >= 0 ? 2 : 1;
  int ready = 0;
  while ((ready = ::poll(fds.data(), count, static_cast<int>(within.count()))) < 0 && errno == EINTR) {
  }
  return ready > 0 && (fds[0].revents & POLLIN) != 0 && (fds[0].revents & (POLLHUP | POLLERR)) == 0;
}

bool X11SocketSlot::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

}  // namespace quorvanta::platform
