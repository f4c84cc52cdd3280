/*
 * Grows one string and reads straight into its tail, cutting it back to the bytes that really
 * arrived.
 */
#include "platform/files/read_up_to.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quorvanta::platform {

std::expected<std::string, int> read_up_to(int fd, std::size_t max_bytes) {
  std::string bytes;
  constexpr std::size_t kChunk = 64 * 1024;
  while (bytes.size() < max_bytes) {
    // With max_bytes 100000, a full first read of 65536 bytes leaves 34464 to ask for, so the
    // limit holds.
    const std::size_t want = std::min(kChunk, max_bytes - bytes.size());
    const std::size_t old_size = bytes.size();
    bytes.resize(old_size + want);
    const ssize_t got = ::read(fd, bytes.data() + old_size, want);
    if (got < 0) {
      bytes.resize(old_size);
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.resize(old_size + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return bytes;
}

}  // namespace quorvanta::platform
