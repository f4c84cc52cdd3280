#include "core/subprocess/unique_fd.h"

#include <unistd.h>

namespace quorvanta::core {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) {
    // The descriptor is gone after close(2) even when it reports EINTR.
    ::close(fd_);
  }
  fd_ = fd;
}

}  // namespace quorvanta::core
