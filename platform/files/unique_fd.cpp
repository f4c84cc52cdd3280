#include "platform/files/unique_fd.h"

#include "platform/files/syscalls.h"

namespace quorvanta::platform {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) {
    // Linux releases the descriptor even when close reports an error, so a
    // failed close is never retried.
    syscalls().close(fd_);
  }
  fd_ = fd;
}

}  // namespace quorvanta::platform
