/*
 * Hands the remaining bytes to write until none are left; an empty buffer succeeds without a call.
 */
#include "platform/files/write_all.h"

#include <cerrno>

#include "platform/files/syscalls.h"

namespace quorvanta::platform {

IoResult<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = syscalls().write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_os_error();
    }
    // Without this exit a zero count would leave the view unchanged and loop forever.
    if (n == 0) return io_failure(core::IoErrorKind::WriteZero, "failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace quorvanta::platform
