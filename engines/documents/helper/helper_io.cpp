/*
 * Hands bounded reads to the platform layer and writes by calling ::write until nothing is left.
 */
#include "engines/documents/helper/helper_io.h"

#include <unistd.h>

#include <cerrno>

#include "platform/files/read_up_to.h"

namespace quorvanta::engines::documents {

std::expected<std::string, int> read_up_to(int fd, std::size_t max_bytes) {
  return platform::read_up_to(fd, max_bytes);
}

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    // A write may take fewer bytes than offered; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

}  // namespace quorvanta::engines::documents
